/*
 * Folds a pattern once, sorts it into a shape that a plain comparison can answer where possible,
 * and tests texts against it. Text goes through matches(), which folds it and compares in UTF-16.
 * UTF-8 bytes take a shorter path without decoding when both they and the folded pattern are
 * ASCII, and otherwise join the first path. The two paths have to agree on every ASCII text, so a
 * change to one needs the same change in the other.
 */
#include "LikePattern.h"

#include "MetadataPredicate.h"

#include <QChar>

namespace {

bool isAscii(QByteArrayView s)
{
    // The cast matters where char is signed: bytes from 0x80 up would be negative and pass for
    // ASCII.
    for (char c : s)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

bool isAscii(QStringView s)
{
    for (QChar c : s)
        if (c.unicode() >= 0x80)
            return false;
    return true;
}

inline char asciiLower(char c) { return (c >= 'A' && c <= 'Z') ? char(c + 32) : c; }

// Glob matching with * and ? over a sequence; `step` advances one character.
template <typename Seq, typename Eq, typename Step>
bool glob(const Seq& text, const Seq& pattern, Eq eq, Step step)
{
    qsizetype t = 0, p = 0;
    // starP is the pattern position after the last star, starT the text position up to which that
    // star has taken characters. For `a*bc` on `abbc`, the first try at `bc` fails on the second
    // b; the star then takes one b and the rest matches. Going back to the last star is enough, as
    // an earlier one never needs to take more.
    qsizetype starP = -1, starT = -1;
    const qsizetype tn = text.size(), pn = pattern.size();
    while (t < tn) {
        if (p < pn && pattern[p] == '*') {
            starP = ++p;
            starT = t;
            continue;
        }
        if (p < pn && pattern[p] == '?') {
            // Steps by a whole character, so a surrogate pair counts as one for `?`.
            t = step(text, t);
            ++p;
            continue;
        }
        if (p < pn && eq(text[t], pattern[p])) {
            ++t;
            ++p;
            continue;
        }
        if (starP < 0)
            return false;
        p = starP;
        starT = step(text, starT);
        t = starT;
    }
    // Stars left at the end match the empty rest; anything else left over means the text was too
    // short.
    while (p < pn && pattern[p] == '*')
        ++p;
    return p == pn;
}

qsizetype stepUtf16(QStringView s, qsizetype i)
{
    if (i + 1 < s.size() && s[i].isHighSurrogate() && s[i + 1].isLowSurrogate())
        return i + 2;
    return i + 1;
}

qsizetype stepByte(QByteArrayView, qsizetype i) { return i + 1; }

} // namespace

QString LikePattern::fold(QStringView text, int options)
{
    QString s = text.toString();
    if (options & MetadataPredicate::diacriticInsensitive) {
        // Decomposition splits é into e and a combining mark, which the loop then drops. The marks
        // must go after this step, since a composed letter has none to find.
        s = s.normalized(QString::NormalizationForm_D);
        QString out;
        out.reserve(s.size());
        for (QChar c : std::as_const(s)) {
            const QChar::Category cat = c.category();
            if (cat == QChar::Mark_NonSpacing || cat == QChar::Mark_SpacingCombining || cat == QChar::Mark_Enclosing)
                continue;
            out.append(c);
        }
        s = out;
    }
    if (options & MetadataPredicate::caseInsensitive)
        s = s.toCaseFolded();
    return s;
}

// For LIKE, `img*` becomes a prefix, `*.png` a suffix and `*img*` a contains test, while `a*b` or
// any `?` needs glob(). A lone `*` is a prefix with an empty literal and matches every text.
// Without LIKE, both signs stay ordinary characters.
LikePattern::LikePattern(const QString& pattern, int options, bool isLike) : m_options(options)
{
    m_folded = fold(pattern, options);
    m_shape = Shape::exact;
    m_literal = m_folded;
    if (isLike) {
        const bool hasQ = m_folded.contains(u'?');
        const qsizetype stars = m_folded.count(u'*');
        const QStringView inner =
            stars == 2 && m_folded.size() >= 2 && m_folded.startsWith(u'*') && m_folded.endsWith(u'*')
            ? QStringView(m_folded).mid(1, m_folded.size() - 2)
            : QStringView();
        if (hasQ)
            m_shape = Shape::general;
        else if (stars == 0)
            m_shape = Shape::exact;
        else if (stars == 1 && m_folded.endsWith(u'*'))
            m_shape = Shape::prefix, m_literal = m_folded.left(m_folded.size() - 1);
        else if (stars == 1 && m_folded.startsWith(u'*'))
            m_shape = Shape::suffix, m_literal = m_folded.mid(1);
        else if (stars == 2 && m_folded.size() >= 2 && m_folded.startsWith(u'*') && m_folded.endsWith(u'*')
                 && !inner.contains(u'*'))
            m_shape = Shape::contains, m_literal = inner.toString();
        else
            m_shape = Shape::general;
    }
    // Tested after folding, so a pattern é that ignores diacritics becomes e and can use the byte
    // path.
    m_asciiPattern = isAscii(QStringView(m_folded));
    if (m_asciiPattern) {
        m_ascii = m_folded.toLatin1();
        m_asciiLiteral = m_literal.toLatin1();
    }
}

// Expects text already folded with the pattern's own options.
bool LikePattern::matchFolded(QStringView s) const
{
    switch (m_shape) {
    case Shape::exact: return s == m_literal;
    case Shape::prefix: return s.startsWith(m_literal);
    case Shape::suffix: return s.endsWith(m_literal);
    case Shape::contains: return s.contains(m_literal);
    case Shape::general: break;
    }
    return glob(
        s, QStringView(m_folded), [](QChar a, QChar b) { return a == b; }, stepUtf16);
}

bool LikePattern::matches(QStringView text) const
{
    if (m_options == 0)
        return matchFolded(text);
    return matchFolded(fold(text, m_options));
}

// Only the text is lowered, as the pattern was folded before. Diacritics need no step because
// ASCII has none.
bool LikePattern::matchAscii(QByteArrayView s) const
{
    const bool ci = m_options & MetadataPredicate::caseInsensitive;
    auto eq = [ci](char a, char b) { return (ci ? asciiLower(a) : a) == b; };
    const QByteArrayView lit(m_asciiLiteral);
    // Does no bounds check of its own; each caller below first makes sure that the literal fits at
    // `at`.
    auto equalAt = [&](qsizetype at) {
        for (qsizetype i = 0; i < lit.size(); ++i)
            if (!eq(s[at + i], lit[i]))
                return false;
        return true;
    };
    switch (m_shape) {
    case Shape::exact: return s.size() == lit.size() && equalAt(0);
    case Shape::prefix: return s.size() >= lit.size() && equalAt(0);
    case Shape::suffix: return s.size() >= lit.size() && equalAt(s.size() - lit.size());
    case Shape::contains:
        for (qsizetype at = 0; at + lit.size() <= s.size(); ++at)
            if (equalAt(at))
                return true;
        return false;
    case Shape::general: break;
    }
    return glob(s, QByteArrayView(m_ascii), eq, stepByte);
}

bool LikePattern::matchesUtf8(QByteArrayView text) const
{
    // Other text must be decoded even for an ASCII pattern, since folding may turn é into a
    // matching e.
    if (m_asciiPattern && isAscii(text))
        return matchAscii(text);
    return matches(QString::fromUtf8(text));
}
