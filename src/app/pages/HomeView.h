#pragma once

#include "core/model/FileItem.h"
#include "ui/widgets/ThemedWidget.h"

#include <QColor>
#include <QList>
#include <QPalette>
#include <QPoint>
#include <QSet>
#include <QStringList>
#include <QTime>

class AppState;
class CardGridLayout;
class CategoryCard;
class FileRow;
class LibraryStore;
class ProgressSpinner;
class QHBoxLayout;
class QLabel;
class QScrollArea;
class QVBoxLayout;
class SearchController;
class SidewaysScrollArea;
class SpotlightBanner;
class StorageBar;
class ThemedChip;

// The landing page of the main window: a greeting with sample searches as
// chips, the file index banner, how the library's bytes split over the
// categories, a card per category, and two rows of files (recent files and
// the latest downloads). Each row (the suggestions, the cards, each row of
// files) is one stop of the Tab chain, along which the arrow keys move. It
// keeps no state of its own: it shows what the library holds as it changes,
// and its controls act on the window's state (a chip searches, a card opens
// its category, a tile selects or opens its file).
class HomeView : public ThemedWidget {
    Q_OBJECT
public:
    // The downloads row shows at most this many files.
    static constexpr int downloadsShown = 24;
    // The card grid's column widths.
    static constexpr double cardMinimumWidth = 200;
    static constexpr double cardMaximumWidth = 320;

    // A suggestion chip runs its phrase in `search`.
    HomeView(LibraryStore& store, AppState& appState, SearchController& search, const QStringList& suggestions,
             QWidget* parent = nullptr);

    // "Good morning" before noon, "Good afternoon" until six, then "Good evening".
    static QString greeting(const QTime& time);
    // The tint of suggestion chip `index`: the accent, orange, pink, purple,
    // teal and green, in turn.
    static QColor suggestionTints(int index, const QPalette& palette);
    // The files of the downloads row.
    static QList<FileItem> shownDownloads(const QList<FileItem>& downloads);

    const QStringList& suggestions() const { return m_suggestions; }
    QLabel* greetingLabel() const { return m_greeting; }
    const QList<ThemedChip*>& suggestionChips() const { return m_chips; }
    SpotlightBanner* banner() const { return m_banner; }
    StorageBar* storageBar() const { return m_storageBar; }
    QLabel* totalLabel() const { return m_total; }
    QLabel* dataSourceLabel() const { return m_dataSource; }
    ProgressSpinner* loadingSpinner() const { return m_loading; }
    const QList<CategoryCard*>& cards() const { return m_cards; }
    FileRow* recentsRow() const { return m_recents; }
    FileRow* downloadsRow() const { return m_downloads; }
    QScrollArea* scrollArea() const { return m_scroll; }
    // The one row of suggestions ("Try:" and the chips), which scrolls
    // sideways without scroll bars.
    SidewaysScrollArea* suggestionRow() const { return m_chipScroll; }

protected:
    void applyDesign() override;
    void showEvent(QShowEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    QWidget* makeHeader();
    QWidget* makeStorage();
    QWidget* makeCards();
    void refreshCollections();
    void refreshLoading();
    void refreshRecents();
    void refreshDownloads();
    // Drops from the selection the files that have left both rows.
    void keepSelectionToShown();
    void refreshDataSource();
    void refreshGreeting();
    void select(const FileItem& item);
    void showContextMenu(const FileItem& item, const QPoint& globalPos);

    LibraryStore& m_store;
    AppState& m_appState;
    SearchController& m_search;
    QStringList m_suggestions;

    QScrollArea* m_scroll = nullptr;
    QVBoxLayout* m_column = nullptr;
    QVBoxLayout* m_headerColumn = nullptr;
    SidewaysScrollArea* m_chipScroll = nullptr;
    QHBoxLayout* m_chipRow = nullptr;
    QVBoxLayout* m_storageColumn = nullptr;
    CardGridLayout* m_grid = nullptr;
    QLabel* m_greeting = nullptr;
    QLabel* m_tagline = nullptr;
    QLabel* m_try = nullptr;
    QList<ThemedChip*> m_chips;
    SpotlightBanner* m_banner = nullptr;
    QLabel* m_libraryTitle = nullptr;
    ProgressSpinner* m_loading = nullptr;
    QLabel* m_total = nullptr;
    ThemedChip* m_dataSourceChip = nullptr;
    QLabel* m_dataSource = nullptr;
    StorageBar* m_storageBar = nullptr;
    QList<CategoryCard*> m_cards;
    FileRow* m_recents = nullptr;
    FileRow* m_downloads = nullptr;
    // The files the two rows showed when they were last filled.
    QSet<QString> m_shownIDs;
};
