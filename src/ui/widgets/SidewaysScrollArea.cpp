#include "SidewaysScrollArea.h"

#include <QApplication>
#include <QScrollBar>
#include <QWheelEvent>

#include <cmath>

SidewaysScrollArea::SidewaysScrollArea(QWidget* parent) : QScrollArea(parent)
{
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFocusPolicy(Qt::NoFocus);
    viewport()->setAutoFillBackground(false);
}

void SidewaysScrollArea::wheelEvent(QWheelEvent* e)
{
    QScrollBar* bar = horizontalScrollBar();
    const QPoint angle = e->angleDelta();
    const QPoint pixels = e->pixelDelta();
    // Shift turns the wheel sideways; without it only a sideways turn counts.
    const bool shifted = e->modifiers().testFlag(Qt::ShiftModifier);
    const int along = shifted && angle.x() == 0 ? angle.y() : angle.x();
    const int alongPixels = shifted && pixels.x() == 0 ? pixels.y() : pixels.x();
    const bool sideways = shifted || std::abs(angle.x()) > std::abs(angle.y());
    if (!sideways || bar->maximum() <= bar->minimum() || (along == 0 && alongPixels == 0)) {
        e->ignore();
        return;
    }
    if (alongPixels != 0)
        bar->setValue(bar->value() - alongPixels);
    else
        // A notch of the wheel (120) moves the row as the platform's wheel
        // moves a list: its lines to scroll, of the bar's single step each.
        bar->setValue(bar->value()
                      - int(std::lround(along / 120.0 * bar->singleStep() * QApplication::wheelScrollLines())));
    e->accept();
}
