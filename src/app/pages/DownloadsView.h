#pragma once

#include "core/model/FileItem.h"

#include <QList>
#include <QWidget>

class AppState;
class CollectionHeader;
class FileBrowserView;
class LibraryStore;

// What lies in the Downloads folder: a header ("Downloads", "N items ·
// size"), a divider and the file browser, following the store's listing.
class DownloadsView : public QWidget {
    Q_OBJECT
public:
    // The store and state must outlive the view.
    DownloadsView(LibraryStore& store, AppState& state, QWidget* parent = nullptr);

    CollectionHeader* header() const { return m_header; }
    FileBrowserView* browser() const { return m_browser; }

    // "3 items · 1.2 MB".
    static QString summary(const QList<FileItem>& downloads);

private:
    void refresh();

    LibraryStore& m_store;
    CollectionHeader* m_header = nullptr;
    FileBrowserView* m_browser = nullptr;
};
