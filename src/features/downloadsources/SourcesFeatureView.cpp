/*
 * Shows files grouped by download source, from two lists held by the page: the groups and the
 * files no group took. rebuild() collects the files of the scope, lets the service group them and
 * stores both lists; fillList() then redraws the sources pane and updateDetail() the file pane. A
 * change of selection redraws both panes from the stored lists without grouping again. rebuild()
 * may suspend while the service prefetches, so a generation number decides which of several
 * overlapping runs may store its result.
 */
#include "SourcesFeatureView.h"

#include "core/library/LibraryStore.h"
#include "core/model/AppState.h"
#include "core/model/Fmt.h"
#include "core/search/SearchController.h"
#include "core/search/SearchFilter.h"
#include "core/spotlight/LibraryScopes.h"
#include "features/downloadsources/SmartDownloadSources.h"
#include "features/downloadsources/SourceCatalog.h"
#include "features/downloadsources/SourceIcon.h"
#include "ui/browser/FileBrowserView.h"
#include "ui/theme/DesignColors.h"
#include "ui/theme/Symbols.h"
#include "ui/theme/TextStyle.h"
#include "ui/widgets/CountBadge.h"
#include "ui/widgets/EmptyStateView.h"
#include "ui/widgets/Labels.h"
#include "ui/widgets/PlainText.h"
#include "ui/widgets/ProgressSpinner.h"

#include <QButtonGroup>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QListWidget>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QSet>
#include <QSplitter>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Where a row keeps its source id. The caption and the gap row leave it unset, so it reads as an
// empty string there and they cannot be chosen as a source.
constexpr int idRole = Qt::UserRole + 1;

qint64 totalBytes(const QList<FileItem>& items)
{
    qint64 sum = 0;
    for (const FileItem& i : items)
        sum += i.size;
    return sum;
}

// A row's size bar: a track and a fill proportional to the row's bytes; on a
// selected row's fill, both in the selection's text colour.
class SizeBar : public ThemedWidget {
public:
    // The scale is at least 1, so the division in paintEvent() holds even when the files of every
    // group are empty.
    SizeBar(qint64 bytes, qint64 scale, QColor tint, QWidget* parent)
        : ThemedWidget(parent), m_bytes(bytes), m_scale(qMax<qint64>(1, scale)), m_tint(std::move(tint))
    {
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setFixedHeight(5);
    }

    void setOnSelection(bool onSelection)
    {
        m_onSelection = onSelection;
        update();
    }

protected:
    void applyDesign() override { setFixedHeight(design().usesColor ? 5 : 3); }
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        const QRectF track(rect());
        const double r = track.height() / 2;
        const QColor onFill = palette().color(QPalette::HighlightedText);
        p.setBrush(m_onSelection ? DesignColors::withOpacity(onFill, 0.3) : DesignColors::quaternary(palette()));
        p.drawRoundedRect(track, r, r);
        // With 250 bytes on a scale of 1000, a track 200 wide is filled to 50. A tiny or empty row
        // still shows a fill 3 wide.
        const double w = qMax(3.0, track.width() * double(m_bytes) / double(m_scale));
        const QColor fill = m_onSelection ? onFill
            : design().usesColor          ? DesignColors::withOpacity(m_tint, 0.75)
                                          : DesignColors::withOpacity(DesignColors::accent(palette()), 0.6);
        p.setBrush(fill);
        p.setClipRect(track); // the unknown row's total may be over the scale
        p.drawRoundedRect(QRectF(track.left(), track.top(), w, track.height()), r, r);
    }

private:
    qint64 m_bytes;
    qint64 m_scale;
    QColor m_tint;
    bool m_onSelection = false;
};

