/*
 * Checks how a plain-language phrase becomes a SearchFilter of kind, date, size, source, folder
 * and leftover text. Table rows pair a phrase with an expected filter, often built with F, and
 * mismatches are shown as JSON through describe. The main rows run on the test's own thread and
 * again on new threads that take patterns prepared elsewhere, since a thread holds its own
 * patterns and one spare set can wait for a taker. Other tests cover added source words, extreme
 * or malformed input, and saving clamped values to JSON and back.
 */
#include "core/search/NaturalQueryParser.h"

#include <QJsonDocument>
#include <QtTest>

#include <limits>
#include <thread>

namespace {

// Sizes and day counts too large for 64 bits are expected to stop at this value instead of
// wrapping round.
constexpr qint64 kMax = std::numeric_limits<qint64>::max();

// The filter as compact JSON (keys sorted), so a failing case shows every field.
QString describe(const SearchFilter& f)
{
    QJsonObject o = f.toJson();
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

// Builds an expected filter field by field.
struct F {
    SearchFilter f;
    F& text(const QString& v)
    {
        f.text = v;
        return *this;
    }
    F& category(FileCategory v)
    {
        f.category = v;
        return *this;
    }
    F& extensions(const QStringList& v)
    {
        f.extensions = v;
        return *this;
    }
    F& kindLabel(const QString& v)
    {
        f.kindLabel = v;
        return *this;
    }
    F& date(DateFilter v)
    {
        f.date = v;
        return *this;
    }
    F& size(SizeFilter v)
    {
        f.size = v;
        return *this;
    }
    F& source(const QString& v)
    {
        f.source = v;
        return *this;
    }
    F& folder(FolderScope v)
    {
        f.folder = v;
        return *this;
    }
    operator SearchFilter() const { return f; }
};

// Without this overload the QTestData template would take the row value as type F, which does not
// match the SearchFilter column. The conversion has to happen before the value is stored.
QTestData& operator<<(QTestData& data, const F& expected) { return data << SearchFilter(expected); }

// What the bare word "pdfs" parses to. Rows that add a date, size, source or text start from this
// and set only the extra field.
SearchFilter pdfs()
{
    return F().category(FileCategory::documents).extensions(QStringList{"pdf"}).kindLabel(QStringLiteral("PDFs"));
}

} // namespace

class tst_NaturalQueryParser : public QObject {
    Q_OBJECT

private slots:
    void parse_data();
    void parse();
    // Reuses the rows of parse_data, so a phrase must give the same filter whichever thread
    // compiled the patterns.
    void aThreadTakesPatternsPreparedOnAnother_data() { parse_data(); }
    void aThreadTakesPatternsPreparedOnAnother();
    void preparedPatternsWaitForOneThread();
    void registeredSources_data();
    void registeredSources();
    void badInput_data();
    void badInput();
    void extremeValuesSurviveSaving_data();
    void extremeValuesSurviveSaving();
};

void tst_NaturalQueryParser::parse_data()
{
    QTest::addColumn<QString>("phrase");
    QTest::addColumn<SearchFilter>("expected");

    using C = FileCategory;
    using D = DateFilter;
    using S = SizeFilter;

    // Nothing to find.
    QTest::newRow("empty") << "" << F();
    QTest::newRow("blank") << " \t  " << F();
    QTest::newRow("only stopwords") << "show me all my files" << F();
    QTest::newRow("unrecognised words") << "quarterly report" << F().text("quarterly report");

    // Kinds: the first rule in table order wins; the specific rule before the general one.
    QTest::newRow("today's pdfs") << "today's PDFs" << [] {
        auto f = pdfs();
        f.date = D::today();
        return f;
    }();
    QTest::newRow("typographic apostrophe") << "today\u2019s PDFs" << [] {
        auto f = pdfs();
        f.date = D::today();
        return f;
    }();
    QTest::newRow("possessive of week") << "last week's pdfs" << [] {
        auto f = pdfs();
        f.date = D::lastWeek();
        return f;
    }();
    QTest::newRow("possessive of month") << "This Month's photos" << F().category(C::images).date(D::thisMonth());
    // Without the apostrophe "todays" is no date word, so it stays as text and no date is set.
    QTest::newRow("no apostrophe is another word") << "todays pdfs" << [] {
        auto f = pdfs();
        f.text = "todays";
        return f;
    }();
    // "year's" inside a longer word must not be cut out, so "midyear's" survives whole, apostrophe
    // included, while "notes" still gives the kind.
    QTest::newRow("possessive only as a whole word") << "midyear's notes"
                                                     << F().text("midyear's")
                                                            .category(C::documents)
                                                            .extensions(QStringList{"txt", "md", "rtf"})
                                                            .kindLabel("Text files");
    // A phrase gets one kind. The screenshots rule is tried first, and "pdfs" is then left over as
    // text.
    QTest::newRow("earlier kind rule wins") << "screenshots and pdfs" << F().text("pdfs").category(C::screenshots);
    QTest::newRow("whole category") << "photos named beach trip" << F().text("beach trip").category(C::images);
    QTest::newRow("jpegs") << "jpegs"
                           << F().category(C::images).extensions(QStringList{"jpg", "jpeg"}).kindLabel("JPEGs");
    QTest::newRow("word documents")
        << "word docs" << F().category(C::documents).extensions(QStringList{"doc", "docx"}).kindLabel("Word documents");
    QTest::newRow("slide decks")
        << "slidedecks"
        << F().category(C::documents).extensions(QStringList{"key", "ppt", "pptx"}).kindLabel("Presentations");
    QTest::newRow("mp4 before videos")
        << "mp4s" << F().category(C::videos).extensions(QStringList{"mp4", "mov", "m4v"}).kindLabel("MP4/MOV videos");
    QTest::newRow("installers") << "dmgs" << F().category(C::installers);
    // The earlier images rule takes "images" before the installers rule can see "disk images".
    QTest::newRow("rule order over phrase length") << "disk images" << F().text("disk").category(C::images);
    QTest::newRow("kind needs a whole word") << "pdfx" << F().text("pdfx");
    QTest::newRow("upper case") << "PDFs FROM SLACK" << [] {
        auto f = pdfs();
        f.source = "slack";
        return f;
    }();

    // Name clause: runs to the end, filler words and kind words included.
    QTest::newRow("about keeps filler") << "pdfs about the budget" << [] {
        auto f = pdfs();
        f.text = "the budget";
        return f;
    }();
    // The name clause goes in front of the leftover words: "budget" comes last in the phrase but
    // first in the text.
    QTest::newRow("name before leftovers")
        << "invoices from slack named budget" << F().text("budget invoices").source("slack");
    // Words after "called" are out of reach of the kind and filler rules, so "my" and "photos"
    // both stay and no category is set.
    QTest::newRow("name hides kind words") << "files called my photos" << F().text("my photos");
    // With nothing after it, "named" opens no clause and is kept as an ordinary word.
    QTest::newRow("keyword at the end") << "photos named" << F().text("named").category(C::images);

    // Sizes; a number without a unit counts in megabytes.
    QTest::newRow("over 1.5gb") << "over 1.5gb" << F().size(S::over(1500000000));
    QTest::newRow("under 300") << "under 300" << F().size(S::under(300000000));
    // The second number does not take over the first one's unit. 500 kb is 500,000 bytes, and the
    // bare 2 counts as 2 MB, or 2,000,000.
    QTest::newRow("between kb and default") << "between 500 kb and 2" << F().size(S::between(500000, 2000000));
    // The other way round the unit is shared: the bare 1 takes the gb of the second number and
    // becomes 1,000,000,000, not 1 MB.
    QTest::newRow("between shared unit") << "between 1 and 2 gb" << F().size(S::between(1000000000, 2000000000));
    // The bounds stay in the order typed, even though the lower one is then larger than the upper
    // one.
    QTest::newRow("between not swapped") << "size between 5 and 1 mb" << F().size(S::between(5000000, 1000000));
    // Size words stand for fixed limits: huge is over 1 GB, big over 100 MB and tiny under 1 MB.
    QTest::newRow("huge videos") << "huge videos" << F().category(C::videos).size(S::over(1000000000));
    QTest::newRow("big")
        << "big zips"
        << F().category(C::archives).extensions(QStringList{"zip"}).kindLabel("ZIP archives").size(S::over(100000000));
    QTest::newRow("tiny") << "tiny files" << F().size(S::under(1000000));
    QTest::newRow("glued unit") << "videos over 5mb" << F().category(C::videos).size(S::over(5000000));
    QTest::newRow("glued bytes") << "files over 10bytes" << F().size(S::over(10));
    QTest::newRow("spelled unit") << "larger than 2 kilobytes" << F().size(S::over(2000));
    QTest::newRow("terabytes") << "over 1.5 tb" << F().size(S::over(1500000000000));
    // The filter has no separate "at least" form here: >= gives the same result as "over".
    QTest::newRow("comparison sign") << "pdfs >= 3 mb" << [] {
        auto f = pdfs();
        f.size = S::over(3000000);
        return f;
    }();
    // 0.0005 times 1000 is half a byte, which is cut to 0 and not rounded to 1. The filter still
    // holds a size.
    QTest::newRow("fraction truncates") << "under 0.0005 kb" << F().size(S::under(0));
    // The number and its unit letter are split even where no size is asked for, so "4k" comes back
    // in the text as "4 k".
    QTest::newRow("unit words stay words") << "4k wallpapers" << F().text("4 k").category(C::images);

    // Dates.
    QTest::newRow("older than 2 weeks") << "older than 2 weeks" << F().date(D::olderThanDays(14));
    QTest::newRow("3 months old") << "3 months old" << F().date(D::olderThanDays(90));
    // "a" counts as 1, and the closing "ago" is taken along with the date, so neither word reaches
    // the text.
    QTest::newRow("a year ago") << "photos older than a year ago"
                                << F().category(C::images).date(D::olderThanDays(365));
    // Vague counts have fixed values: "few" is 3, and "couple" is 2, which makes 14 days when
    // counted in weeks.
    QTest::newRow("last few days") << "in the last few days" << F().date(D::lastDays(3));
    QTest::newRow("past couple of weeks") << "past couple of weeks" << F().date(D::lastDays(14));
    QTest::newRow("last 7 days") << "pdfs from the last 7 days" << [] {
        auto f = pdfs();
        f.date = D::lastDays(7);
        return f;
    }();
    // A bare "old" means older than 365 days and a bare "new" means the last 7. "stuff" is dropped
    // as filler.
    QTest::newRow("old stuff") << "old stuff" << F().date(D::olderThanDays(365));
    QTest::newRow("new pdfs") << "new pdfs" << [] {
        auto f = pdfs();
        f.date = D::lastDays(7);
        return f;
    }();
    // "recently" has to be taken whole, or "ly" would be left in the text. "saved" disappears as
    // well.
    QTest::newRow("recently needs whole word") << "recently saved notes"
                                               << F().category(C::documents)
                                                      .extensions(QStringList{"txt", "md", "rtf"})
                                                      .kindLabel("Text files")
                                                      .date(D::lastDays(7));
    // The rule for today is tried before the one for yesterday, although yesterday comes first in
    // the phrase. Only one date is set, so the other word stays as text.
    QTest::newRow("table order decides") << "yesterday and today" << F().text("yesterday").date(D::today());
    // "past month" is a rolling 30 days, unlike "this month" further up, which has a filter of its
    // own.
    QTest::newRow("past month") << "the past month" << F().date(D::lastDays(30));
    QTest::newRow("previous year") << "previous year" << F().date(D::lastYear());
    QTest::newRow("month name") << "files from may" << F().date(D::month(5));
    QTest::newRow("december") << "photos taken in december" << F().category(C::images).date(D::month(12));
    // The "from" belongs to the date here. It must not make the parser look for a source called
    // "last".
    QTest::newRow("date takes its from") << "pdfs from last week" << [] {
        auto f = pdfs();
        f.date = D::lastWeek();
        return f;
    }();
    QTest::newRow("lead-in words chain") << "modified since yesterday" << F().date(D::yesterday());

    // Folders before sources.
    QTest::newRow("in my downloads") << "pdfs in my downloads" << [] {
        auto f = pdfs();
        f.folder = FolderScope::downloads;
        return f;
    }();
    // "desktop" names the folder without any lead-in, whereas the bare word "music" below gives
    // the kind and no folder.
    QTest::newRow("bare desktop") << "desktop screenshots" << F().category(C::screenshots).folder(FolderScope::desktop);
    QTest::newRow("documents folder") << "spreadsheets in the documents folder"
                                      << F().category(C::documents)
                                             .extensions(QStringList{"xls", "xlsx", "csv", "numbers"})
                                             .kindLabel("Spreadsheets")
                                             .folder(FolderScope::documents);
    QTest::newRow("bare music is a kind") << "music" << F().category(C::music);
    QTest::newRow("everything at once")
        << "videos over 500 mb in my downloads"
        << F().category(C::videos).size(S::over(500000000)).folder(FolderScope::downloads);

    // Sources.
    QTest::newRow("from slack, any order")
        << "invoices from slack last week" << F().text("invoices").date(D::lastWeek()).source("slack");
    QTest::newRow("last week first") << "last week invoices from slack"
                                     << F().text("invoices").date(D::lastWeek()).source("slack");
    QTest::newRow("bare word") << "slack pdfs" << [] {
        auto f = pdfs();
        f.source = "slack";
        return f;
    }();
    // "google drive" has to be tried before shorter words, or "google" or "drive" would be left
    // over. "sheets" is no kind word and stays as text.
    QTest::newRow("longest word wins") << "sheets from google drive" << F().text("sheets").source("drive.google");
    QTest::newRow("two-word known source")
        << "recordings via microsoft teams" << F().category(C::videos).source("teams");
    // Everyday words such as box, x, drive and apple are no source on their own. They need a
    // lead-in like "from", as the rows for "from x" and "from apple" show.
    QTest::newRow("bare box is no source") << "box pdfs" << [] {
        auto f = pdfs();
        f.text = "box";
        return f;
    }();
    QTest::newRow("bare x is no source") << "x images" << F().text("x").category(C::images);
    QTest::newRow("from x") << "images from x" << F().category(C::images).source("twimg");
    QTest::newRow("bare drive") << "drive backups" << F().text("drive backups");
    QTest::newRow("bare google") << "google photos" << F().text("google").category(C::images);
    QTest::newRow("bare apple") << "apple invoices" << F().text("apple invoices");
    QTest::newRow("from apple") << "from apple" << F().source("apple.com");
    // A name that is no known source but looks like a host is used as the source unchanged.
    QTest::newRow("host name") << "zips downloaded from files.example-cdn.co.uk"
                               << F().category(C::archives)
                                      .extensions(QStringList{"zip"})
                                      .kindLabel("ZIP archives")
                                      .source("files.example-cdn.co.uk");
    // "from" is still dropped as filler, although no source was found after it.
    QTest::newRow("host needs a dot") << "from localhost" << F().text("localhost");

    // Punctuation and quotes become spaces; white space collapses.
    QTest::newRow("punctuation") << "pdfs, please!" << pdfs();
    QTest::newRow("typographic quotes") << "\u201Cbudget\u201D pdfs?" << [] {
        auto f = pdfs();
        f.text = "budget";
        return f;
    }();
    // A no-break space separates words just as a line break or tab does, so the source is still
    // found.
    QTest::newRow("line breaks") << "pdfs\n\tfrom\u00A0slack" << [] {
        auto f = pdfs();
        f.source = "slack";
        return f;
    }();
}

void tst_NaturalQueryParser::parse()
{
    QFETCH(QString, phrase);
    QFETCH(SearchFilter, expected);
    const SearchFilter actual = NaturalQueryParser::parse(phrase);
    // The JSON comparison comes first because its failure message shows the fields. The equality
    // check after it covers the objects themselves.
    QCOMPARE(describe(actual), describe(expected));
    QVERIFY(actual == expected);
}

namespace {
// The phrase as a new thread's first parse gives it.
SearchFilter parsedOnANewThread(const QString& phrase, bool* hadPatterns = nullptr)
{
    SearchFilter filter;
    // Joining at once keeps the captured references valid and ends the writes to filter before it
    // is returned.
    std::thread([&] {
        // This has to be asked before the parse, which gives the thread its patterns and would
        // make the answer true.
        if (hadPatterns)
            *hadPatterns = NaturalQueryParser::isPrepared();
        filter = NaturalQueryParser::parse(phrase);
    }).join();
    return filter;
}
} // namespace

void tst_NaturalQueryParser::aThreadTakesPatternsPreparedOnAnother()
{
    // Compiled on one thread, then taken by another's first parse.
    QFETCH(QString, phrase);
    QFETCH(SearchFilter, expected);
    // The preparing thread has ended before the parse starts, so the patterns must outlive the
    // thread that compiled them.
    std::thread([] { NaturalQueryParser::prepare(); }).join();
    QCOMPARE(describe(parsedOnANewThread(phrase)), describe(expected));
}

void tst_NaturalQueryParser::preparedPatternsWaitForOneThread()
{
    // Gives this thread its own patterns first. Otherwise its later parse would take the waiting
    // set and spoil the checks that follow.
    NaturalQueryParser::parse(QStringLiteral("pdfs"));
    QVERIFY(NaturalQueryParser::isPrepared());
    // One set waits at a time; a thread that has its own leaves it waiting.
    NaturalQueryParser::prepare();
    // False means that no new set was made, because the call just above left one waiting.
    QVERIFY(!NaturalQueryParser::prepare());
    NaturalQueryParser::parse(QStringLiteral("budget"));
    // Still false: the parse in between used this thread's own patterns and left the waiting set
    // alone.
    QVERIFY(!NaturalQueryParser::prepare());
    // A new thread's first parse takes it: the next one is made anew.
    bool hadPatterns = true;
    QCOMPARE(describe(parsedOnANewThread(QStringLiteral("pdfs"), &hadPatterns)), describe(pdfs()));
    // isPrepared answers for the asking thread, so a waiting set that it has not yet taken does
    // not count. The variable starts as true so that this check depends on the thread having
    // written to it.
    QVERIFY(!hadPatterns);
    // True shows that the new thread really took the waiting set and left room for another.
    QVERIFY(NaturalQueryParser::prepare());
}

void tst_NaturalQueryParser::registeredSources_data()
{
    QTest::addColumn<QString>("phrase");
    QTest::addColumn<SearchFilter>("expected");

    // The test registers "gmail" under a key of its own, but the built-in entry for the same word
    // is kept.
    QTest::newRow("built-in key wins") << "from gmail" << F().source("mail.google");
    QTest::newRow("registered alias") << "chatgpt images" << F().category(FileCategory::images).source("chatgpt");
    QTest::newRow("registered phrase") << "slides from google docs"
                                       << F().category(FileCategory::documents)
                                              .extensions(QStringList{"key", "ppt", "pptx"})
                                              .kindLabel("Presentations")
                                              .source("gdrive");
    // The dotted word is looked up as an alias first. Taken as a plain host name, it would give
    // itself as the source and not "appledev".
    QTest::newRow("dotted alias") << "from developer.example.com" << F().source("appledev");
    // Registering a short word does not make it a source on its own: without "from" it stays in
    // the text.
    QTest::newRow("short registered word needs from") << "gpt notes"
                                                      << F().text("gpt")
                                                             .category(FileCategory::documents)
                                                             .extensions(QStringList{"txt", "md", "rtf"})
                                                             .kindLabel("Text files");
}

void tst_NaturalQueryParser::registeredSources()
{
    QFETCH(QString, phrase);
    QFETCH(SearchFilter, expected);
    const auto words = std::make_shared<const SourceVocabulary>(SourceVocabulary{{
        {"gmail", "gmail"},
        {"chatgpt", "chatgpt"},
        {"google docs", "gdrive"},
        {"developer.example.com", "appledev"},
        {"gpt", "chatgpt"},
    }});
    // The merged list shows the same precedence as the first row: the built-in value replaces the
    // registered one.
    QCOMPARE(NaturalQueryParser::allSources(*words).value("gmail"), QStringLiteral("mail.google"));
    // Given to the parse, or installed as the registered words.
    QCOMPARE(describe(NaturalQueryParser::parse(phrase, words)), describe(expected));
    {
        // Installs the words for this block only, so the parse below finds them without being
        // handed any.
        StaticHook<SourceVocabulary>::Override registered(NaturalQueryParser::registeredSources, *words);
        QCOMPARE(describe(NaturalQueryParser::parse(phrase)), describe(expected));
        // Patterns prepared with the installed words, taken by another thread.
        std::thread([] { NaturalQueryParser::prepare(); }).join();
        // The new thread must see the installed words as well, although the patterns were compiled
        // on a thread that has ended.
        QCOMPARE(describe(parsedOnANewThread(phrase)), describe(expected));
    }
    // Patterns prepared with the installed words, taken once those are gone.
    {
        StaticHook<SourceVocabulary>::Override registered(NaturalQueryParser::registeredSources, *words);
        std::thread([] { NaturalQueryParser::prepare(); }).join();
    }
    // The waiting set was compiled with words that are no longer installed, so a new thread must
    // not give their keys. "from developer.example.com" may give the host name but not "appledev".
    // Rows without a source have nothing to compare, and mail.google is built in and stays valid.
    if (expected.source && *expected.source != QLatin1String("mail.google"))
        QVERIFY(parsedOnANewThread(phrase).source != expected.source);
    // Without the registered words, a registered-only word is not a source.
    if (expected.source && *expected.source != QLatin1String("mail.google"))
        QVERIFY(NaturalQueryParser::parse(phrase).source != expected.source);
}

void tst_NaturalQueryParser::badInput_data()
{
    QTest::addColumn<QString>("phrase");
    QTest::addColumn<SearchFilter>("expected");

    const QString longWord(10000, QLatin1Char('a'));
    QTest::newRow("10,000 letters") << longWord << F().text(longWord);
    // 2000 repeats of five characters: the whole chain of lead-in words has to be consumed before
    // the source is found.
    QTest::newRow("10,000 characters of lead-in words")
        << QString("from ").repeated(2000) + "slack" << F().source("slack");
    // Numbers with no unit or comparison word are plain text. Only the trailing space goes, hence
    // the trimmed expectation.
    QTest::newRow("10,000 characters of counts")
        << QString("1 ").repeated(5000) << F().text(QString("1 ").repeated(5000).trimmed());
    // The run has dots like a host name but ends in the single digit 1. It is refused as a source
    // and kept whole as text.
    QTest::newRow("long host-like run") << "from " + QString("a.").repeated(5000) + "1"
                                        << F().text(QString("a.").repeated(5000) + "1");
    QTest::newRow("long name") << "named " + QString("x ").repeated(5000)
                               << F().text(QString("x ").repeated(5000).trimmed());
    QTest::newRow("long number") << "over " + QString(10000, QLatin1Char('9')) + " tb"
                                 << F().size(SizeFilter::over(kMax));
    // The value is far below one byte and truncates to 0, however many digits are written.
    QTest::newRow("long fraction") << "under 0." + QString(5000, QLatin1Char('0')) + "1 kb"
                                   << F().size(SizeFilter::under(0));
    QTest::newRow("only punctuation") << ",;!?\"\u201C\u201D" << F();
    QTest::newRow("other punctuation stays") << "..." << F().text("...");
    QTest::newRow("emoji") << "\U0001F4C4\U0001F389 pdfs" << [] {
        auto f = pdfs();
        f.text = "\U0001F4C4\U0001F389";
        return f;
    }();
    QTest::newRow("right to left") << "\u0635\u0648\u0631 over 5 mb"
                                   << F().text("\u0635\u0648\u0631").size(SizeFilter::over(5000000));
    // The mark is neither white space nor dropped punctuation. It sticks to the word, so "pdfs" no
    // longer matches as a kind.
    QTest::newRow("right-to-left mark") << "\u200Fpdfs\u200F" << F().text("\u200Fpdfs\u200F");
    QTest::newRow("size saturates") << "over 99999999999999 tb" << F().size(SizeFilter::over(kMax));
    // The bounds are clamped separately: 1 TB is exactly 1,000,000,000,000, and only the second
    // one stops at the maximum.
    QTest::newRow("between saturates") << "between 1 and 99999999999 tb"
                                       << F().size(SizeFilter::between(1000000000000, kMax));
    // The count itself fits in 64 bits, but 365 times it does not, so the product is clamped.
    QTest::newRow("day count saturates") << "older than 9000000000000000000 years"
                                         << F().date(DateFilter::olderThanDays(kMax));
    // 99,999,999,999,999 times 365 is 36,499,999,999,999,635, which fits and must be exact. A
    // double could not hold this odd number, so the sum has to be done in integers.
    QTest::newRow("large day count") << "older than 99999999999999 years"
                                     << F().date(DateFilter::olderThanDays(36499999999999635));
    // Here the count itself is too large to read. It falls back to 1, giving one week or 7 days,
    // and is not clamped like the rows above.
    QTest::newRow("count beyond 64 bits counts 1")
        << "in the last 99999999999999999999 weeks" << F().date(DateFilter::lastDays(7));
    // Other scripts' digits match \d but are not numbers: sizes count 0, day counts 1.
    QTest::newRow("arabic-indic size") << "over \u0665 mb" << F().size(SizeFilter::over(0));
    QTest::newRow("arabic-indic days") << "last \u0665 days" << F().date(DateFilter::lastDays(1));
    // The two words stay joined as one piece of text, and no kind is found in it.
    QTest::newRow("vertical tab is not white space") << "pdfs\vnotes" << F().text("pdfs\vnotes");
    QTest::newRow("line separator is white space") << "pdfs\u2028notes" << [] {
        auto f = pdfs();
        f.text = "notes";
        return f;
    }();
    // Half a surrogate pair is no valid character, so the text holds the replacement character
    // U+FFFD instead.
    QTest::newRow("lone surrogate") << QString(QChar(0xD800)) + " pdfs" << [] {
        auto f = pdfs();
        f.text = QString(QChar(0xFFFD));
        return f;
    }();
}

void tst_NaturalQueryParser::badInput()
{
    QFETCH(QString, phrase);
    QFETCH(SearchFilter, expected);
    QCOMPARE(describe(NaturalQueryParser::parse(phrase)), describe(expected));
}

void tst_NaturalQueryParser::extremeValuesSurviveSaving_data()
{
    QTest::addColumn<QString>("phrase");
    QTest::newRow("saturated size") << "over 99999999999999 tb";
    // Both ends exceed the range and are clamped to the same value, so the range that is saved has
    // equal bounds.
    QTest::newRow("saturated range") << "between 99999999999 and 99999999999 tb";
    QTest::newRow("saturated days") << "older than 9000000000000000000 years";
}

// A saved search of what the parser made reads back equal, even at the ends of the 64-bit range.
void tst_NaturalQueryParser::extremeValuesSurviveSaving()
{
    QFETCH(QString, phrase);
    const SearchFilter f = NaturalQueryParser::parse(phrase);
    // An empty filter would pass the round trip without testing anything, so the phrase must first
    // have given a size or a date.
    QVERIFY(f.size || f.date);
    // Goes through real JSON text and not just the object. A double would round
    // 9223372036854775807 up to a number outside the signed 64-bit range, so the integers must be
    // written and read exactly.
    const QByteArray json = QJsonDocument(f.toJson()).toJson();
    QString error;
    const auto back = SearchFilter::fromJson(QJsonDocument::fromJson(json).object(), &error);
    QVERIFY2(back.has_value(), qPrintable(error));
    QCOMPARE(describe(*back), describe(f));
}

QTEST_GUILESS_MAIN(tst_NaturalQueryParser)
#include "tst_naturalqueryparser.moc"
