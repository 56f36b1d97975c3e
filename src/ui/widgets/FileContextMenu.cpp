#include "FileContextMenu.h"

#include "FileCommandKeys.h"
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

namespace {
// An entry shows the key of the File menu's command of the same name. The
// key is inert here: an action of a menu that hangs from no menu bar takes no
// key, so the window's command stays the only one that answers it.
void showKey(QAction* entry, const QKeySequence& keys)
{
    entry->setShortcut(keys);
    entry->setShortcutVisibleInContextMenu(true);
}
} // namespace

FileContextMenu::FileContextMenu(const QList<FileItem>& items, BrowserState& state, QWidget* parent)
    : QMenu(parent), m_items(items), m_state(state)
{
    // The player's entry, only where a feature offers a player.
    if (MediaPlaying* player = FeatureRegistry::provider<MediaPlaying>())
        addPlayerEntry(*player);

    QPointer<BrowserState> guard(&m_state);
    QPointer<QWidget> host(parent);
    showKey(addAction(QStringLiteral("Open"), this,
                      [this, guard, host] {
                          if (guard)
                              FileOpener::open(m_items, *guard, host);
                      }),
            FileCommandKeys::open());
    showKey(addAction(QStringLiteral("Quick Look"), this, [this] { QuickLookController::shared().show(m_items); }),
            FileCommandKeys::quickLook());
    showKey(addAction(QStringLiteral("Show in File Manager"), this, [this] { FileActions::revealInFinder(m_items); }),
            FileCommandKeys::reveal());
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
        showKey(addAction(QStringLiteral("Move to Trash"), this,
                          [this, guard] {
                              if (guard)
                                  guard->requestTrash(m_items);
                          }),
                FileCommandKeys::moveToTrash());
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