// One row of the sources list: icon, name, count badge; size bar and bytes.
// Its texts and bar are drawn for what is under them: the list, or the fill
// of the selected row (whose hue is often the source's tint).
class SourceRow : public ThemedWidget {
public:
    // Takes over the icon by making it a child. The row itself starts without a parent; the list
    // adopts it in setItemWidget(). applyDesign() runs last because it uses the labels, the badge
    // and the bar.
    SourceRow(QWidget* icon, const QString& name, qsizetype count, qint64 bytes, qint64 scale, const QColor& tint)
    {
        auto* h = new QHBoxLayout(this);
        h->setContentsMargins(6, 2, 6, 2);
        h->setSpacing(10);
        icon->setParent(this);
        h->addWidget(icon);
        auto* v = new QVBoxLayout;
        v->setSpacing(3);
        auto* top = new QHBoxLayout;
        top->setSpacing(6);
        m_name = Labels::plainLabel(name, this);
        m_name->setObjectName(QStringLiteral("name"));
        top->addWidget(m_name, 1);
        m_badge = new CountBadge(count, tint, this);
        top->addWidget(m_badge);
        auto* bottom = new QHBoxLayout;
        bottom->setSpacing(6);
        m_bar = new SizeBar(bytes, scale, tint, this);
        bottom->addWidget(m_bar, 1);
        m_size = Labels::plainLabel(Fmt::bytes(bytes), TextStyles::font(TextStyle::caption2), this);
        bottom->addWidget(m_size);
        v->addLayout(top);
        v->addLayout(bottom);
        h->addLayout(v, 1);
        applyDesign();
    }

    void setSelected(bool selected)
    {
        if (selected == m_selected)
            return;
        m_selected = selected;
        applyDesign();
    }

protected:
    // Selected, the row lies on one flat fill, the one its texts are made to
    // read on: a style's shaded selection is lighter at its top, under the
    // name and the count.
    void paintEvent(QPaintEvent* e) override
    {
        // The temporary painter ends with this statement, so it is closed before the base class
        // paints on the same widget.
        if (m_selected)
            QPainter(this).fillRect(rect(), DesignColors::selectionFill(palette()));
        ThemedWidget::paintEvent(e);
    }

    void applyDesign() override
    {
        if (m_selected) {
            Labels::setForeground(m_name, palette().color(QPalette::HighlightedText));
            Labels::setForeground(m_size, DesignColors::selectedSecondary(palette()));
        } else {
            Labels::setForeground(m_name, Labels::Foreground::primary);
            Labels::setForeground(m_size, Labels::Foreground::secondary);
        }
        m_badge->setOnSelection(m_selected);
        m_bar->setOnSelection(m_selected);
    }

private:
    QLabel* m_name;
    QLabel* m_size;
    CountBadge* m_badge;
    SizeBar* m_bar;
    bool m_selected = false;
};

// The file pane's header, washed with the source's tint from the leading edge.
class HeaderBar : public ThemedWidget {
public:
    using ThemedWidget::ThemedWidget;
    // No tint means no wash: the header then paints nothing of its own, as it does in the minimal
    // style.
    void setTint(std::optional<QColor> tint)
    {
        m_tint = std::move(tint);
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        if (!m_tint || !design().usesColor)
            return;
        QPainter p(this);
        QLinearGradient g(QPointF(0, 0), QPointF(width(), 0));
        g.setColorAt(0, DesignColors::withOpacity(*m_tint, 0.1));
        g.setColorAt(1, Qt::transparent);
        p.fillRect(rect(), g);
    }

private:
    std::optional<QColor> m_tint;
};

} // namespace

// These texts are both the labels of the scope buttons and the values scopeFromRawValue() reads
// back, so a change of wording changes both.
QString SourcesFeatureView::rawValue(Scope s)
{
    return s == Scope::downloads ? QStringLiteral("Downloads folder") : QStringLiteral("All indexed files");
}

// Only an exact match counts; other text gives no scope and leaves the choice of a default to the
// caller.
std::optional<SourcesFeatureView::Scope> SourcesFeatureView::scopeFromRawValue(const QString& raw)
{
    if (raw == rawValue(Scope::downloads))
        return Scope::downloads;
    if (raw == rawValue(Scope::everywhere))
        return Scope::everywhere;
    return std::nullopt;
}

