#pragma once

class QWidget;

// Text nobody needs to read: a watermark, a placeholder, a symbol drawn as
// text, the faint marks of the tertiary foreground. Every other text a user
// sees is read, and stands DesignColors::kReadableContrast from what it is
// drawn on; a text that is decoration says so here, on the widget that draws
// it (and so for all it holds).
namespace Decoration {

void markDecorative(QWidget* w, bool decorative = true);
// Whether `w`, or a widget holding it, draws decoration only.
bool isDecorative(const QWidget* w);

} // namespace Decoration
