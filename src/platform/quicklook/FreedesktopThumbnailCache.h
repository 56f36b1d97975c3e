#pragma once

#include "platform/quicklook/ImageDecoder.h"

#include <QHash>
#include <QImage>
#include <QSize>
#include <QString>
#include <QStringList>

struct FileStamp;

// Read access to the desktop's shared thumbnail cache
// ($XDG_CACHE_HOME/thumbnails/{normal,large,x-large,xx-large}/<md5 of URI>.png),
// which file managers and image viewers fill.
//
// An entry is used only when it is valid for the file as it is now: its
// "Thumb::URI" text equals the file's URI, its "Thumb::MTime" equals the file's
// modification time in seconds, and its "Thumb::Size", when present, the
// file's size. Entries are never written here.
class FreedesktopThumbnailCache {
public:
    // The cache folder: "$XDG_CACHE_HOME/thumbnails" (~/.cache when unset).
    static QString rootPath();
    // The file's URI, escaped the way desktop libraries write it into entries.
    static QString fileUri(const QString& absolutePath);
    // The URIs under which an entry for the file may be filed, most likely first.
    static QStringList candidateUris(const QString& absolutePath);
    // The entry file name for a URI: its MD5 in lower-case hex, then ".png".
    static QString entryFileName(const QString& uri);

    // The text chunks of a PNG file (tEXt, zTXt, iTXt) by key; empty when the
    // bytes are not a PNG.
    static QHash<QString, QString> pngTexts(const QByteArray& png);

    // Whether an entry file of at least `minimumSide` pixels exists for the
    // file (it is not read: whether it is valid is another question).
    static bool hasEntryFile(const QString& absolutePath, int minimumSide);

    // A valid entry of at least `minimumSide` pixels (from the smallest size
    // folder that is big enough), scaled down to fit `box`; null when none.
    static QImage lookup(const QString& absolutePath, const FileStamp& stamp, int minimumSide, QSize box,
                         const ImageDecoder::Limits& limits = ImageDecoder::Limits());
};