SourcesFeatureView::SourcesFeatureView(const PageContext& context, SmartDownloadSources& sources, QWidget* parent)
    : ThemedWidget(parent), m_context(context), m_sources(sources)
{
    setObjectName(QStringLiteral("sourcesPage"));
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* split = new QSplitter(Qt::Horizontal, this);
    split->setChildrenCollapsible(false);
    outer->addWidget(split);

    // Sources pane.
    auto* side = new QWidget(split);
    // At least as wide as its scope buttons need (their layout says so).
    side->setMaximumWidth(340);
    auto* sideColumn = new QVBoxLayout(side);
    sideColumn->setContentsMargins(0, 0, 0, 0);
    sideColumn->setSpacing(0);
    auto* segments = new QHBoxLayout;
    segments->setContentsMargins(10, 10, 10, 10);
    segments->setSpacing(0);
    auto* group = new QButtonGroup(this);
    // The scope's number is the index of its button, so the enum values have to stay within the
    // two slots of m_scopeButtons.
    for (Scope s : {Scope::downloads, Scope::everywhere}) {
        auto* b = new QPushButton(rawValue(s), side);
        b->setCheckable(true);
        b->setChecked(s == m_scope);
        group->addButton(b);
        segments->addWidget(b, 1);
        m_scopeButtons[int(s)] = b;
        // clicked comes from the user and not from setChecked(), so setScope() can check the
        // button without calling itself again.
        connect(b, &QPushButton::clicked, this, [this, s] { setScope(s); });
    }
    group->setExclusive(true);
    sideColumn->addLayout(segments);

    auto* listArea = new QWidget(side);
    auto* grid = new QGridLayout(listArea);
    grid->setContentsMargins(0, 0, 0, 0);
    // The list, the spinner and the empty message share one grid cell and lie on top of each
    // other; fillList() decides which of them show.
    m_list = new QListWidget(listArea);
    m_list->setObjectName(QStringLiteral("sourceList"));
    m_list->setAccessibleName(QStringLiteral("Sources"));
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setFrameShape(QFrame::NoFrame);
    grid->addWidget(m_list, 0, 0);
    auto* spinner = new ProgressSpinner(listArea);
    m_spinner = spinner;
    grid->addWidget(spinner, 0, 0, Qt::AlignCenter);
    auto* empty = new EmptyStateView(QStringLiteral("arrow.down.circle"), QStringLiteral("No downloads yet"),
                                     QStringLiteral("Files you download are grouped by where they came from."),
                                     Qt::AlignCenter, nullptr, listArea);
    empty->setObjectName(QStringLiteral("noDownloads"));
    m_empty = empty;
    grid->addWidget(empty, 0, 0);
    empty->hide();
    sideColumn->addWidget(listArea, 1);
    // Passes the list's selection on to the row widgets, which draw their own colours. The
    // caption's widget is a plain label and the gap has none, so the cast gives null for them.
    // SourceRow has no Q_OBJECT, hence dynamic_cast and not qobject_cast.
    connect(m_list, &QListWidget::itemSelectionChanged, this, [this] {
        for (int r = 0; r < m_list->count(); ++r)
            if (auto* row = dynamic_cast<SourceRow*>(m_list->itemWidget(m_list->item(r))))
                row->setSelected(m_list->item(r)->isSelected());
    });
    // Only a change made outside fillList() counts as a choice. While the list is being refilled,
    // m_filling is set and the changes of the current item are ignored.
    connect(m_list, &QListWidget::currentItemChanged, this, [this](QListWidgetItem* current) {
        if (m_filling || !current)
            return;
        const QString id = current->data(idRole).toString();
        if (!id.isEmpty())
            setSelectedID(id);
    });

    // File pane.
    auto* detail = new QWidget(split);
    detail->setMinimumWidth(180);
    auto* detailColumn = new QVBoxLayout(detail);
    detailColumn->setContentsMargins(0, 0, 0, 0);
    detailColumn->setSpacing(0);
    auto* header = new HeaderBar(detail);
    m_header = header;
    m_headerRow = new QHBoxLayout(header);
    m_headerRow->setSpacing(10);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(1);
    m_title = Labels::plainLabel(QString(), header);
    m_title->setObjectName(QStringLiteral("title"));
    m_subtitle = Labels::plainLabel(QString(), header);
    m_subtitle->setObjectName(QStringLiteral("subtitle"));
    titles->addWidget(m_title);
    titles->addWidget(m_subtitle);
    m_headerRow->addLayout(titles);
    m_headerRow->addStretch(1);
    m_searchAll = new QToolButton(header);
    m_searchAll->setObjectName(QStringLiteral("searchAllFiles"));
    m_searchAll->setText(QStringLiteral("Search all files"));
    m_searchAll->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    connect(m_searchAll, &QToolButton::clicked, this, [this] { searchAllFiles(); });
    m_showAll = new QToolButton(header);
    m_showAll->setObjectName(QStringLiteral("showAll"));
    m_showAll->setText(QStringLiteral("Show all"));
    connect(m_showAll, &QToolButton::clicked, this, [this] { setSelectedID(std::nullopt); });
    m_headerRow->addWidget(m_searchAll);
    m_headerRow->addWidget(m_showAll);
    auto* divider = new QFrame(detail);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    divider->setForegroundRole(QPalette::Mid);
    m_browser = new FileBrowserView(context.appState.browser(), {}, QStringLiteral("No files"),
                                    QStringLiteral("arrow.down.circle"), QString(), false, detail);
    detailColumn->addWidget(header);
    detailColumn->addWidget(divider);
    detailColumn->addWidget(m_browser, 1);
    // Under the header while the browser steps aside (no downloads at all).
    detailColumn->addStretch(0);
    split->addWidget(side);
    split->addWidget(detail);
    // Extra width goes to the file pane; the sources pane keeps its width when the window grows.
    split->setStretchFactor(1, 1);
    split->setSizes({260, 800});

    // What starts a rebuild.
    SmartDownloadSources& service = m_sources;
    // A library change can bring files the service has not looked at yet, so these two prefetch
    // first. A new revision of the service only needs the grouping done again.
    connect(&context.store, &LibraryStore::revisionChanged, this, [this] { rebuild(true); });
    connect(&context.store, &LibraryStore::downloadsChanged, this, [this] { rebuild(true); });
    connect(&service, &SmartDownloadSources::revisionChanged, this, [this] { rebuild(false); });
    // takeFocusedSource() clears the id itself, and a signal caused by that clearing finds no id
    // here and stops.
    connect(&service, &SmartDownloadSources::focusedSourceIDChanged, this, [this] {
        if (m_sources.focusedSourceID())
            takeFocusedSource();
    });

    // The first fill shows the spinner, since m_isLoading is still true. A focused source is taken
    // before the groups exist; its id is kept, and the fill at the end of rebuild() finds its row.
    applyDesign();
    takeFocusedSource();
    updateDetail();
    rebuild(true);
}

