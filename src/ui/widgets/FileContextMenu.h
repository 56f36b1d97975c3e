#pragma once

#include "core/model/FileItem.h"

#include <QList>
#include <QMenu>

class BrowserState;
class MediaPlaying;

// The context menu of files wherever the main window lists them. It acts on
// the list its host gave when it was made and never on anything else:
// the player's entry (only with a registered player and playable files),
// "Open", "Quick Look", "Show in File Manager", "Copy Path", "Get Info", the
// features' entries that apply to the files (ContextMenuEntry) and "Move to
// Trash" (which only asks the main window to confirm).
class FileContextMenu : public QMenu {
    Q_OBJECT
public:
    // `state` must outlive the menu. `parent` also hosts the confirmation
    // that opening many files asks for.
    FileContextMenu(const QList<FileItem>& items, BrowserState& state, QWidget* parent = nullptr);

    const QList<FileItem>& items() const { return m_items; }
    // The entry of the given text, or null.
    QAction* action(const QString& text) const;

    // The files among `items` the player takes (MediaPlaying::canPlay).
    static QList<FileItem> playableItems(const QList<FileItem>& items, const MediaPlaying& player);
    // "Play" for one file, "Play N Items" for several.
    static QString playTitle(qsizetype count);

private:
    void addPlayerEntry(MediaPlaying& player);
    void addFeatureEntries();

    QList<FileItem> m_items;
    BrowserState& m_state;
};
