/*
 * Binds a global shortcut through the desktop portal on D-Bus and reports the trigger it got.
 * bind() keeps the latest wish and moves a state machine on: readVersion probes the portal,
 * createSession opens a session, sendBind binds in it. The last two go through request(), which
 * joins the portal's two-part answer, a method reply and then a Response signal, and ends in
 * finishRequest whether answered, failed or timed out. m_state lets one step run at a time, and
 * m_bindWaiting marks a wish not yet sent. Activated and ShortcutsChanged are passed on for that
 * session only.
 */
#include "PortalShortcuts.h"

#include "platform/sessionbus/BusNameOwner.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QTimer>

namespace {

const QString kRequestInterface = QStringLiteral("org.freedesktop.portal.Request");
const QString kSessionInterface = QStringLiteral("org.freedesktop.portal.Session");

// A bus value that may arrive still marshalled (inside a QDBusArgument).
template <typename T>
bool holds(const QVariant& v)
{
    // The exact type is compared, not whether the value converts, so that a marshalled value is
    // told apart before it is read.
    return v.metaType() == QMetaType::fromType<T>();
}

QVariantMap toMap(const QVariant& v)
{
    if (holds<QDBusArgument>(v))
        return qdbus_cast<QVariantMap>(v.value<QDBusArgument>());
    return v.toMap();
}

// A value that is neither marshalled nor a shortcut list gives an empty list, so callers can loop
// over the result unchecked.
PortalShortcutList toShortcuts(const QVariant& v)
{
    if (holds<QDBusArgument>(v))
        return qdbus_cast<PortalShortcutList>(v.value<QDBusArgument>());
    return v.value<PortalShortcutList>();
}

// Session handles are accepted as an object path or as a plain string, and both come out as a
// string that compares directly with m_session.
QString toPath(const QVariant& v)
{
    if (holds<QDBusObjectPath>(v))
        return v.value<QDBusObjectPath>().path();
    return v.toString();
}

// A call that failed for want of an answer, rather than with the portal's refusal.
bool isNoAnswer(const QDBusError& e)
{
    // The distinction decides what a later bind can do: after one of these errors readVersion goes
    // back to idle and may try again, while any other error there marks the portal as gone.
    return e.type() == QDBusError::NoReply || e.type() == QDBusError::Timeout || e.type() == QDBusError::TimedOut
        || e.type() == QDBusError::Disconnected;
}

// The outcome of a request that did not succeed: the portal's response codes
// 1 (cancelled by the user) and 2 (ended otherwise), and this class's own 3
// (no answer in time).
PortalShortcuts::Outcome outcomeOf(uint code)
{
    // Callers handle 0 (success) themselves before coming here; it would otherwise fall into the
    // default and read as refused.
    switch (code) {
    case 1: return PortalShortcuts::Outcome::cancelled;
    case 3: return PortalShortcuts::Outcome::noAnswer;
    default: return PortalShortcuts::Outcome::refused;
    }
}

} // namespace

// The fields go out in the order the extraction operator below reads them, id and then properties,
// within one D-Bus structure; the two operators must change together.
QDBusArgument& operator<<(QDBusArgument& out, const PortalShortcut& s)
{
    out.beginStructure();
    out << s.id << s.properties;
    out.endStructure();
    return out;
}

const QDBusArgument& operator>>(const QDBusArgument& in, PortalShortcut& s)
{
    in.beginStructure();
    in >> s.id >> s.properties;
    in.endStructure();
    return in;
}

void PortalShortcuts::registerTypes()
{
    // The static's initialiser runs once per process, however many objects are made and on
    // whichever threads.
    static const bool once = [] {
        qDBusRegisterMetaType<PortalShortcut>();
        qDBusRegisterMetaType<PortalShortcutList>();
        qRegisterMetaType<PortalShortcuts::Result>();
        return true;
    }();
    Q_UNUSED(once);
}

PortalShortcuts::PortalShortcuts(const BusConnection& bus, QObject* parent) : PortalShortcuts(bus, Deadlines{}, parent)
{}

PortalShortcuts::PortalShortcuts(const BusConnection& bus, Deadlines deadlines, QObject* parent)
    : QObject(parent), m_bus(bus), m_deadlines(deadlines)
{
    // Done before any call is built: QtDBus cannot marshal a PortalShortcutList inside a QVariant
    // until its type is registered.
    registerTypes();
    // The portal's signals are listened to from any sender and taken only
    // from the portal's (BusNameOwner).
    m_portal = new BusNameOwner(m_bus.qt(), QString::fromLatin1(service), m_deadlines.callMs, this);
}

