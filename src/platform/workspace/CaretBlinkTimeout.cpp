/*
 * A single-shot timer and an application-wide event filter work against each other: the timer
 * running out calls stop(), which sets the flash time to 0, and input calls resume() and restarts
 * the timer. m_stopped keeps both from writing the style hint twice in a row.
 */
#include "CaretBlinkTimeout.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QStyleHints>
#include <QTimer>

CaretBlinkTimeout::CaretBlinkTimeout(int timeoutMs, QObject* parent) : QObject(parent), m_timer(new QTimer(this))
{
    // Read before stop() can set it to 0, as this is the value resume() puts back.
    m_flashTime = QGuiApplication::styleHints()->cursorFlashTime();
    m_timer->setSingleShot(true);
    m_timer->setInterval(timeoutMs);
    connect(m_timer, &QTimer::timeout, this, &CaretBlinkTimeout::stop);
    QCoreApplication::instance()->installEventFilter(this);
    m_timer->start();
}

CaretBlinkTimeout::~CaretBlinkTimeout()
{
    if (QCoreApplication* app = QCoreApplication::instance())
        app->removeEventFilter(this);
    // Otherwise a stopped caret would stay steady after this object is gone.
    resume();
}

bool CaretBlinkTimeout::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::MouseButtonPress:
    case QEvent::InputMethod:
    case QEvent::FocusIn:
    case QEvent::WindowActivate:
        resume();
        m_timer->start(); // one single shot, pushed back by each input
        break;
    default: break;
    }
    // The base returns false, so the input still reaches its target.
    return QObject::eventFilter(watched, event);
}

void CaretBlinkTimeout::stop()
{
    if (m_stopped)
        return;
    m_stopped = true;
    // Text fields follow the flash time as it changes; 0 shows the caret steadily.
    QGuiApplication::styleHints()->setCursorFlashTime(0);
}

void CaretBlinkTimeout::resume()
{
    if (!m_stopped)
        return;
    m_stopped = false;
    QGuiApplication::styleHints()->setCursorFlashTime(m_flashTime);
}
