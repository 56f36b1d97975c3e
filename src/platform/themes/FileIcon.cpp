#include "FileIcon.h"

#include "platform/contenttypes/ContentType.h"
#include "platform/files/OutsideFile.h"
#include "platform/themes/ThemePicture.h"
#include "platform/themes/TypeImageCache.h"

#include <QApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHash>
#include <QIconEngine>
#include <QMimeDatabase>
#include <QPainter>
#include <QPainterPath>
#include <QPixmapCache>
#include <QPointer>
#include <QSet>
#include <QThread>
#include <QWidget>

#include <algorithm>
#include <mutex>
#include <optional>

QMimeType FileIcon::mimeTypeFor(const QString& path, bool readContents)
{
    QMimeDatabase db;
    return db.mimeTypeForFile(path, readContents ? QMimeDatabase::MatchDefault : QMimeDatabase::MatchExtension);
}

namespace {

// The application when it is a GUI one (a tool's QCoreApplication is not).
QGuiApplication* guiApplication() { return qobject_cast<QGuiApplication*>(QCoreApplication::instance()); }

// Whether a type is a software package (a Debian or RPM package, a Flatpak
// or a Snap): an installer package by its content type.
bool isSoftwarePackage(const QMimeType& mime)
{
    const std::optional<ContentType> type = ContentType::fromExtension(mime.preferredSuffix());
    return type && type->conformsTo(QStringLiteral("com.apple.installer-package-archive"));
}

// The icon names a type's icon is asked for, in order: its own, its
// aliases' (themes name a Debian package's "application-x-deb"), the
// software-install icon for a package whose generic icon is the archives'
// (so that a package does not look like a zip file), its generic one, and
// (but for a folder) the plain page's.
QStringList iconNamesOf(const QMimeType& mime)
{
    QStringList names{mime.iconName()};
    for (QString alias : mime.aliases())
        names.append(alias.replace(u'/', u'-'));
    if (mime.genericIconName() == QLatin1String("package-x-generic") && isSoftwarePackage(mime))
        names.append(QStringLiteral("system-software-install"));
    names.append(mime.genericIconName());
    if (mime.name() != QLatin1String("inode/directory"))
        names.append(QStringLiteral("text-x-generic"));
    return names;
}
} // namespace

QIcon FileIcon::forMimeType(const QMimeType& mime)
{
    if (!guiApplication() || !mime.isValid())
        return {};
    return themeIcon(iconNamesOf(mime));
}

QIcon FileIcon::forFile(const QString& path)
{
    QIcon icon = forMimeType(mimeTypeFor(path, true));
    if (icon.isNull())
        icon = QIcon(QPixmap::fromImage(fallbackImage(128)));
    return icon;
}

namespace {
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

// How long a thread of a pool waits for the themes' folders another thread
// lists: a listing takes a few milliseconds.
constexpr std::chrono::milliseconds kWaitOnPool{50};
// How long the work that finds an icon's picture for the GUI thread waits
// for them: only a file system that does not answer takes this long.
constexpr std::chrono::milliseconds kWaitForIcon{5000};

bool onGuiThread()
{
    const QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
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
    const std::shared_ptr<const IconThemeFiles> files =
        onGuiThread() ? FileIcon::listLater(themes) : FileIcon::themeFiles(themes, kWaitOnPool);
    if (!files)
        return {};
    const QString file = themePictureFile(mime, side, *files);
    QImage img = file.isEmpty() ? QImage() : ThemePicture::image(file, side);
    if (!img.isNull())
        img.setDevicePixelRatio(devicePixelRatio);
    return img;
}
} // namespace

