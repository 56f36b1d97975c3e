// The excerpts a search shows: FTS5's snippets made in-process, and the
// excerpts of the plain table's texts.

#include "TextIndexDatabase.h"

#include "features/textindex/TextIndexRanking.h"

#include <QTextBoundaryFinder>

#include <algorithm>
#include <vector>

namespace {

// The grapheme clusters of a text, as [begin, end) offsets.
QList<std::pair<qsizetype, qsizetype>> graphemes(const QString& text)
{
    // Clusters follow each other without gaps, each beginning where the last ended. An "e" with a
    // combining accent followed by "a" gives [0, 2) and [2, 3). The finder returns -1 past the
    // end, which ends the loop; an empty text gives an empty list.
    QList<std::pair<qsizetype, qsizetype>> out;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype begin = 0;
    for (qsizetype next = finder.toNextBoundary(); next > 0; next = finder.toNextBoundary()) {
        out.append({begin, next});
        begin = next;
    }
    return out;
}

// A text without case and diacritics, for comparing.
QString folded(const QString& text)
{
    // Decomposing comes first, as it splits "É" into "E" and a combining accent that the loop can
    // drop; case folding then leaves "e". Compatibility forms are split too, so the result can be
    // longer than the text.
    const QString decomposed = text.normalized(QString::NormalizationForm_KD);
    QString out;
    out.reserve(decomposed.size());
    for (const QChar c : decomposed) {
        if (c.category() != QChar::Mark_NonSpacing)
            out.append(c);
    }
    return out.toCaseFolded();
}

} // namespace

// The callback of xTokenize(), called token by token with byte offsets into the text. It notes
// where each token lies and which positions begin a sentence.
int TextIndexDatabase::Ranking::Snippet::readToken(void* context, int flags, const char*, int, int start, int end)
{
    auto* r = static_cast<Reading*>(context);
    // A colocated token is another form of the one before it and shares its position; counting it
    // would shift all later positions against those of the matches.
    if (flags & FTS5_TOKEN_COLOCATED)
        return SQLITE_OK;
    // A token begins a sentence when it is the first, or when blanks
    // (at least one) follow a full stop or a colon before it.
    if (r->position == 0) {
        r->sentences.push_back(0);
    } else {
        int i = start - 1;
        char c = 0;
        for (; i >= 0; --i) {
            c = r->text[i];
            if (c != ' ' && c != '\t' && c != '\n' && c != '\r')
                break;
        }
        // In "End. Next" the scan back from "Next" crosses a blank and stops at the full stop, so
        // a sentence begins. In "3.5" the full stop touches the "5", so none does.
        if (i != start - 1 && (c == '.' || c == ':'))
            r->sentences.push_back(r->position);
    }
    r->offsets.push_back({start, end});
    // SQLITE_DONE stops the tokenizer early once the position `last` has been noted; make() does
    // not treat it as an error.
    return r->position++ >= r->last ? SQLITE_DONE : SQLITE_OK;
}

// The first match of each phrase in the window counts 1000, a repeat 1, so a window with more
// different words wins before one with more repeats. `seen` is wiped at each call and lent by the
// caller only to save allocations.
int TextIndexDatabase::Ranking::Snippet::score(const std::vector<Match>& matches, bool sorted, std::vector<char>& seen,
                                               int phrases, int size, int from, int* adjusted)
{
    // Added in 64 bits, so that a position near the limit of int cannot overflow.
    const qint64 end = qint64(from) + tokens;
    seen.assign(size_t(phrases), 0);
    int total = 0;
    int first = -1;
    int last = 0;
    auto begin = matches.begin();
    // With matches in order of position, the ones before the window are skipped by a binary search
    // and the loop stops behind it; otherwise all are looked at.
    if (sorted)
        begin = std::lower_bound(matches.begin(), matches.end(), from,
                                 [](const Match& m, int p) { return m.position < p; });
    for (auto m = begin; m != matches.end(); ++m) {
        if (m->position >= from && m->position < end) {
            total += seen[size_t(m->phrase)] ? 1 : 1000;
            seen[size_t(m->phrase)] = 1;
            if (first < 0)
                first = m->position;
            last = m->position + 1;
        } else if (sorted && m->position >= end) {
            break;
        }
    }
    if (adjusted) {
        // Spreads the spare tokens on both sides of the matches. Matches from 4 to 8 span 5
        // tokens, so the start moves back by (10 - 5) / 2 = 2, to 2. The window is then pulled
        // back from the text's end, and never starts below 0. This needs a match in the window,
        // which holds as make() asks for it only with a match's own position.
        qint64 at = first - (tokens - (last - first)) / 2;
        if (at + tokens > size)
            at = size - tokens;
        *adjusted = int(std::max<qint64>(at, 0));
    }
    return total;
}

