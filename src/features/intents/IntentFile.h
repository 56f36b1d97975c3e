#pragma once

#include "core/model/FileItem.h"

#include <QString>
#include <QUrl>

#include <optional>

// A file an intent returns: its URL, its name and, when known, its type
// identifier ("com.adobe.pdf").
struct IntentFile {
    QUrl url;
    QString fileName;
    std::optional<QString> type;

    // The intent's file for a library record: the record's content type, else
    // the type of its lower-cased extension.
    static IntentFile from(const FileItem& item);

    bool operator==(const IntentFile& o) const = default;
};
