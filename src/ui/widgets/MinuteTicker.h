#pragma once

#include <QObject>
#include <QTimer>

class QWidget;

// The beat of every time shown relative to now ("Added 18 min. ago"): such
// texts are made when drawn, and `ticked` comes once a minute so that what is
// on screen is drawn again and stays true. A test moves the clock (the core
// hooks' `now`) and calls `tick()`.
class MinuteTicker : public QObject {
    Q_OBJECT
public:
    static constexpr int intervalMs = 60 * 1000;

    static MinuteTicker& shared();

    // Emits `ticked` now.
    void tick();

    // Repaints `widget` on each tick while it is visible (for as long as it lives).
    static void repaintOnTick(QWidget* widget);

signals:
    void ticked();

private:
    MinuteTicker();
    QTimer m_timer;
};
