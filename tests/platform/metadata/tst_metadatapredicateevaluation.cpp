/*
 * Checks that a MetadataPredicate, once compiled, gives the right three-way answer (yes, no or
 * unknown) for a file described by plain facts plus attributes fetched on demand. Each table row
 * holds a predicate, the file's facts and the expected answer; the evaluating test compiles the
 * predicate, fills a MetadataFacts and a FakeLazy from the row, and compares the result. A second
 * table holds predicates that must fail to compile, so unsupported queries are caught before
 * evaluation. Rows share no state, since facts and lazy values are built anew for each one.
 */
#include "platform/contenttypes/ContentType.h"
#include "platform/metadata/CompiledPredicate.h"
#include "platform/metadata/MetadataPredicate.h"

#include <QDateTime>
#include <QtTest>

// QTest carries column values in its data table by metatype, so both types must be declared before
// addColumn and QFETCH use them.
Q_DECLARE_METATYPE(MetadataPredicate)
Q_DECLARE_METATYPE(CompiledPredicate::Tri)

namespace {

using P = MetadataPredicate;
using Op = MetadataPredicate::Operator;

// Fixed and in UTC, so the timestamps derived from it do not depend on the machine's time zone. It
// fills the date facts in evaluate(); no row there queries a date.
const QDateTime kCut(QDate(2024, 5, 1), QTime(0, 0), Qt::UTC);

// Lazy attributes as a test row gives them; `unknown` stands for "needs a read".
struct FakeLazy : LazyAttributes {
    QStringList whereFromsValue;
    std::optional<QString> text;
    bool textUnknown = false;
    std::optional<qint64> lastUsed;
    std::optional<std::pair<int, int>> pixels;

    State lastUsedDate(qint64& ms) override
    {
        if (!lastUsed)
            return State::absent;
        ms = *lastUsed;
        return State::present;
    }
    State whereFroms(QStringList& v) override
    {
        v = whereFromsValue;
        // An empty list counts as absent, so a file with no recorded origins gives a definite
        // answer and not unknown.
        return v.isEmpty() ? State::absent : State::present;
    }
    State textContent(QString& t) override
    {
        // Checked before the value, so the unknown flag wins even if a text is also set.
        if (textUnknown)
            return State::unknown;
        if (!text)
            return State::absent;
        t = *text;
        return State::present;
    }
    State pixelSize(int& w, int& h) override
    {
        if (!pixels)
            return State::absent;
        w = pixels->first;
        h = pixels->second;
        return State::present;
    }
};

// The lookup result is dereferenced directly, so ext must be an extension that ContentType knows.
// Rows for files without a known type pass -1 instead.
int typeOf(const char* ext) { return ContentType::fromExtension(QString::fromLatin1(ext))->index(); }

} // namespace

class tst_MetadataPredicateEvaluation : public QObject {
    Q_OBJECT
private slots:
    // QTest pairs a test with its table by the _data suffix, so the two names must change
    // together.
    void evaluate_data();
    void evaluate();
    void rejectsWhatItCannotEvaluate_data();
    void rejectsWhatItCannotEvaluate();
};

