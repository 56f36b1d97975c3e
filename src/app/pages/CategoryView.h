#pragma once

#include "core/library/LibraryCollection.h"
#include "core/model/FileCategory.h"

#include <QWidget>

class AppState;
class CollectionHeader;
class FileBrowserView;
class LibraryStore;
class QStackedLayout;

// One library category: its header (title, symbol, "N files · size", or
// "Loading…" until the store has the category), a divider, and the file
// browser, with a spinner in its place while the category is loading.
class CategoryView : public QWidget {
    Q_OBJECT
public:
    // The store and state must outlive the view.
    CategoryView(FileCategory category, LibraryStore& store, AppState& state, QWidget* parent = nullptr);

    FileCategory category() const { return m_category; }
    CollectionHeader* header() const { return m_header; }
    FileBrowserView* browser() const { return m_browser; }
    // The spinner shown while the category loads.
    QWidget* spinner() const { return m_spinner; }
    bool isShowingBrowser() const;

    // "1,234 files · 5.6 GB", and " · showing newest N" when the store keeps
    // fewer files than it counted.
    static QString summary(const LibraryCollection& collection);
    // "No images found".
    static QString emptyTitle(FileCategory category);
    // Images, videos and screenshots ask for large thumbnails.
    static bool prefersLargeThumbnails(FileCategory category);
    static QString emptyMessage();

private:
    void refresh();

    FileCategory m_category;
    LibraryStore& m_store;
    CollectionHeader* m_header = nullptr;
    QStackedLayout* m_stack = nullptr;
    QWidget* m_spinner = nullptr;
    FileBrowserView* m_browser = nullptr;
};
