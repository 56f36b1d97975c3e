#pragma once

#include <QString>

class QFontMetricsF;

// A folder path shortened to a width: the one rule for every place that
// shows a path in less room than it needs.
namespace PathText {

// `path` whole when it fits; else its start (the home folder's "~" or the
// first folder) and as many of its last folders as fit, the folders between
// them replaced by "…" at a separator ("~/…/Projects/site"); else "…/" and
// the last folder; else the path cut once, at its head, keeping its end
// ("…Kitchen renovation", narrower "…n renovation"). There is never more
// than one "…", and the last folder's name stays whole while it fits.
QString elided(const QString& path, const QFontMetricsF& metrics, qreal width);

} // namespace PathText
