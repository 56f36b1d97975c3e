/*
 * One shared timer prompts widgets that show relative times to repaint.
 */
#include "MinuteTicker.h"

#include <QCoreApplication>
#include <QPointer>
#include <QWidget>

MinuteTicker::MinuteTicker() : QObject(QCoreApplication::instance())
{
    m_timer.setInterval(intervalMs);
    m_timer.setTimerType(Qt::VeryCoarseTimer);
    connect(&m_timer, &QTimer::timeout, this, &MinuteTicker::tick);
    m_timer.start();
}

MinuteTicker& MinuteTicker::shared()
{
    // One for the application object, which it goes with.
    static QPointer<MinuteTicker> ticker;
    // The pointer turns null when the application object deletes the ticker.
    if (!ticker)
        ticker = new MinuteTicker;
    return *ticker;
}

void MinuteTicker::tick() { emit ticked(); }

void MinuteTicker::repaintOnTick(QWidget* widget)
{
    // With the widget as context, the connection ends when it is destroyed, so the lambda never
    // meets a dead pointer.
    connect(&shared(), &MinuteTicker::ticked, widget, [widget] {
        if (widget->isVisible())
            widget->update();
    });
}
