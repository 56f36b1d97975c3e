#pragma once

#include <QApplication>
#include <QEvent>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QWidget>

namespace TestSupport {
// The class of every window shown while it lives, other than the given ones:
// a part of a page shown before it is placed comes up as a window of its own,
// if only for a moment, and takes the keys from the window it belongs to.
class ShownWindows : public QObject {
public:
    explicit ShownWindows(QList<const QWidget*> expected) : m_expected(std::move(expected))
    {
        qApp->installEventFilter(this);
    }
    ~ShownWindows() override { qApp->removeEventFilter(this); }
    ShownWindows(const ShownWindows&) = delete;
    ShownWindows& operator=(const ShownWindows&) = delete;

    QStringList names;

protected:
    bool eventFilter(QObject* object, QEvent* event) override
    {
        if (event->type() == QEvent::Show && object->isWidgetType())
            if (auto* w = static_cast<QWidget*>(object); w->isWindow() && !m_expected.contains(w))
                names << QString::fromLatin1(w->metaObject()->className());
        return false;
    }

private:
    QList<const QWidget*> m_expected;
};
} // namespace TestSupport
