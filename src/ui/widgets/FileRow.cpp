#include "FileRow.h"

#include "AccessibleRole.h"
#include "RecentTile.h"
#include "RovingFocus.h"
#include "SidewaysScrollArea.h"
#include "ThemedCard.h"
#include "ui/theme/DesignColors.h"
#include "ui/theme/TextStyle.h"
#include "ui/widgets/Labels.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

// "Show all": a flat button in the link colour; with the keys on it, it shows
// the focus ring round itself, as every control that takes them does.
class ShowAllButton : public QPushButton {
public:
    using QPushButton::QPushButton;

protected:
    void paintEvent(QPaintEvent* e) override
    {
        QPushButton::paintEvent(e);
        if (!hasFocus())
            return;
        QPainter p(this);
        ThemedCard::paintFocusRing(p, QRectF(rect()), kShowAllRingRadius, palette());
    }

private:
    static constexpr double kShowAllRingRadius = 4;
};

} // namespace

FileRow::FileRow(const QString& title, bool hasDestination, QWidget* parent) : ThemedWidget(parent)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    auto* titleLine = new QHBoxLayout;
    m_title = new QLabel(title);
    m_title->setTextFormat(Qt::PlainText);
    titleLine->addWidget(m_title);
    titleLine->addStretch(1);
    if (hasDestination) {
        m_showAll = new ShowAllButton(tr("Show all"));
        m_showAll->setFlat(true);
        m_showAll->setCursor(Qt::PointingHandCursor);
        connect(m_showAll, &QPushButton::clicked, this, &FileRow::showAll);
        titleLine->addWidget(m_showAll);
    }
    column->addLayout(titleLine);

    m_stack = new QStackedWidget;
    m_empty = new QLabel;
    m_empty->setTextFormat(Qt::PlainText);
    m_empty->setFont(TextStyles::font(TextStyle::callout));
    m_empty->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_stack->addWidget(m_empty);

    // The tiles scroll sideways, without scroll bars; they take the keys,
    // and scroll the row to themselves.
    m_scroll = new SidewaysScrollArea;
    AccessibleRole::set(m_scroll, QAccessible::Pane);
    m_scroll->setAccessibleName(title);
    m_strip = new QWidget;
    m_strip->setAutoFillBackground(false);
    // The tiles are the items of a list named as the row.
    AccessibleRole::set(m_strip, QAccessible::List);
    m_strip->setAccessibleName(title);
    m_stripLayout = new QHBoxLayout(m_strip);
    m_stripLayout->setContentsMargins(0, 0, 0, 0);
    m_stripLayout->addStretch(1);
    m_scroll->setWidget(m_strip);
    m_tileKeys = new RovingFocus(this);
    m_stack->addWidget(m_scroll);
    column->addWidget(m_stack);
    applyDesign();
    setItems({}, false);
}

QString FileRow::emptyText() const { return m_empty->text(); }

bool FileRow::showsTiles() const { return m_stack->currentWidget() == m_scroll; }

void FileRow::setItems(const QList<FileItem>& items, bool loading)
{
    m_empty->setText(loading ? tr("Loading\u2026") : tr("Nothing yet"));
    QHash<QString, RecentTile*> kept;
    QList<RecentTile*> order;
    for (const FileItem& item : items) {
        if (kept.contains(item.path))
            continue;
        RecentTile* tile = m_tiles.take(item.path);
        if (tile) {
            tile->setItem(item);
        } else {
            tile = new RecentTile(item, m_strip);
            connect(tile, &RecentTile::clicked, this, &FileRow::tileClicked);
            connect(tile, &RecentTile::doubleClicked, this, &FileRow::tileDoubleClicked);
            connect(tile, &RecentTile::contextMenuRequested, this, &FileRow::tileContextMenuRequested);
            tile->installEventFilter(this);
        }
        kept.insert(item.path, tile);
        order << tile;
    }
    // A tile may be in the middle of its own event (a drag runs a loop of its
    // own): tiles that leave go once control is back in the event loop.
    for (RecentTile* gone : std::as_const(m_tiles)) {
        m_stripLayout->removeWidget(gone);
        gone->hide();
        gone->deleteLater();
    }
    m_tiles = kept;
    if (order != m_order) {
        for (RecentTile* tile : std::as_const(order))
            m_stripLayout->removeWidget(tile);
        for (qsizetype i = 0; i < order.size(); ++i)
            m_stripLayout->insertWidget(int(i), order[i]);
        m_order = order;
        orderTabStops();
        m_tileKeys->setWidgets({m_order.begin(), m_order.end()});
    }
    m_stack->setCurrentWidget(m_order.isEmpty() ? static_cast<QWidget*>(m_empty) : m_scroll);
    // The strip is as tall as a tile; the empty line as tall as its text.
    m_stack->setFixedHeight(m_order.isEmpty() ? m_empty->sizeHint().height()
                                              : RecentTile::tileSize(design(), font()).height());
}

void FileRow::applyDesign()
{
    const DesignTokens& d = design();
    static_cast<QVBoxLayout*>(layout())->setSpacing(int(d.spacing.m - 2));
    m_stripLayout->setSpacing(int(d.spacing.m));
    m_title->setFont(d.type.sectionTitle.resolve(font()));
    Labels::setForeground(m_empty, Labels::Foreground::secondary);
    if (m_showAll) {
        QPalette link = m_showAll->palette();
        link.setColor(QPalette::ButtonText, palette().color(QPalette::Link));
        m_showAll->setPalette(link);
    }
    if (!m_order.isEmpty())
        m_stack->setFixedHeight(RecentTile::tileSize(design(), font()).height());
}

void FileRow::orderTabStops()
{
    // A tile joins the window's tab chain at its end when it is made; the
    // tiles go where the row stands, in the order shown (Tab stops at the
    // row's current tile alone, the arrows go along the row). The
    // strip, there since the row was made, leads them (a widget that takes
    // no focus cannot lead, so it takes it for the while).
    m_strip->setFocusPolicy(Qt::TabFocus);
    QWidget* before = m_strip;
    for (RecentTile* tile : std::as_const(m_order)) {
        QWidget::setTabOrder(before, tile);
        before = tile;
    }
    m_strip->setFocusPolicy(Qt::NoFocus);
}

bool FileRow::eventFilter(QObject* watched, QEvent* e)
{
    auto* tile = qobject_cast<RecentTile*>(watched);
    if (!tile || !m_order.contains(tile))
        return ThemedWidget::eventFilter(watched, e);
    // The row scrolls to the tile that gets the keys, however it got them.
    if (e->type() == QEvent::FocusIn)
        m_scroll->ensureWidgetVisible(tile, 0, 0);
    return false;
}