// Every row must stream nine values in the column order below, with exactly the column's type.
// That is why sizes are written qint64(1) and names QByteArray("..."): a bare literal would have a
// different type and not fit its column.
void tst_MetadataPredicateEvaluation::evaluate_data()
{
    QTest::addColumn<MetadataPredicate>("predicate");
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<int>("type"); // -1: no known type
    QTest::addColumn<qint64>("size");
    QTest::addColumn<bool>("folder");
    QTest::addColumn<bool>("capture");
    QTest::addColumn<QStringList>("whereFroms");
    QTest::addColumn<QString>("text"); // null: no text; "?": not read yet
    QTest::addColumn<CompiledPredicate::Tri>("expected");

    using T = CompiledPredicate::Tri;
    const int png = typeOf("png"), pdf = typeOf("pdf"), md = typeOf("md"), docx = typeOf("docx"), txt = typeOf("txt");
    const int folder = ContentType::folder().index();
    const QStringList none;
    // Default-constructed, hence null and not merely empty; evaluate() relies on isNull() to leave
    // the text absent.
    const QString noText;
    // Patterns are decoded as UTF-8 because some contain accented letters.
    auto nameLike = [](const char* pattern, int options) {
        return P::like("kMDItemFSName", QString::fromUtf8(pattern), options);
    };

    QTest::newRow("LIKE[c] suffix ignores case") << nameLike("*.pdf", P::caseInsensitive) << QByteArray("Report.PDF")
                                                 << pdf << qint64(10) << false << false << none << noText << T::yes;
    // The pattern is anchored at the end: ".pdf" occurs inside the name, but the name ends in
    // ".txt".
    QTest::newRow("LIKE[c] suffix needs the end")
        << nameLike("*.pdf", P::caseInsensitive) << QByteArray("report.pdf.txt") << txt << qint64(10) << false << false
        << none << noText << T::no;
    QTest::newRow("LIKE without [c] keeps case") << nameLike("*.pdf", 0) << QByteArray("Report.PDF") << pdf
                                                 << qint64(10) << false << false << none << noText << T::no;
    QTest::newRow("LIKE[cd] ignores accents")
        << nameLike("*resume*", P::caseInsensitive | P::diacriticInsensitive) << QByteArray("Résumé final.txt") << txt
        << qint64(1) << false << false << none << noText << T::yes;
    QTest::newRow("LIKE[cd] with accents in the pattern")
        << nameLike("*CAFÉ*", P::caseInsensitive | P::diacriticInsensitive) << QByteArray("menu cafe.txt") << txt
        << qint64(1) << false << false << none << noText << T::yes;
    // Without the diacritic option é and e stay different letters, so the row that matched under
    // [cd] fails here.
    QTest::newRow("LIKE[c] keeps accents") << nameLike("*resume*", P::caseInsensitive) << QByteArray("Résumé.txt")
                                           << txt << qint64(1) << false << false << none << noText << T::no;
    QTest::newRow("? is one character") << nameLike("IMG_????.png", 0) << QByteArray("IMG_0001.png") << png << qint64(1)
                                        << false << false << none << noText << T::yes;
    // Four question marks need exactly four characters, and "01" supplies two.
    QTest::newRow("? is not zero characters") << nameLike("IMG_????.png", 0) << QByteArray("IMG_01.png") << png
                                              << qint64(1) << false << false << none << noText << T::no;
    // A composed é takes two bytes in UTF-8, so matching ? against single bytes would fail here.
    // Matching has to work on decoded characters.
    QTest::newRow("? takes a non-ASCII character") << nameLike("caf?.txt", P::caseInsensitive) << QByteArray("Café.txt")
                                                   << txt << qint64(1) << false << false << none << noText << T::yes;
    // The first star takes "xx" and the second "yy".
    QTest::newRow("stars between literals") << nameLike("a*b*c", 0) << QByteArray("axxbyyc") << -1 << qint64(1) << false
                                            << false << none << noText << T::yes;
    // All three letters are present, but no c follows the b.
    QTest::newRow("stars need the order")
        << nameLike("a*b*c", 0) << QByteArray("acb") << -1 << qint64(1) << false << false << none << noText << T::no;
    // Guards against a star that stops at line breaks, as a regular expression's dot does by
    // default.
    QTest::newRow("name with a newline") << nameLike("*two*", P::caseInsensitive) << QByteArray("one\ntwo.txt") << txt
                                         << qint64(1) << false << false << none << noText << T::yes;
    // The bytes ff and fe never occur in valid UTF-8. Such a name must still be matched on its
    // readable part and not be dropped.
    QTest::newRow("name with invalid UTF-8") << nameLike("*.txt", P::caseInsensitive) << QByteArray("bad\xff\xfe.txt")
                                             << txt << qint64(1) << false << false << none << noText << T::yes;

    // The empty compounds give the neutral element of their operator: no for OR, yes for AND.
    // Adding one child then yields just that child's answer.
    QTest::newRow("OR of nothing") << P::orOf({}) << QByteArray("a.png") << png << qint64(1) << false << false << none
                                   << noText << T::no;
    QTest::newRow("AND of nothing") << P::andOf({}) << QByteArray("a.png") << png << qint64(1) << false << false << none
                                    << noText << T::yes;

    const P image = P::equal("kMDItemContentTypeTree", QStringLiteral("public.image"));
    const P data = P::equal("kMDItemContentTypeTree", QStringLiteral("public.data"));
    QTest::newRow("tree: conforming type")
        << image << QByteArray("a.png") << png << qint64(1) << false << false << none << noText << T::yes;
    QTest::newRow("tree: other type") << image << QByteArray("a.pdf") << pdf << qint64(1) << false << false << none
                                      << noText << T::no;
    // A file with type -1 still conforms to public.data, so a query for data finds files of no
    // known type. The next row shows that a folder does not.
    QTest::newRow("tree: unknown file is data")
        << data << QByteArray("README") << -1 << qint64(1) << false << false << none << noText << T::yes;
    QTest::newRow("tree: folder is not data")
        << data << QByteArray("Folder") << folder << qint64(0) << true << false << none << noText << T::no;
    // Several types are expressed as an OR of tree comparisons; one match is enough.
    QList<P> documents;
    for (const char* id : {"com.adobe.pdf", "public.plain-text", "net.daringfireball.markdown",
                           "org.openxmlformats.wordprocessingml.document"})
        documents << P::equal("kMDItemContentTypeTree", QString::fromLatin1(id));
    QTest::newRow("tree OR: markdown") << P::orOf(documents) << QByteArray("notes.md") << md << qint64(1) << false
                                       << false << none << noText << T::yes;
    QTest::newRow("tree OR: word") << P::orOf(documents) << QByteArray("cv.docx") << docx << qint64(1) << false << false
                                   << none << noText << T::yes;
    QTest::newRow("tree OR: image") << P::orOf(documents) << QByteArray("a.png") << png << qint64(1) << false << false
                                    << none << noText << T::no;
    QTest::newRow("tree AND: image and data") << P::andOf({image, data}) << QByteArray("a.png") << png << qint64(1)
                                              << false << false << none << noText << T::yes;
    QTest::newRow("content type equality")
        << P::equal("kMDItemContentType", QStringLiteral("public.png")) << QByteArray("a.png") << png << qint64(1)
        << false << false << none << noText << T::yes;

    // The size rows sit on or next to the limit, where a mix-up of strict and inclusive operators
    // shows: 1000 > 1000 is no, 1000 >= 1000 is yes.
    const P over = P::comparison("kMDItemFSSize", Op::greater, qint64(1000));
    QTest::newRow("size > N excludes N") << over << QByteArray("a") << -1 << qint64(1000) << false << false << none
                                         << noText << T::no;
    QTest::newRow("size >= N includes N")
        << P::comparison("kMDItemFSSize", Op::greaterOrEqual, qint64(1000)) << QByteArray("a") << -1 << qint64(1000)
        << false << false << none << noText << T::yes;
    QTest::newRow("size < N") << P::comparison("kMDItemFSSize", Op::less, qint64(1000)) << QByteArray("a") << -1
                              << qint64(999) << false << false << none << noText << T::yes;
    // A range is written as two inclusive comparisons; 2000 is tested because it is the upper
    // bound itself.
    QTest::newRow("between as AND") << P::andOf({P::comparison("kMDItemFSSize", Op::greaterOrEqual, qint64(1000)),
                                                 P::comparison("kMDItemFSSize", Op::lessOrEqual, qint64(2000))})
                                    << QByteArray("a") << -1 << qint64(2000) << false << false << none << noText
                                    << T::yes;
    // Read as a number, 0 >= 0 would be yes. The expected no shows that a folder's size counts as
    // missing, whatever the size fact holds.
    QTest::newRow("folders have no size")
        << P::comparison("kMDItemFSSize", Op::greaterOrEqual, qint64(0)) << QByteArray("F") << folder << qint64(0)
        << true << false << none << noText << T::no;

    // The fact is a bool while the predicate compares with the integer 1, so the two have to be
    // matched up.
    const P capture = P::equal("kMDItemIsScreenCapture", qint64(1));
    QTest::newRow("screen capture == 1") << capture << QByteArray("Screenshot.png") << png << qint64(1) << false << true
                                         << none << noText << T::yes;
    QTest::newRow("not a capture") << capture << QByteArray("photo.png") << png << qint64(1) << false << false << none
                                   << noText << T::no;

    // For a list attribute one matching entry suffices: the first address below does not match,
    // the second does once case is ignored.
    const P source =
        P::like("kMDItemWhereFroms", QStringLiteral("*github.com*"), P::caseInsensitive | P::diacriticInsensitive);
    QTest::newRow("where-froms: any value")
        << source << QByteArray("a.zip") << -1 << qint64(1) << false << false
        << QStringList{"https://example.org/page", "https://GitHub.com/x/y.zip"} << noText << T::yes;
    QTest::newRow("where-froms: none recorded")
        << source << QByteArray("a.zip") << -1 << qint64(1) << false << false << none << noText << T::no;

    const P inText =
        P::like("kMDItemTextContent", QStringLiteral("*needle*"), P::caseInsensitive | P::diacriticInsensitive);
    QTest::newRow("text content") << inText << QByteArray("a.txt") << txt << qint64(1) << false << false << none
                                  << QStringLiteral("hay NEEDLE hay") << T::yes;
    // Unknown must not collapse into no, or a file whose text is still unread would be ruled out
    // too early.
    QTest::newRow("text not read yet") << inText << QByteArray("a.txt") << txt << qint64(1) << false << false << none
                                       << QStringLiteral("?") << T::unknown;
    // Yes OR unknown is yes: the name already contains "needle", so the unread text cannot change
    // the answer.
    const P word = P::orOf({P::like("kMDItemFSName", QStringLiteral("*needle*"), P::caseInsensitive), inText});
    QTest::newRow("name decides before the text is read") << word << QByteArray("needle.txt") << txt << qint64(1)
                                                          << false << false << none << QStringLiteral("?") << T::yes;
    // The name "a.txt" does not match and the text is unread, so word alone is unknown. The file
    // is no image, though, and no AND unknown is no.
    QTest::newRow("failed facet decides before the text is read")
        << P::andOf({image, word}) << QByteArray("a.txt") << txt << qint64(1) << false << false << none
        << QStringLiteral("?") << T::no;
}

