#pragma once

// Internal to the text index's database: shared by its sources, included by
// nothing else.

#include "features/textindex/TextIndexDatabase.h"

#include <QByteArray>
#include <QSet>

#include <sqlite3.h>

#include <vector>

// FTS5's bm25 ranking, computed the same way (the same sums in the same
// order, so the same scores and the same order of hits), in two parts: while
// SQLite steps through the matching rows, a function of the query notes how
// often each word occurs in the row and the row's length; the scores are
// summed afterwards, in a loop of our own, for every row at once.
//
// The length of each stored text is read from memory: bm25 looks it up in
// body_docsize with a query for every matching row, most of the time of a
// query that matches thousands of files. The lengths are kept in row id
// order, the order FTS5 gives matching rows in, so that a search reads them
// in one forward pass. They are read once, kept up to date by this
// connection's own writes and read again when another connection wrote.
struct TextIndexDatabase::Ranking {
    static constexpr double k1 = 1.2;
    static constexpr double b = 0.75;

    // Row ids in increasing order and the token count of each row's text;
    // -1 for a row removed since the lengths were read.
    std::vector<qint64> rows;
    std::vector<int> lengths;
    qsizetype removed = 0;
    bool loaded = false;
    // PRAGMA data_version when the lengths were read.
    qint64 dataVersion = -1;
    // The rows whose snippets the second step of a search builds.
    QSet<qint64> wanted;
    // The snippets' working memory while a search makes them.
    struct SnippetBuffers;
    SnippetBuffers* buffers = nullptr;

    // What one search notes, row by row: its row id, its length and how
    // often each word of the query occurs in it; from the first row, the
    // number of stored texts and their average length. The files each word
    // occurs in are counted apart (see rankedSearch()).
    struct Pass {
        std::vector<qint64> rows;
        std::vector<int> lengths;
        std::vector<int> frequencies; // `phrases` a row
        int phrases = -1;
        // Whether every word of the query is one token (see Snippet).
        bool singleTokens = true;
        qint64 documents = 0;
        double averageLength = 0;
        // Where the last row's length was found in Ranking::rows.
        size_t at = 0;
    };
    Pass* pass = nullptr;

    // The length kept for a row, -1 when none is kept. Rows come in
    // increasing order, so the search goes on from the last row found.
    int lengthOf(qint64 row, size_t& at) const;
    bool begin(const Fts5ExtensionApi* api, Fts5Context* fts);
    static double idf(qint64 documents, qint64 hits);
    static void note(const Fts5ExtensionApi* api, Fts5Context* fts, sqlite3_context* context, int, sqlite3_value**);
    // bm25 of every row of a finished pass, negated like FTS5's (lower is
    // better), given the number of files each word occurs in.
    static std::vector<double> scores(const Pass& pass, const std::vector<qint64>& hits);
    void keep(qint64 row, int length);
    void forget(qint64 row);
    void clear();

    // FTS5's snippet(body, 0, '«', '»', '…', 10), made the same way (the
    // same window of ten tokens, chosen by the same scores, with the same
    // marks) for queries whose words are one token each, with less work:
    // the phrase matches are read once instead of once for every candidate
    // window, and the text is cut into tokens once, only as far as the
    // last match and the window need, instead of twice to its end.
    struct Snippet {
        static constexpr int tokens = 10;
        inline static const QByteArray open = QByteArrayLiteral("«");
        inline static const QByteArray close = QByteArrayLiteral("»");
        inline static const QByteArray ellipsis = QByteArrayLiteral("…");

        struct Token {
            int start;
            int end;
        };
        struct Reading {
            const char* text = nullptr;
            int position = 0;
            int last = 0;               // the last position to read
            std::vector<int> sentences; // positions that begin a sentence
            std::vector<Token> offsets; // of every token read
        };

        static int readToken(void* context, int flags, const char*, int, int start, int end);

        struct Match {
            int phrase;
            int position;
        };

        // The score of the window of `tokens` tokens from `from`, and where
        // the window goes to centre its matches.
        static int score(const std::vector<Match>& matches, bool sorted, std::vector<char>& seen, int phrases, int size,
                         int from, int* adjusted);

        static void make(const Fts5ExtensionApi* api, Fts5Context* fts, sqlite3_context* context, int, sqlite3_value**);
    };

    // What a snippet works in, kept from row to row of a search: the memory
    // is taken once, not for every row.
    struct SnippetBuffers {
        Snippet::Reading reading;
        std::vector<Snippet::Match> matches;
        std::vector<int> marked;
        std::vector<char> seen;
    };

    static void isWanted(sqlite3_context* context, int, sqlite3_value** values);
};
