#include "Symbols.h"

#include "DesignTokensRoot.h"

#include "platform/concurrency/BackgroundWork.h"
#include "platform/concurrency/StartWaits.h"
#include "platform/themes/FileIcon.h"
#include "platform/themes/IconThemeFolders.h"
#include "platform/themes/ThemePicture.h"

#include <QApplication>
#include <QFutureWatcher>
#include <QGuiApplication>
#include <QHash>
#include <QIconEngine>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QPixmapCache>
#include <QPointer>
#include <QWidget>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace Symbols {

namespace {
struct Row {
    const char* symbol;
    // An icon of the freedesktop theme; empty: a drawn glyph.
    const char* theme;
};

// Each symbol name the screens use, and the one-colour icon of the
// freedesktop icon theme (Adwaita names) that shows it.
constexpr Row kRows[] = {
    // Categories and destinations.
    {"photo.on.rectangle.angled", "image-x-generic-symbolic"},
    {"photo.on.rectangle", "image-x-generic-symbolic"},
    {"film.stack", "video-x-generic-symbolic"},
    {"music.note.list", "audio-x-generic-symbolic"},
    {"doc.richtext", "x-office-document-symbolic"},
    {"doc", "text-x-generic-symbolic"},
    {"doc.text.fill", "text-x-generic-symbolic"},
    {"archivebox", "package-x-generic-symbolic"},
    {"app", "application-x-executable-symbolic"},
    {"app.badge", "application-x-executable-symbolic"},
    {"app.dashed", "application-x-executable-symbolic"},
    {"camera.viewfinder", "applets-screenshooter-symbolic"},
    {"shippingbox", "system-software-install-symbolic"},
    {"shippingbox.fill", "system-software-install-symbolic"},
    {"house", "user-home-symbolic"},
    {"arrow.down.circle", "folder-download-symbolic"},
    {"tray.and.arrow.down", "folder-download-symbolic"},
    {"square.on.square", "edit-copy-symbolic"},
    {"sparkles", "edit-clear-all-symbolic"},
    {"globe", "web-browser-symbolic"},
    {"safari", "web-browser-symbolic"},
    {"folder", "folder-symbolic"},
    {"folder.badge.plus", "folder-new-symbolic"},
    {"questionmark.folder", "folder-visiting-symbolic"},
    {"icloud", "folder-remote-symbolic"},
    {"icloud.fill", "folder-remote-symbolic"},
    {"externaldrive.fill.badge.icloud", "drive-harddisk-symbolic"},
    // Search.
    {"magnifyingglass", "edit-find-symbolic"},
    {"magnifyingglass.circle", "system-search-symbolic"},
    {"sparkle.magnifyingglass", "system-search-symbolic"},
    {"exclamationmark.magnifyingglass", "edit-find-symbolic"},
    {"doc.text.magnifyingglass", "edit-find-replace-symbolic"},
    {"doc.questionmark", "dialog-question-symbolic"},
    {"text.viewfinder", "insert-text-symbolic"},
    {"text.cursor", "insert-text-symbolic"},
    {"textformat", "font-x-generic-symbolic"},
    {"calendar", "x-office-calendar-symbolic"},
    // A size: the disk it takes room on.
    {"scalemass", "drive-harddisk-symbolic"},
    // Actions and states.
    {"trash", "user-trash-symbolic"},
    {"trash.fill", "user-trash-full-symbolic"},
    {"doc.on.doc", "edit-copy-symbolic"},
    {"eye", "view-reveal-symbolic"},
    {"bookmark", "user-bookmarks-symbolic"},
    {"arrow.clockwise", "view-refresh-symbolic"},
    {"arrow.up.forward.app", "window-new-symbolic"},
    {"arrow.up.arrow.down", "view-sort-ascending-symbolic"},
    {"arrow.uturn.backward.circle.fill", "edit-undo-symbolic"},
    {"arrow.left.arrow.right.circle.fill", "media-playlist-consecutive-symbolic"},
    {"list.bullet", "view-list-bullet-symbolic"},
    {"square.grid.2x2", "view-grid-symbolic"},
    {"square.grid.2x2.fill", "view-grid-symbolic"},
    {"slider.horizontal.3", "preferences-system-symbolic"},
    {"sidebar.trailing", "sidebar-show-right-symbolic"},
    {"checklist", "checkbox-checked-symbolic"},
    {"circle", "radio-symbolic"},
    {"plus", "list-add-symbolic"},
    {"minus.circle", "list-remove-symbolic"},
    {"xmark", "window-close-symbolic"},
    {"xmark.circle.fill", "edit-clear-symbolic"},
    {"checkmark.circle", "emblem-ok-symbolic"},
    {"checkmark.circle.fill", "emblem-ok-symbolic"},
    {"checkmark.seal", "emblem-default-symbolic"},
    {"info.circle", "dialog-information-symbolic"},
    {"questionmark.circle.fill", "dialog-question-symbolic"},
    {"exclamationmark.triangle", "dialog-warning-symbolic"},
    {"exclamationmark.triangle.fill", "dialog-warning-symbolic"},
    {"gearshape", "emblem-system-symbolic"},
    {"keyboard", "input-keyboard-symbolic"},
    {"power", "system-shutdown-symbolic"},
    {"macwindow", "focus-windows-symbolic"},
    // Player.
    {"play.fill", "media-playback-start-symbolic"},
    {"pause.fill", "media-playback-pause-symbolic"},
    {"forward.fill", "media-skip-forward-symbolic"},
    {"backward.fill", "media-skip-backward-symbolic"},
    {"repeat", "media-playlist-repeat-symbolic"},
    {"repeat.1", "media-playlist-repeat-song-symbolic"},
    {"shuffle", "media-playlist-shuffle-symbolic"},
    // Download sources.
    {"envelope.fill", "mail-unread-symbolic"},
    {"envelope.badge.fill", "mail-message-new-symbolic"},
    {"message.fill", "chat-message-new-symbolic"},
    {"bubble.left.and.text.bubble.right.fill", "chat-message-new-symbolic"},
    {"phone.bubble.fill", "call-start-symbolic"},
    {"paperplane.fill", "mail-send-symbolic"},
    {"paintpalette.fill", "applications-graphics-symbolic"},
    {"hammer.fill", "applications-engineering-symbolic"},
    {"gamecontroller.fill", "input-gaming-symbolic"},
    {"chevron.left.forwardslash.chevron.right", "utilities-terminal-symbolic"},
    {"airplayaudio", "audio-speakers-symbolic"},
    {"airdrop", "network-wireless-symbolic"},
    {"sparkle", "starred-symbolic"},
    // No icon of the theme shows these: drawn.
    {"flame.fill", ""},
    {"g.circle.fill", ""},
    {"number.square.fill", ""},
    {"apple.logo", ""},
};

const QHash<QString, QString>& table()
{
    static const QHash<QString, QString> t = [] {
        QHash<QString, QString> h;
        for (const Row& r : kRows)
            h.insert(QString::fromLatin1(r.symbol), QString::fromLatin1(r.theme));
        return h;
    }();
    return t;
}

// The names other parts added (setAdded), in their order, and their icons.
struct Added {
    QStringList names;
    QHash<QString, QString> themes;
};
Added& added()
{
    static Added a;
    return a;
}

// The theme icon a name is shown with ("" for a drawn glyph), or null for a
// name neither the table nor an addition has.
const QString* themeOf(const QString& symbolName)
{
    if (const auto it = table().constFind(symbolName); it != table().cend())
        return &*it;
    if (const auto it = added().themes.constFind(symbolName); it != added().themes.cend())
        return &*it;
    return nullptr;
}

// A plain glyph: a rounded square with the symbol's initial, in `color`.
QPixmap drawnGlyph(const QString& symbolName, int side, const QColor& color, qreal dpr)
{
    QPixmap pm(QSize(side, side) * dpr);
    pm.setDevicePixelRatio(dpr);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal inset = side / 8.0;
    const QRectF box(inset, inset, side - 2 * inset, side - 2 * inset);
    p.setPen(QPen(color, qMax(1.0, side / 16.0)));
    p.drawRoundedRect(box, side / 5.0, side / 5.0);
    const QString letter = symbolName.isEmpty() ? QStringLiteral("?") : symbolName.left(1).toUpper();
    QFont f = p.font();
    f.setPixelSize(qMax(1, int(side * 0.45)));
    f.setBold(true);
    p.setFont(f);
    p.drawText(box, Qt::AlignCenter, letter);
    return pm;
}

// The pictures of the symbols' theme icons, found, read and decoded on the
// disk pool as the first symbol is asked for, so that the GUI thread only
// draws them: the lookup of the themes, the bytes of each picture found for
// the usual sizes, by file, and each picture decoded once at each of those
// sizes (names that share a file share its pictures).
struct Pictures {
    std::shared_ptr<const IconThemeFiles> files;
    QHash<QString, QByteArray> bytes;
    QHash<std::pair<QString, int>, QImage> images;
};

// The sides, in pixels, a symbol's picture is read and decoded for
// beforehand; another side is decoded on the disk pool when first drawn.
constexpr int kReadSides[] = {16, 24, 32, 48, 64, 96};
// How long the first symbol drawn waits for the pictures (a listing and the
// decoding take some tens of milliseconds), at most until the start's waits
// end (StartWaits); until they come, symbols are drawn glyphs, not kept.
constexpr std::chrono::milliseconds kFirstWait{1000};

// Every widget is told of a design change and drawn again: a widget that
// keeps tinted symbols makes them anew.
void redrawWidgets()
{
    const QList<QWidget*> widgets = QApplication::allWidgets();
    const QList<QPointer<QWidget>> guarded(widgets.begin(), widgets.end());
    for (const QPointer<QWidget>& widget : guarded) {
        if (!widget)
            continue;
        QEvent changed(DesignTokensRoot::changeEventType());
        QCoreApplication::sendEvent(widget, &changed);
        if (widget)
            widget->update();
    }
}

// The pictures of `iconNames` at the sides read beforehand; null once
// `stop` is requested. A file is read (which a hung file system can stall)
// outside the owner's wait; it is decoded (with Qt's image readers, which go
// with the process) as an awaited part, never after the owner's end.
std::shared_ptr<Pictures> readPictures(const IconThemeFiles::Themes& themes, const QStringList& iconNames,
                                       const Background::WorkGroup::Awaited& awaited, const std::stop_token& stop)
{
    auto pictures = std::make_shared<Pictures>();
    pictures->files = FileIcon::themeFiles(themes, IconThemeFolders::kWait);
    if (!pictures->files)
        return stop.stop_requested() ? nullptr : pictures;
    for (const QString& name : iconNames)
        for (const int side : kReadSides) {
            if (stop.stop_requested())
                return nullptr;
            const QString file = pictures->files->find(name, side);
            if (file.isEmpty() || pictures->images.contains({file, side}))
                continue;
            if (!pictures->bytes.contains(file))
                pictures->bytes.insert(file, ThemePicture::read(file));
            QImage image;
            if (!awaited.run([&] { image = decoding(pictures->bytes.value(file), file, side, stop); }))
                return nullptr;
            pictures->images.insert({file, side}, std::move(image));
        }
    return pictures;
}

class PictureLoader : public QObject {
public:
    explicit PictureLoader(QObject* parent) : QObject(parent) {}