// The list and the header icon are made again, not just repainted: the unknown row's pixmap and
// tint are fixed when the row is built, and the header icon has a different size in each style.
void SourcesFeatureView::applyDesign()
{
    const DesignTokens& d = design();
    m_header->layout()->setContentsMargins(int(d.spacing.l), int(d.spacing.m - 2), int(d.spacing.l),
                                           int(d.spacing.m - 2));
    m_title->setFont(d.type.collectionTitle.resolve());
    m_subtitle->setFont(TextStyles::font(TextStyle::callout));
    Labels::setForeground(m_subtitle, DesignColors::secondary(palette()));
    m_searchAll->setIcon(Symbols::icon(QStringLiteral("magnifyingglass")));
    fillList();
    updateDetail();
}

// Takes a request that is still waiting when the page comes into view.
void SourcesFeatureView::showEvent(QShowEvent* e)
{
    ThemedWidget::showEvent(e);
    takeFocusedSource();
}

// Consumes the request: the id is copied, cleared in the service and then selected, so a later
// show does not jump back to the same source.
void SourcesFeatureView::takeFocusedSource()
{
    SmartDownloadSources& service = m_sources;
    if (const std::optional<QString> id = service.focusedSourceID()) {
        service.setFocusedSourceID(std::nullopt);
        setSelectedID(id);
    }
}

