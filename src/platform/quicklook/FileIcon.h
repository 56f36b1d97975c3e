#pragma once

#include <QIcon>
#include <QImage>
#include <QMimeType>
#include <QString>

// The icon of a file's type, from the desktop's icon theme: the MIME type's
// icon name, else its generic icon name, else a plain drawn page.
// Icons come from the GUI thread only (the icon theme is not thread-safe).
class FileIcon {
public:
    // The icon for the file's type, recognised from its name and contents.
    static QIcon forFile(const QString& path);
    static QIcon forMimeType(const QMimeType& mime);
    // A square image of `side` pixels of the type's icon (kept for the next
    // file of the type).
    static QImage image(const QMimeType& mime, int side);
    // A square image of `side` pixels of the icon theme's icon of that name
    // (an application's icon); null when the theme has none. A theme with
    // only smaller pictures gives its largest one, unscaled, in the middle.
    static QImage themeImage(const QString& iconName, int side);
    // An icon smaller than `side` in the middle of a transparent square of
    // that side (so that a view fitting the square draws it at its own
    // size, sharp); a picture of that size or larger is returned as it is.
    static QImage centred(const QImage& image, int side);
    // The type of a file for its icon: from the name alone, or from the
    // contents too (which reads the file).
    static QMimeType mimeTypeFor(const QString& path, bool readContents);
    // The plain page drawn when the theme has no icon.
    static QImage fallbackImage(int side, bool isFolder = false);

private:
    static QImage imageUncached(const QMimeType& mime, int side);
};
