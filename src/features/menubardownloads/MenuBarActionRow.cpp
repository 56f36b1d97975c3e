/*
 * Builds a clickable row from an icon and a label, and runs the stored callback on a left-button
 * release inside it. Enter and leave events flip one hover flag and ask for a repaint, and
 * painting reads that flag to decide whether to draw the highlight.
 */
#include "MenuBarActionRow.h"

#include "ui/theme/DesignColors.h"
#include "ui/theme/Symbols.h"

#include <QEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

MenuBarActionRow::MenuBarActionRow(const QString& title, const QString& symbol, std::function<void()> action,
                                   QWidget* parent)
    : ThemedWidget(parent), m_title(title), m_action(std::move(action))
{
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(title);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 4, 8, 4);
    row->setSpacing(6);
    auto* icon = new QLabel(this);
    icon->setPixmap(Symbols::icon(symbol).pixmap(16, 16));
    m_label = new QLabel(title, this);
    // Keeps a title that contains markup characters from being read as rich text.
    m_label->setTextFormat(Qt::PlainText);
    row->addWidget(icon);
    row->addWidget(m_label, 1);
}

void MenuBarActionRow::trigger()
{
    // An empty std::function throws when called, so a row without an action does nothing instead.
    if (m_action)
        m_action();
}

// Painting reads the design and palette afresh, so a repaint is enough to take on a new theme.
void MenuBarActionRow::applyDesign() { update(); }

void MenuBarActionRow::paintEvent(QPaintEvent*)
{
    if (!m_hovering)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), design().radius.control, design().radius.control);
    p.fillPath(path, DesignColors::withOpacity(DesignColors::accent(palette()), design().usesColor ? 0.18 : 0.14));
}

void MenuBarActionRow::enterEvent(QEnterEvent* e)
{
    ThemedWidget::enterEvent(e);
    m_hovering = true;
    update();
}

void MenuBarActionRow::leaveEvent(QEvent* e)
{
    ThemedWidget::leaveEvent(e);
    m_hovering = false;
    update();
}

void MenuBarActionRow::mouseReleaseEvent(QMouseEvent* e)
{
    // Moving off the row before letting go cancels the click.
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()))
        trigger();
}
