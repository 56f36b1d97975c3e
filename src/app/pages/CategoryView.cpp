/*
 * Shows one file category as a page: a title row, a divider and a stack that holds either a
 * spinner or the file browser. The constructor builds the widgets once; from then on refresh()
 * keeps them in step, run at the constructor's end and on each collectionsChanged of the store. It
 * reads the category's collection, writes the subtitle and picks the stack's page, so the header,
 * browser and stack must exist before it first runs.
 */
#include "CategoryView.h"

#include "core/library/LibraryStore.h"
#include "core/model/AppState.h"
#include "core/model/Fmt.h"
#include "ui/browser/FileBrowserView.h"
#include "ui/feature/FeatureRegistry.h"
#include "ui/widgets/CollectionHeader.h"

#include <QHBoxLayout>
#include <QPointer>

#include <QFrame>
#include <QProgressBar>
#include <QStackedLayout>
#include <QVBoxLayout>

CategoryView::CategoryView(FileCategory category, LibraryStore& store, AppState& state, QWidget* parent)
    : QWidget(parent), m_category(category), m_store(store)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_header = new CollectionHeader(category.title(), category.symbol(), category.tint(), QString(), this);
    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    divider->setForegroundRole(QPalette::Mid);

    auto* spinnerPage = new QWidget(this);
    auto* spinnerLayout = new QVBoxLayout(spinnerPage);
    auto* spinner = new QProgressBar(spinnerPage);
    spinner->setRange(0, 0); // busy: no known end
    spinner->setTextVisible(false);
    spinner->setMaximumWidth(160);
    spinnerLayout->addWidget(spinner, 0, Qt::AlignCenter);
    m_spinner = spinnerPage;

    // The features' controls for this page (a "play all"), after the title;
    // made before the file list, so that Tab reaches them before it, in the
    // order they are seen.
    auto* headerRow = new QHBoxLayout;
    headerRow->setContentsMargins(0, 0, 0, 0);
    headerRow->addWidget(m_header, 1);
    const SidebarItem page = SidebarItem::category(category);
    QPointer<CategoryView> self(this);
    // An action without a make function is passed over, and one without appliesTo counts for all
    // pages. make may also return null; then nothing joins the row.
    for (const HeaderAction& action : FeatureRegistry::headerActions()) {
        if (!action.make || (action.appliesTo && !action.appliesTo(page)))
            continue;
        // A function rather than a list, so that a control reads the files at the moment it asks.
        // m_browser is still null during this loop, so a call from inside make gets an empty list,
        // as does a call after the page is gone.
        auto items = [self] { return self && self->m_browser ? self->m_browser->displayedItems() : QList<FileItem>(); };
        if (QWidget* w = action.make(items, this))
            headerRow->addWidget(w, 0, Qt::AlignVCenter);
    }

    m_browser = new FileBrowserView(state.browser(), {}, emptyTitle(category), category.symbol(), emptyMessage(),
                                    prefersLargeThumbnails(category), this);
    auto* body = new QWidget(this);
    m_stack = new QStackedLayout(body);
    m_stack->addWidget(m_spinner);
    m_stack->addWidget(m_browser);
    // The header alone makes a count of 1. With a control behind it, the header's right margin no
    // longer ends the row, so the same gap is repeated after the last control.
    if (headerRow->count() > 1)
        headerRow->addSpacing(int(m_header->contentsMargins().right()));
    column->addLayout(headerRow);
    column->addWidget(divider);
    column->addWidget(body, 1);

    connect(&m_store, &LibraryStore::collectionsChanged, this, &CategoryView::refresh);
    refresh();
}

bool CategoryView::isShowingBrowser() const { return m_stack->currentWidget() == m_browser; }

QString CategoryView::summary(const LibraryCollection& collection)
{
    QString s = Fmt::countAndSize(collection.totalCount, QStringLiteral("file"), collection.totalBytes);
    // With 1234 files counted and 500 kept, " · showing newest 500" is added; with equal numbers
    // the text ends after the size.
    if (collection.items.size() < collection.totalCount)
        s += QStringLiteral(" \u00b7 showing newest ") + Fmt::number(collection.items.size());
    return s;
}

QString CategoryView::emptyTitle(FileCategory category)
{
    return QStringLiteral("No ") + category.title().toLower() + QStringLiteral(" found");
}

bool CategoryView::prefersLargeThumbnails(FileCategory category)
{
    return category == FileCategory::images || category == FileCategory::videos
        || category == FileCategory::screenshots;
}

QString CategoryView::emptyMessage() { return QStringLiteral("Add more folders in Settings \u25b8 Folders."); }

void CategoryView::refresh()
{
    const auto it = m_store.collections().constFind(m_category);
    const LibraryCollection collection = it == m_store.collections().cend() ? LibraryCollection{} : it.value();
    m_header->setSubtitle(collection.isLoaded ? summary(collection) : QStringLiteral("Loading\u2026"));
    if (!collection.isLoaded) {
        // The browser keeps its former rows while it is hidden.
        m_stack->setCurrentWidget(m_spinner);
        return;
    }
    // The browser merges the new snapshot into its rows.
    m_browser->setItems(collection.items);
    // Switched after setItems(), so that the browser does not appear with the rows of an earlier
    // snapshot.
    m_stack->setCurrentWidget(m_browser);
}
