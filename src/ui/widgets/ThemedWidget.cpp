/*
 * Keeps a widget's token copy in step with its window by reacting to events before passing them on
 * to `QWidget`.
 */
#include "ThemedWidget.h"

#include "ui/theme/DesignTokensRoot.h"

ThemedWidget::ThemedWidget(QWidget* parent) : QWidget(parent), m_design(DesignTokensRoot::design(parent)) {}

void ThemedWidget::applyDesign() {}

void ThemedWidget::designChanged()
{
    updateGeometry();
    update();
}

void ThemedWidget::readDesign()
{
    const DesignTokens& next = DesignTokensRoot::design(this);
    if (next.style == m_design.style)
        return;
    // The copy is replaced before the hooks run, so `design()` already returns the new tokens
    // inside them. Styles alone decide whether anything changed.
    m_design = next;
    applyDesign();
    designChanged();
}

bool ThemedWidget::event(QEvent* e)
{
    if (e->type() == QEvent::ParentChange || e->type() == DesignTokensRoot::changeEventType())
        readDesign();
    else if (e->type() == QEvent::PaletteChange)
        applyDesign();
    return QWidget::event(e);
}