QImage FileIcon::image(const QMimeType& mime, int side, qreal devicePixelRatio)
{
    normaliseSideAndRatio(side, devicePixelRatio);
    // The picture imageFromThemeFiles() gives, else the drawn page: kept
    // too (every file of a type without an icon shares it), unless the
    // themes' folders were still being listed elsewhere (drawn, not kept).
    const IconThemeFiles::Themes themes = IconThemeFiles::current();
    const auto drawn = [&] {
        QImage img = fallbackImage(side, mime.isValid() && mime.name() == QLatin1String("inode/directory"));
        img.setDevicePixelRatio(devicePixelRatio);
        return img;
    };
    QImage kept = typeImages().keptOrMade(themes.name, typeImageKey(mime, side, devicePixelRatio),
                                          TypeImageCache::WhileMadeElsewhere::makeHereToo, [&] {
                                              if (!mime.isValid() || !listLater(themes))
                                                  return QImage();
                                              const QImage img = imageFromFiles(mime, side, devicePixelRatio, themes);
                                              return img.isNull() ? drawn() : img;
                                          });
    return kept.isNull() ? drawn() : kept;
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

namespace {
// The application icons themeImage() made on a pool, for its GUI overload.
TypeImageCache& themeImages()
{
    static TypeImageCache cache;
    return cache;
}

QString themeImageKey(const QString& iconName, int side) { return QStringLiteral("%1|%2").arg(iconName).arg(side); }

// The picture of `file` at `side`, decoded as `decode` runs it, in the middle
// of a square of that side.
QImage themePicture(const QString& file, int side, const std::function<bool(const std::function<void()>&)>& decode)
{
    const QByteArray bytes = ThemePicture::read(file);
    QImage img;
    // A scalable icon is drawn at the size needed; a theme that has only
    // smaller pictures gives its largest, which keeps its own size rather
    // than being scaled up blurred.
    if (!decode([&] { img = ThemePicture::decode(bytes, file, side, ThemePicture::Fit::notLarger); }) || img.isNull())
        return {};
    img.setDevicePixelRatio(1);
    return FileIcon::centred(img, side);
}
} // namespace

QImage FileIcon::themeImage(const QString& iconName, int side)
{
    if (!guiApplication() || iconName.isEmpty())
        return {};
    const IconThemeFiles::Themes themes = IconThemeFiles::current();
    return themeImages().keptOrMade(themes.name, themeImageKey(iconName, std::max(side, 1)),
                                    TypeImageCache::WhileMadeElsewhere::skip, [] { return QImage(); });
}

QImage FileIcon::themeImage(const QString& iconName, int side, const IconThemeFiles::Themes& themes)
{
    if (iconName.isEmpty())
        return {};
    side = std::max(side, 1);
    return themeImages().keptOrMade(
        themes.name, themeImageKey(iconName, side), TypeImageCache::WhileMadeElsewhere::makeHereToo, [&] {
            const std::shared_ptr<const IconThemeFiles> files = themeFiles(themes, kWaitOnPool);
            const QString file = files ? files->find(iconName, side) : QString();
            if (file.isEmpty())
                return QImage();
            return themePicture(file, side, [](const std::function<void()>& part) {
                part();
                return true;
            });
        });
}

QImage FileIcon::firstThemeImage(const QStringList& names, int side, const IconThemeFiles::Themes& themes,
                                 const Background::WorkGroup::Awaited& awaited)
{
    side = std::max(side, 1);
    const std::shared_ptr<const IconThemeFiles> files = themeFiles(themes, kWaitForIcon);
    if (!files)
        return {};
    for (const QString& name : names)
        if (const QString file = name.isEmpty() ? QString() : files->find(name, side); !file.isEmpty())
            return themePicture(file, side, [&](const std::function<void()>& part) { return awaited.run(part); });
    return {};
}

std::shared_ptr<const IconThemeFiles> FileIcon::themeFiles(const IconThemeFiles::Themes& themes,
                                                           std::chrono::milliseconds wait)
{
    return IconThemeFiles::forThemes(themes, wait);
}

namespace {
// Finds the pictures of the GUI thread's icons on the disk pool, and keeps
// them: with the application object, which ends its work first.
class IconLoader : public QObject {
public:
    explicit IconLoader(QObject* parent) : QObject(parent) {}

    void list(const IconThemeFiles::Themes& themes)
    {
        if (m_listing.contains(themes.name + QLatin1Char('\n') + themes.searchPaths.join(QLatin1Char('\n'))))
            return;
        m_listing.insert(themes.name + QLatin1Char('\n') + themes.searchPaths.join(QLatin1Char('\n')));
        m_work.run(
            Background::Pool::disk, this, [themes] { return bool(FileIcon::themeFiles(themes, kWaitForIcon)); },
            [this](bool) { redrawSoon(); });
    }

    void find(const QStringList& names, int side, std::function<void(const QImage&)> found)
    {
        m_work.run(
            Background::Pool::disk, this,
            [names, side, themes = IconThemeFiles::current(), awaited = m_work.awaited()] {
                return FileIcon::firstThemeImage(names, side, themes, awaited);
            },
            std::move(found));
    }

    // The picture of the icon of `names` at `side`, once found (null when the
    // theme has none); nothing, and its look-up started once, before.
    std::optional<QImage> picture(const QString& theme, const QStringList& names, int side)
    {
        const QString key =
            theme + QLatin1Char('\n') + names.join(QLatin1Char('\n')) + QLatin1Char('\n') + QString::number(side);
        if (const auto it = m_pictures.constFind(key); it != m_pictures.cend())
            return *it;
        // Few icons and sides are drawn; a theme changed often leaves some.
        if (m_pictures.size() > 1024)
            m_pictures.clear();
        m_pictures.insert(key, std::nullopt);
        find(names, side, [this, key](const QImage& image) {
            m_pictures.insert(key, image);
            redrawSoon();
        });
        return std::nullopt;
    }

private:
    void redrawSoon()
    {
        if (m_redrawSoon)
            return;
        m_redrawSoon = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                m_redrawSoon = false;
                for (QWidget* window : QApplication::topLevelWidgets())
                    window->update();
            },
            Qt::QueuedConnection);
    }

    QHash<QString, std::optional<QImage>> m_pictures;
    QSet<QString> m_listing;
    bool m_redrawSoon = false;
    // A listing or read stuck in a hung file system does not hold up the
    // quit; a decoding (an awaited part) is always waited for.
    Background::WorkGroup m_work{Background::quitWait};
};

