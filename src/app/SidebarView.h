#pragma once

#include "core/model/SidebarItem.h"
#include "ui/widgets/SidebarList.h"

#include <QColor>
#include <QList>
#include <QString>

class AppState;
class LibraryStore;
class QTimer;

// The main window's sidebar column: one selectable list of every destination
// of the window. Home and Downloads; "Library" with the eight categories;
// "Tools" with the features' sidebar rows, in the features' order; then the
// features' sections (the saved searches).
// Downloads shows the number of files in the Downloads folder and each
// category the total number of its files, in a count badge from 1 up; a
// tool's badge is what its feature counts.
// Any destination other than Home, Downloads and the categories is a
// feature's: its title, symbol, tint and badge come from the feature that
// has it (FeatureRegistry), and the sidebar names none.
// Choosing a row sets AppState::selection, and the row of the selection is
// the current one (none when nothing or no listed row is selected). The
// sidebar keeps no state: the counts are read from the library as it changes.
class SidebarView : public SidebarList {
    Q_OBJECT
public:
    SidebarView(LibraryStore& store, AppState& appState, QWidget* parent = nullptr);

    // The fixed destinations, in the order of their rows.
    static QList<SidebarItem> destinations();
    // A destination's title; a saved search's is its name in the process's
    // saved searches.
    static QString title(const SidebarItem& item);
    static QString symbol(const SidebarItem& item);
    // A destination's tint: each category's own, the sidebar's fixed colours
    // for Home and Downloads, a tool's from its feature (none: the accent).
    static QColor tint(const SidebarItem& item);
    // The number a row shows in its badge (0: no badge).
    qint64 badgeCount(const SidebarItem& item) const;

    // The objects that keep the features' sections (FeatureRegistry), in order.
    const QList<QObject*>& sections() const { return m_sections; }

    // Takes the counts from the library again.
    void refresh();

    QSize sizeHint() const override;

    // The column's width: at least 160, ideally 220, at most 300.
    static constexpr int minimumColumnWidth = 160;
    static constexpr int idealColumnWidth = 220;
    static constexpr int maximumColumnWidth = 300;

private:
    LibraryStore& m_store;
    AppState& m_appState;
    QList<QObject*> m_sections;
    QTimer* m_refresh = nullptr;
};