void tst_MetadataPredicateEvaluation::evaluate()
{
    QFETCH(MetadataPredicate, predicate);
    QFETCH(QByteArray, name);
    QFETCH(int, type);
    QFETCH(qint64, size);
    QFETCH(bool, folder);
    QFETCH(bool, capture);
    QFETCH(QStringList, whereFroms);
    QFETCH(QString, text);
    QFETCH(CompiledPredicate::Tri, expected);

    const std::optional<CompiledPredicate> compiled = CompiledPredicate::compile(predicate);
    // A failed check leaves the function, so compiled holds a value when it is dereferenced below.
    QVERIFY(compiled);
    MetadataFacts facts;
    // This is a view that does not own the bytes; name has to outlive facts, which it does as a
    // local of this function.
    facts.name = QByteArrayView(name);
    facts.type = type;
    facts.size = size;
    facts.isFolder = folder;
    facts.isScreenCapture = capture;
    facts.modified = kCut.toMSecsSinceEpoch();
    facts.added = facts.modified;
    FakeLazy lazy;
    lazy.whereFromsValue = whereFroms;
    // The "?" marker must be tested first, or it would be taken as literal text. A null text sets
    // nothing, which leaves the attribute absent.
    if (text == QLatin1String("?"))
        lazy.textUnknown = true;
    else if (!text.isNull())
        lazy.text = text;
    QCOMPARE(compiled->evaluate(facts, lazy), expected);
}

