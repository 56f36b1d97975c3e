#include "SidebarView.h"

#include "core/library/LibraryStore.h"
#include "core/model/AppState.h"
#include "ui/theme/DesignColors.h"
#include "ui/theme/DesignTokensRoot.h"
#include "ui/theme/Symbols.h"
#include "ui/widgets/CountBadge.h"

#include <QPainter>
#include <QStyledItemDelegate>
#include <QTimer>

namespace {
// The side of a row's symbol.
constexpr int kIconSide = 18;

// Draws a row as usual, then its count badge at the trailing end.
class RowDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QStyledItemDelegate::paint(p, option, index);
        const qint64 count = index.data(SidebarView::CountRole).toLongLong();
        if (count < 1)
            return;
        const auto* view = qobject_cast<const QWidget*>(parent());
        const DesignTokens& design = DesignTokensRoot::design(view);
        const QRectF box = QRectF(option.rect).adjusted(0, 0, -design.spacing.s, 0);
        CountBadge::paint(*p, box, count, index.data(SidebarView::TintRole).value<QColor>(), design, option.palette,
                          option.font);
    }
};
} // namespace

SidebarView::SidebarView(LibraryStore& store, AppState& appState, QWidget* parent)
    : QListWidget(parent), m_store(store), m_appState(appState)
{
    setMinimumWidth(200);
    setMaximumWidth(280);
    setIconSize(QSize(kIconSide, kIconSide));
    setItemDelegate(new RowDelegate(this));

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

QColor SidebarView::tint(const SidebarItem& item) const
{
    if (item.kind() == SidebarItem::Kind::category)
        return item.fileCategory()->tint();
    return DesignColors::accent(palette());
}

qint64 SidebarView::badgeCount(const SidebarItem& item) const
{
    switch (item.kind()) {
    case SidebarItem::Kind::downloads: return m_store.downloads().size();
    case SidebarItem::Kind::category: {
        const auto it = m_store.collections().constFind(*item.fileCategory());
        return it != m_store.collections().cend() ? it->totalCount : 0;
    }
    default: return 0;
    }
}

void SidebarView::tintIcons()
{
    const DesignTokens& design = DesignTokensRoot::design(this);
    const QList<SidebarItem> items = destinations();
    for (int row = 0; row < items.size() && row < count(); ++row) {
        const QColor t = tint(items[row]);
        const QColor shown = design.sidebar.coloredIcons ? t : DesignColors::secondary(palette());
        QIcon icon;
        for (qreal dpr : {1.0, 2.0})
            icon.addPixmap(Symbols::tinted(symbol(items[row]), kIconSide, shown, dpr));
        item(row)->setIcon(icon);
        item(row)->setData(TintRole, t);
    }
}

bool SidebarView::event(QEvent* e)
{
    if (e->type() == DesignTokensRoot::changeEventType() || e->type() == QEvent::ParentChange) {
        tintIcons();
        viewport()->update();
    }
    return QListWidget::event(e);
}

void SidebarView::refresh()
{
    m_updating = true;
    const QList<SidebarItem> items = destinations();
    if (count() != items.size()) {
        clear();
        for (const SidebarItem& item : items)
            addItem(new QListWidgetItem(title(item)));
        tintIcons();
    }
    for (int row = 0; row < items.size(); ++row) {
        const qint64 n = badgeCount(items[row]);
        if (this->item(row)->data(CountRole).toLongLong() != n)
            this->item(row)->setData(CountRole, n);
    }
    const int current = m_appState.selection() ? int(items.indexOf(*m_appState.selection())) : -1;
    setCurrentRow(current);
    m_updating = false;
}