    void start(const IconThemeFiles::Themes& themes, const QStringList& iconNames)
    {
        const auto state = m_state;
        m_arrived.setFuture(m_work.run(
            Background::Pool::disk,
            [state, themes, iconNames, awaited = m_work.awaited()](std::stop_token stop) {
                std::shared_ptr<Pictures> pictures = readPictures(themes, iconNames, awaited, stop);
                if (!pictures)
                    return;
                std::lock_guard l(state->mutex);
                state->pictures = std::move(pictures);
                state->changed.notify_all();
            },
            Background::Priority::high));
        // Glyphs drawn while the pictures were read are drawn again.
        QObject::connect(&m_arrived, &QFutureWatcher<void>::finished, this, [this] {
            if (m_drewGlyphs)
                redrawWidgets();
        });
    }
    void drewGlyphs() { m_drewGlyphs = true; }

    // The pictures once read; the first call waits for them a while.
    std::shared_ptr<const Pictures> pictures()
    {
        std::unique_lock l(m_state->mutex);
        if (!m_state->pictures && !m_waited) {
            m_waited = true;
            m_state->changed.wait_until(l, StartWaits::until(kFirstWait),
                                        [this] { return m_state->pictures != nullptr; });
        }
        return m_state->pictures;
    }

    // The picture of `file` at `side` decoded since (a side not decoded
    // beforehand, a name added later); null, and its decoding started on the
    // disk pool once, when it is not there yet. The windows are drawn again
    // when it comes.
    const QImage* later(const std::shared_ptr<const Pictures>& pictures, const QString& file, int side)
    {
        const std::pair<QString, int> key{file, side};
        if (const auto it = m_later.constFind(key); it != m_later.cend())
            return it->has_value() ? &**it : nullptr;
        m_later.insert(key, std::nullopt);
        m_work.run(
            Background::Pool::disk, this,
            [pictures, file, side, awaited = m_work.awaited()](std::stop_token stop) {
                const auto read = pictures->bytes.constFind(file);
                const QByteArray bytes = read != pictures->bytes.cend() ? *read : ThemePicture::read(file);
                QImage image;
                awaited.run([&] { image = decoding(bytes, file, side, stop); });
                return image;
            },
            [this, key](const QImage& image) {
                m_later.insert(key, image);
                if (!m_redrawSoon) {
                    m_redrawSoon = true;
                    QMetaObject::invokeMethod(
                        this,
                        [this] {
                            m_redrawSoon = false;
                            redrawWidgets();
                        },
                        Qt::QueuedConnection);
                }
            });
        return nullptr;
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        std::shared_ptr<const Pictures> pictures;
    };
    std::shared_ptr<State> m_state = std::make_shared<State>();
    bool m_waited = false;
    bool m_drewGlyphs = false;
    bool m_redrawSoon = false;
    // On the GUI thread: the pictures decoded since, or being decoded (empty).
    QHash<std::pair<QString, int>, std::optional<QImage>> m_later;
    QFutureWatcher<void> m_arrived;
    // A listing or read stuck in a hung file system does not hold up the
    // quit; the decoding (an awaited part) is always waited for.
    Background::WorkGroup m_work{Background::quitWait};
};

QPointer<PictureLoader>& pictureLoader()
{
    static QPointer<PictureLoader> loader;
    return loader;
}

void useInstalledTheme()
{
    // Outside a desktop session (offscreen, a bare X server) Qt knows neither
    // where icon themes live nor which one to use: the XDG data folders are
    // added (each looked at first, as every folder themes are read from;
    // the application does it as it starts) and an installed theme is used.
    IconThemeFolders::useSoundFolders();
    const QString current = QIcon::themeName();
    if (current.isEmpty() || current == QLatin1String("hicolor"))
        QIcon::setThemeName(QStringLiteral("Adwaita"));
    if (QIcon::fallbackThemeName().isEmpty() || QIcon::fallbackThemeName() == QLatin1String("hicolor"))
        QIcon::setFallbackThemeName(QStringLiteral("Adwaita"));
}

// The pictures are read once for each application object, and their work
// ends first as it goes: before the pools are waited for.
void startPictureLoader()
{
    QStringList iconNames;
    for (const QString& symbol : symbolNames())
        if (const QString name = themeName(symbol); !name.isEmpty() && !iconNames.contains(name))
            iconNames.append(name);
    pictureLoader() = new PictureLoader(qGuiApp);
    pictureLoader()->start(IconThemeFiles::current(), iconNames);
    qAddPostRoutine([] { delete pictureLoader().data(); });
}

void chooseThemeOnce()
{
    static const bool themeChosen = (useInstalledTheme(), true);
    Q_UNUSED(themeChosen);
    if (qGuiApp && !pictureLoader())
        startPictureLoader();
}

// The theme's picture of the symbol at `pixels` (null when the theme has
// none); `ready` is false while the pictures are being read or decoded.
QImage themedPicture(const QString& symbolName, int pixels, bool& ready)
{
    chooseThemeOnce();
    const QString name = themeName(symbolName);
    const std::shared_ptr<const Pictures> pictures = pictureLoader() ? pictureLoader()->pictures() : nullptr;
    ready = name.isEmpty() || pictures;
    if (!ready && pictureLoader())
        pictureLoader()->drewGlyphs();
    if (name.isEmpty() || !pictures || !pictures->files)
        return {};
    const QString file = pictures->files->find(name, pixels);
    if (file.isEmpty())
        return {};
    if (const auto decoded = pictures->images.constFind({file, pixels}); decoded != pictures->images.cend())
        return *decoded;
    if (const QImage* decoded = pictureLoader()->later(pictures, file, pixels))
        return *decoded;
    // Until it comes: the nearest side decoded beforehand, scaled (a small
    // picture in memory), drawn again once the picture comes.
    ready = false;
    for (const int side : kReadSides)
        if (const QImage near = pictures->images.value({pictures->files->find(name, side), side});
            !near.isNull() && (side >= pixels || side == kReadSides[std::size(kReadSides) - 1]))
            return near.scaled(pixels, pixels, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return {};
}
} // namespace

StaticHook<Decode> decoding{[]() -> Decode {
    return [](const QByteArray& bytes, const QString& file, int side, const std::stop_token&) {
        return ThemePicture::decode(bytes, file, side);
    };
}};

void prepare() { chooseThemeOnce(); }

QString themeName(const QString& symbolName)
{
    const QString* theme = themeOf(symbolName);
    return theme ? *theme : QString();
}

QStringList symbolNames()
{
    QStringList names;
    for (const Row& r : kRows)
        names << QString::fromLatin1(r.symbol);
    return names + added().names;
}

void setAdded(const QList<std::pair<QString, QString>>& symbols)
{
    Added next;
    for (const auto& [name, theme] : symbols)
        if (!table().contains(name) && !next.themes.contains(name)) {
            next.names << name;
            next.themes.insert(name, theme);
        }
    added() = std::move(next);
}

bool isDrawn(const QString& symbolName)
{
    const QString* theme = themeOf(symbolName);
    return theme && theme->isEmpty();
}

namespace {
// Draws the symbol in the application palette's text colour as it is when
// drawn (so a dark palette gets light symbols), dimmed when disabled.
class SymbolIconEngine : public QIconEngine {
public:
    explicit SymbolIconEngine(QString name) : m_name(std::move(name)) {}
    QIconEngine* clone() const override { return new SymbolIconEngine(m_name); }
    QString key() const override { return QStringLiteral("SelvaneSymbol"); }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State) override { return draw(size, mode, 1.0); }
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State, qreal scale) override
    {
        return draw(size, mode, scale);
    }
    void paint(QPainter* p, const QRect& rect, QIcon::Mode mode, QIcon::State) override
    {
        const qreal dpr = p->device() ? p->device()->devicePixelRatioF() : 1.0;
        const int side = std::min(rect.width(), rect.height());
        p->drawPixmap(
            QRectF(rect.x() + (rect.width() - side) / 2.0, rect.y() + (rect.height() - side) / 2.0, side, side),
            draw(QSize(side, side), mode, dpr), QRectF());
    }

private:
    QPixmap draw(const QSize& size, QIcon::Mode mode, qreal dpr) const
    {
        const QPalette pal = QGuiApplication::palette();
        const QColor c =
            pal.color(mode == QIcon::Disabled ? QPalette::Disabled : QPalette::Active, QPalette::WindowText);
        return tinted(m_name, std::min(size.width(), size.height()), c, dpr);
    }

