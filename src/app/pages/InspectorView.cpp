/*
 * Turns the window's selected file ids into one column of widgets and rebuilds that column whole
 * when what it draws has changed. Signals from the state, the store and the search session only
 * start a zero-interval timer; its timeout runs resolve(), which looks the ids up, sorts the files
 * and calls rebuild() if they differ from those held. designChanged() goes straight to rebuild()
 * with the files already held. rebuild() replaces m_current, the single widget in the layout, and
 * each button handler keeps its own copy of the files it acts on.
 */
#include "InspectorView.h"

#include "core/library/LibraryStore.h"
#include "core/model/AppState.h"
#include "core/model/Fmt.h"
#include "core/search/SearchController.h"
#include "core/search/SearchSession.h"
#include "core/services/QuickLookController.h"
#include "ui/feature/FeatureRegistry.h"
#include "ui/feature/InspectorSection.h"
#include "ui/feature/PageContext.h"
#include "ui/theme/DesignColors.h"
#include "ui/theme/DesignTokensRoot.h"
#include "ui/theme/Symbols.h"
#include "ui/theme/TextStyle.h"
#include "ui/widgets/ElidingLabel.h"
#include "ui/widgets/EmptyStateView.h"
#include "ui/widgets/FileOpener.h"
#include "ui/widgets/FileRevealer.h"
#include "ui/widgets/Labels.h"
#include "ui/widgets/ThemedCard.h"
#include "ui/widgets/ThumbnailView.h"
#include "ui/widgets/WrappingLabel.h"

#include <QEvent>
#include <QFrame>
#include <QGraphicsDropShadowEffect>
#include <QGraphicsProxyWidget>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

constexpr int previewSide = 240;
constexpr int fanSide = 140;
// Leaves room for the tilt: a 140 square turned by 6 degrees is about 154 tall, so 180 keeps its
// corners and shadow inside the view.
constexpr int fanHeight = 180;
constexpr int fanShift = 14;
constexpr int gridColumnSpacing = 10;
constexpr int gridRowSpacing = 6;
constexpr int locationSpacing = 4;
constexpr int multiSpacing = 12;

// Everything the inspector draws of a file: a change in any of it redraws.
bool sameShown(const QList<FileItem>& a, const QList<FileItem>& b)
{
    // With both end iterators given, std::equal also compares the lengths, so two files against
    // three is a difference and not an overrun. A field that the inspector starts to draw must be
    // covered here, or resolve() would leave the old value on screen.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const FileItem& x, const FileItem& y) {
        return x == y && x.contentType == y.contentType && x.created == y.created && x.lastOpened == y.lastOpened
            && x.dateAdded == y.dateAdded && x.pixelWidth == y.pixelWidth && x.pixelHeight == y.pixelHeight
            && x.durationSeconds == y.durationSeconds && x.categories == y.categories && x.whereFroms == y.whereFroms;
    });
}

using Labels::plainLabel;
using Labels::setForeground;

// The flags replace the label's whole set, so links in its text would not react to a click.
void makeSelectable(QLabel* label)
{
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    label->setCursor(Qt::IBeamCursor);
}

// Fixes the widget to a square whatever the file's proportions; the mode decides how the picture
// sits in it. The parent may be null, as ThumbnailFan needs.
ThumbnailView* makePicture(const FileItem& item, int side, ThumbnailView::ContentMode mode, QWidget* parent)
{
    auto* picture = new ThumbnailView(item, side, mode, parent);
    picture->setFixedSize(side, side);
    return picture;
}

// The preview: a click shows the file in Quick Look.
class Preview : public QWidget {
public:
    Preview(const FileItem& item, bool edge, QWidget* parent) : QWidget(parent), m_item(item)
    {
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        ThumbnailView* picture = makePicture(item, previewSide, ThumbnailView::ContentMode::fit, this);
        // Without the playful style's card and shadows, a white page needs its edge drawn.
        picture->setBorder(edge);
        layout->addWidget(picture, 0, Qt::AlignCenter);
        setCursor(Qt::PointingHandCursor);
        setToolTip(QStringLiteral("Quick Look"));
    }

protected:
    void mouseReleaseEvent(QMouseEvent* e) override
    {
        // Qt sends the release to the widget that took the press even when the pointer has left
        // it, so the test of the position lets the user cancel by dragging off. The area tested is
        // the whole widget, which includes the space beside the centred picture.
        if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()))
            QuickLookController::shared().show({m_item});
    }

