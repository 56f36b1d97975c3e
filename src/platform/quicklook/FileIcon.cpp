#include "FileIcon.h"

#include "platform/files/OutsideFile.h"
#include "platform/quicklook/TypeImageCache.h"

#include <QBuffer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImageReader>
#include <QMimeDatabase>
#include <QPainter>
#include <QPainterPath>
#include <QPixmapCache>
#include <QPointer>
#include <QTimer>

#include <algorithm>

QMimeType FileIcon::mimeTypeFor(const QString& path, bool readContents)
{
    QMimeDatabase db;
    return db.mimeTypeForFile(path, readContents ? QMimeDatabase::MatchDefault : QMimeDatabase::MatchExtension);
}

namespace {
// The icon names a type's icon is asked for, in order: its own, its generic
// one, and (but for a folder) the plain page's.
QStringList iconNamesOf(const QMimeType& mime)
{
    QStringList names{mime.iconName(), mime.genericIconName()};
    if (mime.name() != QLatin1String("inode/directory"))
        names.append(QStringLiteral("text-x-generic"));
    return names;
}
} // namespace

QIcon FileIcon::forMimeType(const QMimeType& mime)
{
    if (!qGuiApp || !mime.isValid())
        return {};
    for (const QString& name : iconNamesOf(mime))
        if (QIcon icon = QIcon::fromTheme(name); !icon.isNull())
            return icon;
    return {};
}

QIcon FileIcon::forFile(const QString& path)
{
    QIcon icon = forMimeType(mimeTypeFor(path, true));
    if (icon.isNull())
        icon = QIcon(QPixmap::fromImage(fallbackImage(128)));
    return icon;
}

