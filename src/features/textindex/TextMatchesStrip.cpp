/*
 * Shows text search hits as a sideways row of cards that follows the app's search filter. A
 * changed text bumps a generation number and restarts a timer; when that fires, a coroutine asks
 * the index for hits, has their files checked on a disk pool, and hands the survivors to show(),
 * which rebuilds the row. Each wait is followed by a generation check, so an answer to an older
 * text is dropped. Cards keep no selection state of their own: they read it from the shared
 * AppState while painting and write it back on a click.
 */
#include "TextMatchesStrip.h"

#include "core/model/AppState.h"
#include "core/model/Fmt.h"
#include "core/search/SearchFilter.h"
#include "features/textindex/OCRTextIndex.h"
#include "platform/concurrency/BackgroundWork.h"
#include "platform/quicklook/FileStamp.h"
#include "ui/theme/DesignColors.h"
#include "ui/theme/Symbols.h"
#include "ui/theme/TextStyle.h"
#include "ui/widgets/FileContextMenu.h"
#include "ui/widgets/FileOpener.h"
#include "ui/widgets/Labels.h"
#include "ui/widgets/PlainText.h"
#include "ui/widgets/ThumbnailView.h"

#include <QContextMenuEvent>
#include <QCoroFuture>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextLayout>
#include <QVBoxLayout>
#include <QWheelEvent>

namespace {

// A snippet in at most two lines: its runs drawn as plain text, the bold ones
// in the primary text colour, "…" where more did not fit. The colours are
// the palette's when painting.
class SnippetLabel : public QWidget {
public:
    SnippetLabel(QList<TextMatchesStrip::Run> runs, QWidget* parent) : QWidget(parent), m_runs(std::move(runs))
    {
        setObjectName(QStringLiteral("snippet"));
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }

    QString plainText() const
    {
        QString text;
        for (const TextMatchesStrip::Run& r : m_runs)
            text += r.text;
        return text;
    }
    // Always two lines tall, even for a short snippet, so cards of the same fonts get the same
    // height.
    QSize sizeHint() const override { return {200, fontMetrics().lineSpacing() * 2}; }
    QSize minimumSizeHint() const override { return {40, fontMetrics().lineSpacing() * 2}; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QString text;
        QList<QTextLayout::FormatRange> formats;
        QTextCharFormat bold;
        bold.setFontWeight(QFont::Bold);
        bold.setForeground(palette().color(QPalette::WindowText));
        for (const TextMatchesStrip::Run& r : m_runs) {
            // The range starts at the length of the text gathered so far, so it must be added
            // before the run is. With runs "a " and bold "cat", the range starts at 2 and is 3
            // long.
            if (r.bold && !r.text.isEmpty())
                formats.append({int(text.size()), int(r.text.size()), bold});
            text += r.text;
        }
        // Line feeds are never part of a snippet's one line.
        text.replace(u'\n', u' ');
        const QString ellipsis = QStringLiteral("…");
        const qreal width = qMax<qreal>(1, this->width());
        const qreal ellipsisWidth = fontMetrics().horizontalAdvance(ellipsis);

        QTextLayout layout(text, font());
        layout.setFormats(formats);
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        // Laid out twice when it needs more than two lines: then the second
        // line leaves room for the ellipsis.
        bool cut = false;
        // The first pass gives both lines the full width and asks for a third; getting one means
        // the text does not fit. The second pass then narrows line two: at width 200 with an
        // ellipsis 12 wide, it gets 188. Text that fits exactly leaves after one pass and shows no
        // ellipsis.
        for (int attempt = 0; attempt < 2; ++attempt) {
            layout.beginLayout();
            qreal y = 0;
            for (int i = 0; i < 2; ++i) {
                QTextLine line = layout.createLine();
                if (!line.isValid())
                    break;
                line.setLineWidth(i == 1 && cut ? width - ellipsisWidth : width);
                line.setPosition(QPointF(0, y));
                y += line.height();
            }
            const QTextLine extra = layout.createLine();
            const bool more = extra.isValid();
            layout.endLayout();
            if (!more || cut)
                break;
            cut = true;
        }
        QPainter p(this);
        p.setPen(palette().color(QPalette::PlaceholderText));
        layout.draw(&p, QPointF(0, 0));
        if (cut && layout.lineCount() >= 2) {
            const QTextLine last = layout.lineAt(1);
            // drawText takes a baseline position, hence the ascent added to the line's top. The
            // natural width puts the ellipsis right behind the last word rather than at the card's
            // edge.
            p.drawText(QPointF(last.naturalTextWidth(), last.y() + last.ascent()), ellipsis);
        }
    }

private:
    QList<TextMatchesStrip::Run> m_runs;
};

// Fills only the path, name and categories; the other fields keep their defaults. The path is
// standardized because the card uses it as the file's ID in the selection.
FileItem recordFor(const QString& path)
{
    FileItem item;
    item.path = FileItem::standardizedPath(path);
    item.name = QFileInfo(item.path).fileName();
    item.categories = FileCategory::classify(item.path, std::nullopt, false);
    return item;
}

// One hit: the whole frame takes clicks.
class HitCard : public QWidget {
public:
    static constexpr int cardWidth = 260;
    static constexpr int thumbnailSide = 44;

