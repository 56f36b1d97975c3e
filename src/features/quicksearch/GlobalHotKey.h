#pragma once

#include "features/quicksearch/HotKeyCombo.h"
#include "features/quicksearch/HotKeyStatus.h"

#include <QObject>
#include <QPointer>

#include <functional>

class X11KeyGrabs;

// One system-wide shortcut: registers a combination as a key grab on the X
// server, reports the outcome as a status, and runs its action on the main
// thread each time the shortcut is pressed, whichever application is in front.
// Presses find their owner by id, and the destructor releases the grab, so no
// press ever reaches a released object.
class GlobalHotKey : public QObject {
    Q_OBJECT
public:
    // `grabs` defaults to the process's grabber on $DISPLAY.
    explicit GlobalHotKey(std::function<void()> action, X11KeyGrabs* grabs = nullptr, QObject* parent = nullptr);
    ~GlobalHotKey() override;

    quint32 id() const { return m_id; }
    bool isRegistered() const;

    // Makes `combo` this object's shortcut, replacing any earlier one (which is
    // released first, also when the new one turns out unusable).
    HotKeyStatus registerCombo(const HotKeyCombo& combo);
    void unregister();

    // Whether this session gives applications no global shortcuts (Wayland).
    static bool sessionLacksGlobalShortcuts();

private:
    static quint32 s_nextID;
    quint32 m_id;
    std::function<void()> m_action;
    QPointer<X11KeyGrabs> m_grabs;
};
