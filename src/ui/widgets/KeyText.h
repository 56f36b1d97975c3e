#pragma once

class QKeyEvent;

// What a key press means as text.
namespace KeyText {

// Whether the key press types text (a printable character, with or without
// Shift, but no Ctrl, Alt or Meta, and not a lone Space), which the window's
// search field takes when the focused widget has no use for it.
bool isTyping(const QKeyEvent* e);

} // namespace KeyText
