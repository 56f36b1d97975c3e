/*
 * Tells typed text from shortcuts and control keys by the event's modifiers and characters.
 */
#include "KeyText.h"

#include <QKeyEvent>

namespace KeyText {

bool isTyping(const QKeyEvent* e)
{
    if (e->type() != QEvent::KeyPress || e->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return false;
    const QString text = e->text();
    if (text.isEmpty() || e->key() == Qt::Key_Space)
        return false;
    // Backspace, Tab, Return and Escape carry control characters as text, so they fail here.
    for (const QChar c : text)
        if (!c.isPrint())
            return false;
    return true;
}

} // namespace KeyText
