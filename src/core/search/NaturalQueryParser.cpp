/*
 * Turns a typed phrase into a SearchFilter by matching regular expressions and cutting out what
 * they match. parse() normalises the text, pads it with a space at each end and passes one working
 * string through the size, date, folder, source, name and kind steps in that order; what remains,
 * less filler words, joins the name as search text. A step sees just what the earlier ones left,
 * so their order is part of the grammar. The compiled patterns are kept in one set per thread,
 * which prepare() can build ahead of a thread's first parse.
 */
#include "NaturalQueryParser.h"

#include <QLocale>

#include <algorithm>
#include <limits>
#include <mutex>

namespace {

constexpr qint64 kInt64Max = std::numeric_limits<qint64>::max();

// The patterns are written for ICU regular expressions. PCRE2 with Unicode
// properties reads them the same way, except for a few shorthands whose
// Unicode meaning differs; those are spelled out where they occur:
// - ICU's word characters (for \b), which include combining marks;
#define ICU_WORD "[\\p{Alphabetic}\\p{M}\\p{Nd}\\p{Pc}\\x{200C}\\x{200D}]"
// - ICU's \s, which leaves out the vertical tab and U+0085;
#define ICU_SPACE "[\\t\\n\\f\\r\\p{Z}]"
// - ICU's ".", which stops at every line terminator, not only "\n".
#define ICU_ANY "[^\\n\\x{0B}\\f\\r\\x{85}\\x{2028}\\x{2029}]"

// optimize() makes the pattern compile here rather than at its first match, so the cost falls
// where the pattern set is built. No case-insensitive option is set: the patterns are lower case
// and rely on normalize() having lowered the text.
QRegularExpression compile(const QString& pattern)
{
    QRegularExpression re(pattern, QRegularExpression::UseUnicodePropertiesOption);
    re.optimize();
    return re;
}

// With Unicode properties on, \d in the patterns also accepts digits of other scripts, so captured
// numbers are checked here before conversion. An empty string is not a number.
bool isAsciiDigits(const QString& s)
{
    if (s.isEmpty())
        return false;
    for (QChar c : s) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    return true;
}

// Digits with at most one decimal point between digits, all ASCII.
bool isAsciiDecimal(const QString& s)
{
    // "1.5" is checked as "1" and "5" and passes. "1.2.3" leaves "2.3" after the first dot and
    // fails, and ".5" or "5." fails on its empty side.
    const qsizetype dot = s.indexOf(QLatin1Char('.'));
    if (dot < 0)
        return isAsciiDigits(s);
    return isAsciiDigits(s.left(dot)) && isAsciiDigits(s.mid(dot + 1));
}

// Unpaired surrogates make every pattern fail to match; they become U+FFFD,
// as they do in any text decoded from UTF-8.
QString withValidUtf16(const QString& text)
{
    if (QStringView(text).isValidUtf16())
        return text;
    QString s = text;
    for (qsizetype i = 0; i < s.size(); ++i) {
        const QChar c = s.at(i);
        // A high surrogate followed by a low one is a valid pair; the extra step keeps its second
        // half from being taken for a lone one.
        if (c.isHighSurrogate() && i + 1 < s.size() && s.at(i + 1).isLowSurrogate())
            ++i;
        else if (c.isSurrogate())
            s[i] = QChar(QChar::ReplacementCharacter);
    }
    return s;
}

// Clamps to an end of the 64-bit range instead of overflowing, which is undefined for signed
// integers: differing signs give the minimum, equal signs the maximum.
qint64 saturatingMultiply(qint64 a, qint64 b)
{
    qint64 r;
    if (qMulOverflow(a, b, &r))
        return (a < 0) != (b < 0) ? std::numeric_limits<qint64>::min() : kInt64Max;
    return r;
}

// An optional capture group, so a bare number still matches and its unit comes out empty. Trying k
// before kilobytes does no harm: the patterns that use this need a space next, which sends the
// matcher on to the longer word. These strings are initialised in order of definition, so a
// constant built from another, as kDateStart is from kLeadIn, must stay below it.
const QString kUnit = QStringLiteral("(kb|k|mb|m|gb|g|tb|bytes|b|kilobytes?|megabytes?|gigabytes?|terabytes?)?");
const QString kNumber = QStringLiteral("(\\d+(?:\\.\\d+)?)");
// Each word here needs an entry in numberWords(), because parseDate() counts a word it can't find
// there as 1. In the date patterns that use it this is group 1, and kDayUnit is group 2.
const QString kCount =
    QStringLiteral("(\\d+|a|an|one|two|three|four|five|six|seven|eight|nine|ten|eleven|twelve|couple of|few)");
const QString kDayUnit = QStringLiteral("(day|days|week|weeks|month|months|year|years)");
// The words that may precede a date and go with it.
const QString kLeadIn =
    QStringLiteral("(?:(?:from|since|in|during|on|of|modified|created|added|downloaded|taken|made|saved) )*");
// The leading space and the lead-in of a date pattern. A match never starts
// right after a lead-in word (the same match would start one word earlier and
// be found first), so those starts are skipped: a long run of lead-in words is
// then scanned once, not again from each of its words.
const QString kDateStart =
    QStringLiteral("(?<! from| since| in| during| on| of| modified| created| added| downloaded| taken| made| saved) ")
    + kLeadIn;
// The verb is optional but the preposition is required, so "saved from slack" and "via slack" both
// fit. Neither group captures, which leaves the source itself as group 1.
const QString kSourceVerb =
    QStringLiteral(" (?:downloaded |saved |sent |shared |received |got )?(?:from|via|on|through|in|off) ");

struct DatePhrase {
    QString alternation;
    DateFilter date;
};

// Position matters twice: Patterns::dates is compiled in this order and read by the same index,
// and parseDate() takes the first entry that matches. In "new pdfs from yesterday" the entry for
// "yesterday" is reached before the one for "new".
const QList<DatePhrase>& datePhrases()
{
    static const QList<DatePhrase> phrases{
        {QStringLiteral("today|this morning|tonight"), DateFilter::today()},
        {QStringLiteral("yesterday"), DateFilter::yesterday()},
        {QStringLiteral("this week"), DateFilter::thisWeek()},
        {QStringLiteral("last week"), DateFilter::lastWeek()},
        {QStringLiteral("(?:the )?past week|previous week|last 7 days"), DateFilter::lastDays(7)},
        {QStringLiteral("this month"), DateFilter::thisMonth()},
        {QStringLiteral("last month|previous month"), DateFilter::lastMonth()},
        {QStringLiteral("(?:the )?past month"), DateFilter::lastDays(30)},
        {QStringLiteral("this year"), DateFilter::thisYear()},
        {QStringLiteral("last year|previous year"), DateFilter::lastYear()},
        {QStringLiteral("recent|recently|lately|latest|new|newest"), DateFilter::lastDays(7)},
        {QStringLiteral("old|stale"), DateFilter::olderThanDays(365)},
    };
    return phrases;
}

} // namespace