// Each row pairs an attribute with an operator or value that does not fit it, or names an
// attribute that is not supported.
void tst_MetadataPredicateEvaluation::rejectsWhatItCannotEvaluate_data()
{
    QTest::addColumn<MetadataPredicate>("predicate");
    QTest::newRow("unknown attribute") << P::equal("kMDItemNoSuchThing", 1);
    QTest::newRow("LIKE on a number") << P::like("kMDItemFSSize", QStringLiteral("1*"), 0);
    QTest::newRow("date against text") << P::comparison("kMDItemFSContentChangeDate", Op::greater,
                                                        QStringLiteral("today"));
    QTest::newRow("size against text") << P::comparison("kMDItemFSSize", Op::greater, QStringLiteral("big"));
    // Names can be matched by pattern, as the other table shows, but not put in order.
    QTest::newRow("name ordered") << P::comparison("kMDItemFSName", Op::less, QStringLiteral("m"));
    // One bad child must reject the whole compound. Dropping it from the OR would silently answer
    // a narrower question than the one asked.
    QTest::newRow("bad part of a compound")
        << P::orOf({P::equal("kMDItemFSName", QStringLiteral("a")), P::equal("kMDItemOther", QStringLiteral("b"))});
}

void tst_MetadataPredicateEvaluation::rejectsWhatItCannotEvaluate()
{
    QFETCH(MetadataPredicate, predicate);
    // Rejection shows as an empty optional, so callers must check the result before evaluating.
    QVERIFY(!CompiledPredicate::compile(predicate));
}

// Runs on a core application without a GUI. The moc file included after it is needed because the
// Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(tst_MetadataPredicateEvaluation)
#include "tst_metadatapredicateevaluation.moc"