    HitCard(const TextHit& hit, AppState& appState, QWidget* parent)
        : QWidget(parent), m_item(recordFor(hit.path)), m_appState(appState)
    {
        setFixedWidth(cardWidth);
        PlainText::setToolTip(this, Fmt::shownName(hit.path));
        setObjectName(QStringLiteral("textHitCard"));
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(6, 6, 6, 6);
        row->setSpacing(8);
        // The whole page (or picture), fitted: a crop of its middle would show
        // a page's margin more often than its text.
        auto* thumb = new ThumbnailView(m_item, thumbnailSide, ThumbnailView::ContentMode::fit, this);
        thumb->setCornerRadius(6);
        row->addWidget(thumb, 0, Qt::AlignTop);
        auto* column = new QVBoxLayout;
        column->setSpacing(2);
        m_name = Labels::plainLabel(QString(), this);
        m_name->setObjectName(QStringLiteral("name"));
        column->addWidget(m_name);
        m_snippet = new SnippetLabel(TextMatchesStrip::highlighted(hit.snippet), this);
        column->addWidget(m_snippet);
        column->addStretch(1);
        row->addLayout(column, 1);
        // Mouse events fall through the children to the card, which handles them in one place.
        // This has to come after the last child is made, since findChildren sees only those that
        // exist.
        for (QWidget* child : findChildren<QWidget*>())
            child->setAttribute(Qt::WA_TransparentForMouseEvents);
        applyStyle();
    }

    const FileItem& item() const { return m_item; }

protected:
    void applyStyle()
    {
        QFont nameFont = TextStyles::font(TextStyle::caption);
        nameFont.setWeight(QFont::Medium);
        m_name->setFont(nameFont);
        // The room left for the name is the card less its side margins, the thumbnail and the gap:
        // 260 - 12 - 44 - 8 = 196 pixels. A change to the margins or spacing in the constructor
        // must be carried over here.
        m_name->setText(QFontMetrics(nameFont).elidedText(Fmt::shownName(m_item.name), Qt::ElideMiddle,
                                                          cardWidth - 12 - thumbnailSide - 8));
        m_snippet->setFont(TextStyles::font(TextStyle::caption2));
    }
    void changeEvent(QEvent* e) override
    {
        QWidget::changeEvent(e);
        if (e->type() == QEvent::ApplicationFontChange)
            applyStyle();
    }
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Looked up afresh at each paint, so a repaint is enough to show a changed selection.
        const bool selected = m_appState.selectedFileIDs().contains(m_item.path);
        const QColor fill = selected ? DesignColors::withOpacity(DesignColors::accent(palette()), 0.18)
                                     : DesignColors::withOpacity(DesignColors::secondary(palette()), 0.08);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 8, 8);
        p.fillPath(path, fill);
    }
    void mousePressEvent(QMouseEvent* e) override
    {
        // A left press replaces the whole selection with this one file.
        if (e->button() == Qt::LeftButton)
            m_appState.setSelectedFileIDs({m_item.path});
    }
    void mouseDoubleClickEvent(QMouseEvent* e) override
    {
        if (e->button() == Qt::LeftButton)
            FileOpener::open({m_item}, m_appState.browser(), this);
    }
    void contextMenuEvent(QContextMenuEvent* e) override
    {
        auto* menu = new FileContextMenu({m_item}, m_appState.browser(), this);
        // popup() returns at once, so the menu has to outlive this call and deletes itself when
        // closed.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(e->globalPos());
    }

