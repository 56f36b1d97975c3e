#pragma once

#include "platform/concurrency/BackgroundWork.h"
#include "platform/themes/IconThemeFiles.h"

#include <QIcon>
#include <QImage>
#include <QMimeType>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>

// The icon of a file's type, from the desktop's icon theme: the MIME type's
// icon name, else its generic icon name, else a plain drawn page. Every
// picture is found by IconThemeFiles and read by ThemePicture (checked, from
// memory), never by Qt's icon loader. Icons and image() come from the GUI
// thread only (the pixmap cache is its), imageFromThemeFiles() and
// themePictureImage() from any. On the GUI thread nothing lists a theme's
// folders or reads a picture of a name: the icons ask the disk pool for their
// pictures and draw them once they came (the windows are drawn again then).
class FileIcon {
public:
    // The icon for the file's type, recognised from its name and contents.
    static QIcon forFile(const QString& path);
    static QIcon forMimeType(const QMimeType& mime);
    // A square image of `side` pixels of the type's icon, for a screen of
    // `devicePixelRatio`. Every file of a type shows the same picture: one
    // image per type, side and ratio is kept (for the current icon theme) and
    // handed out again, so the thumbnails of a thousand text files share the
    // pixels of one icon instead of holding a copy each.
    static QImage image(const QMimeType& mime, int side, qreal devicePixelRatio = 1);
    // On any thread: the image image() makes, from the icon theme's picture
    // files (IconThemeFiles finds one by the rules Qt's icon follows), read and scaled
    // on this thread and kept, so that image() then hands it out without
    // reading. Null, and nothing kept, where the files do not give it; null
    // too while another thread reads the same image, which this call does
    // not wait for.
    static QImage imageFromThemeFiles(const QMimeType& mime, int side, qreal devicePixelRatio,
                                      const IconThemeFiles::Themes& themes);
    // On the GUI thread: the image themeImage(iconName, side, themes) made
    // for the current themes, if it was made; it reads nothing.
    static QImage themeImage(const QString& iconName, int side);
    // Not on the GUI thread: a square image of `side` pixels of the icon
    // theme's icon of that name (an application's icon), found, read and
    // decoded on this thread, and kept for the call above; null when the
    // theme has none. A theme with only smaller pictures gives its largest
    // one, unscaled, in the middle.
    static QImage themeImage(const QString& iconName, int side, const IconThemeFiles::Themes& themes);
    // The same for the first of `names` the themes have, its decoding run as
    // a part `awaited` waits for (null when its group stopped).
    static QImage firstThemeImage(const QStringList& names, int side, const IconThemeFiles::Themes& themes,
                                  const Background::WorkGroup::Awaited& awaited);
    // The icon of the first of `names` the icon theme has, drawn from its
    // pictures (and named by it, for a tray host); null when it has none.
    // Until the themes' folders are listed (on the disk pool) it is the icon
    // of whichever of them they have, drawn once found.
    static QIcon themeIcon(const QStringList& names);
    // On the GUI thread: finds the picture of the first of `names` on the
    // disk pool (firstThemeImage, for the current themes) and calls `found`
    // with it (null when the theme has none) on this thread, unless
    // `receiver` went first.
    static void themeImageLater(const QStringList& names, int side, QObject* receiver,
                                std::function<void(const QImage&)> found);
    // The lookup the type and theme icons use, for these themes; null while
    // another thread reads them for longer than `wait`. Not on the GUI
    // thread, which starts the listing on the disk pool (listLater()).
    static std::shared_ptr<const IconThemeFiles> themeFiles(const IconThemeFiles::Themes& themes,
                                                            std::chrono::milliseconds wait);
    // On the GUI thread: the lookup of the current themes when listed; else
    // null, its listing started on the disk pool.
    static std::shared_ptr<const IconThemeFiles> listLater(const IconThemeFiles::Themes& themes);
    // An icon smaller than `side` in the middle of a transparent square of
    // that side (so that a view fitting the square draws it at its own
    // size, sharp); a picture of that size or larger is returned as it is.
    static QImage centred(const QImage& image, int side);
    // The type of a file for its icon: from the name alone, or from the
    // contents too (which reads the file).
    static QMimeType mimeTypeFor(const QString& path, bool readContents);
    // The plain page drawn when the theme has no icon.
    static QImage fallbackImage(int side, bool isFolder = false);
};