// MARK: Tables

const QHash<QString, qint64>& NaturalQueryParser::numberWords()
{
    static const QHash<QString, qint64> words{
        {QStringLiteral("a"), 1},       {QStringLiteral("an"), 1},      {QStringLiteral("one"), 1},
        {QStringLiteral("two"), 2},     {QStringLiteral("three"), 3},   {QStringLiteral("four"), 4},
        {QStringLiteral("five"), 5},    {QStringLiteral("six"), 6},     {QStringLiteral("seven"), 7},
        {QStringLiteral("eight"), 8},   {QStringLiteral("nine"), 9},    {QStringLiteral("ten"), 10},
        {QStringLiteral("eleven"), 11}, {QStringLiteral("twelve"), 12}, {QStringLiteral("couple of"), 2},
        {QStringLiteral("few"), 3},
    };
    return words;
}

// Must stay in calendar order, since parseDate() derives the month number from the position:
// "march" is at index 2 and gives 3. The names are also joined into the month pattern.
const QStringList& NaturalQueryParser::months()
{
    static const QStringList names{
        QStringLiteral("january"),   QStringLiteral("february"), QStringLiteral("march"),    QStringLiteral("april"),
        QStringLiteral("may"),       QStringLiteral("june"),     QStringLiteral("july"),     QStringLiteral("august"),
        QStringLiteral("september"), QStringLiteral("october"),  QStringLiteral("november"), QStringLiteral("december"),
    };
    return names;
}

// Keys are the words a phrase may use and must be lower case, as they are matched against lowered
// text. Several keys may share one value, as "gdrive" and "drive" do.
const QHash<QString, QString>& NaturalQueryParser::knownSources()
{
    // Services named by a host fragment map to that fragment or domain, which
    // the download-source catalogue resolves both to URL patterns and to a name.
    static const QHash<QString, QString> sources{
        {QStringLiteral("slack"), QStringLiteral("slack")},
        {QStringLiteral("whatsapp"), QStringLiteral("whatsapp")},
        {QStringLiteral("telegram"), QStringLiteral("telegram")},
        {QStringLiteral("discord"), QStringLiteral("discord")},
        {QStringLiteral("teams"), QStringLiteral("teams")},
        {QStringLiteral("microsoft teams"), QStringLiteral("teams")},
        {QStringLiteral("zoom"), QStringLiteral("zoom")},
        {QStringLiteral("gmail"), QStringLiteral("mail.google")},
        {QStringLiteral("google drive"), QStringLiteral("drive.google")},
        {QStringLiteral("gdrive"), QStringLiteral("drive.google")},
        {QStringLiteral("drive"), QStringLiteral("drive.google")},
        {QStringLiteral("dropbox"), QStringLiteral("dropbox")},
        {QStringLiteral("wetransfer"), QStringLiteral("wetransfer")},
        {QStringLiteral("icloud"), QStringLiteral("icloud")},
        {QStringLiteral("github"), QStringLiteral("github")},
        {QStringLiteral("notion"), QStringLiteral("notion")},
        {QStringLiteral("figma"), QStringLiteral("figma")},
        {QStringLiteral("twitter"), QStringLiteral("twimg")},
        {QStringLiteral("x"), QStringLiteral("twimg")},
        {QStringLiteral("youtube"), QStringLiteral("youtube")},
        {QStringLiteral("reddit"), QStringLiteral("redd")},
        {QStringLiteral("linkedin"), QStringLiteral("linkedin")},
        {QStringLiteral("facebook"), QStringLiteral("fbcdn")},
        {QStringLiteral("instagram"), QStringLiteral("cdninstagram")},
        {QStringLiteral("messenger"), QStringLiteral("fbcdn")},
        {QStringLiteral("outlook"), QStringLiteral("outlook")},
        {QStringLiteral("box"), QStringLiteral("box.com")},
        {QStringLiteral("onedrive"), QStringLiteral("onedrive")},
        {QStringLiteral("sharepoint"), QStringLiteral("sharepoint")},
        {QStringLiteral("canva"), QStringLiteral("canva")},
        {QStringLiteral("unsplash"), QStringLiteral("unsplash")},
        {QStringLiteral("google"), QStringLiteral("google")},
        {QStringLiteral("apple"), QStringLiteral("apple.com")},
        {QStringLiteral("amazon"), QStringLiteral("amazon")},
    };
    return sources;
}

