#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

namespace TestSupport {
// Writes a file (making its folders) and returns its path.
QString writeFile(const QString& path, const QByteArray& contents = {});
// Sets a file's modification and access times (seconds since the epoch).
bool setTimes(const QString& path, qint64 secsSinceEpoch);
} // namespace TestSupport