private:
    FileItem m_item;
};

// Up to three thumbnails fanned out, the later above the earlier.
class ThumbnailFan : public QGraphicsView {
public:
    // Uses a graphics scene because ordinary child widgets cannot be rotated. The scene's origin
    // is the middle of the fan.
    ThumbnailFan(const QList<FileItem>& items, const DesignTokens& design, QWidget* parent) : QGraphicsView(parent)
    {
        setObjectName(QStringLiteral("thumbnailFan"));
        setFrameShape(QFrame::NoFrame);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setFixedHeight(fanHeight);
        setAttribute(Qt::WA_TranslucentBackground);
        // The view and its viewport each paint a background, so both have to be cleared for the
        // column to show through.
        viewport()->setAutoFillBackground(false);
        setStyleSheet(QStringLiteral("background: transparent"));
        setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
        auto* scene = new QGraphicsScene(this);
        const double tilt = design.usesColor ? 6 : 3;
        // The list comes sorted by path, so these are the first three files by path.
        const int shown = int(std::min<qsizetype>(items.size(), 3));
        for (int k = 0; k < shown; ++k) {
            // Has no parent because QGraphicsScene::addWidget() accepts top-level widgets only;
            // the proxy then owns the picture.
            ThumbnailView* picture = makePicture(items[k], fanSide, ThumbnailView::ContentMode::fill, nullptr);
            picture->setCornerRadius(design.radius.thumbnail);
            picture->setAttribute(Qt::WA_TranslucentBackground);
            QGraphicsProxyWidget* proxy = scene->addWidget(picture);
            // Turns each picture about its own centre; the default origin is the top left corner,
            // which would swing the pictures apart.
            proxy->setTransformOriginPoint(fanSide / 2.0, fanSide / 2.0);
            // With a tilt of 6 the three pictures stand at -6, 0 and 6 degrees. Two files give -6
            // and 0, so a pair leans left and is not centred again.
            proxy->setRotation((k - 1) * tilt);
            // The position is that of the unrotated top left corner: x is -84, -70 and -56 and y
            // is -70, which puts the centres at -14, 0 and 14 on one line.
            proxy->setPos((k - 1) * fanShift - fanSide / 2.0, -fanSide / 2.0);
            proxy->setZValue(k);
            auto* shadow = new QGraphicsDropShadowEffect;
            // The plain style gets a shadow with zero alpha, which draws nothing; the colourful
            // one gets an alpha of 38 of 255.
            shadow->setColor(QColor(0, 0, 0, design.usesColor ? int(0.15 * 255) : 0));
            shadow->setBlurRadius(4);
            shadow->setOffset(0, 2);
            proxy->setGraphicsEffect(shadow);
        }
        // A fixed rectangle of 360 by 180 around the origin; left unset, it would grow from the
        // items' bounds and shift the fan with the number of pictures.
        scene->setSceneRect(-fanHeight, -fanHeight / 2.0, 2 * fanHeight, fanHeight);
        setScene(scene);
    }
};

// An empty symbol gives a button with text only, as the actions for several files use.
QPushButton* smallButton(const QString& text, const QString& symbol, QWidget* parent)
{
    auto* b = new QPushButton(parent);
    b->setText(text);
    if (!symbol.isEmpty())
        b->setIcon(Symbols::icon(symbol));
    b->setFont(TextStyles::font(TextStyle::callout));
    return b;
}

} // namespace

