/*
 * Keeps the mark as a dynamic property, sought from the widget up through its parents.
 */
#include "Decoration.h"

#include <QVariant>
#include <QWidget>

namespace {
constexpr char kDecorativeProperty[] = "_selvane_decorative";
}

namespace Decoration {

void markDecorative(QWidget* w, bool decorative) { w->setProperty(kDecorativeProperty, decorative); }

bool isDecorative(const QWidget* w)
{
    // A marked ancestor wins even over a child marked false.
    for (; w; w = w->parentWidget())
        if (w->property(kDecorativeProperty).toBool())
            return true;
    return false;
}

} // namespace Decoration
