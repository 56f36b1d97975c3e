#pragma once

#include <QByteArray>
#include <QColor>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QString>
#include <QStringList>

#include "platform/hooks/StaticHook.h"

#include <functional>
#include <stop_token>
#include <utility>

// Icons for the symbol names the views use ("photo.on.rectangle.angled", ...),
// in the text colour of the application palette (icon()) or a given colour,
// drawn from the installed freedesktop icon theme (its one-colour "-symbolic"
// icons), with a plain drawn glyph where the table names no theme icon or the
// theme has none. Parts of the application (the features) add names of their
// own to the table (setAdded).
namespace Symbols {
// Chooses the icon theme (once) and starts reading the symbols' pictures on the
// disk pool, ahead of other work there; the first symbol drawn does it
// otherwise. On the GUI thread, once the application object is made.
// The pictures are read again for a later application object.
void prepare();
// How a symbol's picture is decoded on the disk pool (ThemePicture::decode),
// given the stop token of the work it is part of (a stand-in that lasts until
// it is told to stop, for tests).
using Decode =
    std::function<QImage(const QByteArray& bytes, const QString& file, int side, const std::stop_token& stop)>;
extern StaticHook<Decode> decoding;
QIcon icon(const QString& symbolName);
// The freedesktop icon-theme name for a symbol name ("" when unmapped or drawn).
QString themeName(const QString& symbolName);
// Every symbol name of the table, in table order, then the added ones.
QStringList symbolNames();
// Adds symbol names and their theme icons (empty: drawn) to the table,
// replacing those added before; a name the table has keeps its own icon, and
// of a name given twice the first is kept. On the GUI thread.
void setAdded(const QList<std::pair<QString, QString>>& symbols);
// Whether the table gives the symbol a drawn glyph on purpose.
bool isDrawn(const QString& symbolName);
// The symbol in one colour (its shape keeps its own opacities), `side`
// device-independent pixels square, for a screen of the given pixel ratio.
QPixmap tinted(const QString& symbolName, int side, const QColor& color, qreal devicePixelRatio = 1.0);
} // namespace Symbols
