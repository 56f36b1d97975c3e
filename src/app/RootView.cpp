#include "RootView.h"

#include "core/library/LibraryStore.h"
#include "core/model/AppState.h"
#include "core/model/Fmt.h"
#include "core/search/SearchController.h"
#include "core/services/FileActions.h"
#include "ui/theme/Symbols.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QSplitter>
#include <QTimer>
#include <QVBoxLayout>

namespace {

QList<SidebarItem> sidebarItems()
{
    QList<SidebarItem> items{SidebarItem::home(), SidebarItem::downloads()};
    for (FileCategory c : FileCategory::allCases())
        items << SidebarItem::category(c);
    items << SidebarItem::search();
    return items;
}

QString sidebarTitle(const SidebarItem& item)
{
    switch (item.kind()) {
    case SidebarItem::Kind::home: return QStringLiteral("Home");
    case SidebarItem::Kind::downloads: return QStringLiteral("Downloads");
    case SidebarItem::Kind::category: return item.fileCategory()->title();
    case SidebarItem::Kind::search: return QStringLiteral("Search");
    default: return item.id();
    }
}

QString sidebarSymbol(const SidebarItem& item)
{
    switch (item.kind()) {
    case SidebarItem::Kind::home: return QStringLiteral("house");
    case SidebarItem::Kind::downloads: return QStringLiteral("arrow.down.circle");
    case SidebarItem::Kind::category: return item.fileCategory()->symbol();
    case SidebarItem::Kind::search: return QStringLiteral("magnifyingglass");
    default: return QString();
    }
}

QString fileSymbol(const FileItem& item)
{
    for (FileCategory c : item.categories.values())
        if (c != FileCategory::screenshots)
            return c.symbol();
    return item.categories.isEmpty() ? QStringLiteral("doc") : item.categories.values().first().symbol();
}

} // namespace

RootView::RootView(LibraryStore& store, AppState& appState, SearchController& search, QWidget* parent)
    : QWidget(parent), m_store(store), m_appState(appState), m_searchController(search)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* bar = new QWidget(this);
    auto* barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(12, 8, 12, 8);
    m_search = new QLineEdit(bar);
    m_search->setPlaceholderText(QStringLiteral("Try \u201cpdfs from last week over 5 mb\u201d"));
    m_search->setClearButtonEnabled(true);
    m_search->setText(m_appState.searchText());
    auto* refresh = new QPushButton(Symbols::icon(QStringLiteral("arrow.clockwise")), QString(), bar);
    refresh->setToolTip(QStringLiteral("Refresh Library"));
    barLayout->addWidget(m_search, 1);
    barLayout->addWidget(refresh);
    layout->addWidget(bar);

    auto* split = new QSplitter(Qt::Horizontal, this);
    m_sidebar = new QListWidget(split);
    m_sidebar->setMinimumWidth(200);
    m_sidebar->setMaximumWidth(280);
    m_sidebar->setIconSize(QSize(18, 18));
    auto* detail = new QWidget(split);
    auto* detailLayout = new QVBoxLayout(detail);
    detailLayout->setContentsMargins(16, 12, 16, 12);
    m_title = new QLabel(detail);
    QFont titleFont = m_title->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.6);
    titleFont.setBold(true);
    m_title->setFont(titleFont);
    m_status = new QLabel(detail);
    m_status->setForegroundRole(QPalette::PlaceholderText);
    m_files = new QListWidget(detail);
    m_files->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_files->setIconSize(QSize(24, 24));
    m_files->setUniformItemSizes(true);
    m_toast = new QLabel(detail);
    m_toast->setAlignment(Qt::AlignCenter);
    m_toast->setAutoFillBackground(true);
    m_toast->setMargin(8);
    m_toast->hide();
    detailLayout->addWidget(m_title);
    detailLayout->addWidget(m_status);
    detailLayout->addWidget(m_files, 1);
    detailLayout->addWidget(m_toast, 0, Qt::AlignHCenter);
    split->addWidget(m_sidebar);
    split->addWidget(detail);
    split->setStretchFactor(1, 1);
    layout->addWidget(split, 1);

    // The field and AppState.searchText follow each other; the controller
    // turns the text into searches.
    connect(m_search, &QLineEdit::textEdited, this, [this](const QString& t) { m_appState.setSearchText(t); });
    connect(m_search, &QLineEdit::returnPressed, this, [this] { m_searchController.submit(); });
    connect(&m_appState, &AppState::searchTextChanged, this, [this] {
        if (m_search->text() != m_appState.searchText())
            m_search->setText(m_appState.searchText());
    });
    connect(refresh, &QPushButton::clicked, this, [this] { m_store.reload(); });

    connect(m_sidebar, &QListWidget::currentRowChanged, this, [this](int row) {
        if (m_updatingSidebar || row < 0)
            return;
        const QList<SidebarItem> items = sidebarItems();
        if (row < items.size())
            m_appState.setSelection(items[row]);
    });
    connect(m_files, &QListWidget::itemSelectionChanged, this, [this] {
        QSet<QString> ids;
        for (QListWidgetItem* i : m_files->selectedItems())
            ids.insert(i->data(Qt::UserRole).toString());
        m_appState.setSelectedFileIDs(ids);
    });
    connect(m_files, &QListWidget::itemActivated, this, [this](QListWidgetItem* i) {
        if (auto item = m_store.item(i->data(Qt::UserRole).toString()))
            FileActions::open({*item});
    });

    connect(&m_appState, &AppState::selectionChanged, this, [this] {
        rebuildSidebar();
        showSelection();
    });
    // Several store fields change together; redraw once per burst.
    m_refresh = new QTimer(this);
    m_refresh->setSingleShot(true);
    m_refresh->setInterval(0);
    connect(m_refresh, &QTimer::timeout, this, [this] {
        rebuildSidebar();
        showSelection();
    });
    for (auto signal : {&LibraryStore::collectionsChanged, &LibraryStore::recentsChanged, &LibraryStore::downloadsChanged,
                        &LibraryStore::searchResultsChanged, &LibraryStore::isLoadingChanged, &LibraryStore::isSearchingChanged})
        connect(&m_store, signal, m_refresh, qOverload<>(&QTimer::start));
    connect(&m_appState, &AppState::toastChanged, this, &RootView::showToast);
    connect(&m_appState, &AppState::trashCandidatesChanged, this, &RootView::presentTrashConfirmation);

    rebuildSidebar();
    showSelection();
}