IconLoader* iconLoader()
{
    static QPointer<IconLoader> loader;
    if (!loader && guiApplication()) {
        loader = new IconLoader(guiApplication());
        qAddPostRoutine([] { delete loader.data(); });
    }
    return loader;
}
} // namespace

std::shared_ptr<const IconThemeFiles> FileIcon::listLater(const IconThemeFiles::Themes& themes)
{
    std::shared_ptr<const IconThemeFiles> files = IconThemeFiles::listed(themes);
    if (!files)
        if (IconLoader* loader = iconLoader())
            loader->list(themes);
    return files;
}

void FileIcon::themeImageLater(const QStringList& names, int side, QObject* receiver,
                               std::function<void(const QImage&)> found)
{
    IconLoader* loader = iconLoader();
    if (!loader)
        return;
    loader->find(names, side, [receiver = QPointer<QObject>(receiver), found = std::move(found)](const QImage& image) {
        if (receiver)
            found(image);
    });
}

namespace {
// Draws a theme icon from its picture files, found and read on the disk pool
// as they are asked for (and kept in the pixmap cache); named by the icon,
// so that a tray host may draw it itself.
class ThemeIconEngine : public QIconEngine {
public:
    ThemeIconEngine(QStringList names, IconThemeFiles::Themes themes)
        : m_names(std::move(names)), m_themes(std::move(themes))
    {}
    QIconEngine* clone() const override { return new ThemeIconEngine(m_names, m_themes); }
    QString key() const override { return QStringLiteral("SelvaneThemeIcon"); }
    QString iconName() override { return m_names.value(0); }
    bool isNull() override { return false; }
    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override { return size; }
    QPixmap pixmap(const QSize& size, QIcon::Mode, QIcon::State) override { return draw(size, 1.0); }
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode, QIcon::State, qreal scale) override
    {
        return draw(size, scale);
    }
    void paint(QPainter* p, const QRect& rect, QIcon::Mode, QIcon::State) override
    {
        const qreal dpr = p->device() ? p->device()->devicePixelRatioF() : 1.0;
        const int side = std::min(rect.width(), rect.height());
        const QPixmap pm = draw(QSize(side, side), dpr);
        if (pm.isNull())
            return;
        const QSizeF drawn = pm.deviceIndependentSize();
        p->drawPixmap(QRectF(rect.x() + (rect.width() - drawn.width()) / 2.0,
                             rect.y() + (rect.height() - drawn.height()) / 2.0, drawn.width(), drawn.height()),
                      pm, QRectF());
    }

private:
    QPixmap draw(const QSize& size, qreal scale) const
    {
        const int side = std::max(1, int(std::min(size.width(), size.height()) * scale));
        const QString key =
            QStringLiteral("themeicon:%1:%2:%3").arg(m_themes.name, m_names.join(QLatin1Char(','))).arg(side);
        QPixmap pm;
        if (!QPixmapCache::find(key, &pm)) {
            IconLoader* loader = iconLoader();
            const std::optional<QImage> found = loader ? loader->picture(m_themes.name, m_names, side) : std::nullopt;
            if (!found)
                return {};
            pm = QPixmap::fromImage(*found);
            QPixmapCache::insert(key, pm);
        }
        pm.setDevicePixelRatio(scale);
        return pm;
    }

    QStringList m_names;
    IconThemeFiles::Themes m_themes;
};
} // namespace

QIcon FileIcon::themeIcon(const QStringList& names)
{
    if (!guiApplication())
        return {};
    const IconThemeFiles::Themes themes = IconThemeFiles::current();
    const std::shared_ptr<const IconThemeFiles> files = listLater(themes);
    if (!files)
        return QIcon(new ThemeIconEngine(names, themes));
    for (const QString& name : names)
        // Any size: a name the theme has is found at every size.
        if (!name.isEmpty() && !files->find(name, 32).isEmpty())
            return QIcon(new ThemeIconEngine({name}, themes));
    return {};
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
