#include "Symbols.h"

#include <QHash>
#include <QPainter>
#include <QPixmap>

namespace Symbols {

namespace {
const QHash<QString, QString>& table()
{
    static const QHash<QString, QString> t{
        {"photo.on.rectangle.angled", "image-x-generic"},
        {"film.stack", "video-x-generic"},
        {"music.note.list", "audio-x-generic"},
        {"doc.richtext", "x-office-document"},
        {"archivebox", "package-x-generic"},
        {"app.badge", "application-x-executable"},
        {"camera.viewfinder", "camera-photo"},
        {"shippingbox", "system-software-install"},
        {"tray.and.arrow.down", "folder-download"},
        {"arrow.down.circle", "folder-download"},
        {"house", "go-home"},
        {"magnifyingglass", "edit-find"},
        {"sparkle.magnifyingglass", "edit-find"},
        {"trash", "user-trash"},
        {"folder", "folder"},
        {"doc.on.doc", "edit-copy"},
        {"sparkles", "edit-clear-all"},
        {"globe", "applications-internet"},
        {"gearshape", "preferences-system"},
        {"exclamationmark.triangle", "dialog-warning"},
        {"checkmark.circle", "emblem-ok-symbolic"},
        {"play.fill", "media-playback-start"},
        {"pause.fill", "media-playback-pause"},
        {"eye", "document-preview"},
        {"info.circle", "dialog-information"},
        {"bookmark", "bookmark-new"},
        {"arrow.clockwise", "view-refresh"},
        {"doc", "text-x-generic"},
    };
    return t;
}

QIcon glyph(const QString& symbolName)
{
    QPixmap pm(32, 32);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0x80, 0x80, 0x88), 2));
    p.drawRoundedRect(QRectF(4, 4, 24, 24), 6, 6);
    const QString letter = symbolName.isEmpty() ? QStringLiteral("?") : symbolName.left(1).toUpper();
    QFont f = p.font();
    f.setPixelSize(14);
    f.setBold(true);
    p.setFont(f);
    p.drawText(QRectF(4, 4, 24, 24), Qt::AlignCenter, letter);
    return QIcon(pm);
}
} // namespace

QString themeName(const QString& symbolName) { return table().value(symbolName); }

void useInstalledTheme()
{
    // Outside a desktop session Qt picks no icon theme; use an installed one.
    const QString current = QIcon::themeName();
    if (current.isEmpty() || current == QLatin1String("hicolor"))
        QIcon::setThemeName(QStringLiteral("Adwaita"));
}

QIcon icon(const QString& symbolName)
{
    static const bool themeChosen = (useInstalledTheme(), true);
    Q_UNUSED(themeChosen);
    const QString name = themeName(symbolName);
    if (!name.isEmpty()) {
        const QIcon themed = QIcon::fromTheme(name);
        if (!themed.isNull())
            return themed;
    }
    return glyph(symbolName);
}

} // namespace Symbols