// Requests still open are dropped without their callbacks being run, so no finished signal comes
// for a bind that was under way.
PortalShortcuts::~PortalShortcuts()
{
    QDBusConnection bus = m_bus.qt();
    for (auto it = m_requests.cbegin(); it != m_requests.cend(); ++it)
        bus.disconnect(QString(), it.key(), kRequestInterface, QStringLiteral("Response"), this,
                       SLOT(onResponse(QDBusMessage)));
    if (!m_session.isEmpty() && bus.isConnected()) {
        // Sent without waiting for an answer: the portal drops the session's
        // bindings with it (it would also do so when the connection ends).
        QDBusMessage close = QDBusMessage::createMethodCall(QString::fromLatin1(service), m_session, kSessionInterface,
                                                            QStringLiteral("Close"));
        // Closing a session must not start a portal that is no longer running, since it would not
        // know the session anyway.
        close.setAutoStartService(false);
        bus.send(close);
    }
}

QString PortalShortcuts::senderPart() const
{
    // The portal names request objects after the caller's unique name:
    // ":1.42" becomes "1_42".
    QString name = m_bus.qt().baseService();
    if (name.startsWith(QLatin1Char(':')))
        name.remove(0, 1);
    return name.replace(QLatin1Char('.'), QLatin1Char('_'));
}

// A wish asked while another step runs overwrites the stored one instead of queueing. With A being
// bound, then B and C asked, the answer to A leads straight to a bind of C, and finished is
// emitted once, for C.
void PortalShortcuts::bind(const QString& id, const QString& description, const QString& preferredTrigger)
{
    m_id = id;
    m_description = description;
    m_trigger = preferredTrigger;
    m_bindWaiting = true;
    switch (m_state) {
    case State::idle:
        m_state = State::starting;
        readVersion();
        break;
    case State::ready: sendBind(); break;
    case State::starting:
    case State::binding: break; // taken up when what runs now is answered
    case State::gone:
        m_bindWaiting = false;
        // Queued, so that finished is not emitted while the caller is still inside bind().
        QMetaObject::invokeMethod(
            this,
            [this] {
                emit finished({Outcome::noPortal, {}, QStringLiteral("no GlobalShortcuts portal")});
            },
            Qt::QueuedConnection);
        break;
    }
}

void PortalShortcuts::finish(const Result& result) { emit finished(result); }

