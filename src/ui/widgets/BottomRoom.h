#pragma once

#include <QObject>
#include <QPointer>

class QAbstractScrollArea;
class QWidget;

// Keeps the scrolling areas of a page clear of a bar that floats over the
// bottom of the page (a mini player): each outermost area that scrolls
// vertically and reaches into the covered band ends above it, so its last row
// can always be scrolled into sight. Areas made or shown later (a stack's
// other page, a list filled after a scan) are kept clear as they show.
//
// The room is a bottom contents margin of the area (its scroll bar ends
// above the bar too); what it had of its own is kept.
class BottomRoom : public QObject {
    Q_OBJECT
public:
    // `host` is the widget the bar floats in; the page fills it.
    explicit BottomRoom(QWidget* host);

    // The page whose areas keep room (the host's current page).
    void setPage(QWidget* page);
    // How far up from the host's bottom the floating bars reach (0: none).
    void setCovered(int pixels);
    int covered() const { return m_covered; }

    // Brings every area of the page up to date.
    void apply();

    // The room `area` keeps now.
    static int roomOf(const QAbstractScrollArea* area);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void applyTo(QAbstractScrollArea* area);

    QWidget* m_host;
    QPointer<QWidget> m_page;
    int m_covered = 0;
};
