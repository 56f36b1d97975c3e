#include "QuickSearchView.h"

#include "core/model/Fmt.h"
#include "core/search/SearchFilter.h"
#include "core/services/FileActions.h"
#include "core/services/ThumbnailService.h"
#include "features/quicksearch/QuickSearchModel.h"
#include "features/quicksearch/QuickSearchRow.h"
#include "ui/theme/DesignColors.h"
#include "ui/theme/Symbols.h"
#include "ui/widgets/Divider.h"
#include "ui/widgets/FilterChipsBar.h"
#include "ui/widgets/Labels.h"
#include "ui/widgets/MinuteTicker.h"
#include "ui/widgets/ProgressSpinner.h"

#include <QAccessible>
#include <QDir>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QVBoxLayout>

#include <qcoro/qcorotask.h>

namespace {

// Whether the filter holds a facet besides its text (the kind label alone
// does not count).
bool hasFacets(const SearchFilter& f)
{
    return f.category || !f.extensions.isEmpty() || f.date || f.size || f.source || f.folder;
}

// The list of results: drags carry the files' URLs only, never contents.
class ResultList : public QListWidget {
public:
    ResultList(QuickSearchModel& model, QWidget* parent) : QListWidget(parent), m_model(&model) {}

protected:
    QMimeData* mimeData(const QList<QListWidgetItem*>& items) const override
    {
        QList<QUrl> urls;
        for (QListWidgetItem* it : items) {
            const int row = indexFromItem(it).row();
            if (m_model && row >= 0 && row < m_model->results().size())
                urls.append(m_model->results()[row].url());
        }
        auto* data = new QMimeData;
        data->setUrls(urls);
        return data;
    }

private:
    QPointer<QuickSearchModel> m_model;
};

} // namespace

