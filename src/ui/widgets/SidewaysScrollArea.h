#pragma once

#include <QScrollArea>

// A row that scrolls sideways without scroll bars: its content keeps its
// width and is cut at the scroller's right edge while it runs past it. A
// sideways wheel (a touchpad's swipe), or the wheel with Shift held, moves
// it; the plain wheel goes on to the page around it, so that the page
// scrolls wherever the pointer rests. It is no Tab stop: its content's
// controls are.
class SidewaysScrollArea : public QScrollArea {
    Q_OBJECT
public:
    explicit SidewaysScrollArea(QWidget* parent = nullptr);

protected:
    void wheelEvent(QWheelEvent* e) override;
};