private:
    FileItem m_item;
    AppState& m_appState;
    QLabel* m_name = nullptr;
    SnippetLabel* m_snippet = nullptr;
};

// A fade over one end of the row while more cards lie past that end: the row
// shows that it scrolls. The window's colour is taken when painting.
class RowFade : public QWidget {
public:
    // Hides QWidget::width(), which is why the painting code below names that one in full.
    static constexpr int width = 48;

    RowFade(Qt::Edge edge, QWidget* parent) : QWidget(parent), m_edge(edge)
    {
        setObjectName(edge == Qt::RightEdge ? QStringLiteral("moreCardsAfter") : QStringLiteral("moreCardsBefore"));
        // Cards beneath the fade still get their clicks.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        hide();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        QColor ground = palette().color(QPalette::Window);
        // The gradient runs from the inner side to the outer edge, so the right fade goes left to
        // right and the left one is mirrored.
        QLinearGradient g(m_edge == Qt::RightEdge ? QPointF(0, 0) : QPointF(QWidget::width(), 0),
                          m_edge == Qt::RightEdge ? QPointF(QWidget::width(), 0) : QPointF(0, 0));
        // Same colour with zero alpha, so only the opacity changes along the fade and no other
        // tint shows.
        QColor clear = ground;
        clear.setAlpha(0);
        g.setColorAt(0, clear);
        g.setColorAt(1, ground);
        p.fillRect(rect(), g);
    }

private:
    Qt::Edge m_edge;
};

// The row of cards: scrolled sideways by the wheel too, with no scroll bars;
// a fade at an end says that more cards lie past it.
class CardRow : public QScrollArea {
public:
    explicit CardRow(QWidget* parent) : QScrollArea(parent)
    {
        // The fades are children of the scroll area, not of the scrolled row, so they stay put
        // while the cards move.
        m_before = new RowFade(Qt::LeftEdge, this);
        m_after = new RowFade(Qt::RightEdge, this);
        QScrollBar* bar = horizontalScrollBar();
        // The range changes when cards come or go, the value when the row scrolls; either can
        // change which ends have more cards.
        connect(bar, &QScrollBar::rangeChanged, this, [this] { placeFades(); });
        connect(bar, &QScrollBar::valueChanged, this, [this] { placeFades(); });
    }

protected:
    void resizeEvent(QResizeEvent* e) override
    {
        QScrollArea::resizeEvent(e);
        placeFades();
    }
    void wheelEvent(QWheelEvent* e) override
    {
        const QPoint delta = e->angleDelta();
        QScrollBar* bar = horizontalScrollBar();
        // The axis with the larger movement wins, and a tie goes to the vertical one, so an
        // ordinary wheel scrolls the row too.
        const int steps = std::abs(delta.x()) > std::abs(delta.y()) ? delta.x() : delta.y();
        // With nothing to scroll, the event is left for the parent, so the page around the strip
        // can use it.
        if (steps == 0 || bar->maximum() == 0) {
            e->ignore();
            return;
        }
        // A positive delta moves towards the start. With a single step of 20, one notch of 120
        // moves the row 120 * 20 / 40 = 60 pixels.
        bar->setValue(bar->value() - steps * bar->singleStep() / 40);
        e->accept();
    }

private:
    void placeFades()
    {
        const QRect area = viewport()->geometry();
        // A fade takes at most a quarter of the row: 48 pixels normally, but 25 when the row is
        // 100 wide.
        const int w = std::min(RowFade::width, area.width() / 4);
        m_before->setGeometry(area.left(), area.top(), w, area.height());
        // QRect::right() is the last pixel inside the area, so one is added before the width is
        // taken off.
        m_after->setGeometry(area.right() + 1 - w, area.top(), w, area.height());
        const QScrollBar* bar = horizontalScrollBar();
        m_before->setVisible(bar->value() > bar->minimum());
        m_after->setVisible(bar->value() < bar->maximum());
        m_before->raise();
        m_after->raise();
    }