void SourcesFeatureView::setScope(Scope scope)
{
    // The button is set before the early return, so that it matches the scope even when the call
    // comes from code or changes nothing.
    if (m_scopeButtons[int(scope)])
        m_scopeButtons[int(scope)]->setChecked(true);
    if (scope == m_scope)
        return;
    m_scope = scope;
    // The selected id is kept across the change. If the new scope has a group with that id, it is
    // selected again once the rebuild is done.
    rebuild(true);
}

// The id is not checked against the groups, because it may arrive before they are loaded. The
// early return for an equal id also spares the list a needless refill.
void SourcesFeatureView::setSelectedID(const std::optional<QString>& id)
{
    if (id == m_selectedID)
        return;
    m_selectedID = id;
    fillList();
    updateDetail();
}

QList<FileItem> SourcesFeatureView::pool(Scope scope, const QList<FileItem>& downloads, const QList<FileItem>& recents,
                                         const QList<FileItem>& allItems, const QString& downloadsFolder)
{
    // The Downloads scope takes its list as it is; the path and URL tests below apply to the wider
    // scope alone.
    if (scope == Scope::downloads)
        return downloads;
    QList<FileItem> out;
    QSet<QString> seen;
    seen.reserve(downloads.size() + recents.size() + allItems.size());
    // The closing slash keeps a sibling folder out: with "/home/me/Downloads/" as prefix,
    // "/home/me/Downloads2/a.zip" does not match.
    const QString prefix = downloadsFolder.endsWith(u'/') ? downloadsFolder : downloadsFolder + u'/';
    // The order of the lists matters: of several entries with one path, the one from downloads
    // wins over recents, and recents over the full index.
    for (const QList<FileItem>* list : {&downloads, &recents, &allItems}) {
        for (const FileItem& item : *list) {
            if (seen.contains(item.path))
                continue;
            // The path is marked before the test below, so the first entry of a path settles
            // whether that path is in.
            seen.insert(item.path);
            if (!item.whereFroms.isEmpty() || item.path.startsWith(prefix))
                out.append(item);
        }
    }
    return out;
}

// Collects, groups and stores the files of the current scope. Without prefetch nothing is awaited,
// and the whole rebuild is done when the call returns. With it, the old lists stay on screen until
// the service has finished.
QCoro::Task<void> SourcesFeatureView::rebuild(bool prefetch)
{
    // Each run takes the next number. If run 5 starts while run 4 waits, run 4 wakes, sees 5 and
    // drops its work.
    const quint64 generation = ++m_generation;
    // The page may be destroyed while the coroutine is suspended. After the wait this pointer has
    // to be tested before a member is touched.
    QPointer<SourcesFeatureView> self(this);
    // The list is fixed before the wait. A library change during the wait starts a run of its own,
    // which makes this one outdated.
    const QList<FileItem> files = pool(m_scope, m_context.store.downloads(), m_context.store.recents(),
                                       m_context.store.allItems(), LibraryScopes::downloads().toLocalFile());
    SmartDownloadSources& service = m_sources;
    if (prefetch)
        co_await service.prefetch(files);
    // A newer rebuild started meanwhile: its result is the one to show.
    if (!self || generation != self->m_generation)
        co_return;
    QList<SourceGroup> groups;
    QSet<QString> grouped;
    for (SmartDownloadSources::Group& g : service.group(files)) {
        // The paths are noted before the items are moved out of the group on the line after.
        for (const FileItem& i : std::as_const(g.items))
            grouped.insert(i.path);
        groups.append(SourceGroup{g.source, std::move(g.items)});
    }
    // What the service put in no group is unknown. These files keep the order of the pool.
    QList<FileItem> unknown;
    for (const FileItem& i : files)
        if (!grouped.contains(i.path))
            unknown.append(i);
    self->m_groups = std::move(groups);
    self->m_unknown = std::move(unknown);
    // Ends the first loading. Later runs do not set it again here, so the spinner does not cover a
    // list that is already filled.
    self->m_isLoading = false;
    self->fillList();
    self->updateDetail();
    emit self->rebuilt();
}

