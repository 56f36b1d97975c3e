/*
 * Builds the sidebar's rows once, in the constructor, and afterwards moves only the current row
 * and the badges. Static lookups give each destination's title, symbol and tint, answering for the
 * built-in kinds themselves and asking the feature registry for the rest. Choosing a row writes
 * the selection to the app state, whose change signal selects the matching row here. Library
 * changes start a timer that recounts the badges.
 */
#include "SidebarView.h"

#include "app/DetailRouter.h"
#include "core/library/LibraryStore.h"
#include "core/model/AppState.h"
#include "ui/feature/FeatureRegistry.h"

#include <QTimer>

namespace {
// Home, Downloads and the library's categories are the shell's own; every
// other destination is a feature's (FeatureRegistry).
bool isBuiltIn(const SidebarItem& item)
{
    // Keep these kinds in step with the switches in title(), symbol(), tint() and badgeCount(),
    // which answer for the same three before asking the registry.
    return item.kind() == SidebarItem::Kind::home || item.kind() == SidebarItem::Kind::downloads
        || item.kind() == SidebarItem::Kind::category;
}

const QColor homeTint = QColor::fromRgbF(0.98f, 0.62f, 0.2f);
const QColor downloadsTint = QColor::fromRgbF(0.2f, 0.55f, 0.95f);
} // namespace

SidebarView::SidebarView(LibraryStore& store, AppState& appState, QWidget* parent)
    : SidebarList(parent), m_store(store), m_appState(appState)
{
    setMinimumWidth(minimumColumnWidth);
    setMaximumWidth(maximumColumnWidth);
    setAccessibleName(QStringLiteral("Sidebar"));

    // The headers depend on the order destinations() gives: "Library" goes above the first
    // category and "Tools" above the first feature row, so without tools there is no "Tools"
    // header.
    bool hasTools = false;
    for (const SidebarItem& item : destinations()) {
        if (item == SidebarItem::category(FileCategory::allCases().first()))
            addHeader(QStringLiteral("Library"));
        else if (!isBuiltIn(item) && !hasTools) {
            addHeader(QStringLiteral("Tools"));
            hasTools = true;
        }
        addRow(title(item), symbol(item), item, tint(item), badgeCount(item));
    }
    // The features' sections (the saved searches) follow, each keeping its rows.
    for (const SidebarSection& section : FeatureRegistry::sidebarSections())
        if (section.install)
            if (QObject* kept = section.install(*this))
                m_sections.append(kept);

    // Runs after the rows are added, since only a row already in the list can become current.
    select(m_appState.selection());
    connect(this, &SidebarList::chosen, &m_appState,
            [this](const SidebarItem& item) { m_appState.setSelection(item); });
    connect(&m_appState, &AppState::selectionChanged, this, [this] { select(m_appState.selection()); });
    // Downloads and the collections often change together; count once per burst.
    m_refresh = new QTimer(this);
    m_refresh->setSingleShot(true);
    // With interval 0 the timer fires once control is back in the event loop; a second start()
    // before then restarts it, so two signals from one handler give one refresh().
    m_refresh->setInterval(0);
    connect(m_refresh, &QTimer::timeout, this, &SidebarView::refresh);
    // Both signals must keep the same signature, or the braced list has no single type for the
    // loop variable.
    for (auto signal : {&LibraryStore::collectionsChanged, &LibraryStore::downloadsChanged})
        connect(&m_store, signal, m_refresh, qOverload<>(&QTimer::start));
}

QList<SidebarItem> SidebarView::destinations()
{
    // A tool gets a row only if it has a page and is not listed yet: of two entries for the same
    // item, the first sets the position.
    QList<SidebarItem> items{SidebarItem::home(), SidebarItem::downloads()};
    for (FileCategory c : FileCategory::allCases())
        items << SidebarItem::category(c);
    // The tools, in the order of their features.
    for (const SidebarEntry& tool : FeatureRegistry::sidebarEntries())
        if (!isBuiltIn(tool.item) && DetailRouter::hasPage(tool.item) && !items.contains(tool.item))
            items << tool.item;
    return items;
}

QString SidebarView::title(const SidebarItem& item)
{
    switch (item.kind()) {
    case SidebarItem::Kind::home: return QStringLiteral("Home");
    case SidebarItem::Kind::downloads: return QStringLiteral("Downloads");
    case SidebarItem::Kind::category: return item.fileCategory()->title();
    default: break;
    }
    if (const std::optional<SidebarEntry> entry = FeatureRegistry::sidebarEntry(item))
        return entry->title;
    // A page's title is an optional function of the item; without one the title is a null string.
    const std::optional<PageEntry> page = FeatureRegistry::page(item);
    return page && page->title ? page->title(item) : QString();
}

QString SidebarView::symbol(const SidebarItem& item)
{
    switch (item.kind()) {
    case SidebarItem::Kind::home: return QStringLiteral("house");
    case SidebarItem::Kind::downloads: return QStringLiteral("arrow.down.circle");
    case SidebarItem::Kind::category: return item.fileCategory()->symbol();
    default: break;
    }
    if (const std::optional<SidebarEntry> entry = FeatureRegistry::sidebarEntry(item))
        return entry->symbol;
    const std::optional<PageEntry> page = FeatureRegistry::page(item);
    return page ? page->symbol : QString();
}

QColor SidebarView::tint(const SidebarItem& item)
{
    switch (item.kind()) {
    case SidebarItem::Kind::home: return homeTint;
    case SidebarItem::Kind::downloads: return downloadsTint;
    case SidebarItem::Kind::category: return item.fileCategory()->tint();
    default: break;
    }
    // Unlike title() and symbol(), this does not fall back to the page entry.
    const std::optional<SidebarEntry> entry = FeatureRegistry::sidebarEntry(item);
    return entry ? entry->tint : QColor(); // none: the accent colour
}

qint64 SidebarView::badgeCount(const SidebarItem& item) const
{
    switch (item.kind()) {
    case SidebarItem::Kind::home: return 0;
    case SidebarItem::Kind::downloads: return m_store.downloads().size();
    case SidebarItem::Kind::category: {
        // A category without an entry in the collections counts as 0.
        const auto it = m_store.collections().constFind(*item.fileCategory());
        return it != m_store.collections().cend() ? it->totalCount : 0;
    }
    default: break;
    }
    const std::optional<SidebarEntry> entry = FeatureRegistry::sidebarEntry(item);
    return entry && entry->count ? entry->count(m_store) : 0;
}

void SidebarView::refresh()
{
    // Rows without a destination are skipped. The loop variable hides the list's item() method,
    // hence the explicit this.
    for (int r = 0; r < count(); ++r)
        if (const std::optional<SidebarItem> item = destination(this->item(r)))
            setCount(this->item(r), badgeCount(*item));
}

QSize SidebarView::sizeHint() const { return QSize(idealColumnWidth, SidebarList::sizeHint().height()); }
