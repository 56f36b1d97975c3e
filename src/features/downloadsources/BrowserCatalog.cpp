/*
 * Turns the agent text of a download record into a browser description and finds that browser's
 * icon on disk. lookup() compares the agent with the name prefixes in the table from all(), and
 * the first hit decides, so the order of rows and names matters. An agent that matches no row
 * still gets a description, made up on the spot. iconImage() works from the desktop entry names in
 * such a description; a made-up one has none, so it yields a null image. The table is the one
 * piece of shared state and is constant.
 */
#include "BrowserCatalog.h"

#include "platform/contenttypes/DesktopEntry.h"
#include "platform/themes/FileIcon.h"
#include "platform/themes/ThemePicture.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QStandardPaths>

namespace {

// Strips tabs and space separators from both ends but leaves line breaks in place. The result is a
// view into the caller's text, so it must be used or copied while that text lives; lookup() copies
// it at once.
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
    // A prefix is enough, so "Chromium 120" is lowered to "chromium 120", passes the earlier rows
    // and stops at the Chrome row, giving the name "Chrome". A new name that begins with an
    // existing one must come before it to be reached.
    for (const BrowserInfo& row : all())
        for (const QString& name : row.agents)
            if (lower.startsWith(name.toLower()))
                return row;
    BrowserInfo fallback;
    // Compared in its original case, unlike the table's names.
    fallback.name = trimmed == u"sharingd" ? QStringLiteral("AirDrop") : trimmed;
    fallback.agents = {trimmed};
    fallback.isBrowser = false;
    return fallback;
}

QImage BrowserCatalog::iconImage(const BrowserInfo& info, int side, const IconThemeFiles::Themes& themes,
                                 const Background::WorkGroup::Awaited& awaited)
{
    // Entries are tried in order of preference. One that is not installed, names no icon or gives
    // a null picture passes the turn to the next.
    for (const QString& id : info.desktopIDs) {
        const QString entry = QStandardPaths::locate(QStandardPaths::ApplicationsLocation, id);
        if (entry.isEmpty())
            continue;
        const std::optional<QString> name = DesktopEntry::iconOf(entry);
        if (!name)
            continue;
        QImage image;
        if (QDir::isAbsolutePath(*name)) {
            // A picture file named by the entry is read as any file of the
            // desktop's (a regular file, without waiting, capped).
            const QByteArray bytes = ThemePicture::read(*name);
            // The read above stays outside the awaited part, so that waiting for the group does
            // not mean waiting for a slow disk. Decoding works on the bytes already read.
            awaited.run([&] {
                image = FileIcon::centred(ThemePicture::decode(bytes, *name, side, ThemePicture::Fit::notLarger), side);
            });
        } else {
            image = FileIcon::firstThemeImage({*name}, side, themes, awaited);
        }
        if (!image.isNull())
            return image;
    }
    return {};
}
