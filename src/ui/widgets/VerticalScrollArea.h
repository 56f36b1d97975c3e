#pragma once

#include <QScrollArea>

// A page's scroller that moves only up and down: its content is as wide as
// the scroller, never cut at the side, and the scroll bar shows only when the
// content is taller than the view. It asks for the width its content needs
// (and the bar's), so that a layout holding it gives that room rather than
// cutting the content. It is no Tab stop: its content's controls are.
class VerticalScrollArea : public QScrollArea {
    Q_OBJECT
public:
    explicit VerticalScrollArea(QWidget* parent = nullptr);

    QSize minimumSizeHint() const override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    int m_contentLeast = -1; // the content's least width when last asked
};