// Scores two windows for each match, one centred on the matches and one from the start of the
// match's sentence, then copies the best one out with its marks.
void TextIndexDatabase::Ranking::Snippet::make(const Fts5ExtensionApi* api, Fts5Context* fts, sqlite3_context* context,
                                               int, sqlite3_value**)
{
    const int phrases = api->xPhraseCount(fts);
    int count = 0;
    int size = 0;
    const char* text = nullptr;
    int bytes = 0;
    if (api->xInstCount(fts, &count) != SQLITE_OK || api->xColumnSize(fts, 0, &size) != SQLITE_OK
        || api->xColumnText(fts, 0, &text, &bytes) != SQLITE_OK) {
        sqlite3_result_error_code(context, SQLITE_ERROR);
        return;
    }
    SnippetBuffers local;
    const auto* self = static_cast<const Ranking*>(api->xUserData(fts));
    // Without shared buffers the local ones serve, with the same result. What they hold from the
    // row before is cleared before use.
    SnippetBuffers& buffers = self && self->buffers ? *self->buffers : local;
    std::vector<Match>& matches = buffers.matches;
    matches.clear();
    bool sorted = true;
    for (int i = 0; i < count; ++i) {
        int phrase = 0;
        int column = 0;
        int position = 0;
        if (api->xInst(fts, i, &phrase, &column, &position) != SQLITE_OK) {
            sqlite3_result_error_code(context, SQLITE_ERROR);
            return;
        }
        if (column != 0)
            continue;
        sorted = sorted && (matches.empty() || matches.back().position <= position);
        matches.push_back({phrase, position});
    }
    int lastMatch = 0;
    for (const Match& m : matches)
        lastMatch = std::max(lastMatch, m.position);

    // Tokens as far as the last match and a window after it.
    Reading& reading = buffers.reading;
    reading.text = text;
    reading.position = 0;
    // A window starts no later than the last match, so its ten tokens end before this position.
    reading.last = lastMatch + tokens;
    reading.sentences.clear();
    reading.offsets.clear();
    if (text) {
        const int rc = api->xTokenize(fts, text, bytes, &reading, readToken);
        if (rc != SQLITE_OK && rc != SQLITE_DONE) {
            sqlite3_result_error_code(context, rc);
            return;
        }
    }
    const std::vector<int>& sentences = reading.sentences;

    int bestScore = 0;
    int bestStart = 0;
    for (const Match& m : matches) {
        int adjusted = 0;
        int s = score(matches, sorted, buffers.seen, phrases, size, m.position, &adjusted);
        // Strictly greater, so the earlier window wins a tie.
        if (s > bestScore) {
            bestScore = s;
            bestStart = adjusted;
        }
        if (!sentences.empty() && size > tokens) {
            // The last sentence that begins at or before the match.
            const auto after = std::upper_bound(sentences.begin(), sentences.end(), m.position);
            // With sentences at 0, 7 and 15, a match at 12 finds 15 as the first one after it and
            // so takes 7.
            const size_t j = after == sentences.begin() ? 0 : size_t(after - sentences.begin()) - 1;
            if (sentences[j] < m.position) {
                s = score(matches, sorted, buffers.seen, phrases, size, sentences[j], nullptr)
                    + (sentences[j] == 0 ? 120 : 100);
                if (s > bestScore) {
                    bestScore = s;
                    bestStart = sentences[j];
                }
            }
        }
    }

    // The window, its matched tokens between the marks; matches at
    // the same token are one.
    QByteArray out;
    const int rangeEnd = bestStart + tokens - 1;
    if (bestStart > 0)
        out += ellipsis;
    std::vector<int>& marked = buffers.marked;
    // Two phrases can match the same token, which would open its marks twice; sorting lets the
    // copying below walk the list once.
    marked.clear();
    for (const Match& m : matches) {
        if (m.position >= bestStart && m.position <= rangeEnd)
            marked.push_back(m.position);
    }
    std::sort(marked.begin(), marked.end());
    marked.erase(std::unique(marked.begin(), marked.end()), marked.end());
    // The byte up to which the text has been copied. copy() never goes back, so no byte is written
    // twice.
    int copied = 0;
    auto copy = [&](int to) {
        if (to > copied)
            out.append(text + copied, to - copied);
        copied = std::max(copied, to);
    };
    size_t next = 0;
    for (int pos = bestStart; pos <= rangeEnd && pos < int(reading.offsets.size()); ++pos) {
        const Token t = reading.offsets[size_t(pos)];
        // A window inside the text begins at its first token; one at the start keeps what stands
        // before that token.
        if (bestStart > 0 && pos == bestStart)
            copied = t.start;
        if (next < marked.size() && marked[next] == pos) {
            copy(t.start);
            out += open;
            copy(t.end);
            out += close;
            ++next;
        }
        if (pos == rangeEnd)
            copy(t.end);
    }
    // When the window reaches the last token, the rest of the text goes along, such as a closing
    // full stop. A single match at 15 of 30 tokens gives the window 11 to 20, with an ellipsis at
    // both ends.
    if (rangeEnd >= size - 1)
        copy(bytes);
    else
        out += ellipsis;
    // SQLITE_TRANSIENT makes SQLite copy the bytes, as `out` ends with this call.
    sqlite3_result_text(context, out.constData(), int(out.size()), SQLITE_TRANSIENT);
}

