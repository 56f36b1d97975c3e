#pragma once

#include "core/search/NaturalQueryParser.h"
#include "core/search/SearchFilter.h"

// Puts back, when it ends, the source words and lookups search had when it
// was made: the parser's registered words and the filter's patterns and
// display names, which the feature registry's making installs.
struct KeptSourceWords {
    StaticHook<SourceVocabulary>::Override words{NaturalQueryParser::registeredSources};
    StaticHook<SearchFilter::SourcePatterns>::Override patterns{SearchFilter::sourcePatterns};
    StaticHook<SearchFilter::SourceDisplayName>::Override names{SearchFilter::sourceDisplayName};
};
