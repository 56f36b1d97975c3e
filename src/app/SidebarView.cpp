#include "SidebarView.h"

#include "core/library/LibraryStore.h"
#include "core/model/AppState.h"
#include "core/model/Fmt.h"
#include "ui/theme/Symbols.h"

#include <QTimer>

SidebarView::SidebarView(LibraryStore& store, AppState& appState, QWidget* parent)
    : QListWidget(parent), m_store(store), m_appState(appState)
{
    setMinimumWidth(200);
    setMaximumWidth(280);
    setIconSize(QSize(18, 18));

    connect(this, &QListWidget::currentRowChanged, this, [this](int row) {
        if (m_updating || row < 0)
            return;
        const QList<SidebarItem> items = destinations();
        if (row < items.size())
            m_appState.setSelection(items[row]);
    });
    connect(&m_appState, &AppState::selectionChanged, this, &SidebarView::refresh);
    // Several store fields change together; redraw once per burst.
    m_refresh = new QTimer(this);
    m_refresh->setSingleShot(true);
    m_refresh->setInterval(0);
    connect(m_refresh, &QTimer::timeout, this, &SidebarView::refresh);
    for (auto signal : {&LibraryStore::collectionsChanged, &LibraryStore::recentsChanged, &LibraryStore::downloadsChanged,
                        &LibraryStore::searchResultsChanged, &LibraryStore::isLoadingChanged, &LibraryStore::isSearchingChanged})
        connect(&m_store, signal, m_refresh, qOverload<>(&QTimer::start));

    refresh();
}

QList<SidebarItem> SidebarView::destinations()
{
    QList<SidebarItem> items{SidebarItem::home(), SidebarItem::downloads()};
    for (FileCategory c : FileCategory::allCases())
        items << SidebarItem::category(c);
    items << SidebarItem::search();
    return items;
}

QString SidebarView::title(const SidebarItem& item)
{
    switch (item.kind()) {
    case SidebarItem::Kind::home: return QStringLiteral("Home");
    case SidebarItem::Kind::downloads: return QStringLiteral("Downloads");
    case SidebarItem::Kind::category: return item.fileCategory()->title();
    case SidebarItem::Kind::search: return QStringLiteral("Search");
    default: return item.id();
    }
}

QString SidebarView::symbol(const SidebarItem& item)
{
    switch (item.kind()) {
    case SidebarItem::Kind::home: return QStringLiteral("house");
    case SidebarItem::Kind::downloads: return QStringLiteral("arrow.down.circle");
    case SidebarItem::Kind::category: return item.fileCategory()->symbol();
    case SidebarItem::Kind::search: return QStringLiteral("magnifyingglass");
    default: return QString();
    }
}

void SidebarView::refresh()
{
    m_updating = true;
    const QList<SidebarItem> items = destinations();
    if (count() != items.size()) {
        clear();
        for (const SidebarItem& item : items)
            addItem(new QListWidgetItem(Symbols::icon(symbol(item)), title(item)));
    }
    for (int row = 0; row < items.size(); ++row) {
        const SidebarItem& item = items[row];
        QString text = title(item);
        if (item.kind() == SidebarItem::Kind::category) {
            const auto it = m_store.collections().constFind(*item.fileCategory());
            if (it != m_store.collections().cend())
                text += QStringLiteral("  (%1)").arg(Fmt::number(it->totalCount));
        }
        this->item(row)->setText(text);
    }
    const int current = m_appState.selection() ? int(items.indexOf(*m_appState.selection())) : -1;
    setCurrentRow(current);
    m_updating = false;
}
