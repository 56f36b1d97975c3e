#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringList>

// How screen captures are recognised, which macOS marks with an attribute of
// their own: an image whose name starts the way the desktop's screenshot tools
// name their files, or an image kept directly in a folder named "Screenshots"
// (where GNOME and KDE save them, under the Pictures folder). The one rule of
// the metadata index and of file records read from disk (the folder walk,
// FileItem::fromDisk).
class ScreenCaptureRule {
public:
    // Whether a file is a screen capture: `isImage` (its content type conforms
    // to "public.image"; never a folder) and either its name has the capture
    // form or it lies directly in a capture folder.
    static bool isScreenCapture(QByteArrayView utf8Name, bool isImage, bool inCaptureFolder)
    {
        return isImage && (inCaptureFolder || looksLikeScreenshot(utf8Name));
    }
    // The name, compared without regard to case, starts with "screenshot"
    // (GNOME "Screenshot from …", KDE Spectacle and Xfce "Screenshot_…"),
    // "screen shot", "cleanshot", "bildschirmfoto" or "capture d".
    static bool looksLikeScreenshot(QByteArrayView utf8Name);
    // The folder is named "Screenshots" (any case).
    static bool isCaptureFolderName(QByteArrayView utf8Name);

    // The folders the desktop's screenshot tools save into, where they exist:
    // "Screenshots" in the Pictures folder, and the folder KDE Spectacle was
    // told to use (its "spectaclerc", group [General], key Directory, under
    // `configHome`). The configuration is only read, nothing is run.
    static QStringList captureFolders(const QString& home, const QString& configHome);
    // The Directory of a Spectacle configuration's [General] group (a path
    // or a file URL, "~" expanded against `home`); empty when it names none.
    static QString spectacleFolder(const QByteArray& spectaclerc, const QString& home);
};
