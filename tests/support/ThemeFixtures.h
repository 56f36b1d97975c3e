#pragma once

#include <QColor>
#include <QPalette>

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

} // namespace TestSupport
