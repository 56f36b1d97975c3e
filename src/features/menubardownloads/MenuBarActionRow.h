#pragma once

#include "ui/widgets/ThemedWidget.h"

#include <QString>

#include <functional>

class QLabel;
class StyledIcon;

// A full-width button at the bottom of the tray's popover ("Open Selvane",
// "Quit Selvane"): a symbol and a title over a fill that shows while hovered.
class MenuBarActionRow : public ThemedWidget {
    Q_OBJECT
public:
    MenuBarActionRow(const QString& title, const QString& symbol, std::function<void()> action,
                     QWidget* parent = nullptr);

    QString title() const { return m_title; }
    bool isHovering() const { return m_hovering; }
    void trigger();

protected:
    void applyDesign() override;
    void paintEvent(QPaintEvent* e) override;
    void enterEvent(QEnterEvent* e) override;
    void leaveEvent(QEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    QString m_title;
    std::function<void()> m_action;
    QLabel* m_label;
    bool m_hovering = false;
};