    RowFade* m_before;
    RowFade* m_after;
};

} // namespace

TextMatchesStrip::TextMatchesStrip(OCRTextIndex& index, AppState& appState, QWidget* parent)
    : QWidget(parent), m_index(index), m_appState(appState)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 0, 20, 10);
    layout->setSpacing(6);
    auto* headerRow = new QHBoxLayout;
    headerRow->setSpacing(4);
    m_icon = new QLabel(this);
    m_header = Labels::plainLabel(QString(), this);
    m_header->setObjectName(QStringLiteral("foundInTextHeader"));
    headerRow->addWidget(m_icon);
    headerRow->addWidget(m_header);
    headerRow->addStretch(1);
    layout->addLayout(headerRow);

    m_scroll = new CardRow(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setWidgetResizable(true);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_row = new QWidget(m_scroll);
    m_row->setAutoFillBackground(false);
    m_rowLayout = new QHBoxLayout(m_row);
    m_rowLayout->setContentsMargins(0, 0, 0, 0);
    m_rowLayout->setSpacing(10);
    // This stretch keeps the cards to the left and stays the layout's last item; show() counts on
    // that when it clears and refills the row.
    m_rowLayout->addStretch(1);
    m_scroll->setWidget(m_row);
    layout->addWidget(m_scroll);
    applyStyle();

    m_debounce.setSingleShot(true);
    m_debounce.setInterval(debounce);
    connect(&m_debounce, &QTimer::timeout, this, &TextMatchesStrip::query);
    connect(&m_appState, &AppState::searchFilterChanged, this, [this] { setText(m_appState.searchFilter().text); });
    connect(&m_appState, &AppState::selectedFileIDsChanged, this, &TextMatchesStrip::paintSelection);
    setVisible(false);
    // Picks up a filter text set before the strip was made, as the signal reports later changes
    // only.
    setText(m_appState.searchFilter().text);
}

QList<TextMatchesStrip::Run> TextMatchesStrip::highlighted(const QString& snippet)
{
    QList<Run> runs;
    // Drops empty stretches and joins neighbours of the same weight, so "«a»«b»" gives one bold
    // run "ab".
    auto append = [&runs](const QString& text, bool bold) {
        if (text.isEmpty())
            return;
        if (!runs.isEmpty() && runs.last().bold == bold)
            runs.last().text += text;
        else
            runs.append(Run{text, bold});
    };
    QString rest = snippet;
    // Each round handles one opening marker. "x «y» z" gives plain "x ", bold "y" and, after the
    // loop, plain " z". In "x «y" no closing marker follows, so the rest goes round again as plain
    // text and joins up as "x y".
    while (!rest.isEmpty()) {
        const qsizetype open = rest.indexOf(u'«');
        if (open < 0)
            break;
        append(rest.left(open), false);
        rest = rest.mid(open + 1);
        if (rest.isEmpty())
            break;
        const qsizetype close = rest.indexOf(u'»');
        if (close < 0)
            continue;
        append(rest.left(close), true);
        rest = rest.mid(close + 1);
    }
    append(rest, false);
    return runs;
}

void TextMatchesStrip::setText(const QString& text)
{
    // The generation test lets the very first call through even when its text is empty, like the
    // initial m_text.
    if (text == m_text && m_generation > 0)
        return;
    m_text = text;
    // Raised at once, not when the timer fires, so a query still running for the old text can no
    // longer deliver.
    ++m_generation;
    // A blank text clears the strip without delay; the timer is stopped so that an earlier text's
    // query does not follow.
    if (SearchFilter::trimmedText(text).isEmpty()) {
        m_debounce.stop();
        show({});
        return;
    }
    // Starting a running timer begins its interval anew, so quick typing leads to one query after
    // the last change. The old hits stay on show until then.
    m_debounce.start();
}

