/*
 * Gathers the version facts compiled into the binary under bundle-style keys and reads them back
 * with fallbacks; the two readers take the map as an argument, so they work equally on one
 * supplied by a caller.
 */
#include "Brand.h"

namespace Brand {

const QUrl& website()
{
    static const QUrl url(QStringLiteral("https://www.mirovant.com/selvane"));
    return url;
}

QVariantMap infoDictionary()
{
    QVariantMap info;
#ifdef SELVANE_VERSION
    info.insert(QStringLiteral("CFBundleShortVersionString"), QStringLiteral(SELVANE_VERSION));
#endif
#ifdef SELVANE_BUILD_NUMBER
    info.insert(QStringLiteral("CFBundleVersion"), QStringLiteral(SELVANE_BUILD_NUMBER));
#endif
    return info;
}

QString versionFrom(const QVariantMap& info)
{
    // A missing key gives an invalid QVariant, and a number is not converted: both fall back to
    // "dev".
    const QVariant v = info.value(QStringLiteral("CFBundleShortVersionString"));
    return v.metaType().id() == QMetaType::QString ? v.toString() : QStringLiteral("dev");
}

QString buildFrom(const QVariantMap& info)
{
    const QVariant v = info.value(QStringLiteral("CFBundleVersion"));
    return v.metaType().id() == QMetaType::QString ? v.toString() : QStringLiteral("0");
}

QString version() { return versionFrom(infoDictionary()); }
QString build() { return buildFrom(infoDictionary()); }

} // namespace Brand