// Also serves as the probe for the portal: the state stays starting through this call and the
// session request after it, so a bind asked in that time is only stored.
void PortalShortcuts::readVersion()
{
    QDBusMessage get =
        QDBusMessage::createMethodCall(QString::fromLatin1(service), QString::fromLatin1(path),
                                       QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << QString::fromLatin1(interface) << QStringLiteral("version");
    auto* watcher = new QDBusPendingCallWatcher(m_bus.qt().asyncCall(get, m_deadlines.callMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        const QDBusPendingReply<QDBusVariant> reply = *w;
        if (reply.isError()) {
            const QDBusError e = reply.error();
            // The flag and the state are settled before finish(), because a slot on finished may
            // call bind() again at once and must find a state it can start from.
            m_bindWaiting = false;
            if (isNoAnswer(e)) {
                // Tried again at the next bind.
                m_state = State::idle;
                finish({Outcome::noAnswer, {}, e.message()});
            } else {
                // No portal service, or one without the interface: for good.
                m_state = State::gone;
                finish({Outcome::noPortal, {}, e.message()});
            }
            return;
        }
        m_version = reply.value().variant().toUInt();
        createSession();
    });
}

// The session token and the request token come from the same counter: if it stands at 0, the
// session takes 1, its CreateSession request 2 and the first BindShortcuts request 3.
void PortalShortcuts::createSession()
{
    const QString token =
        QStringLiteral("selvane_session%1_%2").arg(QCoreApplication::applicationPid()).arg(++m_tokens);
    QVariantMap options{{QStringLiteral("session_handle_token"), token}};
    const QString expected =
        QStringLiteral("/org/freedesktop/portal/desktop/session/") + senderPart() + QLatin1Char('/') + token;
    request(QStringLiteral("CreateSession"), {options}, m_deadlines.sessionMs,
            [this, expected](uint code, const QVariantMap& results, const QString& error) {
                if (code != 0) {
                    // Back to idle, so the next bind starts over from the version and makes a
                    // session with a new token.
                    m_state = State::idle;
                    m_bindWaiting = false;
                    finish({outcomeOf(code), {}, error});
                    return;
                }
                m_session = toPath(results.value(QStringLiteral("session_handle")));
                // A result without a handle falls back to the path built from our own name and
                // token.
                if (m_session.isEmpty())
                    m_session = expected;
                QDBusConnection bus = m_bus.qt();
                // Connected before the first bind is sent, so an activation right after binding is
                // not missed. No later step goes back to idle, so these connections are made once
                // per object.
                bus.connect(QString(), QString::fromLatin1(path), QString::fromLatin1(interface),
                            QStringLiteral("Activated"), this, SLOT(onActivated(QDBusMessage)));
                bus.connect(QString(), QString::fromLatin1(path), QString::fromLatin1(interface),
                            QStringLiteral("ShortcutsChanged"), this, SLOT(onShortcutsChanged(QDBusMessage)));
                m_state = State::ready;
                if (m_bindWaiting)
                    sendBind();
            });
}

void PortalShortcuts::sendBind()
{
    m_bindWaiting = false;
    m_state = State::binding;
    // The callback needs the id that was sent; m_id may already hold that of a newer bind when the
    // answer comes.
    const QString id = m_id;
    PortalShortcutList shortcuts{
        {id, {{QStringLiteral("description"), m_description}, {QStringLiteral("preferred_trigger"), m_trigger}}}};
    // The options map must stay the last argument, because request() takes it off the end to add
    // its token.
    request(QStringLiteral("BindShortcuts"),
            {QVariant::fromValue(QDBusObjectPath(m_session)), QVariant::fromValue(shortcuts), QString(), QVariantMap()},
            m_deadlines.bindMs, [this, id](uint code, const QVariantMap& results, const QString& error) {
                // Ready after a failure too: the session outlives a refused or unanswered bind,
                // and the next one uses it again.
                m_state = State::ready;
                if (m_bindWaiting) {
                    // A newer bind was asked meanwhile: only its outcome counts.
                    sendBind();
                    return;
                }
                if (code != 0) {
                    finish({outcomeOf(code), {}, error});
                    return;
                }
                QString trigger;
                // Success alone does not mean a usable shortcut: if our id is absent from the list
                // or has no trigger description, the trigger stays empty and the outcome is
                // noTrigger.
                for (const PortalShortcut& s : toShortcuts(results.value(QStringLiteral("shortcuts"))))
                    if (s.id == id)
                        trigger = s.properties.value(QStringLiteral("trigger_description")).toString();
                finish({trigger.isEmpty() ? Outcome::noTrigger : Outcome::bound, trigger, {}});
            });
}

// Two deadlines follow each other: callMs limits the wait for the method reply, and responseMs,
// counted from that reply, limits the wait for the Response signal. The callback runs at most
// once, with code 0 for success, 1 or 2 from the portal, or 3 for no answer.
void PortalShortcuts::request(const QString& method, QVariantList arguments, int responseMs, Done done)
{
    const QString token = QStringLiteral("selvane%1_%2").arg(QCoreApplication::applicationPid()).arg(++m_tokens);
    QVariantMap options = arguments.isEmpty() ? QVariantMap() : arguments.takeLast().toMap();
    options.insert(QStringLiteral("handle_token"), token);
    arguments.append(options);
    // The path is worked out in advance from the token: for process 4242 on connection ":1.42"
    // with counter value 2 it ends in "request/1_42/selvane4242_2".
    const QString requestPath =
        QStringLiteral("/org/freedesktop/portal/desktop/request/") + senderPart() + QLatin1Char('/') + token;

    // Listening before the call: the portal may answer before its reply arrives.
    QDBusConnection bus = m_bus.qt();
    bus.connect(QString(), requestPath, kRequestInterface, QStringLiteral("Response"), this,
                SLOT(onResponse(QDBusMessage)));
    Request r;
    r.done = std::move(done);
    r.timer = new QTimer(this);
    r.timer->setSingleShot(true);
    connect(r.timer, &QTimer::timeout, this, [this, requestPath] {
        finishRequest(requestPath, 3, {}, QStringLiteral("the portal did not answer in time"));
    });
    // Stored before the call goes out, so that a Response arriving ahead of the reply finds its
    // entry. The timer is not running yet.
    m_requests.insert(requestPath, r);

    QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(service), QString::fromLatin1(path),
                                                       QString::fromLatin1(interface), method);
    call.setArguments(arguments);
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, m_deadlines.callMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, requestPath, responseMs](QDBusPendingCallWatcher* w) {
                w->deleteLater();
                if (!m_requests.contains(requestPath))
                    return; // already answered
                const QDBusPendingReply<QDBusObjectPath> reply = *w;
                if (reply.isError()) {
                    const QDBusError e = reply.error();
                    // An error reply means no Response will follow, so the request ends here: 3
                    // reads as noAnswer, 2 as refused.
                    finishRequest(requestPath, isNoAnswer(e) ? 3 : 2, {}, e.message());
                    return;
                }
                const QString handle = reply.value().path();
                if (!handle.isEmpty() && handle != requestPath) {
                    // A portal that names its request otherwise: follow that object.
                    Request r = m_requests.take(requestPath);
                    QDBusConnection b = m_bus.qt();
                    b.disconnect(QString(), requestPath, kRequestInterface, QStringLiteral("Response"), this,
                                 SLOT(onResponse(QDBusMessage)));
                    b.connect(QString(), handle, kRequestInterface, QStringLiteral("Response"), this,
                              SLOT(onResponse(QDBusMessage)));
                    // The old timeout handler holds the old path, which is no longer a key; left
                    // in place, it would find nothing and the request would stay open for good.
                    disconnect(r.timer, nullptr, this, nullptr);
                    connect(r.timer, &QTimer::timeout, this, [this, handle] {
                        finishRequest(handle, 3, {}, QStringLiteral("the portal did not answer in time"));
                    });
                    m_requests.insert(handle, r);
                    r.timer->start(responseMs);
                    return;
                }
                m_requests[requestPath].timer->start(responseMs);
            });
}

