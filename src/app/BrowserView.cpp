/*
 * Shows the files of whichever destination the window's state has selected. A single refresh()
 * works out title, status and rows together from the store, the state and the search session, and
 * keeps no copy of them for the next call. A changed selection calls it directly, while store and
 * search signals go through a timer that folds a burst into one redraw.
 */
#include "BrowserView.h"

#include "app/SidebarView.h"
#include "core/library/LibraryStore.h"
#include "core/model/AppState.h"
#include "core/model/Fmt.h"
#include "core/search/SearchController.h"
#include "core/search/SearchSession.h"
#include "ui/browser/FileBrowserView.h"
#include "ui/feature/PageContext.h"

#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

BrowserView::BrowserView(const PageContext& context, QWidget* parent)
    : QWidget(parent), m_store(context.store), m_appState(context.appState), m_search(context.search)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // Typed words reach the title and status: never read as markup.
    m_title = new QLabel(this);
    m_title->setTextFormat(Qt::PlainText);
    QFont titleFont = m_title->font();
    // Scaled from the label's inherited font, so 10 points become 16.
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.6);
    titleFont.setBold(true);
    m_title->setFont(titleFont);
    m_status = new QLabel(this);
    m_status->setTextFormat(Qt::PlainText);
    m_status->setForegroundRole(QPalette::PlaceholderText);
    m_files = new FileBrowserView(m_appState.browser(), this);
    layout->addWidget(m_title);
    layout->addWidget(m_status);
    layout->addWidget(m_files, 1);

    connect(&m_appState, &AppState::selectionChanged, this, &BrowserView::refresh);
    // Several store fields change together; redraw once per burst.
    m_refresh = new QTimer(this);
    m_refresh->setSingleShot(true);
    // An interval of zero fires once control is back in the event loop. Starting a running timer
    // restarts it, so three store signals from one update give one refresh().
    m_refresh->setInterval(0);
    connect(m_refresh, &QTimer::timeout, this, &BrowserView::refresh);
    // The listed signals must share one type for the loop to deduce it; qOverload<>() picks the
    // start() without arguments among QTimer's overloads.
    for (auto signal : {&LibraryStore::collectionsChanged, &LibraryStore::recentsChanged,
                        &LibraryStore::downloadsChanged, &LibraryStore::isLoadingChanged})
        connect(&m_store, signal, m_refresh, qOverload<>(&QTimer::start));
    // The search destination shows the window's search session.
    for (auto signal : {&SearchSession::resultsChanged, &SearchSession::isSearchingChanged})
        connect(&m_search.session(), signal, m_refresh, qOverload<>(&QTimer::start));

    refresh();
}

void BrowserView::refresh()
{
    const std::optional<SidebarItem> sel = m_appState.selection();
    QList<FileItem> items;
    QString title = sel ? SidebarView::title(*sel) : QString();
    QString status;
    if (sel) {
        switch (sel->kind()) {
        case SidebarItem::Kind::home:
            title = QStringLiteral("Recent files");
            items = m_store.recents();
            m_files->setEmptyState(QStringLiteral("No recent files"), QStringLiteral("clock"), QString());
            break;
        case SidebarItem::Kind::downloads:
            items = m_store.downloads();
            m_files->setEmptyState(QStringLiteral("Downloads is empty"), QStringLiteral("arrow.down.circle"),
                                   QString());
            break;
        case SidebarItem::Kind::category: {
            // Relies on an item of kind category carrying a file category.
            const FileCategory category = *sel->fileCategory();
            m_files->setEmptyState(QStringLiteral("No ") + category.title().toLower() + QStringLiteral(" found"),
                                   category.symbol(), QStringLiteral("Add more folders in Settings \u25b8 Folders."));
            // A category the store has no entry for leaves both items and status empty, so the
            // fallback below words the status. When there is an entry, the counts are the
            // collection's own totals, not the size of the list shown.
            const auto it = m_store.collections().constFind(category);
            if (it != m_store.collections().cend()) {
                items = it->items;
                status = QStringLiteral("%1 files, %2").arg(Fmt::number(it->totalCount), Fmt::bytes(it->totalBytes));
            }
            break;
        }
        case SidebarItem::Kind::search:
            items = m_search.session().results();
            m_files->setEmptyState(m_appState.searchFilter().emptyResultsTitle(), QStringLiteral("magnifyingglass"),
                                   QString());
            // While a search runs, the rows already show what the session holds but no count is
            // given. With an empty filter the status stays empty and the fallback below fills it.
            if (m_search.session().isSearching())
                status = QStringLiteral("Searching\u2026");
            else if (!m_appState.searchFilter().isEmpty())
                status = items.isEmpty()
                    ? m_appState.searchFilter().emptyResultsTitle()
                    : (items.size() == 1 ? QStringLiteral("1 result")
                                         : QStringLiteral("%1 results").arg(Fmt::number(items.size())));
            break;
        default: break;
        }
    }
    // Only a destination that set no status gets here, and loading wins over the count: one recent
    // file reads "Loading your library…" until the store has finished, then "1 file".
    if (status.isEmpty() && m_store.isLoading())
        status = QStringLiteral("Loading your library\u2026");
    else if (status.isEmpty())
        status =
            items.size() == 1 ? QStringLiteral("1 file") : QStringLiteral("%1 files").arg(Fmt::number(items.size()));
    m_title->setText(title);
    m_status->setText(status);

    m_files->setItems(items);
}