QuickSearchView::QuickSearchView(QuickSearchModel& model, Actions actions, QWidget* parent)
    : ThemedWidget(parent), m_model(&model), m_actions(std::move(actions))
{
    setFixedSize(panelSize);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // The search row.
    auto* searchRow = new QHBoxLayout;
    searchRow->setContentsMargins(18, 14, 18, 14);
    searchRow->setSpacing(10);
    m_glass = new QLabel(this);
    m_glass->setPixmap(Symbols::icon(QStringLiteral("magnifyingglass")).pixmap(22, 22));
    m_field = new QLineEdit(this);
    m_field->setFrame(false);
    m_field->setPlaceholderText(QStringLiteral("Find files — “pdfs from last week”, “screenshots today”…"));
    m_field->setAttribute(Qt::WA_MacShowFocusRect, false);
    // No ground of its own; every other colour follows the palette in force.
    QPalette clear = m_field->palette();
    clear.setColor(QPalette::Base, Qt::transparent);
    m_field->setPalette(clear);
    m_spinner = new ProgressSpinner(this);
    searchRow->addWidget(m_glass);
    searchRow->addWidget(m_field, 1);
    searchRow->addWidget(m_spinner);
    column->addLayout(searchRow);

    m_chips = new FilterChipsBar(this);
    m_chips->setContentsMargins(16, 0, 16, 8);
    column->addWidget(m_chips);
    column->addWidget(horizontalDivider(this));

    // The results, with the empty state over them.
    auto* resultsArea = new QWidget(this);
    auto* grid = new QGridLayout(resultsArea);
    grid->setContentsMargins(8, 8, 8, 8);
    grid->setSpacing(0);
    m_recentHeader = Labels::plainLabel(QStringLiteral("Recent"), resultsArea);
    m_recentHeader->setContentsMargins(10, 4, 10, 0);
    m_list = new ResultList(model, resultsArea);
    MinuteTicker::repaintOnTick(m_list->viewport());
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_list->setUniformItemSizes(true);
    m_list->setSpacing(1);
    m_list->setFocusPolicy(Qt::NoFocus);
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setDragEnabled(true);
    m_list->setDragDropMode(QAbstractItemView::DragOnly);
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    m_list->viewport()->setAutoFillBackground(false);
    clear = m_list->palette();
    clear.setColor(QPalette::Base, Qt::transparent);
    m_list->setPalette(clear);
    m_row = new QuickSearchRow(model, m_list);
    m_list->setItemDelegate(m_row);
    m_empty = new QWidget(resultsArea);
    auto* emptyColumn = new QVBoxLayout(m_empty);
    emptyColumn->setSpacing(6);
    m_emptyIcon = new QLabel(m_empty);
    m_emptyIcon->setAlignment(Qt::AlignCenter);
    m_emptyText = Labels::plainLabel(QString(), m_empty);
    m_emptyText->setAlignment(Qt::AlignCenter);
    emptyColumn->addStretch();
    emptyColumn->addWidget(m_emptyIcon);
    emptyColumn->addWidget(m_emptyText);
    emptyColumn->addStretch();
    grid->addWidget(m_recentHeader, 0, 0);
    grid->addWidget(m_list, 1, 0);
    grid->addWidget(m_empty, 0, 0, 2, 1);
    column->addWidget(resultsArea, 1);
    column->addWidget(horizontalDivider(this));

    // The footer.
    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(16, 8, 16, 8);
    footer->setSpacing(14);
    m_hints = new QWidget(this);
    auto* hints = new QHBoxLayout(m_hints);
    hints->setContentsMargins(0, 0, 0, 0);
    hints->setSpacing(14);
    auto hint = [&](const QString& key, const QString& label) {
        auto* k = Labels::plainLabel(key, m_hints);
        k->setContentsMargins(5, 1, 5, 1);
        k->setObjectName(QStringLiteral("keyHint"));
        auto* l = Labels::plainLabel(label, m_hints);
        auto* pair = new QHBoxLayout;
        pair->setSpacing(4);
        pair->addWidget(k);
        pair->addWidget(l);
        hints->addLayout(pair);
        return k;
    };
    hint(QStringLiteral("↩"), QStringLiteral("Open"));
    hint(QStringLiteral("Ctrl+↩"), QStringLiteral("Reveal"));
    m_quickLookKey = hint(QStringLiteral("Ctrl+Y"), QStringLiteral("Quick Look"));
    hint(QStringLiteral("Ctrl+C"), QStringLiteral("Copy path"));
    m_flash = Labels::plainLabel(QString(), this);
    m_showAll = new QPushButton(QStringLiteral("Show all in Selvane  Ctrl+F"), this);
    m_showAll->setFlat(true);
    m_showAll->setFocusPolicy(Qt::NoFocus);
    footer->addWidget(m_hints);
    footer->addWidget(m_flash);
    footer->addStretch(1);
    footer->addWidget(m_showAll);
    column->addLayout(footer);

    // Model to view, and the view's edits back.
    connect(m_field, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (m_model)
            m_model->setQuery(text);
    });
    connect(m_chips, &FilterChipsBar::filterChanged, this, [this](const SearchFilter& f) {
        if (m_model)
            m_model->setFilter(f);
    });
    connect(m_showAll, &QPushButton::clicked, this, [this] {
        if (m_actions.showAll)
            m_actions.showAll();
    });
    connect(m_list, &QListWidget::itemPressed, this, [this](QListWidgetItem* it) {
        if (m_model)
            m_model->setSelectedIndex(m_list->row(it));
    });
    connect(m_list, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* it) {
        const int row = m_list->row(it);
        if (m_model && row >= 0 && row < m_model->results().size() && m_actions.open)
            m_actions.open(m_model->results()[row]);
    });
    connect(m_list, &QWidget::customContextMenuRequested, this, &QuickSearchView::showContextMenu);
    connect(&model, &QuickSearchModel::queryChanged, this, &QuickSearchView::syncQuery);
    connect(&model, &QuickSearchModel::filterChanged, this, &QuickSearchView::syncFilter);
    connect(&model, &QuickSearchModel::resultsChanged, this, &QuickSearchView::syncResults);
    // A result whose picture was dropped as changed gets a fresh one.
    connect(&ThumbnailService::shared(), &ThumbnailService::changed, this, [this] {
        requestThumbnails();
        m_list->viewport()->update();
    });
    connect(&model, &QuickSearchModel::selectedIndexChanged, this, &QuickSearchView::syncSelection);
    connect(&model, &QuickSearchModel::isSearchingChanged, this, &QuickSearchView::syncState);
    connect(&model, &QuickSearchModel::isNavigatingChanged, this, &QuickSearchView::syncState);
    connect(&model, &QuickSearchModel::flashMessageChanged, this, &QuickSearchView::syncState);
    connect(&model, &QuickSearchModel::focusTokenChanged, this, &QuickSearchView::focusField);

    syncQuery();
    syncFilter();
    syncResults();
    applyDesign();
}

QWidget* QuickSearchView::chipsBar() const { return m_chips; }

QString QuickSearchView::quickLookHint() const { return m_quickLookKey->text(); }

void QuickSearchView::showEvent(QShowEvent* e)
{
    ThemedWidget::showEvent(e);
    if (!m_shownOnce && m_model) {
        // The first showing searches whatever the model holds.
        m_shownOnce = true;
        m_model->runSearch();
    }
    focusField();
}

void QuickSearchView::focusField()
{
    // The last query comes back whole and selected: typing replaces it.
    m_field->setFocus(Qt::OtherFocusReason);
    m_field->selectAll();
}

void QuickSearchView::applyDesign()
{
    const DesignTokens& d = design();
    QFont big = font();
    big.setPixelSize(22);
    m_field->setFont(big);
    QFont caption = font();
    caption.setPointSizeF(std::max(7.0, font().pointSizeF() - 2));
    caption.setWeight(d.usesColor ? QFont::Bold : QFont::DemiBold);
    m_recentHeader->setFont(caption);
    Labels::setForeground(m_recentHeader, Labels::Foreground::secondary);
    Labels::setForeground(m_emptyText, Labels::Foreground::secondary);
    syncState();
}

void QuickSearchView::syncQuery()
{
    if (m_model && m_field->text() != m_model->query())
        m_field->setText(m_model->query());
}

void QuickSearchView::syncFilter()
{
    if (!m_model)
        return;
    const SearchFilter& f = m_model->filter();
    m_chips->setFilter(f);
    m_chips->setVisible(hasFacets(f));
    m_showAll->setEnabled(!f.isEmpty());
    syncState();
}

