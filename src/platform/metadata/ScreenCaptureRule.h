#pragma once

#include <QByteArrayView>

// How the index recognises screen captures, which macOS marks with an
// attribute of their own: an image whose name starts the way the desktop's
// screenshot tools name their files, or an image kept directly in a folder named
// "Screenshots" (where GNOME and KDE save them, under the Pictures folder).
class ScreenCaptureRule {
public:
    // The name, compared without regard to case, starts with "screenshot"
    // (GNOME "Screenshot from …", KDE Spectacle and Xfce "Screenshot_…"),
    // "screen shot", "cleanshot", "bildschirmfoto" or "capture d".
    static bool hasCaptureName(QByteArrayView utf8Name);
    // The folder is named "Screenshots" (any case).
    static bool isCaptureFolderName(QByteArrayView utf8Name);
};
