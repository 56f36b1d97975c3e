#pragma once

#include "platform/sessionbus/BusConnection.h"

#include <QDBusArgument>
#include <QHash>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <functional>

class BusNameOwner;
class QDBusMessage;
class QTimer;

// One shortcut as the desktop portal lists it: its id and its properties
// ("description", "preferred_trigger", "trigger_description").
struct PortalShortcut {
    QString id;
    QVariantMap properties;
};
using PortalShortcutList = QList<PortalShortcut>;
Q_DECLARE_METATYPE(PortalShortcut)
Q_DECLARE_METATYPE(PortalShortcutList)
QDBusArgument& operator<<(QDBusArgument& out, const PortalShortcut& s);
const QDBusArgument& operator>>(const QDBusArgument& in, PortalShortcut& s);

// Global shortcuts through the desktop portal's GlobalShortcuts interface
// (org.freedesktop.portal.Desktop at /org/freedesktop/portal/desktop), the
// way a Wayland session gives applications keys that work whichever window
// is in front. The portal keeps the bindings of a session: one session is
// made on the first bind and kept for the object's life (closed when it
// goes). Binding hands the desktop a preferred trigger; the desktop confirms
// or changes it (possibly in a dialog of its own) and answers the trigger it
// assigned.
//
// Everything is asynchronous: no call waits, each bus call has a deadline,
// and each request the portal answers later (through its Response signal)
// has one too, so a portal that never answers ends in `noAnswer` and never
// holds up the caller.
class PortalShortcuts : public QObject {
    Q_OBJECT
public:
    struct Deadlines {
        int callMs = 5000;     // a method call's reply
        int sessionMs = 10000; // the answer to making the session
        int bindMs = 120000;   // the answer to a bind (the desktop may ask the user)
    };
    enum class Outcome {
        bound,     // the desktop assigned a trigger (`trigger` describes it)
        noTrigger, // bound, but the desktop assigned no keys (taken, or left to the user)
        cancelled, // the user turned the request down (response 1)
        refused,   // the portal ended the request otherwise (response 2) or answered an error
        noPortal,  // no portal, or one without GlobalShortcuts
        noAnswer,  // the portal did not answer in time
    };
    struct Result {
        Outcome outcome = Outcome::noAnswer;
        QString trigger;
        QString error;
    };

    static constexpr const char* service = "org.freedesktop.portal.Desktop";
    static constexpr const char* path = "/org/freedesktop/portal/desktop";
    static constexpr const char* interface = "org.freedesktop.portal.GlobalShortcuts";

    explicit PortalShortcuts(const BusConnection& bus, QObject* parent = nullptr);
    PortalShortcuts(const BusConnection& bus, Deadlines deadlines, QObject* parent = nullptr);
    // Closes the session, without waiting for the portal.
    ~PortalShortcuts() override;

    // Binds one shortcut: `id` with its `description` and the trigger the user
    // chose, in the portal's form ("CTRL+LOGO+b"). Returns at once; `finished`
    // tells the outcome. A bind asked while another is under way replaces it:
    // only the last one's outcome is told.
    void bind(const QString& id, const QString& description, const QString& preferredTrigger);

    // The portal interface's version, once read (0 before, or without one).
    uint version() const { return m_version; }
    bool hasSession() const { return !m_session.isEmpty(); }

    // Registers the bus types this class sends and reads (done by the constructor).
    static void registerTypes();

signals:
    void finished(const PortalShortcuts::Result& result);
    // The user pressed the shortcut `id` (the portal's Activated signal).
    void activated(const QString& id);
    // The desktop changed the trigger of `id` (ShortcutsChanged).
    void triggerChanged(const QString& id, const QString& trigger);

private slots:
    void onResponse(const QDBusMessage& message);
    void onActivated(const QDBusMessage& message);
    void onShortcutsChanged(const QDBusMessage& message);

private:
    using Done = std::function<void(uint code, const QVariantMap& results, const QString& error)>;
    struct Request {
        Done done;
        QTimer* timer = nullptr;
    };
    // Calls a portal method that answers through a Request object: listens for
    // the Response at the path the portal will use before calling.
    void request(const QString& method, QVariantList arguments, int responseMs, Done done);
    void finishRequest(const QString& requestPath, uint code, const QVariantMap& results, const QString& error);
    void readVersion();
    void createSession();
    void sendBind();
    void finish(const Result& result);
    QString senderPart() const;

    BusConnection m_bus;
    Deadlines m_deadlines;
    BusNameOwner* m_portal = nullptr;
    enum class State { idle, starting, ready, binding, gone };
    State m_state = State::idle;
    uint m_version = 0;
    QString m_session;
    // The bind asked for, and whether it is still to be sent.
    QString m_id, m_description, m_trigger;
    bool m_bindWaiting = false;
    QHash<QString, Request> m_requests;
    quint64 m_tokens = 0;
};

Q_DECLARE_METATYPE(PortalShortcuts::Result)
