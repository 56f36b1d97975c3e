#include "BrowserCatalog.h"

#include "platform/contenttypes/DesktopEntry.h"
#include "platform/themes/FileIcon.h"
#include "platform/themes/ThemePicture.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPixmap>
#include <QStandardPaths>

namespace {

QStringView blankTrimmed(QStringView s)
{
    auto blank = [](QChar c) { return c == u'\t' || c.category() == QChar::Separator_Space; };
    while (!s.isEmpty() && blank(s.front()))
        s = s.mid(1);
    while (!s.isEmpty() && blank(s.back()))
        s.chop(1);
    return s;
}

} // namespace

const QList<BrowserInfo>& BrowserCatalog::all()
{
    // clang-format off
    static const QList<BrowserInfo> rows = {
        {"Safari", {"com.apple.Safari", "com.apple.SafariTechnologyPreview"}, {"Safari"}, true, {}},
        {"Arc", {"company.thebrowser.Browser"}, {"Arc"}, true, {}},
        {"Firefox", {"org.mozilla.firefox", "org.mozilla.firefoxdeveloperedition", "org.mozilla.nightly"}, {"Firefox"}, true,
         {"firefox.desktop", "firefox-esr.desktop", "org.mozilla.firefox.desktop", "firefox-developer-edition.desktop"}},
        {"Brave", {"com.brave.Browser"}, {"Brave"}, true, {"brave-browser.desktop", "com.brave.Browser.desktop"}},
        {"Microsoft Edge", {"com.microsoft.edgemac"}, {"Microsoft Edge", "Edge"}, true,
         {"microsoft-edge.desktop", "com.microsoft.Edge.desktop"}},
        {"Opera", {"com.operasoftware.Opera", "com.operasoftware.OperaGX"}, {"Opera"}, true,
         {"opera.desktop", "com.opera.Opera.desktop"}},
        {"Vivaldi", {"com.vivaldi.Vivaldi"}, {"Vivaldi"}, true, {"vivaldi-stable.desktop", "com.vivaldi.Vivaldi.desktop"}},
        {"Orion", {"com.kagi.kagimacOS"}, {"Orion"}, true, {}},
        {"Zen", {"app.zen-browser.zen"}, {"Zen"}, true, {"zen.desktop", "app.zen_browser.zen.desktop"}},
        {"DuckDuckGo", {"com.duckduckgo.macos.browser"}, {"DuckDuckGo"}, true, {}},
        {"Chrome", {"com.google.Chrome", "com.google.Chrome.canary", "org.chromium.Chromium"},
         {"Google Chrome", "Chrome", "Chromium"}, true,
         {"google-chrome.desktop", "com.google.Chrome.desktop", "chromium.desktop", "chromium-browser.desktop",
          "org.chromium.Chromium.desktop"}},
    };
    // clang-format on
    return rows;
}

std::optional<BrowserInfo> BrowserCatalog::lookup(const QString& agent)
{
    const QString trimmed = blankTrimmed(agent).toString();
    if (trimmed.isEmpty())
        return std::nullopt;
    const QString lower = trimmed.toLower();
    for (const BrowserInfo& row : all())
        for (const QString& name : row.agents)
            if (lower.startsWith(name.toLower()))
                return row;
    BrowserInfo fallback;
    fallback.name = trimmed == u"sharingd" ? QStringLiteral("AirDrop") : trimmed;
    fallback.agents = {trimmed};
    fallback.isBrowser = false;
    return fallback;
}

std::optional<QIcon> BrowserCatalog::icon(const BrowserInfo& info)
{
    for (const QString& id : info.desktopIDs) {
        const QString entry = QStandardPaths::locate(QStandardPaths::ApplicationsLocation, id);
        if (entry.isEmpty())
            continue;
        const std::optional<QString> name = DesktopEntry::iconOf(entry);
        if (!name)
            continue;
        if (QDir::isAbsolutePath(*name)) {
            // A picture file named by the entry is read as any file of the
            // desktop's (a regular file, without waiting, capped), not by
            // QIcon, which would open it as it is when first drawn.
            const QByteArray bytes = ThemePicture::read(*name);
            QIcon icon;
            for (const int side : {16, 32, 64})
                if (const QImage image = ThemePicture::decode(bytes, *name, side); !image.isNull())
                    icon.addPixmap(QPixmap::fromImage(image));
            if (!icon.isNull())
                return icon;
        } else if (QIcon icon = FileIcon::themeIcon({*name}); !icon.isNull()) {
            return icon;
        }
    }
    return std::nullopt;
}