InspectorView::InspectorView(const PageContext& context, QWidget* parent)
    : ThemedWidget(parent), m_store(context.store), m_appState(context.appState), m_search(context.search)
{
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);

    // The selection and the library's lists change in bursts: resolve once
    // per burst.
    m_resolve = new QTimer(this);
    // Starting a running timer restarts it, so however many signals arrive before control returns
    // to the event loop, resolve() runs once, after the last of them.
    m_resolve->setSingleShot(true);
    m_resolve->setInterval(0);
    connect(m_resolve, &QTimer::timeout, this, &InspectorView::resolve);
    // The empty qOverload picks the start() without arguments, which keeps the interval of 0 and
    // ignores whatever the signal carries.
    connect(&m_appState, &AppState::selectedFileIDsChanged, m_resolve, qOverload<>(&QTimer::start));
    for (auto signal :
         {&LibraryStore::collectionsChanged, &LibraryStore::recentsChanged, &LibraryStore::downloadsChanged})
        connect(&m_store, signal, m_resolve, qOverload<>(&QTimer::start));
    connect(&m_search.session(), &SearchSession::resultsChanged, m_resolve, qOverload<>(&QTimer::start));

    // Called directly, so the view has content as soon as it is constructed and does not wait for
    // a signal.
    resolve();
}

void InspectorView::resolve()
{
    QList<FileItem> items;
    // An id for which the search controller finds no file is skipped, so the list can be shorter
    // than the selection, and even empty.
    for (const QString& id : m_appState.selectedFileIDs())
        if (std::optional<FileItem> item = m_search.item(id))
            items.append(std::move(*item));
    // The comparison is by UTF-16 code unit, not by language rules: "/B" comes before "/a".
    std::sort(items.begin(), items.end(), [](const FileItem& a, const FileItem& b) { return a.path < b.path; });
    // m_items starts out empty, so without m_built a first call with nothing selected would count
    // as unchanged and leave the column blank.
    if (m_built && sameShown(items, m_items))
        return;
    m_items = std::move(items);
    rebuild();
}

void InspectorView::designChanged()
{
    // Sizes, fonts and colours are read from the tokens while the widgets are made, so a new
    // design needs new widgets. Before the first build there is nothing to replace.
    if (m_built)
        rebuild();
}

void InspectorView::rebuild()
{
    m_built = true;
    if (m_current) {
        m_layout->removeWidget(m_current);
        m_current->hide();
        // Taking a widget out of a layout neither hides nor deletes it. Hiding clears it from the
        // screen now, while the delayed deletion keeps it valid for any of its event handlers
        // still on the call stack.
        m_current->deleteLater();
    }
    if (m_items.isEmpty()) {
        m_content = Content::noSelection;
        m_current =
            new EmptyStateView(QStringLiteral("info.circle"), QStringLiteral("No selection"),
                               QStringLiteral("Select a file to see its details."), Qt::AlignCenter, nullptr, this);
    } else if (m_items.size() == 1) {
        m_content = Content::oneFile;
        m_current = makeItemDetails(m_items.first());
    } else {
        m_content = Content::severalFiles;
        m_current = makeMultiDetails(m_items);
    }
    m_layout->addWidget(m_current);
    m_current->show();
}