StaticHook<SourceVocabulary> NaturalQueryParser::registeredSources{[] { return SourceVocabulary{}; }};

QHash<QString, QString> NaturalQueryParser::allSources() { return allSources(*registeredSources.current()); }

// Built-in words win: a registered alias with the same key is ignored, so registering can add a
// word but not redirect one. Registered keys, too, match only if they are lower case.
QHash<QString, QString> NaturalQueryParser::allSources(const SourceVocabulary& vocabulary)
{
    QHash<QString, QString> all = knownSources();
    const QHash<QString, QString>& registered = vocabulary.aliases;
    for (auto it = registered.cbegin(); it != registered.cend(); ++it) {
        if (!all.contains(it.key()))
            all.insert(it.key(), it.value());
    }
    return all;
}

// These are dropped one by one from what the parse steps leave over, not from a name given after a
// keyword such as "named". Because the steps run first, "from" and "in" can still introduce a
// date, folder or source.
const QSet<QString>& NaturalQueryParser::stopwords()
{
    static const QSet<QString> words{
        QStringLiteral("show"),  QStringLiteral("me"),         QStringLiteral("find"),    QStringLiteral("get"),
        QStringLiteral("list"),  QStringLiteral("search"),     QStringLiteral("for"),     QStringLiteral("all"),
        QStringLiteral("my"),    QStringLiteral("the"),        QStringLiteral("a"),       QStringLiteral("an"),
        QStringLiteral("any"),   QStringLiteral("some"),       QStringLiteral("files"),   QStringLiteral("file"),
        QStringLiteral("stuff"), QStringLiteral("things"),     QStringLiteral("that"),    QStringLiteral("which"),
        QStringLiteral("are"),   QStringLiteral("is"),         QStringLiteral("were"),    QStringLiteral("was"),
        QStringLiteral("with"),  QStringLiteral("of"),         QStringLiteral("and"),     QStringLiteral("or"),
        QStringLiteral("i"),     QStringLiteral("from"),       QStringLiteral("in"),      QStringLiteral("on"),
        QStringLiteral("to"),    QStringLiteral("downloaded"), QStringLiteral("saved"),   QStringLiteral("received"),
        QStringLiteral("got"),   QStringLiteral("please"),     QStringLiteral("where"),   QStringLiteral("what"),
        QStringLiteral("did"),   QStringLiteral("do"),         QStringLiteral("have"),    QStringLiteral("has"),
        QStringLiteral("had"),   QStringLiteral("those"),      QStringLiteral("these"),   QStringLiteral("this"),
        QStringLiteral("it"),    QStringLiteral("by"),         QStringLiteral("at"),      QStringLiteral("only"),
        QStringLiteral("just"),  QStringLiteral("everything"), QStringLiteral("items"),   QStringLiteral("size"),
        QStringLiteral("sized"), QStringLiteral("ago"),        QStringLiteral("there"),   QStringLiteral("can"),
        QStringLiteral("you"),   QStringLiteral("look"),       QStringLiteral("looking"), QStringLiteral("open"),
    };
    return words;
}

