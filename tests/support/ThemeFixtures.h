#pragma once

#include "ui/theme/Theme.h"

#include <QApplication>
#include <QColor>
#include <QPalette>
#include <QString>

namespace TestSupport {

// A fixed light palette with a blue accent, so that pixel checks of themed
// widgets do not depend on the machine's desktop theme.
inline QPalette testPalette()
{
    QPalette p;
    p.setColor(QPalette::Window, QColor(240, 240, 240));
    p.setColor(QPalette::WindowText, Qt::black);
    p.setColor(QPalette::Base, Qt::white);
    p.setColor(QPalette::Highlight, QColor(20, 100, 220));
    return p;
}

// Which palette the application's window colour comes from now: "light",
// "dark" (the Theme's), "platform" (the given one) or "other".
inline QString paletteNow(const QPalette& platform)
{
    const QColor window = QApplication::palette().color(QPalette::Window);
    if (window == Theme::lightPalette().color(QPalette::Window))
        return QStringLiteral("light");
    if (window == Theme::darkPalette().color(QPalette::Window))
        return QStringLiteral("dark");
    return window == platform.color(QPalette::Window) ? QStringLiteral("platform") : QStringLiteral("other");
}

} // namespace TestSupport
