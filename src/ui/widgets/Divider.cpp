/*
 * Builds a flat horizontal frame line as the parent's child.
 */
#include "Divider.h"

#include <QFrame>

QFrame* horizontalDivider(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    return line;
}