// Builds the column from top to bottom under one widget, which rebuild() puts in the layout.
// Everything made here belongs to that widget, so deleting it also ends the button connections.
QWidget* InspectorView::makeItemDetails(const FileItem& item)
{
    const DesignTokens& d = design();
    auto* w = new QWidget(this);
    w->setObjectName(QStringLiteral("itemDetails"));
    auto* layout = new QVBoxLayout(w);
    const int padding = int(d.spacing.l);
    layout->setContentsMargins(padding, padding, padding, padding);
    layout->setSpacing(int(d.spacing.m + 2));

    layout->addWidget(new Preview(item, !d.usesColor, w));

    // Title row: the category's symbol in its tint (colourful style only), then the name.
    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(int(d.spacing.s));
    const QList<FileCategory> categories = item.categories.values();
    const QFont titleFont = d.type.cardTitle.resolve(font());
    // Only the first category supplies the icon. The check for an empty list must come before the
    // calls to first() below, and a file without categories shows its name alone.
    if (d.usesColor && !categories.isEmpty()) {
        QFont iconFont = TextStyles::font(TextStyle::callout);
        auto* icon = new QLabel(w);
        icon->setObjectName(QStringLiteral("categoryIcon"));
        // The icon is as tall as a line of callout text; aligned to the top, it stays beside the
        // first line when the name wraps.
        const int side = QFontMetrics(iconFont).height();
        icon->setPixmap(
            Symbols::tinted(categories.first().symbol(), side, categories.first().tint(), w->devicePixelRatioF()));
        titleRow->addWidget(icon, 0, Qt::AlignTop);
    }
    // A long name takes the lines it needs, broken inside a word that is
    // wider than the column.
    auto* name = new WrappingLabel(Fmt::shownName(item.name), 0, QTextOption::WrapAtWordBoundaryOrAnywhere, w);
    name->setFont(titleFont);
    name->setObjectName(QStringLiteral("name"));
    makeSelectable(name);
    titleRow->addWidget(name, 1);
    layout->addLayout(titleRow);

    // Actions.
    auto* actions = new QHBoxLayout;
    QPushButton* open = smallButton(QStringLiteral("Open"), QStringLiteral("arrow.up.forward.app"), w);
    QPushButton* reveal = smallButton(QStringLiteral("Reveal"), QStringLiteral("folder"), w);
    auto* trash = new QPushButton(w);
    trash->setObjectName(QStringLiteral("trash"));
    trash->setIcon(QIcon(Symbols::tinted(QStringLiteral("trash"), 16, DesignColors::named(DesignColors::Named::red),
                                         w->devicePixelRatioF())));
    trash->setToolTip(QStringLiteral("Move to Trash"));
    // The button shows an icon and no text, so a screen reader needs this name.
    trash->setAccessibleName(QStringLiteral("Move to Trash"));
    // The file is captured by value: the parameter refers to an element of m_items, which
    // resolve() may replace while this button still exists.
    connect(open, &QPushButton::clicked, this, [this, item] { FileOpener::open({item}, m_appState.browser(), this); });
    connect(reveal, &QPushButton::clicked, this, [this, item] { FileRevealer::reveal({item}, m_appState.browser()); });
    // Nothing is moved here; the file is only handed to the window's state as a candidate.
    connect(trash, &QPushButton::clicked, this, [this, item] { m_appState.setTrashCandidates({item}); });
    actions->addWidget(open);
    actions->addWidget(reveal);
    actions->addStretch(1);
    actions->addWidget(trash);
    layout->addLayout(actions);

    if (!d.usesColor) {
        auto* divider = new QFrame(w);
        divider->setObjectName(QStringLiteral("divider"));
        divider->setFrameShape(QFrame::HLine);
        divider->setFrameShadow(QFrame::Plain);
        setForeground(divider, Labels::Foreground::separator);
        layout->addWidget(divider);
    }

    // Facts: a card in the colourful style, a plain grid in the other.
    QWidget* factsBox = d.usesColor ? new ThemedCard(std::nullopt, false, true, w) : new QWidget(w);
    factsBox->setObjectName(QStringLiteral("facts"));
    auto* grid = new QGridLayout(factsBox);
    // A bare widget's layout would add the style's default margins and indent the facts against
    // the rest of the column; the card keeps its margins.
    if (!d.usesColor)
        grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(gridColumnSpacing);
    grid->setVerticalSpacing(gridRowSpacing);
    const QFont callout = TextStyles::font(TextStyle::callout);
    int row = 0;
    for (const auto& [label, value, shorter] : factRows(item)) {
        auto* l = plainLabel(label, callout, factsBox);
        // Top alignment keeps the label level with the first line of a kind that wraps.
        l->setAlignment(Qt::AlignRight | Qt::AlignTop);
        setForeground(l, Labels::Foreground::secondary);
        // The kind may take two lines; a date, a size or a duration stays on
        // one, cut with an ellipsis (whole in its tooltip) when the column is narrow.
        QLabel* v = nullptr;
        // The row is recognised by the label text that factRows() writes, so the two strings must
        // change together.
        if (label == QLatin1String("Kind")) {
            v = plainLabel(value, callout, factsBox);
            v->setWordWrap(true);
        } else {
            auto* line = new ElidingLabel(factsBox);
            line->setFont(callout);
            line->setFullText(value, shorter.isEmpty() ? QStringList() : QStringList{shorter});
            v = line;
        }
        v->setObjectName(QStringLiteral("fact"));
        makeSelectable(v);
        grid->addWidget(l, row, 0);
        grid->addWidget(v, row, 1);
        ++row;
    }
    // The values take all the spare width, and the labels keep the width of the longest one.
    grid->setColumnStretch(1, 1);
    layout->addWidget(factsBox);

    // Where: the folder that holds the file.
    auto* where = new QVBoxLayout;
    where->setSpacing(locationSpacing);
    const QFont caption = TextStyles::font(TextStyle::caption);
    auto* whereTitle = plainLabel(QStringLiteral("Where"), caption, w);
    setForeground(whereTitle, Labels::Foreground::secondary);
    auto* folder = new WrappingLabel(folderText(item), 0, QTextOption::WrapAtWordBoundaryOrAnywhere, w);
    folder->setFont(caption);
    folder->setObjectName(QStringLiteral("folder"));
    makeSelectable(folder);
    where->addWidget(whereTitle);
    where->addWidget(folder);
    layout->addLayout(where);

    // The features' sections, in their order.
    for (const InspectorSectionEntry& entry : FeatureRegistry::inspectorSections()) {
        // An entry without a factory is passed over, and a factory may return null to add no
        // section. Sections are made anew at each rebuild, so what one holds in its widgets goes
        // with the old column.
        if (!entry.make)
            continue;
        if (InspectorSection* section = entry.make(w)) {
            section->setItem(item);
            layout->addWidget(section);
        }
    }

    // Takes the spare height, so the contents stay packed at the top.
    layout->addStretch(1);
    return w;
}

