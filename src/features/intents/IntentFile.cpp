/*
 * Converts a library record, leaving the type unset when the record yields none.
 */
#include "IntentFile.h"

IntentFile IntentFile::from(const FileItem& item)
{
    IntentFile file{item.url(), item.name, std::nullopt};
    if (const std::optional<ContentType> type = item.utType())
        file.type = type->identifier();
    return file;
}
