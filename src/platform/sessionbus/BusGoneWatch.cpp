/*
 * Turns libdbus's local Disconnected signal, or a connection found already down, into a single
 * gone() signal on this object.
 */
#include "BusGoneWatch.h"

#include <QDBusConnection>

BusGoneWatch::BusGoneWatch(const BusConnection& bus, QObject* parent) : QObject(parent)
{
    QDBusConnection connection = bus.qt();
    // Watched first, looked at after: an end between the two is not missed.
    connection.connect(QString(), QStringLiteral("/org/freedesktop/DBus/Local"),
                       QStringLiteral("org.freedesktop.DBus.Local"), QStringLiteral("Disconnected"), this,
                       SLOT(disconnected()));
    if (!connection.isConnected())
        QMetaObject::invokeMethod(this, &BusGoneWatch::disconnected, Qt::QueuedConnection);
}

BusGoneWatch::~BusGoneWatch() = default;

void BusGoneWatch::disconnected()
{
    // The signal and the queued call from the constructor can both arrive for one ending; the
    // second stops here.
    if (m_told)
        return;
    m_told = true;
    emit gone();
}