void RootView::rebuildSidebar()
{
    m_updatingSidebar = true;
    const QList<SidebarItem> items = sidebarItems();
    if (m_sidebar->count() != items.size()) {
        m_sidebar->clear();
        for (const SidebarItem& item : items)
            m_sidebar->addItem(new QListWidgetItem(Symbols::icon(sidebarSymbol(item)), sidebarTitle(item)));
    }
    for (int row = 0; row < items.size(); ++row) {
        const SidebarItem& item = items[row];
        QString text = sidebarTitle(item);
        if (item.kind() == SidebarItem::Kind::category) {
            const auto it = m_store.collections().constFind(*item.fileCategory());
            if (it != m_store.collections().cend())
                text += QStringLiteral("  (%1)").arg(Fmt::number(it->totalCount));
        }
        m_sidebar->item(row)->setText(text);
    }
    const int current = m_appState.selection() ? int(items.indexOf(*m_appState.selection())) : -1;
    m_sidebar->setCurrentRow(current);
    m_updatingSidebar = false;
}

void RootView::showSelection()
{
    const std::optional<SidebarItem> sel = m_appState.selection();
    QList<FileItem> items;
    QString title = sel ? sidebarTitle(*sel) : QString();
    QString status;
    if (sel) {
        switch (sel->kind()) {
        case SidebarItem::Kind::home:
            title = QStringLiteral("Recent files");
            items = m_store.recents();
            break;
        case SidebarItem::Kind::downloads:
            items = m_store.downloads();
            break;
        case SidebarItem::Kind::category: {
            const auto it = m_store.collections().constFind(*sel->fileCategory());
            if (it != m_store.collections().cend()) {
                items = it->items;
                status = QStringLiteral("%1 files, %2").arg(Fmt::number(it->totalCount), Fmt::bytes(it->totalBytes));
            }
            break;
        }
        case SidebarItem::Kind::search:
            items = m_store.searchResults();
            if (m_store.isSearching())
                status = QStringLiteral("Searching\u2026");
            else if (!m_appState.searchFilter().isEmpty())
                status = items.isEmpty() ? m_appState.searchFilter().emptyResultsTitle()
                                         : (items.size() == 1 ? QStringLiteral("1 result") : QStringLiteral("%1 results").arg(Fmt::number(items.size())));
            break;
        default:
            break;
        }
    }
    if (status.isEmpty() && m_store.isLoading())
        status = QStringLiteral("Loading your library\u2026");
    else if (status.isEmpty())
        status = items.size() == 1 ? QStringLiteral("1 file") : QStringLiteral("%1 files").arg(Fmt::number(items.size()));
    m_title->setText(title);
    m_status->setText(status);

    const QSet<QString> selected = m_appState.selectedFileIDs();
    m_files->blockSignals(true);
    m_files->clear();
    for (const FileItem& item : std::as_const(items)) {
        const QString detail = item.kindDescription() + QStringLiteral("  \u00b7  ") + Fmt::bytes(item.size)
            + QStringLiteral("  \u00b7  ") + Fmt::date(item.modified);
        auto* row = new QListWidgetItem(Symbols::icon(fileSymbol(item)), item.name + QStringLiteral("\n") + detail);
        row->setData(Qt::UserRole, item.path);
        row->setToolTip(item.path);
        m_files->addItem(row);
        if (selected.contains(item.path))
            row->setSelected(true);
    }
    m_files->blockSignals(false);
}