// parseKind() takes the first rule that matches, so a narrow rule must stand above a broad one
// that shares its words: "word documents" has to reach its own entry before the general
// "documents" rule, or it would lose its doc and docx extensions. Patterns::kinds is built in this
// order and read by the same index. Rules without extensions set the category alone, and without a
// label the chip shows the category's title.
const QList<NaturalQueryParser::KindRule>& NaturalQueryParser::kindRules()
{
    using C = FileCategory;
    auto label = [](const char* s) { return std::optional<QString>(QString::fromLatin1(s)); };
    static const QList<KindRule> rules{
        {QStringLiteral("screen ?shots?|screen captures?|screengrabs?"), C::screenshots, {}, std::nullopt},
        {QStringLiteral("pdfs?|pdf files?"), C::documents, {QStringLiteral("pdf")}, label("PDFs")},
        {QStringLiteral("word (?:docs?|documents?|files?)|docx?s?"),
         C::documents,
         {QStringLiteral("doc"), QStringLiteral("docx")},
         label("Word documents")},
        {QStringLiteral("spreadsheets?|excel(?: files?)?|xlsx?|csvs?|numbers files?"),
         C::documents,
         {QStringLiteral("xls"), QStringLiteral("xlsx"), QStringLiteral("csv"), QStringLiteral("numbers")},
         label("Spreadsheets")},
        {QStringLiteral("presentations?|slides?|slide ?decks?|decks?|keynotes?|power ?points?|pptx?s?"),
         C::documents,
         {QStringLiteral("key"), QStringLiteral("ppt"), QStringLiteral("pptx")},
         label("Presentations")},
        {QStringLiteral("text files?|txt files?|notes"),
         C::documents,
         {QStringLiteral("txt"), QStringLiteral("md"), QStringLiteral("rtf")},
         label("Text files")},
        {QStringLiteral("jpe?gs?"), C::images, {QStringLiteral("jpg"), QStringLiteral("jpeg")}, label("JPEGs")},
        {QStringLiteral("pngs?"), C::images, {QStringLiteral("png")}, label("PNGs")},
        {QStringLiteral("gifs?"), C::images, {QStringLiteral("gif")}, label("GIFs")},
        {QStringLiteral("heics?"), C::images, {QStringLiteral("heic"), QStringLiteral("heif")}, label("HEIC photos")},
        {QStringLiteral("images?|photos?|pictures?|pics?|picts?|wallpapers?|graphics"), C::images, {}, std::nullopt},
        {QStringLiteral("mp4s?|movs?"),
         C::videos,
         {QStringLiteral("mp4"), QStringLiteral("mov"), QStringLiteral("m4v")},
         label("MP4/MOV videos")},
        {QStringLiteral("videos?|movies?|films?|clips?|recordings?|screen recordings?"), C::videos, {}, std::nullopt},
        {QStringLiteral("mp3s?"), C::music, {QStringLiteral("mp3")}, label("MP3s")},
        {QStringLiteral("music|songs?|audio(?: files?)?|tracks?|podcasts?|sounds?|voice memos?"),
         C::music,
         {},
         std::nullopt},
        {QStringLiteral("zips?|zip files?"), C::archives, {QStringLiteral("zip")}, label("ZIP archives")},
        {QStringLiteral("archives?|compressed(?: files?)?|rars?|tarballs?"), C::archives, {}, std::nullopt},
        {QStringLiteral("installers?|dmgs?|pkgs?|disk images?|setup files?"), C::installers, {}, std::nullopt},
        {QStringLiteral("apps?|applications?|programs?"), C::apps, {}, std::nullopt},
        {QStringLiteral("docs?|documents?|paperwork|ebooks?|epubs?"), C::documents, {}, std::nullopt},
    };
    return rules;
}

// MARK: Compiled patterns

// Every pattern of the parse, compiled once per thread (a compiled expression
// is not meant to be matched from two threads at once). The source patterns
// depend on the registered source words and are rebuilt when those change.
struct NaturalQueryParser::Patterns {
    QRegularExpression possessive, punctuation, gluedUnit, whitespace;
    QRegularExpression sizeBetween, sizeOver, sizeUnder, sizeHuge, sizeLarge, sizeSmall;
    QRegularExpression dateOlderThan, dateAge, dateLast, dateMonth;
    // Parallel to datePhrases(), index for index.
    QList<QRegularExpression> dates;
    QRegularExpression folderScoped, folderBare;
    QRegularExpression sourceDomain;
    QRegularExpression name;
    // Parallel to kindRules(), index for index.
    QList<QRegularExpression> kinds;

    // The vocabulary the source patterns below were built from.
    std::shared_ptr<const SourceVocabulary> registered;
    // Built-in and registered words merged. The two patterns below are made from its keys, so a
    // word they capture can be looked up here.
    QHash<QString, QString> sources;
    // Unset when there is no word to match; parseSource() then skips that attempt.
    std::optional<QRegularExpression> sourceWords, sourceBareWords;

    Patterns();
    void updateSources(const std::shared_ptr<const SourceVocabulary>& vocabulary);
};