QWidget* InspectorView::makeMultiDetails(const QList<FileItem>& items)
{
    const DesignTokens& d = design();
    auto* w = new QWidget(this);
    w->setObjectName(QStringLiteral("multiDetails"));
    auto* layout = new QVBoxLayout(w);
    const int padding = int(d.spacing.l);
    layout->setContentsMargins(padding, padding, padding, padding);
    layout->setSpacing(multiSpacing);

    // Gets the whole list but draws at most three; the count and size below cover every file.
    layout->addWidget(new ThumbnailFan(items, d, w));

    auto* count = plainLabel(countText(items.size()), d.type.cardTitle.resolve(font()), w);
    count->setObjectName(QStringLiteral("count"));
    count->setAlignment(Qt::AlignCenter);
    layout->addWidget(count);

    // Summed in 64 bits, since a few large files would overflow an int.
    qint64 total = 0;
    for (const FileItem& item : items)
        total += item.size;
    auto* size = plainLabel(Fmt::bytes(total), font(), w);
    size->setObjectName(QStringLiteral("totalSize"));
    size->setAlignment(Qt::AlignCenter);
    setForeground(size, Labels::Foreground::secondary);
    layout->addWidget(size);

    auto* actions = new QHBoxLayout;
    QPushButton* openAll = smallButton(QStringLiteral("Open All"), QString(), w);
    QPushButton* reveal = smallButton(QStringLiteral("Reveal"), QString(), w);
    QPushButton* trash = smallButton(QStringLiteral("Trash"), QString(), w);
    setForeground(trash, DesignColors::named(DesignColors::Named::red));
    // A push button paints its text with the ButtonText role. palette() returns a constant
    // reference, so the colour is changed on a copy that is then set.
    QPalette trashPalette = trash->palette();
    trashPalette.setColor(QPalette::ButtonText, DesignColors::named(DesignColors::Named::red));
    trash->setPalette(trashPalette);
    // Each handler holds its own copy of the list, in path order, so a later selection does not
    // change what these buttons act on.
    connect(openAll, &QPushButton::clicked, this,
            [this, items] { FileOpener::open(items, m_appState.browser(), this); });
    connect(reveal, &QPushButton::clicked, this, [this, items] { FileRevealer::reveal(items, m_appState.browser()); });
    connect(trash, &QPushButton::clicked, this, [this, items] { m_appState.setTrashCandidates(items); });
    actions->addStretch(1);
    actions->addWidget(openAll);
    actions->addWidget(reveal);
    actions->addWidget(trash);
    actions->addStretch(1);
    layout->addLayout(actions);
    layout->addStretch(1);
    return w;
}

