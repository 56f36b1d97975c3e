#include "FileContextMenu.h"

#include "FileOpener.h"
#include "core/model/BrowserState.h"
#include "core/model/Fmt.h"
#include "core/services/FileActions.h"
#include "core/services/QuickLookController.h"
#include "ui/feature/FeatureRegistry.h"
#include "ui/feature/MediaPlaying.h"
#include "ui/theme/Symbols.h"

#include <QPointer>

#include <utility>

FileContextMenu::FileContextMenu(const QList<FileItem>& items, BrowserState& state, QWidget* parent)
    : QMenu(parent), m_items(items), m_state(state)
{
    // The player's entry, only where a feature offers a player.
    if (MediaPlaying* player = FeatureRegistry::provider<MediaPlaying>())
        addPlayerEntry(*player);

    QPointer<BrowserState> guard(&m_state);
    QPointer<QWidget> host(parent);
    addAction(QStringLiteral("Open"), this, [this, guard, host] {
        if (guard)
            FileOpener::open(m_items, *guard, host);
    });
    addAction(QStringLiteral("Quick Look"), this, [this] { QuickLookController::shared().show(m_items); });
    addAction(QStringLiteral("Show in File Manager"), this, [this] { FileActions::revealInFinder(m_items); });
    addSeparator();
    addAction(QStringLiteral("Copy Path"), this, [this] { FileActions::copyPaths(m_items); });
    // The host's own entries: details and the Trash, where it offers them.
    if (m_state.offersInfo())
        addAction(QStringLiteral("Get Info"), this, [this, guard] {
            if (guard)
                guard->requestInfo(m_items);
        });
    addFeatureEntries();
    if (m_state.offersTrash()) {
        addSeparator();
        addAction(QStringLiteral("Move to Trash"), this, [this, guard] {
            if (guard)
                guard->requestTrash(m_items);
        });
    }
}

QAction* FileContextMenu::action(const QString& text) const
{
    for (QAction* a : actions())
        if (a->text() == text)
            return a;
    return nullptr;
}

QList<FileItem> FileContextMenu::playableItems(const QList<FileItem>& items, const MediaPlaying& player)
{
    QList<FileItem> out;
    for (const FileItem& item : items)
        if (player.canPlay(item))
            out.append(item);
    return out;
}

QString FileContextMenu::playTitle(qsizetype count)
{
    return count == 1 ? QStringLiteral("Play")
                      : QStringLiteral("Play ") + Fmt::number(count) + QStringLiteral(" Items");
}

void FileContextMenu::addPlayerEntry(MediaPlaying& player)
{
    const QList<FileItem> playable = playableItems(m_items, player);
    if (playable.isEmpty())
        return;
    addAction(playTitle(playable.size()), this, [&player, playable] { player.play(playable, playable.first()); });
    addSeparator();
}

void FileContextMenu::addFeatureEntries()
{
    bool first = true;
    for (const ContextMenuEntry& entry : FeatureRegistry::contextMenuEntries()) {
        if (!entry.run || (entry.appliesTo && !entry.appliesTo(m_items)))
            continue;
        if (std::exchange(first, false))
            addSeparator();
        QAction* a = addAction(entry.title, this, [this, run = entry.run] { run(m_items); });
        if (!entry.symbol.isEmpty())
            a->setIcon(Symbols::icon(entry.symbol));
    }
}
