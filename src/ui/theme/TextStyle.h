#pragma once

#include <QFont>

// The platform text styles the design tokens name. Each is a size relative to
// the application font (which is the body style) and a default weight.
enum class TextStyle { largeTitle, title, title2, title3, headline, body, callout, caption, caption2 };

namespace TextStyles {
// The size of the style over the application font's size.
double relativeSize(TextStyle s);
QFont::Weight defaultWeight(TextStyle s);
// The style's font, made from `base` (the application font by default).
QFont font(TextStyle s, const QFont& base);
QFont font(TextStyle s);
} // namespace TextStyles