    QString m_name;
};
} // namespace

QIcon icon(const QString& symbolName)
{
    chooseThemeOnce();
    return QIcon(new SymbolIconEngine(symbolName));
}

QPixmap render(const QString& symbolName, int side, const QColor& color, qreal devicePixelRatio, bool& ready);

QPixmap tinted(const QString& symbolName, int side, const QColor& color, qreal devicePixelRatio)
{
    side = qMax(1, side);
    // The icon a name is shown with is part of the key: an added name may
    // come, or go, after the name was drawn.
    const QString key = QStringLiteral("symbol:%1=%2:%3:%4:%5")
                            .arg(symbolName, themeName(symbolName))
                            .arg(side)
                            .arg(color.rgba(), 0, 16)
                            .arg(devicePixelRatio);
    QPixmap cached;
    if (QPixmapCache::find(key, &cached))
        return cached;
    bool ready = true;
    QPixmap pm = render(symbolName, side, color, devicePixelRatio, ready);
    // A glyph drawn while the pictures are read is drawn again next time.
    if (ready)
        QPixmapCache::insert(key, pm);
    return pm;
}

QPixmap render(const QString& symbolName, int side, const QColor& color, qreal devicePixelRatio, bool& ready)
{
    const int pixels = std::max(1, qRound(side * devicePixelRatio));
    QImage picture = themedPicture(symbolName, pixels, ready);
    if (picture.isNull())
        return drawnGlyph(symbolName, side, color, devicePixelRatio);
    // Centred in the square, its shape's opacities kept, in the colour.
    QImage square(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    square.fill(Qt::transparent);
    QPainter p(&square);
    p.drawImage(QPoint((pixels - picture.width()) / 2, (pixels - picture.height()) / 2), picture);
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    p.fillRect(square.rect(), color);
    p.end();
    QPixmap pm = QPixmap::fromImage(std::move(square));
    pm.setDevicePixelRatio(devicePixelRatio);
    return pm;
}

} // namespace Symbols
