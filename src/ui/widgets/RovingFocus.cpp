/*
 * Makes a group of controls behave as one Tab stop by rewriting their focus policies and filtering
 * their events. setWidgets records each control's own policy and installs the filter; makeCurrent
 * then leaves the Tab bit on a single control. A key press goes through eventFilter to target,
 * which picks the destination, and the focus event that follows makes that control current.
 */
#include "RovingFocus.h"

#include <QKeyEvent>

#include <algorithm>
#include <limits>

RovingFocus::RovingFocus(QObject* parent) : QObject(parent) {}

void RovingFocus::setWidgets(const QList<QWidget*>& widgets)
{
    // Controls leaving the row get their own policy back; this has to run while m_policies still
    // holds the old entries.
    for (const QPointer<QWidget>& w : std::as_const(m_widgets))
        if (w && !widgets.contains(w.data())) {
            w->removeEventFilter(this);
            w->setFocusPolicy(m_policies.value(w.data(), w->focusPolicy()));
        }
    QHash<QWidget*, Qt::FocusPolicy> policies;
    QList<QPointer<QWidget>> kept;
    for (QWidget* w : widgets) {
        if (!w)
            continue;
        // A control already in the row may have lost its Tab bit to makeCurrent, so its policy
        // comes from the old record, not from the widget.
        const auto known = m_policies.constFind(w);
        policies.insert(w, known != m_policies.constEnd() ? *known : w->focusPolicy());
        if (known == m_policies.constEnd()) {
            w->installEventFilter(this);
            // A control that goes is forgotten, before another takes its address.
            connect(w, &QObject::destroyed, this, [this, w] { m_policies.remove(w); });
        }
        kept.append(w);
    }
    m_widgets = kept;
    m_policies = policies;
    // Runs even when the current control stays, so that newly added controls lose their Tab bit.
    makeCurrent(m_current && m_policies.contains(m_current.data()) ? m_current.data()
                                                                   : (kept.isEmpty() ? nullptr : kept.first().data()));
}

void RovingFocus::makeCurrent(QWidget* widget)
{
    m_current = widget;
    for (const QPointer<QWidget>& w : std::as_const(m_widgets)) {
        if (!w)
            continue;
        const Qt::FocusPolicy own = m_policies.value(w.data(), Qt::NoFocus);
        // Only the Tab bit changes: a ClickFocus control also takes Tab while current, and is
        // plain ClickFocus again afterwards.
        w->setFocusPolicy(w == widget ? Qt::FocusPolicy(own | Qt::TabFocus) : Qt::FocusPolicy(own & ~Qt::TabFocus));
    }
}

QWidget* RovingFocus::target(QWidget* from, int key) const
{
    QList<QWidget*> shown;
    for (const QPointer<QWidget>& w : m_widgets)
        if (w && w->isVisible() && w->isEnabled())
            shown.append(w.data());
    const qsizetype at = shown.indexOf(from);
    if (at < 0 || shown.isEmpty())
        return nullptr;
    switch (key) {
    // Past either end the lookup falls back to `from`: at index 0, Left asks for -1 and stays put.
    case Qt::Key_Left: return shown.value(at - 1, from);
    case Qt::Key_Right: return shown.value(at + 1, from);
    case Qt::Key_Home: return shown.first();
    case Qt::Key_End: return shown.last();
    case Qt::Key_Up:
    case Qt::Key_Down: break;
    default: return nullptr;
    }
    // The nearest control on the next line up or down, by where they stand
    // in the row's own coordinates.
    auto placeOf = [](QWidget* w) { return QRect(w->mapTo(w->window(), QPoint(0, 0)), w->size()); };
    const QRect here = placeOf(from);
    const bool down = key == Qt::Key_Down;
    QWidget* best = nullptr;
    int bestLine = std::numeric_limits<int>::max(), bestAcross = std::numeric_limits<int>::max();
    for (QWidget* w : std::as_const(shown)) {
        const QRect there = placeOf(w);
        const bool beyond = down ? there.top() >= here.bottom() : there.bottom() <= here.top();
        if (!beyond)
            continue;
        // The line gap decides first, the distance between centres breaks ties: of two controls 5
        // pixels below, centres 30 and 80 away, the first wins.
        const int line = down ? there.top() - here.bottom() : here.top() - there.bottom();
        const int across = std::abs(there.center().x() - here.center().x());
        if (line < bestLine || (line == bestLine && across < bestAcross)) {
            best = w;
            bestLine = line;
            bestAcross = across;
        }
    }
    return best;
}

bool RovingFocus::eventFilter(QObject* watched, QEvent* event)
{
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget || !m_policies.contains(widget))
        return false;
    // Focus gained by a click or from code also moves the Tab stop here.
    if (event->type() == QEvent::FocusIn) {
        if (m_current != widget)
            makeCurrent(widget);
        return false;
    }
    if (event->type() != QEvent::KeyPress)
        return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    // Arrow keys may carry the keypad modifier, so it is let through; with other modifiers the key
    // is left to the control.
    if (key->modifiers() & ~Qt::KeypadModifier)
        return false;
    QWidget* to = target(widget, key->key());
    if (!to)
        return false;
    // The resulting FocusIn comes back through this filter and updates m_current.
    if (to != widget)
        to->setFocus(Qt::OtherFocusReason);
    // Swallowed even at the row's end, so the control does not act on the key itself.
    return true;
}