QString TextIndexDatabase::cleanSnippet(QString s)
{
    // Line breaks become blanks first, so that an empty line, two breaks in a row, also shrinks to
    // one blank.
    s.replace(u'\n', u' ');
    s.replace(QStringLiteral("  "), QStringLiteral(" "));
    qsizetype begin = 0;
    qsizetype end = s.size();
    auto blank = [](QChar c) { return c == u'\t' || c.category() == QChar::Separator_Space; };
    while (begin < end && blank(s.at(begin)))
        ++begin;
    while (end > begin && blank(s.at(end - 1)))
        --end;
    return s.mid(begin, end - begin);
}

// Searches in a folded copy but cuts the original, by whole clusters, so that accented letters and
// emoji are not split. A match at clusters 100 to 104 of 200 gives lo = 100, hi = 105 and shows 60
// up to 145, with an ellipsis at both ends.
QString TextIndexDatabase::makeSnippet(const QString& rawText, const QString& word)
{
    const QString text = cleanSnippet(rawText);
    const auto clusters = graphemes(text);
    // The folded text with, for every folded position, the cluster it came from.
    QString haystack;
    // Folding can change the length: the ligature "ﬁ" becomes two characters, which both point
    // back to its one cluster.
    QList<qsizetype> owner;
    for (qsizetype i = 0; i < clusters.size(); ++i) {
        const QString f = folded(text.mid(clusters[i].first, clusters[i].second - clusters[i].first));
        haystack.append(f);
        for (qsizetype k = 0; k < f.size(); ++k)
            owner.append(i);
    }
    const QString needle = folded(word);
    // An empty needle would be found at 0 and make the look-up of its last character read
    // owner[-1], so it counts as not found.
    const qsizetype at = needle.isEmpty() ? -1 : haystack.indexOf(needle);
    auto slice = [&](qsizetype from, qsizetype to) {
        // Also covers `from` at the end of the text, where there is no cluster to read.
        if (from >= to)
            return QString();
        const qsizetype b = clusters[from].first;
        const qsizetype e = clusters[to - 1].second;
        return text.mid(b, e - b);
    };
    const qsizetype n = clusters.size();
    // Without a match the excerpt is the first 80 clusters, unmarked.
    if (at < 0)
        return slice(0, std::min<qsizetype>(80, n));
    const qsizetype lo = owner[at];
    // One past the cluster of the last matched character, so a match that ends inside a ligature
    // marks all of it.
    const qsizetype hi = owner[at + needle.size() - 1] + 1;
    const qsizetype start = std::max<qsizetype>(0, lo - 40);
    const qsizetype end = std::min<qsizetype>(n, hi + 40);
    QString out;
    if (start > 0)
        out += QStringLiteral("…");
    out += slice(start, lo) + QStringLiteral("«") + slice(lo, hi) + QStringLiteral("»") + slice(hi, end);
    if (end < n)
        out += QStringLiteral("…");
    return out;
}
