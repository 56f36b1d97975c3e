#pragma once

#include <QString>
#include <QUrl>
#include <QVariantMap>

// The application's build facts.
namespace Brand {
// The maker's web site.
const QUrl& website();
// The build's version, or "dev" when the build carries none.
QString version();
// The build number, or "0".
QString build();
// The build's information entries ("CFBundleShortVersionString", "CFBundleVersion").
QVariantMap infoDictionary();
// Version and build as read from a given information dictionary.
QString versionFrom(const QVariantMap& info);
QString buildFrom(const QVariantMap& info);
} // namespace Brand
