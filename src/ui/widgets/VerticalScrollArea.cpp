#include "VerticalScrollArea.h"

#include <QEvent>
#include <QScrollBar>
#include <QStyle>

VerticalScrollArea::VerticalScrollArea(QWidget* parent) : QScrollArea(parent)
{
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // No stop of its own, which would show nothing: Tab goes to the
    // content's controls, and the page scrolls to the one that takes focus.
    setFocusPolicy(Qt::NoFocus);
}

QSize VerticalScrollArea::minimumSizeHint() const
{
    QSize least = QScrollArea::minimumSizeHint();
    if (const QWidget* content = widget()) {
        // Room for the bar is kept whether it shows or not: the content does
        // not lose width as it grows taller than the view.
        int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, verticalScrollBar());
        if (style()->styleHint(QStyle::SH_ScrollView_FrameOnlyAroundContents, nullptr, this))
            bar += style()->pixelMetric(QStyle::PM_ScrollView_ScrollBarSpacing, nullptr, this);
        const QMargins margins = viewportMargins();
        least.setWidth(
            std::max(least.width(),
                     content->minimumSizeHint().width() + bar + 2 * frameWidth() + margins.left() + margins.right()));
    }
    return least;
}

bool VerticalScrollArea::eventFilter(QObject* watched, QEvent* event)
{
    // The content's least width changed: so did the scroller's.
    if (watched == widget() && event->type() == QEvent::LayoutRequest) {
        const int least = widget()->minimumSizeHint().width();
        if (least != m_contentLeast) {
            m_contentLeast = least;
            updateGeometry();
        }
    }
    return QScrollArea::eventFilter(watched, event);
}
