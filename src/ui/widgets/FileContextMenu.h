#pragma once

#include "core/model/FileItem.h"

#include <QList>
#include <QMenu>

class BrowserState;

// The context menu of files wherever the main window lists them. It acts on
// the list its host gave when it was made and never on anything else:
// the features' leading entries that apply to the files (the player's, with
// playable files), "Open", "Quick Look", "Show in File Manager", "Copy Path",
// "Get Info", the features' other entries that apply to the files
// (ContextMenuEntry) and "Move to Trash" (which only asks the main window to
// confirm).
class FileContextMenu : public QMenu {
    Q_OBJECT
public:
    // `state` must outlive the menu. `parent` also hosts the confirmation
    // that opening many files asks for.
    FileContextMenu(const QList<FileItem>& items, BrowserState& state, QWidget* parent = nullptr);

    const QList<FileItem>& items() const { return m_items; }
    // The entry of the given text, or null.
    QAction* action(const QString& text) const;

private:
    // Adds the features' entries that apply to the files, the leading ones or
    // the others; answers whether it added any.
    bool addFeatureEntries(bool leading);

    QList<FileItem> m_items;
    BrowserState& m_state;
};
