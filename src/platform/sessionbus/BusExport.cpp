/*
 * Registers an object at a fixed path on one connection at a time and asks the bus for well-known
 * names. m_bus is the whole state: it is set only while the path is registered, and offer(),
 * withdraw() and the member requestName() all go by it. An object is therefore offered before a
 * name is requested through the member; the static form works on any connection.
 */
#include "BusExport.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDebug>

#include <algorithm>

namespace {
// RequestName's flag and answers, as the bus defines them.
constexpr uint kDoNotQueue = 4;
// These are answers, not flags: kAlreadyOwner and kDoNotQueue share the value 4 but are never
// compared with each other.
constexpr uint kPrimaryOwner = 1;
constexpr uint kAlreadyOwner = 4;
} // namespace

int BusExport::stepTimeoutMs()
{
    // A test sets SELVANE_TEST to 1; "0", an empty value or a word is no test.
    if (qEnvironmentVariableIntValue("SELVANE_TEST") == 0)
        return kTimeoutMs;
    bool ok = false;
    const int asked = qEnvironmentVariableIntValue("SELVANE_BUS_STEP_MS", &ok);
    // The variable can only shorten the wait: 200 gives 200, while 5000, 0 or a word gives 3000.
    return ok && asked > 0 ? std::min(asked, kTimeoutMs) : kTimeoutMs;
}

BusExport::BusExport(QString objectPath, Contents contents) : m_path(std::move(objectPath)), m_contents(contents) {}

BusExport::~BusExport() { withdraw(); }

bool BusExport::offer(QObject* object, const BusConnection& bus)
{
    // Only the connection is compared, so replacing the object on the same bus takes a withdraw()
    // first.
    if (m_bus == bus)
        return true;
    // The old export ends before the new connection is checked; if a step below fails, nothing is
    // offered anywhere.
    withdraw();
    QDBusConnection connection = bus.qt();
    if (!connection.isConnected()) {
        qWarning().noquote() << "Session bus: not connected; nothing offered at" << m_path;
        return false;
    }
    const QDBusConnection::RegisterOptions options =
        m_contents == Contents::adaptors ? QDBusConnection::ExportAdaptors : QDBusConnection::ExportScriptableSlots;
    if (!connection.registerObject(m_path, object, options)) {
        qWarning().noquote() << "Session bus: the path" << m_path << "is taken on this connection";
        return false;
    }
    // Recorded only after registration succeeds, so that withdraw() cannot unregister a path that
    // another object holds.
    m_bus = bus;
    return true;
}

void BusExport::withdraw()
{
    if (!m_bus)
        return;
    m_bus->qt().unregisterObject(m_path);
    m_bus.reset();
}

BusExport::Name BusExport::requestName(const BusConnection& bus, const QString& name, int timeoutMs)
{
    QDBusMessage request =
        QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                       QStringLiteral("org.freedesktop.DBus"), QStringLiteral("RequestName"));
    request << name << kDoNotQueue;
    const QDBusMessage reply = bus.qt().call(request, QDBus::Block, timeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return Name::noAnswer;
    const uint answer = reply.arguments().constFirst().toUInt();
    // Any other answer, such as 3 for a name that exists, means another connection owns it.
    return answer == kPrimaryOwner || answer == kAlreadyOwner ? Name::owned : Name::ownedElsewhere;
}

BusExport::Name BusExport::requestName(const QString& name, int timeoutMs)
{
    if (!m_bus)
        return Name::noAnswer;
    const Name outcome = requestName(*m_bus, name, timeoutMs);
    if (outcome == Name::noAnswer)
        qWarning().noquote() << "Session bus: no answer in time to the request for the name" << name;
    return outcome;
}
