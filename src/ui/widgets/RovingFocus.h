#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QWidget>

// A row of controls that is one stop of the Tab chain: Tab reaches the
// row's current control alone, and the arrow keys move along the row (Left
// and Right to the control before and after, Up and Down to the nearest one
// on the line above or below where the row wraps, Home and End to its
// ends). The control that last had the keys stays the row's current one, so
// Tab comes back to it.
class RovingFocus : public QObject {
    Q_OBJECT
public:
    explicit RovingFocus(QObject* parent = nullptr);

    // The row's controls, in order. The current control stays when it is
    // among them; otherwise the first becomes current.
    void setWidgets(const QList<QWidget*>& widgets);
    QWidget* current() const { return m_current; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void makeCurrent(QWidget* widget);
    // The control the key moves to from `from`, or nothing.
    QWidget* target(QWidget* from, int key) const;

    QList<QPointer<QWidget>> m_widgets;
    // Each control's own focus policy, which it keeps but for Tab.
    QHash<QWidget*, Qt::FocusPolicy> m_policies;
    QPointer<QWidget> m_current;
};
