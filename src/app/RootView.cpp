#include "RootView.h"

#include "app/BrowserView.h"
#include "app/SidebarView.h"
#include "core/library/LibraryStore.h"
#include "core/model/AppState.h"
#include "core/model/Fmt.h"
#include "core/search/SearchController.h"
#include "core/services/FileActions.h"
#include "ui/theme/DesignTokensRoot.h"
#include "ui/theme/Symbols.h"
#include "ui/widgets/ToastView.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSplitter>
#include <QVBoxLayout>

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
    m_sidebar = new SidebarView(m_store, m_appState, split);
    auto* detail = new QWidget(split);
    auto* detailLayout = new QVBoxLayout(detail);
    detailLayout->setContentsMargins(16, 12, 16, 12);
    m_browser = new BrowserView(m_store, m_appState, detail);
    m_toast = new ToastView(detail);
    detailLayout->addWidget(m_browser, 1);
    detailLayout->addWidget(m_toast, 0, Qt::AlignHCenter);
    split->addWidget(m_sidebar);
    split->addWidget(detail);
    split->setStretchFactor(1, 1);
    layout->addWidget(split, 1);
    // The window's widgets draw with the tokens of the stored visual style.
    DesignTokensRoot::apply(this);

    // The field and AppState.searchText follow each other; the controller
    // turns the text into searches.
    connect(m_search, &QLineEdit::textEdited, this, [this](const QString& t) { m_appState.setSearchText(t); });
    connect(m_search, &QLineEdit::returnPressed, this, [this] { m_searchController.submit(); });
    connect(&m_appState, &AppState::searchTextChanged, this, [this] {
        if (m_search->text() != m_appState.searchText())
            m_search->setText(m_appState.searchText());
    });
    connect(refresh, &QPushButton::clicked, this, [this] { m_store.reload(); });

    connect(&m_appState, &AppState::toastChanged, this, [this] { m_toast->showToast(m_appState.toast()); });
    connect(&m_appState, &AppState::trashCandidatesChanged, this, &RootView::presentTrashConfirmation);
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
