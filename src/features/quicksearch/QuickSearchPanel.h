#pragma once

#include <QWidget>

#include <functional>

class QKeyEvent;

// The floating quick search window: frameless, always on top, a tool window
// (no taskbar entry) with rounded corners where a compositor draws them and
// square ones where none does (the corners would show black). Every
// key press meant for it goes to `keyHandler` before any of its widgets (the
// search field) sees it; a key the handler declines goes on as usual.
class QuickSearchPanel : public QWidget {
    Q_OBJECT
public:
    explicit QuickSearchPanel(QWidget* parent = nullptr);
    ~QuickSearchPanel() override;

    // Returns true when it consumed the key.
    std::function<bool(QKeyEvent*)> keyHandler;

    void setCornerRadius(double radius);
    double cornerRadius() const { return m_radius; }
    // Whether the window system composites this window: asked again each
    // time the panel shows; set here by tests.
    void setComposited(bool composited);
    bool isComposited() const { return m_composited; }
    // The corners' radius as drawn: none without a compositor.
    double shownCornerRadius() const { return m_composited ? m_radius : 0; }

    // Whether the window is made as a floating panel (frameless tool window on top).
    bool isFloatingPanel() const;

signals:
    // The panel stopped being the active window.
    void deactivated();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void setRouting(bool on);

    double m_radius = 16;
    bool m_routing = false;
    bool m_composited = true;
};