NaturalQueryParser::Patterns::Patterns()
{
    possessive = compile(QStringLiteral("(?<!" ICU_WORD ")(today|yesterday|week|month|year)'s(?!" ICU_WORD ")"));
    // Dots, hyphens and the signs < and > are left alone, because domains, decimals and size
    // comparisons need them.
    punctuation = compile(QStringLiteral("[,;!?\"\\x{201C}\\x{201D}]"));
    // The lookahead keeps longer words whole: "5mb" and "10bytes" are split, but "5min" is not,
    // since its m is followed by another letter.
    gluedUnit = compile(QStringLiteral("(\\d)(kb|mb|gb|tb|k|m|g|b|bytes)(?!" ICU_WORD ")"));
    whitespace = compile(QStringLiteral(ICU_SPACE "+"));

    // Groups 1 to 4 are the lower number, lower unit, upper number and upper unit. Like the other
    // step patterns it starts with a literal space that serves as a word boundary, and so relies
    // on the padding added by parse().
    sizeBetween = compile(QStringLiteral(" (?:size )?between ") + kNumber + QStringLiteral(" ?") + kUnit
                          + QStringLiteral(" and ") + kNumber + QStringLiteral(" ?") + kUnit + QStringLiteral(" "));
    sizeOver = compile(
        QStringLiteral(" (?:that are |which are |files )?(?:size )?"
                       "(?:over|above|larger than|bigger than|greater than|more than|at least|heavier than|>=?) ?")
        + kNumber + QStringLiteral(" ?") + kUnit + QStringLiteral(" "));
    sizeUnder = compile(QStringLiteral(" (?:that are |which are )?(?:size )?"
                                       "(?:under|below|smaller than|less than|lighter than|at most|<=?) ?")
                        + kNumber + QStringLiteral(" ?") + kUnit + QStringLiteral(" "));
    sizeHuge = compile(QStringLiteral(" (?:huge|enormous|very large|very big|massive) "));
    sizeLarge = compile(QStringLiteral(" (?:large|big) "));
    sizeSmall = compile(QStringLiteral(" (?:small|tiny) "));

    // A trailing "old" is taken along, as in "older than 2 years old"; it is not a stopword and
    // would otherwise end up in the search text.
    dateOlderThan = compile(QStringLiteral(" (?:that are |which are )?older than ") + kCount + QStringLiteral(" ")
                            + kDayUnit + QStringLiteral("(?: old| ago)? "));
    dateAge = compile(QStringLiteral(" ") + kCount + QStringLiteral(" ") + kDayUnit + QStringLiteral(" old "));
    dateLast = compile(kDateStart + QStringLiteral("(?:within |in )?(?:the )?(?:last|past|previous) ") + kCount
                       + QStringLiteral(" ") + kDayUnit + QStringLiteral(" "));
    for (const DatePhrase& phrase : datePhrases())
        dates << compile(kDateStart + QStringLiteral("(?:") + phrase.alternation + QStringLiteral(") "));
    dateMonth = compile(kDateStart + QStringLiteral("(") + months().join(QLatin1Char('|')) + QStringLiteral(") "));

    QStringList scopes;
    for (FolderScope f : FolderScope::allCases())
        scopes << f.rawValue();
    // Built from the raw values themselves, so the captured word can go straight to
    // fromRawValue().
    folderScoped = compile(QStringLiteral(" (?:in|on|from|inside|within) (?:my |the )?(")
                           + scopes.join(QLatin1Char('|')) + QStringLiteral(")(?: folder)? "));
    folderBare = compile(QStringLiteral(" (downloads|desktop) "));

    // One or more labels, each ended by a dot, then a last label of at least two letters from a to
    // z.
    sourceDomain = compile(kSourceVerb + QStringLiteral("((?:[a-z0-9-]+\\.)+[a-z]{2,}) "));

    // The lazy capture with an optional space before the end keeps the padding out of the name.
    // The leftmost keyword starts it, so "notes about files named tax" gives the name "files named
    // tax".
    name = compile(QStringLiteral(" (?:named|called|titled|containing|with the name|with name|that contain|"
                                  "that mention|about|mentioning) (" ICU_ANY "+?) ?$"));

    for (const KindRule& rule : kindRules())
        kinds << compile(QStringLiteral(" (?:") + rule.pattern + QStringLiteral(") "));
}

// The stored shared pointer keeps the old vocabulary alive, so its address can't be reused by a
// newer one; the pointer test depends on that. The argument must not be null, as it is
// dereferenced after the test.
void NaturalQueryParser::Patterns::updateSources(const std::shared_ptr<const SourceVocabulary>& vocabulary)
{
    // A vocabulary never changes: the same one is one pointer test.
    if (registered == vocabulary)
        return;
    registered = vocabulary;
    sources = allSources(*vocabulary);

    QStringList words = sources.keys();
    // Longest first, so "google drive" wins over "google" at the same place.
    std::sort(words.begin(), words.end(), [](const QString& a, const QString& b) {
        if (a.size() != b.size())
            return a.size() > b.size();
        // The keys leave the hash in no fixed order; this tie-break gives words of equal length a
        // definite one, so equal vocabularies yield equal patterns.
        return a < b;
    });
    QStringList all;
    QStringList bare;
    for (const QString& w : words) {
        // Escaped because a registered word may hold characters with a meaning in a pattern, such
        // as a dot.
        const QString escaped = QRegularExpression::escape(w);
        all << escaped;
        // Words under four letters, such as "x" and "box", and the three named here count as a
        // source only after a preposition. "google drive" is a separate entry and does qualify on
        // its own. The longest-first order carries over to this list.
        if (w.size() >= 4 && w != u"drive" && w != u"google" && w != u"apple")
            bare << escaped;
    }
    sourceWords.reset();
    sourceBareWords.reset();
    if (!all.isEmpty())
        sourceWords = compile(kSourceVerb + QStringLiteral("(") + all.join(QLatin1Char('|')) + QStringLiteral(") "));
    if (!bare.isEmpty())
        sourceBareWords = compile(QStringLiteral(" (") + bare.join(QLatin1Char('|')) + QStringLiteral(") "));
}

