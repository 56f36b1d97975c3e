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
// `limit` files found by name) have their text looked at: as the index holds
// it, or, for at most kMaxTextReads files whose text it does not hold (not
// read yet, or no longer in its cache), read from the file by the search
// itself, outside the index's lock, and kept for the index as its background
// reader keeps what it reads.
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
//   - more than kMaxTextReads files, or more than kMaxTextReadBytes, that
//     could make the answer have a text the index does not hold;
//   - a file whose text it read changed or left the index meanwhile (what
//     was read may not be the text of the file listed);
//   - a result left the index meanwhile, changed its date, or the noise rule
//     now leaves it out (the query would list another one instead).
//
// Threads: any; it takes the index's lock shared while it goes through the
// records (a pass over all of them) and reads files: call it off the GUI
// thread.
class IndexNameSearch {
public:
    // The most files whose text the search reads itself before it leaves the
    // answer to the query.
    static constexpr int kMaxTextReads = 512;
    // ... and the most bytes they may hold together (each counted up to the
    // part of a file the index reads).
    static constexpr qint64 kMaxTextReadBytes = 16 << 20;

    // Whether `predicate` has the shape this search answers.
    static bool answers(const MetadataPredicate& predicate);

    // At most `limit` results, newest content change first (see above);
    // nothing when the query has to answer, or once `stop` is requested
    // (it is looked at between the files read, too).
    static std::optional<std::vector<MetadataItem>> run(const MetadataPredicate& predicate, const QStringList& scopes,
                                                        int limit, std::stop_token stop = {});
    // The same over another index (tests).
    static std::optional<std::vector<MetadataItem>> run(MetadataIndex& index, const MetadataPredicate& predicate,
                                                        const QStringList& scopes, int limit,
                                                        std::stop_token stop = {});
};