// Builds all rows anew from the stored groups and marks the one of m_selectedID. Icons, sizes and
// shares are fixed in the row widgets, so a change of data or design comes through here.
void SourcesFeatureView::fillList()
{
    if (!m_list)
        return;
    // Clearing the list and setting the current item both signal a change of the current item.
    // Without this flag, that would be taken for a choice by the user and alter m_selectedID in
    // the middle of the fill.
    m_filling = true;
    m_list->clear();
    // The largest group sets the full length of the bars: with groups of 800 and 200 bytes the
    // second bar is a quarter full. The unknown files are left out, so a large pile of them does
    // not shrink the bars of the real sources.
    qint64 scale = 1;
    for (const SourceGroup& g : std::as_const(m_groups))
        scale = qMax(scale, totalBytes(g.items));
    QListWidgetItem* current = nullptr;
    if (!m_groups.isEmpty()) {
        // A caption, not a row: drawn by a label in the secondary colour of
        // the current appearance (a disabled item's text is near invisible in dark).
        const QString caption = QStringLiteral("Where your files came from");
        auto* head = new QListWidgetItem(m_list);
        head->setFlags(Qt::NoItemFlags);
        head->setData(Qt::AccessibleTextRole, caption);
        auto* label = Labels::plainLabel(caption, TextStyles::font(TextStyle::caption), m_list);
        label->setContentsMargins(6, 4, 6, 2);
        Labels::setForeground(label, Labels::Foreground::secondary);
        head->setSizeHint(label->sizeHint());
        m_list->setItemWidget(head, label);
    }
    auto addRow = [&](QWidget* icon, const QString& id, const QString& name, const QList<FileItem>& items,
                      const QColor& tint) {
        auto* item = new QListWidgetItem(m_list);
        item->setData(idRole, id);
        // The row is drawn by its widget: a screen reader reads its words.
        item->setData(Qt::AccessibleTextRole, name);
        item->setData(Qt::AccessibleDescriptionRole,
                      Fmt::items(items.size()) + QStringLiteral(", ") + Fmt::bytes(totalBytes(items)));
        auto* row = new SourceRow(icon, name, items.size(), totalBytes(items), scale, tint);
        // The item has no text to take a height from, so it needs the size of its widget.
        // setItemWidget() then hands the row over to the list, which deletes it with the item.
        item->setSizeHint(row->sizeHint());
        m_list->setItemWidget(item, row);
        // An empty selection equals no id, so no row becomes current while all sources are shown.
        if (m_selectedID == id)
            current = item;
    };
    for (const SourceGroup& g : std::as_const(m_groups))
        addRow(new SourceIcon(g.source, 22), g.source.id, g.source.displayName, g.items,
               SourceCatalog::tint(g.source.id));
    if (!m_unknown.isEmpty()) {
        // An empty row 8 high that cannot be selected sets the unknown files apart from the
        // sources.
        auto* gap = new QListWidgetItem(m_list);
        gap->setFlags(Qt::NoItemFlags);
        gap->setSizeHint(QSize(1, 8));
        auto* icon = new QLabel;
        icon->setFixedWidth(22);
        icon->setAlignment(Qt::AlignCenter);
        icon->setPixmap(Symbols::tinted(QStringLiteral("questionmark.folder"), 18, DesignColors::secondary(palette()),
                                        devicePixelRatioF()));
        addRow(icon, QString::fromLatin1(unknownTag), QStringLiteral("No download info"), m_unknown,
               DesignColors::secondary(palette()));
    }
    // This waits until the rows have their widgets: making an item current also selects it, and
    // the selection handler, which m_filling does not hold back, then colours its row. Null leaves
    // no row current when the selected id has no row.
    if (current)
        m_list->setCurrentItem(current);
    else
        m_list->setCurrentItem(nullptr);
    m_filling = false;

    m_spinner->setVisible(m_isLoading);
    // Both lists are also empty during the first loading, so the file pane is hidden then too,
    // while the message waits until loading is over.
    const bool none = m_groups.isEmpty() && m_unknown.isEmpty();
    m_empty->setVisible(!m_isLoading && none);
    // With no downloads at all, the sources pane says so, once: the file
    // pane under its header stays blank rather than say "No files" beside it.
    m_browser->setVisible(!none);
}