void RootView::showToast()
{
    const auto toast = m_appState.toast();
    if (!toast) {
        m_toast->hide();
        return;
    }
    m_toast->setText(toast->message);
    m_toast->show();
}

QString RootView::trashTitle() const
{
    const QList<FileItem> candidates = m_appState.trashCandidates();
    if (candidates.size() == 1)
        return QStringLiteral("Move \u201c") + candidates.first().name + QStringLiteral("\u201d to the Trash?");
    return QStringLiteral("Move ") + Fmt::number(candidates.size()) + QStringLiteral(" items to the Trash?");
}

void RootView::presentTrashConfirmation()
{
    if (m_appState.trashCandidates().isEmpty()) {
        if (m_confirm)
            m_confirm->hide();
        return;
    }
    if (!m_confirm) {
        m_confirm = new QMessageBox(this);
        m_confirm->setWindowModality(Qt::WindowModal);
        m_confirm->setIcon(QMessageBox::Warning);
        m_confirm->setInformativeText(QStringLiteral("You can restore items from the Trash in your file manager."));
        QPushButton* move = m_confirm->addButton(QStringLiteral("Move to Trash"), QMessageBox::DestructiveRole);
        m_confirm->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
        m_confirm->setDefaultButton(move);
        connect(m_confirm, &QMessageBox::finished, this, [this, move] {
            // Any way of closing the dialog clears the request.
            if (m_confirm->clickedButton() == move)
                performTrash();
            else
                m_appState.setTrashCandidates({});
        });
    }
    m_confirm->setWindowTitle(QStringLiteral("Move to Trash"));
    m_confirm->setText(trashTitle());
    if (!m_confirm->isVisible())
        m_confirm->open();
}

void RootView::performTrash()
{
    const QList<FileItem> candidates = m_appState.trashCandidates();
    const FileActions::TrashResult result = FileActions::moveToTrash(candidates, &m_store);
    m_appState.setTrashCandidates({});
    QSet<QString> selected = m_appState.selectedFileIDs();
    for (const QUrl& u : result.trashed)
        selected.remove(FileItem::standardizedPath(u.toLocalFile()));
    m_appState.setSelectedFileIDs(selected);
    if (!result.failed.isEmpty())
        m_appState.showToast(QStringLiteral("Couldn\u2019t move ") + Fmt::number(result.failed.size()) + QStringLiteral(" item(s) to Trash"),
                             QStringLiteral("exclamationmark.triangle.fill"), 2.5);
    else if (result.trashed.size() == 1)
        m_appState.showToast(QStringLiteral("Moved to Trash"), QStringLiteral("trash"), 2.5);
    else
        m_appState.showToast(QStringLiteral("Moved ") + Fmt::number(result.trashed.size()) + QStringLiteral(" items to Trash"),
                             QStringLiteral("trash"), 2.5);
}
