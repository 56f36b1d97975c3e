#include "ProgressSpinner.h"

#include "ui/theme/DesignColors.h"

#include <QPainter>
#include <QTimer>

namespace {
// One step of the turn, and how often it steps: a turn a second.
constexpr int kStepDegrees = 30;
constexpr int kStepMs = 1000 / (360 / kStepDegrees);
// The arc: three quarters of a circle.
constexpr int kArcDegrees = 270;
} // namespace

ProgressSpinner::ProgressSpinner(QWidget* parent) : QWidget(parent), m_timer(new QTimer(this))
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_timer->setInterval(kStepMs);
    connect(m_timer, &QTimer::timeout, this, [this] {
        m_angle = (m_angle + kStepDegrees) % 360;
        update();
    });
}

bool ProgressSpinner::isSpinning() const { return m_timer->isActive(); }

QSize ProgressSpinner::sizeHint() const { return QSize(smallSide, smallSide); }

void ProgressSpinner::showEvent(QShowEvent* e)
{
    m_timer->start();
    QWidget::showEvent(e);
}

void ProgressSpinner::hideEvent(QHideEvent* e)
{
    m_timer->stop();
    QWidget::hideEvent(e);
}

void ProgressSpinner::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const int side = std::min(width(), height());
    const double pen = std::max(1.5, side / 8.0);
    const QRectF box(QPointF((width() - side) / 2.0 + pen / 2, (height() - side) / 2.0 + pen / 2),
                     QSizeF(side - pen, side - pen));
    p.setPen(QPen(DesignColors::secondary(palette()), pen, Qt::SolidLine, Qt::RoundCap));
    // Angles in sixteenths of a degree, counter-clockwise from three o'clock.
    p.drawArc(box, -m_angle * 16, kArcDegrees * 16);
}
