#include "DuplicatesFeatureView.h"

#include "features/duplicates/DuplicateFinder.h"
#include "features/duplicates/DuplicatesView.h"

#include <QVBoxLayout>

DuplicatesFeatureView::DuplicatesFeatureView(const PageContext& context, QWidget* parent)
    : QWidget(parent), m_view(new DuplicatesView(context, DuplicateFinder::shared(), this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_view);
    setFocusProxy(m_view);
}
