#pragma once

#include <QWidget>

class QTimer;

// A small indeterminate progress indicator: an arc turning in the secondary
// foreground colour. It turns only while it is shown.
class ProgressSpinner : public QWidget {
    Q_OBJECT
public:
    // The side of the small control size.
    static constexpr int smallSide = 16;

    explicit ProgressSpinner(QWidget* parent = nullptr);

    bool isSpinning() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;

private:
    QTimer* m_timer;
    int m_angle = 0;
};
