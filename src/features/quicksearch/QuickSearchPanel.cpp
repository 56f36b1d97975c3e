#include "QuickSearchPanel.h"

#include "platform/display/Compositing.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>

QuickSearchPanel::QuickSearchPanel(QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_DeleteOnClose, false);
    setWindowTitle(QStringLiteral("Quick Search"));
}

QuickSearchPanel::~QuickSearchPanel() { setRouting(false); }

bool QuickSearchPanel::isFloatingPanel() const
{
    const Qt::WindowFlags f = windowFlags();
    return (f & Qt::WindowType_Mask) == Qt::Tool && f.testFlag(Qt::FramelessWindowHint)
        && f.testFlag(Qt::WindowStaysOnTopHint);
}

void QuickSearchPanel::setCornerRadius(double radius)
{
    m_radius = radius;
    update();
}

void QuickSearchPanel::setComposited(bool composited)
{
    m_composited = composited;
    update();
}

void QuickSearchPanel::setRouting(bool on)
{
    // The filter sits on the application only while the panel is shown, so it
    // sees the panel's keys before the focused widget does.
    if (m_routing == on || !qApp)
        return;
    m_routing = on;
    if (on)
        qApp->installEventFilter(this);
    else
        qApp->removeEventFilter(this);
}

bool QuickSearchPanel::event(QEvent* e)
{
    switch (e->type()) {
    case QEvent::Show:
        // A compositor may have started or stopped since the last show.
        m_composited = Compositing::isActive();
        setRouting(true);
        break;
    case QEvent::Hide: setRouting(false); break;
    case QEvent::WindowDeactivate: emit deactivated(); break;
    default: break;
    }
    return QWidget::event(e);
}

bool QuickSearchPanel::eventFilter(QObject* watched, QEvent* e)
{
    if (e->type() != QEvent::KeyPress || !keyHandler)
        return false;
    auto* w = qobject_cast<QWidget*>(watched);
    if (!w || w->window() != this)
        return false;
    // A key the handler declines and the widget ignores goes on to the parent
    // and comes by once more; declined keys change nothing that matters then.
    return keyHandler(static_cast<QKeyEvent*>(e));
}

void QuickSearchPanel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    const double radius = shownCornerRadius();
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    QColor fill = palette().color(QPalette::Window);
    // Without a compositor every pixel must be opaque, up to the very edge.
    if (!m_composited)
        p.fillRect(rect(), fill);
    p.fillPath(path, fill);
    QColor edge = palette().color(QPalette::Mid);
    edge.setAlphaF(0.6);
    p.setPen(edge);
    p.drawPath(path);
}