namespace {
// Whether the calling thread has its patterns.
thread_local bool t_prepared = false;
} // namespace

// Holds at most one finished pattern set until a thread takes it. The mutex guards the pointer,
// and no compiling happens while it is held.
struct NaturalQueryParser::Spare {
    std::mutex mutex;
    std::unique_ptr<Patterns> patterns;
};

NaturalQueryParser::Spare& NaturalQueryParser::spare()
{
    static Spare s;
    return s;
}

// The set lives until its thread ends, so the returned reference stays valid through a parse but
// must not be handed to another thread.
NaturalQueryParser::Patterns& NaturalQueryParser::patterns()
{
    // Made on the thread's first parse, or taken from `prepare`: a compiled
    // expression is used by one thread at a time, and this thread is now the
    // only one with this set.
    thread_local const std::unique_ptr<Patterns> p = [] {
        std::unique_ptr<Patterns> made;
        {
            Spare& s = spare();
            std::lock_guard l(s.mutex);
            // The move empties the slot, so two threads can't end up with the same set, and a
            // later prepare() can fill it again.
            made = std::move(s.patterns);
        }
        if (!made)
            made = std::make_unique<Patterns>();
        t_prepared = true;
        return made;
    }();
    return *p;
}

// Builds one complete set, source patterns included, and parks it for the next thread that needs
// one. Returns true if it stored the set and false if one was already waiting. The calling thread
// is not prepared by this: isPrepared() stays as it was there until patterns() runs on that
// thread.
bool NaturalQueryParser::prepare()
{
    Spare& s = spare();
    {
        std::lock_guard l(s.mutex);
        if (s.patterns)
            return false;
    }
    // Compiled outside the lock: a thread's first parse never waits for it.
    auto made = std::make_unique<Patterns>();
    // With the sources built now, a first parse that uses the same vocabulary gets by with the
    // pointer test in updateSources().
    made->updateSources(registeredSources.current());
    std::lock_guard l(s.mutex);
    // Checked again because another thread may have stored a set while this one was compiling
    // without the lock; the set made here is then dropped.
    if (s.patterns)
        return false;
    s.patterns = std::move(made);
    return true;
}

// Answers for the calling thread alone, and turns true once that thread has obtained its set.
bool NaturalQueryParser::isPrepared() { return t_prepared; }

// MARK: Steps

QString NaturalQueryParser::normalize(const QString& phrase)
{
    // The order of the steps matters. Lowering comes first because the patterns are lower case,
    // the curly apostrophe must be straight before the possessive is looked for, and whitespace is
    // collapsed last because removed punctuation leaves extra spaces. "Today's PDFs, over 5MB"
    // becomes "today pdfs over 5 mb".
    const Patterns& p = patterns();
    // Unicode default lower-casing, whatever the user's locale.
    QString s = withValidUtf16(phrase).toLower();
    s.replace(QChar(0x2019), QLatin1Char('\''));
    // "today's" -> "today", and the same for week, month and year.
    s.replace(p.possessive, QStringLiteral("\\1"));
    s.replace(p.punctuation, QStringLiteral(" "));
    // A unit glued to its number stands apart: "5mb" -> "5 mb".
    s.replace(p.gluedUnit, QStringLiteral("\\1 \\2"));
    s.replace(p.whitespace, QStringLiteral(" "));
    return SearchFilter::trimmedText(s);
}

// Finds the first match, returns its groups and puts one space in place of the matched stretch.
// That space is needed because a match usually includes the spaces on both sides: cutting " from
// slack " out of " pdfs from slack " leaves " pdfs ", still bounded for the next pattern. Entry 0
// is the whole match, and a group that took no part still has its entry, so callers can index by
// group number. Without a match the text is unchanged.
std::optional<QStringList> NaturalQueryParser::consume(const QRegularExpression& pattern, QString& text)
{
    // A pattern that does not compile, or a match that PCRE2 gives up on (its
    // limits), counts as no match.
    if (!pattern.isValid())
        return std::nullopt;
    const QRegularExpressionMatch m = pattern.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    QStringList parts;
    const int groups = pattern.captureCount();
    parts.reserve(groups + 1);
    for (int i = 0; i <= groups; ++i) {
        const QString g = m.captured(i);
        parts << (g.isNull() ? QString(QLatin1String("")) : g);
    }
    text.replace(m.capturedStart(0), m.capturedLength(0), QStringLiteral(" "));
    return parts;
}

