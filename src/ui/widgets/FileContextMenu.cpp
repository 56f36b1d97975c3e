#include "FileContextMenu.h"

#include "FileCommandKeys.h"
#include "FileOpener.h"
#include "core/model/BrowserState.h"
#include "core/services/FileActions.h"
#include "core/services/QuickLookController.h"
#include "ui/feature/FeatureRegistry.h"
#include "ui/theme/Symbols.h"
#include "ui/widgets/FileRevealer.h"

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
    // The features' leading entries (the player's), then a separator.
    if (addFeatureEntries(true))
        addSeparator();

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
    showKey(addAction(QStringLiteral("Show in File Manager"), this,
                      [this, guard] {
                          if (guard)
                              FileRevealer::reveal(m_items, *guard);
                      }),
            FileCommandKeys::reveal());
    addSeparator();
    addAction(QStringLiteral("Copy Path"), this, [this] { FileActions::copyPaths(m_items); });
    // The host's own entries: details and the Trash, where it offers them.
    if (m_state.offersInfo())
        addAction(QStringLiteral("Get Info"), this, [this, guard] {
            if (guard)
                guard->requestInfo(m_items);
        });
    addFeatureEntries(false);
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

bool FileContextMenu::addFeatureEntries(bool leading)
{
    bool added = false;
    for (const ContextMenuEntry& entry : FeatureRegistry::contextMenuEntries()) {
        if (entry.leading != leading || !entry.run || (entry.appliesTo && !entry.appliesTo(m_items)))
            continue;
        // The others follow the menu's own entries after a separator.
        if (!leading && !added)
            addSeparator();
        added = true;
        const QString title = entry.titleFor ? entry.titleFor(m_items) : entry.title;
        QAction* a = addAction(title, this, [this, run = entry.run] { run(m_items); });
        if (!entry.symbol.isEmpty())
            a->setIcon(Symbols::icon(entry.symbol));
    }
    return added;
}
