/*
 * Two sources feed take(): the answer to one asynchronous Read call and the portal's
 * SettingChanged signals. Whichever comes first sets m_known, after which a late Read answer is
 * dropped while signals still count. Each value accepted is unwrapped, stored and announced
 * through changed().
 */
#include "DesktopColorScheme.h"

#include "platform/sessionbus/BusNameOwner.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>

namespace {
const char* const kPortalService = "org.freedesktop.portal.Desktop";
const char* const kPortalPath = "/org/freedesktop/portal/desktop";
const char* const kSettingsInterface = "org.freedesktop.portal.Settings";
const char* const kNamespace = "org.freedesktop.appearance";
const char* const kKey = "color-scheme";

// Portal values arrive wrapped in one or two variants.
uint unwrapScheme(QVariant v)
{
    // A uint 1 inside two variants takes two passes and gives 1; the bound of three ends the loop
    // on deeper nesting.
    for (int i = 0; i < 3 && v.canConvert<QDBusVariant>() && v.metaType() == QMetaType::fromType<QDBusVariant>(); ++i)
        v = v.value<QDBusVariant>().variant();
    bool ok = false;
    const uint n = v.toUInt(&ok);
    // A value that is no number counts as 0, noPreference.
    return ok ? n : 0;
}
} // namespace

DesktopColorScheme::DesktopColorScheme(QObject* parent) : QObject(parent)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    // m_portal stays null here, but settingChanged() is connected only further down.
    if (!bus.isConnected())
        return;
    // From any sender on the bus, taken only from the portal's (BusNameOwner).
    m_portal = new BusNameOwner(bus, QLatin1String(kPortalService), 1000, this);
    bus.connect(QString(), kPortalPath, kSettingsInterface, QStringLiteral("SettingChanged"), this,
                SLOT(settingChanged(QDBusMessage)));
    // Asked after subscribing, so a change made in between is not lost.
    read();
}

void DesktopColorScheme::read()
{
    QDBusMessage call =
        QDBusMessage::createMethodCall(kPortalService, kPortalPath, kSettingsInterface, QStringLiteral("Read"));
    call << QLatin1String(kNamespace) << QLatin1String(kKey);
    // No answer within a second ends in an error reply, which leaves m_known false.
    auto* watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call, 1000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        const QDBusMessage reply = w->reply();
        // A change signal that came first is newer than this answer.
        if (m_known || reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return;
        take(reply.arguments().first());
    });
}

void DesktopColorScheme::settingChanged(const QDBusMessage& message)
{
    const QVariantList args = message.arguments();
    // The size is checked before at() is used: namespace, key, then value.
    if (!m_portal->sent(message) || args.size() < 3 || args.at(0).toString() != QLatin1String(kNamespace)
        || args.at(1).toString() != QLatin1String(kKey))
        return;
    take(args.at(2));
}

void DesktopColorScheme::take(const QVariant& value)
{
    // Set before the signal, so receivers already find isKnown() true.
    m_known = true;
    m_scheme = unwrapScheme(value);
    emit changed(m_scheme);
}