// Null when nothing is selected, when the unknown row is, or when no group has the id. The pointer
// leads into m_groups and is valid only until a rebuild replaces that list.
const SourcesFeatureView::SourceGroup* SourcesFeatureView::selectedGroup() const
{
    if (!m_selectedID)
        return nullptr;
    for (const SourceGroup& g : m_groups)
        if (g.source.id == *m_selectedID)
            return &g;
    return nullptr;
}

// The unknown row is tested first, as it has no group. With no group found, the list is
// everything: the groups one after another in their order, then the unknown files.
QList<FileItem> SourcesFeatureView::listedFiles() const
{
    if (m_selectedID == QString::fromLatin1(unknownTag))
        return m_unknown;
    if (const SourceGroup* g = selectedGroup())
        return g->items;
    QList<FileItem> all;
    for (const SourceGroup& g : m_groups)
        all += g.items;
    return all + m_unknown;
}

QString SourcesFeatureView::title() const
{
    if (const SourceGroup* g = selectedGroup())
        return g->source.displayName;
    return m_selectedID == QString::fromLatin1(unknownTag) ? QStringLiteral("No download info")
                                                           : QStringLiteral("All sources");
}

QString SourcesFeatureView::subtitle() const
{
    // Counts the same list the browser gets, so the header and the pane agree.
    const QList<FileItem> files = listedFiles();
    const qsizetype n = files.size();
    return Fmt::countAndSize(n, QStringLiteral("file"), totalBytes(files));
}

// Brings the header and the browser in line with the selection. It runs after each change of the
// selection, the lists or the design.
void SourcesFeatureView::updateDetail()
{
    if (!m_title)
        return;
    const SourceGroup* g = selectedGroup();
    m_title->setText(title());
    m_subtitle->setText(subtitle());
    // The wider search needs a source to filter by, so it is offered for a real group only and not
    // for the unknown row.
    m_searchAll->setVisible(g != nullptr);
    m_showAll->setVisible(m_selectedID.has_value());
    if (g)
        PlainText::setToolTip(m_searchAll,
                              QStringLiteral("Search every indexed folder for files from ") + g->source.displayName);
    // A badge keeps the source and size it was made with, so it is replaced rather than changed.
    // The new one goes in at index 0, before the titles.
    if (m_headerIcon) {
        m_headerIcon->deleteLater();
        m_headerIcon = nullptr;
    }
    if (g) {
        m_headerIcon = new SourceIcon(g->source, design().usesColor ? 32 : 26, m_header);
        m_headerRow->insertWidget(0, m_headerIcon);
    }
    // m_header is declared as a plain QWidget because HeaderBar is local to this file. The cast
    // relies on the constructor putting a HeaderBar there.
    static_cast<HeaderBar*>(m_header)->setTint(g ? std::optional<QColor>(SourceCatalog::tint(g->source.id))
                                                 : std::nullopt);
    m_browser->setItems(listedFiles());
}

// Does nothing without a selected group.
void SourcesFeatureView::searchAllFiles()
{
    if (const SourceGroup* g = selectedGroup())
        searchAllFiles(g->source.id, m_context.search, m_context.appState);
}

void SourcesFeatureView::searchAllFiles(const QString& sourceID, SearchController& search, AppState& appState)
{
    // A fresh filter, so facets left from an earlier search do not narrow this one.
    SearchFilter filter;
    filter.source = sourceID;
    // The text and the filter together, so that emptying the field does not
    // clear the filter once the search page shows.
    search.show(QString(), filter);
    appState.setSelection(SidebarItem::search());
}