void QuickSearchView::syncResults()
{
    if (!m_model)
        return;
    const qsizetype n = m_model->results().size();
    while (m_list->count() > n)
        delete m_list->takeItem(m_list->count() - 1);
    while (m_list->count() < n) {
        auto* it = new QListWidgetItem(m_list);
        it->setSizeHint(QSize(0, QuickSearchRow::height));
    }
    // Painted rows: a screen reader reads the name, then the row's other
    // lines (folder, when, size).
    for (int i = 0; i < n; ++i) {
        const FileItem& item = m_model->results()[i];
        m_list->item(i)->setData(Qt::AccessibleTextRole, Fmt::shownName(item.name));
        QString description = QuickSearchRow::folderLine(item, QDir::homePath()) + QStringLiteral(", ")
            + Fmt::relativeDate(item.effectiveDate());
        if (const QString size = Fmt::itemSize(item); !size.isEmpty())
            description += QStringLiteral(", ") + size;
        m_list->item(i)->setData(Qt::AccessibleDescriptionRole, description);
    }
    m_list->viewport()->update();
    requestThumbnails();
    syncSelection();
    syncState();
}

void QuickSearchView::syncSelection()
{
    if (!m_model)
        return;
    const int i = m_model->selectedIndex();
    if (i >= 0 && i < m_list->count()) {
        m_list->scrollToItem(m_list->item(i), QAbstractItemView::EnsureVisible);
        // The keys stay in the field while the arrows move the highlighted
        // row: the row is the list's current one, announced as it changes.
        if (m_list->currentRow() != i) {
            m_list->setCurrentRow(i, QItemSelectionModel::NoUpdate);
            QAccessibleEvent event(m_list, QAccessible::Focus);
            event.setChild(i);
            QAccessible::updateAccessibility(&event);
        }
    }
    m_list->viewport()->update();
}

void QuickSearchView::syncState()
{
    if (!m_model)
        return;
    const bool emptyFilter = m_model->filter().isEmpty();
    const bool noResults = m_model->results().isEmpty();
    m_spinner->setVisible(m_model->isSearching());
    m_recentHeader->setVisible(emptyFilter && !noResults);
    m_empty->setVisible(noResults && !m_model->isSearching());
    m_emptyIcon->setPixmap(
        Symbols::icon(emptyFilter ? QStringLiteral("sparkle.magnifyingglass") : QStringLiteral("doc.questionmark"))
            .pixmap(28, 28));
    m_emptyText->setText(emptyFilter ? QStringLiteral("Type to search your files") : QStringLiteral("No matches"));
    m_quickLookKey->setText(m_model->isNavigating() ? QStringLiteral("Space") : QStringLiteral("Ctrl+Y"));
    const auto& message = m_model->flashMessage();
    m_hints->setVisible(!message);
    m_flash->setVisible(bool(message));
    m_flash->setText(message.value_or(QString()));
    // Done in green; a failure in the text's own colour, to be read.
    const QColor green(0x2e, 0xa0, 0x43);
    Labels::setForeground(m_flash,
                          m_model->flashIsFailure() ? palette().color(QPalette::Text)
                                                    : DesignColors::readable(green, DesignColors::grounds(palette())));
}

void QuickSearchView::requestThumbnails()
{
    if (!m_model)
        return;
    const QSizeF side(QuickSearchRow::thumbnailSide, QuickSearchRow::thumbnailSide);
    const QRect shown = m_list->viewport()->rect();
    for (int i = 0; i < m_model->results().size(); ++i) {
        const FileItem& item = m_model->results()[i];
        if (ThumbnailService::shared().cachedThumbnail(item.url(), side))
            continue;
        // The rows on screen first; those below them ahead of the view.
        const QListWidgetItem* row = m_list->item(i);
        const auto priority = row && m_list->visualItemRect(row).intersects(shown)
            ? ThumbnailService::Priority::interactive
            : ThumbnailService::Priority::background;
        QPointer<QWidget> viewport = m_list->viewport();
        ThumbnailService::shared()
            .thumbnail(item.url(), side, std::nullopt, priority)
            .then([viewport](const std::optional<QImage>&) {
                if (viewport)
                    viewport->update();
            });
    }
}

void QuickSearchView::showContextMenu(const QPoint& pos)
{
    QListWidgetItem* it = m_list->itemAt(pos);
    if (!it || !m_model)
        return;
    const int row = m_list->row(it);
    if (row < 0 || row >= m_model->results().size())
        return;
    const FileItem item = m_model->results()[row];
    QMenu menu(this);
    menu.addAction(QStringLiteral("Open"), this, [this, item] {
        if (m_actions.open)
            m_actions.open(item);
    });
    menu.addAction(QStringLiteral("Show in File Manager"), this, [this, item] {
        if (m_actions.reveal)
            m_actions.reveal(item);
    });
    menu.addAction(QStringLiteral("Copy Path"), this, [item] { FileActions::copyPaths({item}); });
    menu.exec(m_list->viewport()->mapToGlobal(pos));
}