// The one way out for a request. Whichever of Response, error reply or timeout comes first takes
// the entry; the later ones find none and do nothing.
void PortalShortcuts::finishRequest(const QString& requestPath, uint code, const QVariantMap& results,
                                    const QString& error)
{
    if (!m_requests.contains(requestPath))
        return;
    // Taken out before the callback runs, as that callback may send the next request and so change
    // m_requests.
    Request r = m_requests.take(requestPath);
    m_bus.qt().disconnect(QString(), requestPath, kRequestInterface, QStringLiteral("Response"), this,
                          SLOT(onResponse(QDBusMessage)));
    r.timer->stop();
    // Deleted later, not at once: on a timeout this runs inside the timer's own signal, and
    // requestPath refers to a string held by that connection's handler.
    r.timer->deleteLater();
    r.done(code, results, error);
}

void PortalShortcuts::onResponse(const QDBusMessage& message)
{
    const QVariantList args = message.arguments();
    if (!m_portal->sent(message) || args.size() < 2)
        return;
    const uint code = args.at(0).toUInt();
    // The object path is the key of the request. A portal code above 2 is lowered to 2, so that a
    // 3 from the bus reads as refused and not as this class's own timeout.
    finishRequest(message.path(), code > 2 ? 2 : code, toMap(args.at(1)), QString());
}

void PortalShortcuts::onActivated(const QDBusMessage& message)
{
    const QVariantList args = message.arguments();
    // The first argument is the session handle and the second the shortcut's id; signals for
    // another session are ignored.
    if (!m_portal->sent(message) || args.size() < 2 || toPath(args.at(0)) != m_session)
        return;
    emit activated(args.at(1).toString());
}

void PortalShortcuts::onShortcutsChanged(const QDBusMessage& message)
{
    const QVariantList args = message.arguments();
    if (!m_portal->sent(message) || args.size() < 2 || toPath(args.at(0)) != m_session)
        return;
    // Reports each shortcut the signal lists, without comparing it to m_id; one without a trigger
    // description is reported with an empty trigger.
    for (const PortalShortcut& s : toShortcuts(args.at(1)))
        emit triggerChanged(s.id, s.properties.value(QStringLiteral("trigger_description")).toString());
}
