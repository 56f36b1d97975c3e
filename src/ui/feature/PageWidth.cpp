/*
 * Turns ems into pixels: a 13-pixel font gives 39 * 13 = 507.
 */
#include "PageWidth.h"

#include <QFontInfo>

namespace PageWidth {

int least(const QFont& font) { return leastEms * QFontInfo(font).pixelSize(); }

} // namespace PageWidth
