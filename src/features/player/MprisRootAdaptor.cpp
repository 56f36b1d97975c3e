/*
 * Gives D-Bus the application's fixed display name and desktop entry name, with the bridge as its
 * parent.
 */
#include "MprisRootAdaptor.h"

#include "features/player/NowPlayingBridge.h"

MprisRootAdaptor::MprisRootAdaptor(NowPlayingBridge* bridge) : QDBusAbstractAdaptor(bridge) {}

QString MprisRootAdaptor::identity() const
{
    return QStringLiteral("Selvane");
}

QString MprisRootAdaptor::desktopEntry() const
{
    return QStringLiteral("selvane");
}
