#pragma once

#include <QAccessible>

class QWidget;

// Painted controls (cards, chips, tiles, painted buttons) are plain widgets
// to Qt's accessibility, which tells a screen reader nothing about them but
// "a client area". This gives one the role it is announced with (a button,
// a list item, a group); its name and description stay the widget's own
// (setAccessibleName, setAccessibleDescription).
//
// A control given a pressable role (a button, a check box, a list item, a
// link, a page tab) also offers the press action, which does what the Space
// key does on it.
namespace AccessibleRole {

// Call it before the widget's name is set: an interface made before (when
// assistive technology is listening) is replaced.
void set(QWidget* widget, QAccessible::Role role);

// For a control that is on or off (a check box, a toggle button): it says
// it can be checked, and whether it is; a change is told to assistive
// technology.
void setChecked(QWidget* widget, bool checked);

// The role given to a widget, or NoRole.
QAccessible::Role of(const QWidget* widget);

} // namespace AccessibleRole
