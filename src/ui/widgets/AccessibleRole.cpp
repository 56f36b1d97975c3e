/*
 * Gives plain widgets an accessible role and checked state by storing both as dynamic properties
 * on the widget. When Qt needs an interface for a widget, roleFactory() reads the role property
 * and makes a RoleInterface, which answers from the widget's properties and turns a press into key
 * events. Widgets without the property are passed on to the other factories.
 */
#include "AccessibleRole.h"

#include <QAccessibleWidget>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QWidget>

namespace {

constexpr const char* kRoleProperty = "selvaneAccessibleRole";
constexpr const char* kCheckedProperty = "selvaneAccessibleChecked";

// Decides both whether the press action is listed and whether doAction() handles it, so the two
// agree.
bool isPressable(QAccessible::Role role)
{
    switch (role) {
    case QAccessible::Button:
    case QAccessible::CheckBox:
    case QAccessible::ListItem:
    case QAccessible::Link:
    case QAccessible::PageTab:
    case QAccessible::RadioButton: return true;
    default: return false;
    }
}

// The role is fixed when the interface is made, which is why set() has to drop an old interface;
// the checked state is read from the widget at each call.
class RoleInterface : public QAccessibleWidget {
public:
    RoleInterface(QWidget* widget, QAccessible::Role role) : QAccessibleWidget(widget, role) {}

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        const QVariant checked = widget()->property(kCheckedProperty);
        // An unset property means setChecked() was never called, and the widget isn't reported as
        // checkable at all.
        if (checked.isValid()) {
            s.checkable = true;
            s.checked = checked.toBool();
        }
        return s;
    }

    QStringList actionNames() const override
    {
        QStringList names = QAccessibleWidget::actionNames();
        if (isPressable(role()) && !names.contains(pressAction()))
            names.prepend(pressAction());
        return names;
    }

    void doAction(const QString& name) override
    {
        if (name == pressAction() && isPressable(role())) {
            // The control's own key: what Space does on it, a press does.
            if (!widget()->isEnabled())
                return;
            // Both halves are sent, as a control may act on the press or on the release of the
            // key. sendEvent() delivers at once and takes no ownership, so the events can live on
            // the stack.
            QKeyEvent press(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
            QKeyEvent release(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
            QCoreApplication::sendEvent(widget(), &press);
            QCoreApplication::sendEvent(widget(), &release);
            return;
        }
        QAccessibleWidget::doAction(name);
    }
};

QAccessibleInterface* roleFactory(const QString&, QObject* object)
{
    // Returning null lets Qt ask the next factory. The widget check also makes the static_cast
    // below valid.
    if (!object || !object->isWidgetType())
        return nullptr;
    const QVariant role = object->property(kRoleProperty);
    if (!role.isValid())
        return nullptr;
    return new RoleInterface(static_cast<QWidget*>(object), QAccessible::Role(role.toInt()));
}

} // namespace

namespace AccessibleRole {

void set(QWidget* widget, QAccessible::Role role)
{
    // Factories installed later are asked first: this one before the
    // widgets' own.
    static const bool installed = [] {
        QAccessible::installFactory(roleFactory);
        return true;
    }();
    Q_UNUSED(installed);
    // A widget without a role reads as NoRole, so setting NoRole on it stores nothing.
    if (!widget || of(widget) == role)
        return;
    // Stored before the old interface is dropped, because roleFactory() reads it when the next one
    // is made.
    widget->setProperty(kRoleProperty, int(role));
    // An interface made before, of the old role, gives way to a new one.
    if (QAccessible::isActive())
        if (QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(widget); iface && iface->role() != role)
            QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(iface));
}

void setChecked(QWidget* widget, bool checked)
{
    if (!widget)
        return;
    const QVariant before = widget->property(kCheckedProperty);
    // A first call with false still goes on: it is what makes the widget checkable.
    if (before.isValid() && before.toBool() == checked)
        return;
    widget->setProperty(kCheckedProperty, checked);
    // The event says which state bits changed, not their new values. Listeners read those from
    // state(), so the property is set before the event is sent.
    QAccessible::State changed;
    changed.checked = true;
    QAccessibleStateChangeEvent event(widget, changed);
    QAccessible::updateAccessibility(&event);
}

QAccessible::Role of(const QWidget* widget)
{
    const QVariant role = widget ? widget->property(kRoleProperty) : QVariant();
    return role.isValid() ? QAccessible::Role(role.toInt()) : QAccessible::NoRole;
}

} // namespace AccessibleRole