// Leaves out a size, dimensions or duration the file does not have, so the number of rows varies.
// Created and Modified are added without a check, their text left to Fmt; Added and Opened need a
// date.
QList<InspectorView::Fact> InspectorView::factRows(const FileItem& item)
{
    QList<Fact> rows;
    rows.append({QStringLiteral("Kind"), item.kindDescription(), {}});
    if (const QString size = Fmt::itemSize(item); !size.isEmpty())
        rows.append({QStringLiteral("Size"), size, {}});
    // Both sides must be present; one alone would give half a dimension.
    if (item.pixelWidth && item.pixelHeight)
        rows.append(
            {QStringLiteral("Dimensions"),
             QString::number(*item.pixelWidth) + QStringLiteral(" \u00d7 ") + QString::number(*item.pixelHeight),
             {}});
    if (const std::optional<QString> duration = durationText(item.durationSeconds))
        rows.append({QStringLiteral("Duration"), *duration, {}});
    // A date gives up its time where the column has no room for it.
    const auto date = [&rows](const QString& label, const std::optional<QDateTime>& when) {
        rows.append({label, Fmt::date(when), Fmt::day(when)});
    };
    date(QStringLiteral("Created"), item.created);
    date(QStringLiteral("Modified"), item.modified);
    if (item.dateAdded)
        date(QStringLiteral("Added"), item.dateAdded);
    if (item.lastOpened)
        date(QStringLiteral("Opened"), item.lastOpened);
    return rows;
}

// Drops the shorter form from factRows(), so both keep the same rows in the same order.
QList<QPair<QString, QString>> InspectorView::facts(const FileItem& item)
{
    QList<QPair<QString, QString>> rows;
    for (const Fact& f : factRows(item))
        rows.append({f.label, f.value});
    return rows;
}

std::optional<QString> InspectorView::durationText(std::optional<double> seconds)
{
    // Past about 30,000 years the count of hours no longer reads as a duration.
    constexpr double longest = 1e12;
    // The finite check must stay: NaN fails every comparison and would slip past the other two
    // tests. The upper bound also keeps llround() within the range of its result.
    if (!seconds || !std::isfinite(*seconds) || *seconds <= 0 || *seconds >= longest)
        return std::nullopt;
    // Rounds before splitting, so the parts carry over properly: 59.6 becomes 60 and reads "1:00",
    // not "0:60". A positive value under half a second reads "0:00".
    const qint64 total = std::llround(*seconds);
    const qint64 hours = total / 3600;
    const qint64 minutes = (total % 3600) / 60;
    const qint64 secs = total % 60;
    auto two = [](qint64 n) { return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')); };
    // Tests the unrounded value: 3725 gives "1:02:05", while 3599.7 rounds to 3600 but stays in
    // the short form as "60:00".
    if (*seconds >= 3600)
        return QString::number(hours) + u':' + two(minutes) + u':' + two(secs);
    // Under an hour that rounds up to one, the minutes still count on.
    return QString::number(hours * 60 + minutes) + u':' + two(secs);
}

QString InspectorView::folderText(const FileItem& item)
{
    const qsizetype slash = item.path.lastIndexOf(u'/');
    // "/Users/a.txt" gives "/Users". For "/a.txt" the slash is at 0 and the part before it would
    // be empty, so the root is named instead; a path without a slash also ends up there.
    const QString folder = slash > 0 ? item.path.left(slash) : QStringLiteral("/");
    return Fmt::homeAbbreviated(folder);
}

QString InspectorView::countText(qsizetype count)
{
    // Only exactly 1 takes the singular, so zero reads as "items".
    return Fmt::number(count) + (count == 1 ? QStringLiteral(" item") : QStringLiteral(" items"));
}
