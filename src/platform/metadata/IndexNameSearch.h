#pragma once

#include "MetadataItem.h"
#include "MetadataPredicate.h"

#include <QStringList>

#include <optional>
#include <stop_token>
#include <vector>

class MetadataIndex;

// A search of the metadata index by words, answered from the records' names
// in one pass, without evaluating a predicate over every record and without
// a live query. Of the plain-text files whose names lack a word, only those
// that could still make the answer (newer than the last of the newest
// `limit` files found by name) have their text looked at, as far as the
// index knows it: the search reads no file.
//
// It answers the predicates a search of words makes (SearchFilter's text):
// for each word, "kMDItemFSName LIKE *word* OR kMDItemTextContent LIKE
// *word*" with the same options, the words joined by AND. Its answer is the
// one a MetadataQuery with the same predicate, scopes and sort by content
// change date (newest first) gives in its first `limit` results, where the
// query's results are all decided; it gives nothing where it cannot tell
// that answer by itself, and the caller then runs the query:
//   - the predicate has another shape (another facet, a wildcard in a word);
//   - a scope, or a folder under one, has not been listed yet (the query
//     would wait for the crawl);
//   - a file that could make the answer has a text the index does not hold
//     (not read yet, or no longer in its cache): only the file can tell;
//   - a result left the index meanwhile, or the noise rule now leaves it out
//     (the query would list the next one instead).
//
// Threads: any; it takes the index's lock shared while it goes through the
// records (a pass over all of them: call it off the GUI thread).
class IndexNameSearch {
public:
    // Whether `predicate` has the shape this search answers.
    static bool answers(const MetadataPredicate& predicate);

    // At most `limit` results, newest content change first (see above);
    // nothing when the query has to answer, or once `stop` is requested.
    static std::optional<std::vector<MetadataItem>> run(const MetadataPredicate& predicate, const QStringList& scopes,
                                                        int limit, std::stop_token stop = {});
    // The same over another index (tests).
    static std::optional<std::vector<MetadataItem>> run(MetadataIndex& index, const MetadataPredicate& predicate,
                                                        const QStringList& scopes, int limit,
                                                        std::stop_token stop = {});
};
