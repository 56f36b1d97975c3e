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

#include "platform/defaults/UserDefaults.h"

namespace TestSupport {
struct TemporaryFolder {
    QTemporaryDir folder;
};

// A settings store of its own, in a temporary folder that lives as long as it.
class PrivateDefaults : private TemporaryFolder, public UserDefaults {
public:
    PrivateDefaults() : UserDefaults(folder.filePath(QStringLiteral("d.json"))) {}
};
} // namespace TestSupport
