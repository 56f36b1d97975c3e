#pragma once

#include "core/model/SidebarItem.h"

#include <QColor>
#include <QList>
#include <QListWidget>
#include <QString>

class AppState;
class LibraryStore;
class QTimer;

// The main window's list of destinations: Home, Downloads, each category, and
// Search. Downloads and the categories show their file count in a count badge
// (from 1 up); the symbols are drawn in the row's tint or muted, as the
// window's design tokens say. Choosing a row sets AppState::selection; the
// current row follows the selection and the counts follow the library.
class SidebarView : public QListWidget {
    Q_OBJECT
public:
    SidebarView(LibraryStore& store, AppState& appState, QWidget* parent = nullptr);

    // The destinations, in the order of the rows.
    static QList<SidebarItem> destinations();
    static QString title(const SidebarItem& item);
    static QString symbol(const SidebarItem& item);
    // The row's colour: the category's tint, else the accent.
    QColor tint(const SidebarItem& item) const;
    // The number a row shows in its badge (0: no badge).
    qint64 badgeCount(const SidebarItem& item) const;

    // Item data roles of a row.
    static constexpr int CountRole = Qt::UserRole + 1;
    static constexpr int TintRole = Qt::UserRole + 2;

    // Redraws the rows and the current row from the library and the state.
    void refresh();

protected:
    bool event(QEvent* e) override;

private:
    void tintIcons();

    LibraryStore& m_store;
    AppState& m_appState;
    QTimer* m_refresh = nullptr;
    bool m_updating = false;
};