// Units are decimal and a missing one means megabytes: "over 10" is 10,000,000 bytes and "1.5 gb"
// is 1,500,000,000. A fraction of a byte is cut off.
qint64 NaturalQueryParser::bytes(const QString& number, const QString& unit)
{
    // Only plain ASCII decimals are numbers here; anything else counts as 0.
    double value = 0;
    if (isAsciiDecimal(number)) {
        bool ok = false;
        value = QLocale::c().toDouble(number, &ok);
        // Too many digits give infinity and too small a fraction 0; either is right.
    }

    double factor = 1000000;
    if (unit == u"kb" || unit == u"k" || unit == u"kilobyte" || unit == u"kilobytes")
        factor = 1000;
    else if (unit == u"gb" || unit == u"g" || unit == u"gigabyte" || unit == u"gigabytes")
        factor = 1000000000;
    else if (unit == u"tb" || unit == u"terabyte" || unit == u"terabytes")
        factor = 1000000000000;
    else if (unit == u"b" || unit == u"bytes")
        factor = 1;

    // The limit tested next is 2 to the power of 63, the first value a qint64 can't hold;
    // converting a double that large would be undefined. The negated comparison catches infinity
    // as well.
    const double product = value * factor;
    // Sizes beyond the 64-bit range saturate: "over 99999999999999 tb" asks for
    // more than any file holds, and the largest count says exactly that.
    if (!(product < 9223372036854775808.0))
        return kInt64Max;
    return qint64(product);
}

// Numeric wordings are tried before the adjectives, and the first match ends the step. Huge must
// come before large: " very large " contains " large ", which would otherwise set the 100,000,000
// limit and leave "very" in the text.
void NaturalQueryParser::parseSize(QString& text, SearchFilter& filter)
{
    const Patterns& p = patterns();
    if (auto m = consume(p.sizeBetween, text)) {
        // An upper unit covers both ends: "between 5 and 10 gb" runs from 5 to 10 gb, and without
        // any unit both ends are megabytes. A unit on the lower end alone is not carried over:
        // "between 500 kb and 2" runs from 500,000 to 2,000,000 bytes.
        const QString upper = m->at(4).isEmpty() ? QStringLiteral("mb") : m->at(4);
        const QString lower = m->at(2).isEmpty() ? upper : m->at(2);
        filter.size = SizeFilter::between(bytes(m->at(1), lower), bytes(m->at(3), upper));
        return;
    }
    if (auto m = consume(p.sizeOver, text)) {
        filter.size = SizeFilter::over(bytes(m->at(1), m->at(2)));
        return;
    }
    if (auto m = consume(p.sizeUnder, text)) {
        filter.size = SizeFilter::under(bytes(m->at(1), m->at(2)));
        return;
    }
    if (consume(p.sizeHuge, text)) {
        filter.size = SizeFilter::over(1000000000);
        return;
    }
    if (consume(p.sizeLarge, text)) {
        filter.size = SizeFilter::over(100000000);
        return;
    }
    if (consume(p.sizeSmall, text))
        filter.size = SizeFilter::under(1000000);
}

// Counted wordings must come before the phrase table, whose "old" entry would match the end of "3
// weeks old" and lose the count; dateAge makes it 21 days instead. The step ends at its first
// match, so a second date wording stays in the text.
void NaturalQueryParser::parseDate(QString& text, SearchFilter& filter)
{
    // A count and a unit as a number of days; counts too large for 64 bits
    // after the unit's factor saturate.
    auto days = [](const QString& number, const QString& unit) -> qint64 {
        qint64 count = 0;
        bool ok = false;
        if (isAsciiDigits(number))
            count = number.toLongLong(&ok);
        if (!ok)
            count = numberWords().value(number, 1);
        // Months and years have fixed lengths here: "last 3 months" is 3 times 30, or 90 days, and
        // "couple of weeks" is 2 times 7, or 14.
        if (unit == u"week" || unit == u"weeks")
            return saturatingMultiply(count, 7);
        if (unit == u"month" || unit == u"months")
            return saturatingMultiply(count, 30);
        if (unit == u"year" || unit == u"years")
            return saturatingMultiply(count, 365);
        return count;
    };

    const Patterns& p = patterns();
    if (auto m = consume(p.dateOlderThan, text)) {
        filter.date = DateFilter::olderThanDays(days(m->at(1), m->at(2)));
        return;
    }
    if (auto m = consume(p.dateAge, text)) {
        filter.date = DateFilter::olderThanDays(days(m->at(1), m->at(2)));
        return;
    }
    if (auto m = consume(p.dateLast, text)) {
        filter.date = DateFilter::lastDays(days(m->at(1), m->at(2)));
        return;
    }

    // The table's order decides, not the position in the text.
    const QList<DatePhrase>& phrases = datePhrases();
    // The same index serves both lists, which works because the patterns were compiled from this
    // table in order.
    for (qsizetype i = 0; i < phrases.size(); ++i) {
        if (consume(p.dates.at(i), text)) {
            filter.date = phrases.at(i).date;
            return;
        }
    }

    // Reached only when no other date wording matched. The captured word is one of the months()
    // entries, so indexOf() finds it and the result lies between 1 and 12.
    if (auto m = consume(p.dateMonth, text))
        filter.date = DateFilter::month(months().indexOf(m->at(1)) + 1);
}

