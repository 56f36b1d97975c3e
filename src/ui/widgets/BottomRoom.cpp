#include "BottomRoom.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QEvent>
#include <QVariant>
#include <QWidget>

#include <algorithm>

namespace {
// The room an area keeps, stored on it so that its own margin stays apart.
constexpr char kRoomProperty[] = "selvane.bottomRoom";

// An area that scrolls inside another (a sideways strip of cards) is left to
// the outer one.
bool isOutermost(const QAbstractScrollArea* area, const QWidget* page)
{
    for (QWidget* w = area->parentWidget(); w && w != page; w = w->parentWidget())
        if (qobject_cast<QAbstractScrollArea*>(w))
            return false;
    return true;
}
} // namespace

BottomRoom::BottomRoom(QWidget* host) : QObject(host), m_host(host)
{
    // Areas show long after the page is made (a stack switches, results
    // arrive): each is kept clear as it shows or moves.
    qApp->installEventFilter(this);
}

void BottomRoom::setPage(QWidget* page)
{
    m_page = page;
    apply();
}

void BottomRoom::setCovered(int pixels)
{
    pixels = std::max(0, pixels);
    if (pixels == m_covered)
        return;
    m_covered = pixels;
    apply();
}

void BottomRoom::apply()
{
    if (!m_page)
        return;
    for (QAbstractScrollArea* area : m_page->findChildren<QAbstractScrollArea*>())
        applyTo(area);
}

int BottomRoom::roomOf(const QAbstractScrollArea* area) { return area->property(kRoomProperty).toInt(); }

void BottomRoom::applyTo(QAbstractScrollArea* area)
{
    int want = 0;
    if (m_covered > 0 && area->verticalScrollBarPolicy() != Qt::ScrollBarAlwaysOff && isOutermost(area, m_page)) {
        // How far the area reaches into the covered band at the host's bottom.
        const int bottom = area->mapTo(m_host, QPoint(0, area->height())).y();
        want = std::clamp(bottom - (m_host->height() - m_covered), 0, area->height() / 2);
    }
    const int had = roomOf(area);
    if (want == had)
        return;
    QMargins m = area->contentsMargins();
    m.setBottom(std::max(0, m.bottom() - had + want));
    area->setProperty(kRoomProperty, want);
    area->setContentsMargins(m);
}

bool BottomRoom::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if ((type == QEvent::Show || type == QEvent::Resize || type == QEvent::Move) && m_page && m_covered > 0) {
        if (auto* area = qobject_cast<QAbstractScrollArea*>(watched); area && m_page->isAncestorOf(area))
            applyTo(area);
    }
    return QObject::eventFilter(watched, event);
}
