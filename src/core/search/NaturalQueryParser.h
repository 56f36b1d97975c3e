#pragma once

#include "core/search/SearchFilter.h"

#include <QHash>
#include <QString>

// Turns typed, plain-words text ("last week's PDFs") into a search filter.
class NaturalQueryParser {
public:
    static SearchFilter parse(const QString& text);

    // Alias word -> download-source identifier; empty until the download-source
    // vocabulary is installed.
    static QHash<QString, QString> registeredSources;
};
