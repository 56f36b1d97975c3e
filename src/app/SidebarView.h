#pragma once

#include "core/model/SidebarItem.h"

#include <QList>
#include <QListWidget>
#include <QString>

class AppState;
class LibraryStore;
class QTimer;

// The main window's list of destinations: Home, Downloads, each category with
// its file count, and Search. Choosing a row sets AppState::selection; the
// current row follows the selection and the counts follow the library.
class SidebarView : public QListWidget {
    Q_OBJECT
public:
    SidebarView(LibraryStore& store, AppState& appState, QWidget* parent = nullptr);

    // The destinations, in the order of the rows.
    static QList<SidebarItem> destinations();
    static QString title(const SidebarItem& item);
    static QString symbol(const SidebarItem& item);

    // Redraws the rows and the current row from the library and the state.
    void refresh();

private:
    LibraryStore& m_store;
    AppState& m_appState;
    QTimer* m_refresh = nullptr;
    bool m_updating = false;
};
