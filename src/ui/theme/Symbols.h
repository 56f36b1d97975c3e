#pragma once

#include <QIcon>
#include <QString>

// Icons for the symbol names the views use ("photo.on.rectangle.angled", ...),
// drawn from the installed freedesktop icon theme, with a plain drawn glyph
// when the theme has none.
namespace Symbols {
QIcon icon(const QString& symbolName);
// The freedesktop icon-theme name for a symbol name ("" when unmapped).
QString themeName(const QString& symbolName);
} // namespace Symbols
