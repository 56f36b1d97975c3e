/*
 * Holds the fixed table of shortcuts and renders it as text lines. listing() walks appShortcuts()
 * and joins each entry to a command usage line by position, then adds its phrases through
 * spoken().
 */
#include "AppShortcuts.h"

#include "features/intents/FindFilesIntent.h"
#include "features/intents/LatestDownloadIntent.h"
#include "features/intents/OpenInAppIntent.h"

QList<AppShortcuts::Shortcut> AppShortcuts::appShortcuts()
{
    // Each phrase ends in a space because spoken() appends the name directly: "Search " becomes
    // "Search Selvane".
    return {
        {FindFilesIntent::title(),
         {QStringLiteral("Find files in "), QStringLiteral("Find files with "), QStringLiteral("Search "),
          QStringLiteral("Search my files in ")},
         QStringLiteral("Find Files"),
         QStringLiteral("doc.text.magnifyingglass")},
        {LatestDownloadIntent::title(),
         {QStringLiteral("Get my latest download from "), QStringLiteral("Show my latest download in "),
          QStringLiteral("What did I just download in ")},
         QStringLiteral("Latest Download"),
         QStringLiteral("arrow.down.circle")},
        {OpenInAppIntent::title(),
         {QStringLiteral("Open search in "), QStringLiteral("Search files in ")},
         QStringLiteral("Search in App"),
         QStringLiteral("magnifyingglass")},
    };
}

QStringList AppShortcuts::listing()
{
    QStringList lines;
    // Row i belongs to shortcut i, so adding, removing or reordering a shortcut needs the same
    // change here; a shortcut without a row would index past the end.
    const QList<QStringList> commands{
        {QStringLiteral("selvane find \"<query>\" [--limit N]")},
        {QStringLiteral("selvane latest-download [--reveal]")},
        {QStringLiteral("selvane search [\"<query>\"]")},
    };
    const QList<Shortcut> shortcuts = appShortcuts();
    for (qsizetype i = 0; i < shortcuts.size(); ++i) {
        const Shortcut& s = shortcuts[i];
        lines.append(s.shortTitle + QStringLiteral(" (") + s.intentTitle + QStringLiteral(") — ")
                     + commands[i].first());
        // Phrases are indented by two spaces, which sets them under their shortcut's heading line.
        for (const QString& phrase : s.phrases)
            lines.append(QStringLiteral("  \u201C") + spoken(phrase) + QStringLiteral("\u201D"));
    }
    return lines;
}
