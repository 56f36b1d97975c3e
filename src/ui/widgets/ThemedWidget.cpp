#include "ThemedWidget.h"

#include "ui/theme/DesignTokensRoot.h"

ThemedWidget::ThemedWidget(QWidget* parent) : QWidget(parent), m_design(DesignTokensRoot::design(parent)) {}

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
    m_design = next;
    designChanged();
}

bool ThemedWidget::event(QEvent* e)
{
    if (e->type() == QEvent::ParentChange || e->type() == DesignTokensRoot::changeEventType())
        readDesign();
    return QWidget::event(e);
}
