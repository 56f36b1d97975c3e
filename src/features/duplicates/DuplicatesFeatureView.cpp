/*
 * Wraps a duplicates page over the given finder in a layout without margins and passes keyboard
 * focus on to it.
 */
#include "DuplicatesFeatureView.h"

#include "features/duplicates/DuplicatesView.h"

#include <QVBoxLayout>

DuplicatesFeatureView::DuplicatesFeatureView(const PageContext& context, DuplicateFinder& finder, QWidget* parent)
    : QWidget(parent), m_view(new DuplicatesView(context, finder, this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_view);
    setFocusProxy(m_view);
}