namespace {
// Lets go, soon, of the theme's picture files read at full size for an image.
// An icon from the theme stays in Qt's cache of named icons for good and keeps
// every file it has read (the type icons of a common theme are 512-pixel
// files, a megabyte each, read even for a small tile): the icon is read
// through a copy of its own, which takes them along when it goes. Qt's pixmap
// cache keeps each file read as well, under keys of its own making, so that
// cache is emptied once a burst of new images is over (what the views keep
// there is made again when next drawn); the images made are kept here.
// Called on the GUI thread only (as the pixmap cache is); each call puts the
// emptying off again, so a long stream of new images empties it once, after.
void releasePictureFilesSoon()
{
    static QPointer<QTimer> quiet;
    if (!qGuiApp)
        return;
    if (!quiet) {
        quiet = new QTimer(qGuiApp);
        quiet->setSingleShot(true);
        quiet->setInterval(1000);
        QObject::connect(quiet, &QTimer::timeout, quiet, [] { QPixmapCache::clear(); });
    }
    quiet->start();
}

QImage typeImage(const QMimeType& mime, int side)
{
    QIcon icon = FileIcon::forMimeType(mime);
    icon.detach(); // see releasePictureFilesSoon
    releasePictureFilesSoon();
    if (!icon.isNull()) {
        // In pixels: the side is one already.
        QImage img = icon.pixmap(QSize(side, side), 1.0).toImage();
        if (!img.isNull()) {
            if (img.size() != QSize(side, side))
                img = img.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
            return img;
        }
    }
    return FileIcon::fallbackImage(side, mime.isValid() && mime.name() == QLatin1String("inode/directory"));
}

// The images FileIcon::image and imageFromThemeFiles have made.
TypeImageCache& typeImages()
{
    static TypeImageCache cache;
    return cache;
}

QString typeImageKey(const QMimeType& mime, int side, qreal devicePixelRatio)
{
    return QStringLiteral("%1|%2|%3").arg(mime.isValid() ? mime.name() : QString()).arg(side).arg(devicePixelRatio);
}

void normaliseSideAndRatio(int& side, qreal& devicePixelRatio)
{
    side = std::max(side, 1);
    if (!(devicePixelRatio > 0))
        devicePixelRatio = 1;
}

// A theme's picture is a few kilobytes to a megabyte; a larger file is not one.
constexpr qint64 kThemePictureCap = 8 * 1024 * 1024;

// A theme picture file fitted in a square of `side` pixels, as typeImage()
// fits Qt's icon; null when it does not read.
QImage readThemePicture(const QString& file, int side)
{
    const OutsideFile::Result read = OutsideFile::read(file, kThemePictureCap);
    if (!read.ok())
        return {};
    QBuffer buffer;
    buffer.setData(read.bytes);
    buffer.open(QIODevice::ReadOnly);
    const QByteArray format = QFileInfo(file).suffix().toLower().toLatin1();
    QImageReader reader(&buffer, format);
    // A drawing is drawn at the size wanted.
    if (format == "svg") {
        const QSize natural = reader.size();
        if (natural.isValid() && !natural.isEmpty())
            reader.setScaledSize(natural.scaled(side, side, Qt::KeepAspectRatio));
    }
    QImage img = reader.read();
    if (img.isNull())
        return {};
    if (img.size() != QSize(side, side))
        img = img.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return img.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// Every name themePictureFile() may look up, for any type.
QSet<QString> askableIconNames()
{
    QSet<QString> names;
    for (const QMimeType& mime : QMimeDatabase().allMimeTypes())
        for (const QString& name : iconNamesOf(mime))
            for (const QString& tried : IconThemeFiles::namesTried(name))
                names.insert(tried);
    return names;
}

// The theme picture file of a type's icon, by the names forMimeType() asks
// Qt's theme for, in its order.
QString themePictureFile(const QMimeType& mime, int side, const IconThemeFiles& files)
{
    for (const QString& name : iconNamesOf(mime))
        if (QString file = files.find(name, side); !file.isEmpty())
            return file;
    return {};
}

// The type's image from the theme's picture files; null where they do not give it.
QImage imageFromFiles(const QMimeType& mime, int side, qreal devicePixelRatio, const IconThemeFiles::Themes& themes)
{
    if (!mime.isValid())
        return {};
    const std::shared_ptr<const IconThemeFiles> files = IconThemeFiles::forThemes(themes, askableIconNames);
    if (!files)
        return {};
    const QString file = themePictureFile(mime, side, *files);
    QImage img = file.isEmpty() ? QImage() : readThemePicture(file, side);
    if (!img.isNull())
        img.setDevicePixelRatio(devicePixelRatio);
    return img;
}
} // namespace

QImage FileIcon::image(const QMimeType& mime, int side, qreal devicePixelRatio)
{
    normaliseSideAndRatio(side, devicePixelRatio);
    // Qt's icon finds the picture file by the rules imageFromThemeFiles()
    // follows, at the same pixel size, and scales it the same way (a theme's
    // cache may order its folders otherwise: the same icon, drawn at another
    // size); it asks that cache where a name is instead of looking in every
    // folder, which is quicker on the GUI thread.
    return typeImages().keptOrMade(QIcon::themeName(), typeImageKey(mime, side, devicePixelRatio),
                                   TypeImageCache::WhileMadeElsewhere::makeHereToo, [&] {
                                       QImage img = typeImage(mime, side);
                                       img.setDevicePixelRatio(devicePixelRatio);
                                       return img;
                                   });
}

QImage FileIcon::imageFromThemeFiles(const QMimeType& mime, int side, qreal devicePixelRatio,
                                     const IconThemeFiles::Themes& themes)
{
    normaliseSideAndRatio(side, devicePixelRatio);
    if (!mime.isValid())
        return {};
    // A thread of a pool has other work: it does not wait for the image
    // another thread is reading.
    return typeImages().keptOrMade(themes.name, typeImageKey(mime, side, devicePixelRatio),
                                   TypeImageCache::WhileMadeElsewhere::skip,
                                   [&] { return imageFromFiles(mime, side, devicePixelRatio, themes); });
}

QImage FileIcon::themeImage(const QString& iconName, int side)
{
    if (!qGuiApp || iconName.isEmpty())
        return {};
    QIcon icon = QIcon::fromTheme(iconName);
    icon.detach(); // see releasePictureFilesSoon
    if (icon.isNull())
        return {};
    releasePictureFilesSoon();
    side = std::max(side, 1);
    // Asked in pixels at the size needed (a scalable icon is drawn at it); a
    // theme that has only smaller pictures gives its largest, which keeps its
    // own size rather than being scaled up blurred.
    QImage img = icon.pixmap(QSize(side, side), 1.0).toImage();
    if (img.isNull())
        return {};
    img.setDevicePixelRatio(1);
    if (img.width() > side || img.height() > side)
        img = img.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return centred(img, side);
}

QImage FileIcon::centred(const QImage& image, int side)
{
    side = std::max(side, 1);
    if (image.isNull() || image.size() == QSize(side, side) || image.width() > side || image.height() > side)
        return image;
    QImage square(side, side, QImage::Format_ARGB32_Premultiplied);
    square.fill(Qt::transparent);
    QPainter p(&square);
    p.drawImage(QPoint((side - image.width()) / 2, (side - image.height()) / 2), image);
    p.end();
    return square;
}

QImage FileIcon::fallbackImage(int side, bool isFolder)
{
    side = std::max(side, 1);
    QImage img(side, side, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal s = side;
    const qreal pen = std::max(1.0, s / 48.0);
    p.setPen(QPen(QColor(120, 120, 128), pen));
    if (isFolder) {
        QPainterPath path;
        path.moveTo(s * 0.08, s * 0.25);
        path.lineTo(s * 0.40, s * 0.25);
        path.lineTo(s * 0.48, s * 0.33);
        path.lineTo(s * 0.92, s * 0.33);
        path.lineTo(s * 0.92, s * 0.82);
        path.lineTo(s * 0.08, s * 0.82);
        path.closeSubpath();
        p.setBrush(QColor(140, 180, 230));
        p.drawPath(path);
    } else {
        // A sheet of paper with its top right corner folded down.
        const qreal l = s * 0.2, r = s * 0.8, t = s * 0.08, b = s * 0.92, fold = s * 0.18;
        QPainterPath sheet;
        sheet.moveTo(l, t);
        sheet.lineTo(r - fold, t);
        sheet.lineTo(r, t + fold);
        sheet.lineTo(r, b);
        sheet.lineTo(l, b);
        sheet.closeSubpath();
        p.setBrush(QColor(250, 250, 252));
        p.drawPath(sheet);
        QPainterPath corner;
        corner.moveTo(r - fold, t);
        corner.lineTo(r - fold, t + fold);
        corner.lineTo(r, t + fold);
        p.setBrush(QColor(215, 215, 222));
        p.drawPath(corner);
    }
    return img;
}
