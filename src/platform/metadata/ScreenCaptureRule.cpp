/*
 * Recognises screen captures by file or folder name and finds the folders that hold them. The name
 * tests compare bytes against lower-case prefixes. The folder search checks the disk for the usual
 * folder first, then takes a second one from the Spectacle settings, whose text is parsed
 * separately from the reading of the file.
 */
#include "ScreenCaptureRule.h"

#include "platform/files/OutsideFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <cstring>

namespace {
bool startsWithIgnoringCase(QByteArrayView s, const char* prefix)
{
    const size_t n = std::strlen(prefix);
    if (size_t(s.size()) < n)
        return false;
    for (size_t i = 0; i < n; ++i) {
        char c = s[qsizetype(i)];
        // Folds ASCII letters only: 'S' (83) becomes 's' (115), while UTF-8 bytes above 127 stay
        // as they are. The prefix itself is not folded, so it must be given in lower case.
        if (c >= 'A' && c <= 'Z')
            c = char(c + 32);
        if (c != prefix[i])
            return false;
    }
    return true;
}
} // namespace

bool ScreenCaptureRule::looksLikeScreenshot(QByteArrayView name)
{
    static const char* const prefixes[] = {"screenshot", "screen shot", "cleanshot", "bildschirmfoto", "capture d"};
    for (const char* p : prefixes)
        if (startsWithIgnoringCase(name, p))
            return true;
    return false;
}

bool ScreenCaptureRule::isCaptureFolderName(QByteArrayView name)
{
    // The prefix is 11 bytes long, so the size test turns it into a whole-name match:
    // "Screenshots2" has 12 bytes and fails.
    return name.size() == 11 && startsWithIgnoringCase(name, "screenshots");
}

QString ScreenCaptureRule::spectacleFolder(const QByteArray& contents, const QString& home)
{
    bool inGeneral = false;
    for (QByteArray line : contents.split('\n')) {
        line = line.trimmed();
        if (line.startsWith('[')) {
            inGeneral = line == "[General]";
            continue;
        }
        if (!inGeneral || !line.startsWith("Directory"))
            continue;
        const qsizetype eq = line.indexOf('=');
        // The first test also lets through longer keys that begin with the same word; comparing
        // the whole trimmed key drops them.
        if (eq < 0 || line.left(eq).trimmed() != "Directory")
            continue;
        QString value = QString::fromUtf8(line.mid(eq + 1)).trimmed();
        if (value.startsWith(QLatin1String("file:")))
            value = QUrl(value).toLocalFile();
        else if (value == QLatin1String("~") || value.startsWith(QLatin1String("~/")))
            value = home + value.mid(1);
        // With home "/home/u", "~/Shots" has become "/home/u/Shots" by now. A value that is still
        // not absolute ends the search with an empty result; later lines are not tried.
        if (!value.startsWith(QLatin1Char('/')))
            return {};
        return QDir::cleanPath(value);
    }
    return {};
}

QStringList ScreenCaptureRule::captureFolders(const QString& home, const QString& configHome)
{
    QStringList folders;
    const QString pictures = home + QStringLiteral("/Pictures/Screenshots");
    if (QFileInfo(pictures).isDir())
        folders << pictures;
    // The screenshot tool's settings are its own file: read as any outside
    // file is (a pipe or a huge file there gives nothing).
    const OutsideFile::Result rc =
        OutsideFile::read(configHome + QStringLiteral("/spectaclerc"), 256 * 1024, OutsideFile::OverCap::ReadStart);
    if (rc.ok()) {
        const QString spectacle = spectacleFolder(rc.bytes, home);
        // Spectacle may be set to the folder already listed, which must not appear twice.
        if (!spectacle.isEmpty() && QFileInfo(spectacle).isDir() && !folders.contains(spectacle))
            folders << spectacle;
    }
    return folders;
}