// Runs before parseSource(), which accepts "in", "on" and "from" too: "from downloads" is thus a
// folder even if a source of that name is registered. In "music in downloads" the folder is cut
// out and " music " remains for parseKind().
void NaturalQueryParser::parseFolder(QString& text, SearchFilter& filter)
{
    const Patterns& p = patterns();
    if (auto m = consume(p.folderScoped, text)) {
        filter.folder = FolderScope::fromRawValue(m->at(1));
        return;
    }
    // A bare "documents", "pictures", "movies" or "music" names a kind, not a folder.
    if (auto m = consume(p.folderBare, text))
        filter.folder = FolderScope::fromRawValue(m->at(1));
}

// Makes three attempts, stopping at the first match: a known word after a preposition, a domain
// after a preposition, then a known word by itself. The known-word pattern needs a space after the
// word, so "google" does not match the start of a domain, which is left whole for the second
// attempt.
void NaturalQueryParser::parseSource(QString& text, SearchFilter& filter,
                                     const std::shared_ptr<const SourceVocabulary>& vocabulary)
{
    Patterns& p = patterns();
    // Must come before the source patterns and the word table are read, as this call rebuilds them
    // together when the vocabulary has changed.
    p.updateSources(vocabulary);

    if (p.sourceWords) {
        if (auto m = consume(*p.sourceWords, text)) {
            filter.source = p.sources.value(m->at(1));
            return;
        }
    }
    if (auto m = consume(p.sourceDomain, text)) {
        // A domain is kept as it stands in the normalised text, without a lookup in the word
        // table.
        filter.source = m->at(1);
        return;
    }
    if (p.sourceBareWords) {
        if (auto m = consume(*p.sourceBareWords, text))
            filter.source = p.sources.value(m->at(1));
    }
}

// Applies a single rule, chosen by table order: in "photos and videos" the image rule comes first,
// and "videos" stays behind as search text. Category, extensions and label are set together from
// that rule.
void NaturalQueryParser::parseKind(QString& text, SearchFilter& filter)
{
    const Patterns& p = patterns();
    const QList<KindRule>& rules = kindRules();
    for (qsizetype i = 0; i < rules.size(); ++i) {
        if (consume(p.kinds.at(i), text)) {
            filter.category = rules.at(i).category;
            filter.extensions = rules.at(i).extensions;
            filter.kindLabel = rules.at(i).label;
            return;
        }
    }
}

// MARK: Parse

SearchFilter NaturalQueryParser::parse(const QString& text)
{
    // One snapshot of the installed words for the whole parse.
    return parse(text, registeredSources.current());
}

SearchFilter NaturalQueryParser::parse(const QString& text, const std::shared_ptr<const SourceVocabulary>& vocabulary)
{
    // Stands in for a null vocabulary, which updateSources() could not dereference. Being static,
    // it is the same pointer on each call, so repeated null calls do not rebuild the source
    // patterns.
    static const std::shared_ptr<const SourceVocabulary> none = std::make_shared<const SourceVocabulary>();
    SearchFilter filter;
    // The padding gives the first and last words the spaces that the patterns expect around them.
    QString work = QLatin1Char(' ') + normalize(text) + QLatin1Char(' ');

    // With the built-in words, "large pdfs from slack" becomes " pdfs from slack " after the size
    // step, " pdfs " after the source step and a single space after the kind step. The filter ends
    // up with a size over 100,000,000 bytes, source slack, category documents with extension pdf,
    // and no text.
    parseSize(work, filter);
    parseDate(work, filter);
    parseFolder(work, filter);
    parseSource(work, filter, vocabulary ? vocabulary : none);

    // Everything after the keyword is the name, as typed; neither the kind
    // step nor the filler words see it.
    QString name;
    // Follows the first four steps, so "pdfs named budget from last week" has already given up its
    // date and the name is just "budget".
    if (auto m = consume(patterns().name, work))
        name = SearchFilter::trimmedText(m->at(1));

    parseKind(work, filter);

    QStringList leftover;
    const QSet<QString>& filler = stopwords();
    for (const QString& piece : work.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        if (!filler.contains(piece))
            leftover << piece;
    }

    // The name goes first, then the remaining words in their order: "tax report pdfs named budget"
    // gives the text "budget tax report". With neither, the text is empty.
    QStringList parts;
    if (!name.isEmpty())
        parts << name;
    if (!leftover.isEmpty())
        parts << leftover.join(QLatin1Char(' '));
    filter.text = parts.join(QLatin1Char(' '));
    return filter;
}