void TextMatchesStrip::query()
{
    const quint64 generation = m_generation;
    QPointer<TextMatchesStrip> self(this);
    // The lambda captures nothing and takes everything as parameters: those are copied into the
    // coroutine's frame, while captures would die with the lambda at the end of this statement.
    // The raw index pointer is used only before the first wait.
    [](QPointer<TextMatchesStrip> self, OCRTextIndex* index, QString text, quint64 generation) -> QCoro::Task<> {
        auto searching = index->hits(text, hitLimit);
        const QList<TextHit> found = co_await std::move(searching);
        // The strip may have been destroyed or given a new text during the wait, so self is tested
        // before any member is touched.
        if (!self || self->m_generation != generation)
            co_return;
        // Files gone since they were indexed are dropped (a stat each, off
        // the GUI thread).
        auto checking = self->m_work.run(Background::Pool::disk, [found] {
            QList<TextHit> present;
            for (const TextHit& h : found) {
                if (FileStamp::of(h.path).exists)
                    present.append(h);
            }
            return present;
        });
        const QList<TextHit> present = co_await std::move(checking);
        if (!self || self->m_generation != generation || self->m_work.isStopping())
            co_return;
        self->show(present);
    }(self, &m_index, m_text, generation);
}

void TextMatchesStrip::applyStyle()
{
    QFont headerFont = TextStyles::font(TextStyle::caption);
    headerFont.setWeight(QFont::DemiBold);
    m_header->setFont(headerFont);
    Labels::setForeground(m_header, DesignColors::secondary(palette()));
    // The icon is as tall as the header's font, so the two grow together.
    const int side = QFontMetrics(headerFont).height();
    m_icon->setPixmap(Symbols::icon(QStringLiteral("text.viewfinder")).pixmap(side, side));
    fitRow();
}

void TextMatchesStrip::fitRow()
{
    // As tall as the tallest card.
    int height = 0;
    for (QWidget* card : cards())
        height = std::max(height, card->sizeHint().height());
    // The height is fixed from the cards' size hints, so it must be worked out again whenever
    // cards or fonts change. An empty row still gets one pixel.
    m_scroll->setFixedHeight(std::max(height, 1));
}

void TextMatchesStrip::changeEvent(QEvent* e)
{
    QWidget::changeEvent(e);
    m_restyle.changed(e, [this] { applyStyle(); });
}

QString TextMatchesStrip::headerText() const { return QStringLiteral("Found in text · ") + Fmt::number(m_hits.size()); }

QList<QWidget*> TextMatchesStrip::cards() const
{
    QList<QWidget*> out;
    for (int i = 0; i < m_rowLayout->count(); ++i) {
        // The trailing stretch is a layout item without a widget and is skipped here.
        if (QWidget* w = m_rowLayout->itemAt(i)->widget())
            out.append(w);
    }
    return out;
}

void TextMatchesStrip::show(const QList<TextHit>& hits)
{
    // Stored first because headerText() counts m_hits.
    m_hits = hits;
    // Takes items from the front until only the stretch is left. A layout item does not own its
    // widget, so the card is deleted separately, and before the item that leads to it.
    while (m_rowLayout->count() > 1) {
        QLayoutItem* item = m_rowLayout->takeAt(0);
        delete item->widget();
        delete item;
    }
    // Inserting at i puts each card before the stretch and keeps the order of the hits.
    for (qsizetype i = 0; i < hits.size(); ++i)
        m_rowLayout->insertWidget(int(i), card(hits[i]));
    m_header->setText(headerText());
    // Measures the new cards, so it has to follow their insertion.
    fitRow();
    setVisible(!hits.isEmpty());
    emit hitsChanged();
}

QWidget* TextMatchesStrip::card(const TextHit& hit) { return new HitCard(hit, m_appState, m_row); }

void TextMatchesStrip::paintSelection()
{
    // A repaint of each card is enough; no card has to be rebuilt.
    for (QWidget* c : cards())
        c->update();
}
