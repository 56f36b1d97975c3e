#include "MetadataTestSupport.h"
#include "platform/metadata/IndexNameSearch.h"
#include "platform/metadata/MetadataIndexPrivate.h"
#include "support/Deadline.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// The name search against the metadata query it stands in for: over one
// fixture, each search's answer is the query's first results, in order.

Q_DECLARE_METATYPE(MetadataPredicate)

using namespace MetadataTests;

namespace {

constexpr int kCd = MetadataPredicate::caseInsensitive | MetadataPredicate::diacriticInsensitive;

// A search of words as the library makes it: each word in the name or in
// the text, all words.
P wordsPredicate(const QStringList& words, int options = kCd)
{
    QList<P> parts;
    for (const QString& w : words) {
        const QString pattern = QLatin1Char('*') + w + QLatin1Char('*');
        parts << P::orOf({P::like("kMDItemFSName", pattern, options), P::like("kMDItemTextContent", pattern, options)});
    }
    return parts.size() == 1 ? parts.first() : P::andOf(parts);
}

QStringList paths(const std::vector<MetadataItem>& items)
{
    QStringList out;
    for (const MetadataItem& item : items)
        out << item.path();
    return out;
}

// A file whose name is raw bytes (not valid UTF-8 perhaps).
void writeRaw(const QByteArray& encodedPath, qint64 mtime)
{
    const int fd = ::open(encodedPath.constData(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    QVERIFY(fd >= 0);
    ::close(fd);
    const struct timespec times[2] = {{time_t(mtime), 0}, {time_t(mtime), 0}};
    QVERIFY(::utimensat(AT_FDCWD, encodedPath.constData(), times, 0) == 0);
}

// An index of its own whose background reader never runs: the texts of its
// files stay unread until something reads them. Without watches (`watched`
// false) it does not learn of changes made after a folder is listed.
class UnreadIndex {
public:
    explicit UnreadIndex(bool watched) : m_index(options(watched)) { m_index.d_func()->reader().stop(); }
    MetadataIndex& operator*() { return m_index; }

private:
    static MetadataIndex::Options options(bool watched)
    {
        MetadataIndex::Options o;
        o.notificationBatchingInterval = kTestBatchingMs;
        if (!watched) {
            o.watchBudget = 0;
            o.recheckIntervalMs = 3'600'000;
        }
        return o;
    }
    MetadataIndex m_index;
};

// Has the index list a folder, with a query that reads no text.
bool list(MetadataIndex& index, const QString& folder)
{
    MetadataQuery q(index);
    setUp(q, kAnyData, {folder});
    return gather(q) && QTest::qWaitFor([&] { return !q.isResolving(); }, TestSupport::kDeadlineMs);
}

// The index's reference to the file at `path`, if it holds one.
std::optional<quint64> refOf(IndexCore& core, const QString& path)
{
    std::shared_lock l(core.lock);
    const uint32_t id = core.store.resolve(QFile::encodeName(path)).record;
    if (id == kNoIndex)
        return std::nullopt;
    return IndexStore::ref(id, core.store.record(id).generation);
}

// An older and a newer text file, listed by an index whose background reader
// never runs.
struct TwoTexts {
    QTemporaryDir dir;
    UnreadIndex index{false};
    quint64 older = 0;
    quint64 newer = 0;

    IndexCore& core() { return (*index).d_func()->queries().core(); }
    bool make()
    {
        write(dir.path() + "/older.txt", "text", 1'700'000'000);
        write(dir.path() + "/newer.txt", "text", 1'700'000'100);
        if (!list(*index, dir.path()))
            return false;
        const std::optional<quint64> o = refOf(core(), dir.path() + "/older.txt");
        const std::optional<quint64> n = refOf(core(), dir.path() + "/newer.txt");
        if (!o || !n)
            return false;
        older = *o;
        newer = *n;
        return true;
    }
};

} // namespace

class tst_IndexNameSearch : public QObject {
    Q_OBJECT

    TestSupport::TemporaryDir m_dir;
    QString root() const { return m_dir.path(); }

    // The query's answer: its first `limit` results as the library lists
    // them (the gone and the noise passed over), once every result is decided.
    static QStringList queryAnswer(const P& predicate, const QStringList& scopes, int limit,
                                   MetadataIndex& index = MetadataIndex::shared())
    {
        MetadataQuery q(index);
        setUp(q, predicate, scopes);
        if (!gather(q))
            return {QStringLiteral("(no gather)")};
        if (!QTest::qWaitFor([&] { return !q.isResolving(); }, 20000))
            return {QStringLiteral("(still resolving)")};
        QStringList out;
        for (int i = 0; i < q.resultCount() && out.size() < limit; ++i)
            if (const std::optional<MetadataItem> item = q.result(i); item && !index.isNoise(item->path()))
                out << item->path();
        return out;
    }

private slots:
    void initTestCase()
    {
        MetadataIndex::shared().setNotificationBatchingInterval(kTestBatchingMs);
        QVERIFY(m_dir.isValid());
        const qint64 t = 1'700'000'000;
        const QString docs = root() + "/Docs/";
        write(docs + "Budget-2024.xlsx", "x", t);
        write(docs + "budget.txt", "plain words", t - 10);
        write(docs + "sub/old-budget.pdf", "x", t - 1000);
        write(docs + "sub/deeper/BUDGET-final.md", "x", t - 20);
        // Same time: the query orders these by their reference.
        write(docs + "tie-budget-a.txt", "x", t - 30);
        write(docs + "tie-budget-b.txt", "x", t - 30);
        write(docs + "tie-budget-c.txt", "x", t - 30);
        // The word in the text only, in a plain-text file and in a binary one.
        write(docs + "notes.txt", "The quarterly Budget for May, and the tax.", t - 40);
        write(docs + "minutes.md", "nothing here", t - 50);
        write(docs + "binary.txt", QByteArray("budget\0\0\0binary", 16), t - 60);
        write(docs + "tax-2023.pdf", "x", t - 70);
        write(docs + "tax-budget-2023.pdf", "x", t - 80);
        // Names the folding works on: accents composed and decomposed, a
        // Kelvin sign, a sharp s, scripts without case, a character outside
        // the basic plane, a mark outside it.
        write(docs + QString::fromUtf8("Résumé.pdf"), "x", t - 90);
        write(docs + QString::fromUtf8("re\u0301sume\u0301-draft.txt"), "x", t - 100);
        write(docs + QString::fromUtf8("RÉSUMÉ-final.txt"), "x", t - 110);
        write(docs + "resume.doc", "x", t - 120);
        write(docs + QString::fromUtf8("\u212Aey-budget.txt"), "x", t - 130);
        write(docs + QString::fromUtf8("Straße-plan.txt"), "x", t - 140);
        write(docs + QString::fromUtf8("项目-budget.txt"), "x", t - 150);
        write(docs + QString::fromUtf8("budget-\U0001F389.txt"), "x", t - 160);
        write(docs + QString::fromUtf8("Bu\u0308dget\U0001D167-note.txt"), "x", t - 170);
        write(docs + QString::fromUtf8("한국어-budget.txt"), "x", t - 180);
        writeRaw(QFile::encodeName(docs) + "budget-\xff\xfe.bin", t - 190);
        // A folder matches by its name too.
        write(docs + "Budget Folder/inside.txt", "x", t - 200);
        QVERIFY(TestSupport::setTimes(docs + "Budget Folder", t - 200));
        // Noise (hidden) and outside the searched folder.
        write(docs + ".hidden/budget-secret.txt", "x", t + 100);
        write(docs + ".budget-dot.txt", "x", t + 100);
        write(root() + "/Outside/budget-outside.txt", "x", t + 100);
    }

    void answersAsTheQueryDoes_data()
    {
        QTest::addColumn<QStringList>("words");
        QTest::addColumn<QStringList>("scopes");
        QTest::addColumn<int>("limit");

        const QStringList docs{root() + "/Docs"};
        const QStringList both{root() + "/Docs", root() + "/Outside"};
        QTest::newRow("one word") << QStringList{"budget"} << docs << 100;
        QTest::newRow("upper case") << QStringList{"BUDGET"} << docs << 100;
        QTest::newRow("mixed case, two folders") << QStringList{"BuDgEt"} << both << 100;
        QTest::newRow("limit below the matches") << QStringList{"budget"} << docs << 3;
        QTest::newRow("limit cuts through a tie") << QStringList{"budget"} << docs << 5;
        QTest::newRow("limit of one") << QStringList{"budget"} << docs << 1;
        QTest::newRow("word in a text only") << QStringList{"quarterly"} << docs << 100;
        QTest::newRow("two words, one in the text") << QStringList{"tax", "budget"} << docs << 100;
        QTest::newRow("two words in names") << QStringList{"tax", "2023"} << docs << 100;
        QTest::newRow("accents in the names") << QStringList{"resume"} << docs << 100;
        QTest::newRow("accents in the word") << QStringList{QString::fromUtf8("RÉSUMÉ")} << docs << 100;
        QTest::newRow("a decomposed word") << QStringList{QString::fromUtf8("re\u0301sume\u0301")} << docs << 100;
        QTest::newRow("kelvin sign") << QStringList{"key"} << docs << 100;
        QTest::newRow("sharp s") << QStringList{QString::fromUtf8("straße")} << docs << 100;
        QTest::newRow("sharp s spelt out") << QStringList{"strasse"} << docs << 100;
        QTest::newRow("no case") << QStringList{QString::fromUtf8("项目")} << docs << 100;
        QTest::newRow("hangul") << QStringList{QString::fromUtf8("한국")} << docs << 100;
        QTest::newRow("outside the basic plane") << QStringList{QString::fromUtf8("\U0001F389")} << docs << 100;
        QTest::newRow("nothing matches") << QStringList{"wombat"} << docs << 100;
        QTest::newRow("folder of the folder") << QStringList{"inside"} << docs << 100;
    }

    void answersAsTheQueryDoes()
    {
        QFETCH(QStringList, words);
        QFETCH(QStringList, scopes);
        QFETCH(int, limit);
        const P predicate = wordsPredicate(words);
        QVERIFY(IndexNameSearch::answers(predicate));
        // The query first: it reads the texts the index did not know yet.
        const QStringList expected = queryAnswer(predicate, scopes, limit);
        const std::optional<std::vector<MetadataItem>> found = IndexNameSearch::run(predicate, scopes, limit);
        QVERIFY(found);
        QCOMPARE(paths(*found), expected);
    }

    void theFixtureHasTheCasesItClaims()
    {
        // The rows above compare with the query; these pin what it answers.
        const QStringList docs{root() + "/Docs"};
        auto names = [&](const QStringList& words, int limit) {
            QStringList out;
            for (const QString& p : queryAnswer(wordsPredicate(words), docs, limit))
                out << p.mid(p.lastIndexOf(u'/') + 1);
            return out;
        };
        QCOMPARE(names({"budget"}, 3), (QStringList{"Budget-2024.xlsx", "budget.txt", "BUDGET-final.md"}));
        QCOMPARE(names({"quarterly"}, 100), QStringList{"notes.txt"});
        QCOMPARE(names({"tax", "budget"}, 100), (QStringList{"notes.txt", "tax-budget-2023.pdf"}));
        QVERIFY(names({"budget"}, 100).contains(QString::fromUtf8("\u212Aey-budget.txt")));
        QVERIFY(names({"budget"}, 100).contains("Budget Folder"));
        QVERIFY(names({"budget"}, 100).contains(QString::fromUtf8("Bu\u0308dget\U0001D167-note.txt")));
        QVERIFY(!names({"budget"}, 100).contains("binary.txt"));
        QCOMPARE(names({"resume"}, 100).size(), 4);
    }

    void otherSearchesAreLeftToTheQuery_data()
    {
        QTest::addColumn<P>("predicate");
        QTest::newRow("a wildcard in the word") << wordsPredicate({"bud*et"});
        QTest::newRow("a single-character wildcard") << wordsPredicate({"bud?et"});
        QTest::newRow("the name alone") << P::like("kMDItemFSName", "*budget*", kCd);
        QTest::newRow("name and text differ")
            << P::orOf({P::like("kMDItemFSName", "*budget*", kCd), P::like("kMDItemTextContent", "*tax*", kCd)});
        QTest::newRow("options differ") << P::orOf(
            {P::like("kMDItemFSName", "*budget*", kCd),
             P::like("kMDItemTextContent", "*budget*", MetadataPredicate::caseInsensitive)});
        QTest::newRow("with a type") << P::andOf({wordsPredicate({"budget"}), kImages});
        QTest::newRow("with a date") << P::andOf({wordsPredicate({"budget"}),
                                                  P::comparison("kMDItemFSContentChangeDate", P::Operator::greater,
                                                                QDateTime::fromSecsSinceEpoch(1'600'000'000))});
        QTest::newRow("every file") << kAnyData;
        QTest::newRow("an AND of nothing") << P();
    }

    void otherSearchesAreLeftToTheQuery()
    {
        QFETCH(P, predicate);
        QVERIFY(!IndexNameSearch::answers(predicate));
        QVERIFY(!IndexNameSearch::run(predicate, {root() + "/Docs"}, 10));
    }

    void foldersNotYetListedAreLeftToTheQuery()
    {
        // Nobody asked for this folder: the index has not crawled it.
        QTemporaryDir fresh;
        write(fresh.path() + "/budget.txt", "x", 1'700'000'000);
        const P predicate = wordsPredicate({"budget"});
        QVERIFY(!IndexNameSearch::run(predicate, {fresh.path()}, 10));
        // Nor one that is not there, under a crawled folder.
        QVERIFY(!IndexNameSearch::run(predicate, {root() + "/Docs/NoSuchFolder"}, 10));
        // Once a query has had it crawled, the names answer.
        QCOMPARE(queryAnswer(predicate, {fresh.path()}, 10), QStringList{fresh.path() + "/budget.txt"});
        const std::optional<std::vector<MetadataItem>> found = IndexNameSearch::run(predicate, {fresh.path()}, 10);
        QVERIFY(found);
        QCOMPARE(paths(*found), QStringList{fresh.path() + "/budget.txt"});
    }

    void aFolderMissingWhenListedIsLeftToTheQuery()
    {
        // A library folder that did not exist when the crawl was asked for it
        // is not watched: only the query asks for it to be listed again.
        QTemporaryDir base;
        const QString later = base.path() + "/Made later";
        const P predicate = wordsPredicate({"budget"});
        QCOMPARE(queryAnswer(predicate, {later}, 10), QStringList{});
        // Still missing: nothing there, and the names say so.
        const std::optional<std::vector<MetadataItem>> stillMissing = IndexNameSearch::run(predicate, {later}, 10);
        QVERIFY(stillMissing && stillMissing->empty());
        write(later + "/budget.txt", "x", 1'700'000'000);
        QVERIFY(!IndexNameSearch::run(predicate, {later}, 10));
        QCOMPARE(queryAnswer(predicate, {later}, 10), QStringList{later + "/budget.txt"});
    }

    void noScopesOrNoRoomFindNothing()
    {
        const P predicate = wordsPredicate({"budget"});
        const std::optional<std::vector<MetadataItem>> noScopes = IndexNameSearch::run(predicate, {}, 10);
        QVERIFY(noScopes && noScopes->empty());
        const std::optional<std::vector<MetadataItem>> none = IndexNameSearch::run(predicate, {root() + "/Docs"}, 0);
        QVERIFY(none && none->empty());
    }

    // Texts the index has not read yet: the search reads those that can make
    // the answer itself, and answers as the query does. The index does not
    // follow the folder: the changes made after the listing stay unknown to
    // it, as they are until its watch or re-check sees them.
    void readsTheTextsNotReadYet_data()
    {
        QTest::addColumn<QStringList>("words");
        QTest::addColumn<int>("limit");
        QTest::newRow("one word") << QStringList{"budget"} << 100;
        QTest::newRow("limit below the matches") << QStringList{"budget"} << 3;
        QTest::newRow("limit cuts through a tie") << QStringList{"budget"} << 5;
        QTest::newRow("word in the texts only") << QStringList{"quarterly"} << 100;
        QTest::newRow("two words, one in a text") << QStringList{"budget", "may"} << 100;
        QTest::newRow("a word past the first 8 KiB") << QStringList{"appendix"} << 100;
        QTest::newRow("nothing matches") << QStringList{"wombat"} << 100;
    }

    void readsTheTextsNotReadYet()
    {
        QFETCH(QStringList, words);
        QFETCH(int, limit);
        QTemporaryDir dir;
        const QString d = dir.path();
        const qint64 t = 1'700'000'000;
        write(d + "/budget-a.pdf", "x", t);
        write(d + "/budget-b.md", "x", t - 10);
        // Newer than the names: each can make the answer.
        write(d + "/notes.txt", "The quarterly Budget for May.", t + 10);
        write(d + "/plan.txt", "nothing of the kind", t + 20);
        write(d + "/binary.txt", QByteArray("budget\0\0quarterly", 17), t + 30);
        write(d + "/long.txt", QByteArray(20000, 'a') + " budget appendix", t + 40);
        // A NUL byte just past the start: still a text.
        write(d + "/late-nul.txt", QByteArray(8192, 'b') + QByteArray("\0 budget", 8), t + 50);
        // Same time: ordered by reference.
        write(d + "/tie-1.txt", "budget", t + 5);
        write(d + "/tie-2.txt", "budget", t + 5);
        write(d + "/tie-budget.txt", "x", t + 5);
        // Swapped after the listing for a pipe, gone, and older than any name.
        write(d + "/pipe.txt", "budget quarterly", t + 60);
        write(d + "/gone.txt", "budget quarterly", t + 70);
        write(d + "/old.txt", "budget", t - 1000);

        UnreadIndex index(false);
        QVERIFY(list(*index, d));
        QVERIFY(QFile::remove(d + "/pipe.txt"));
        QCOMPARE(::mkfifo(QFile::encodeName(d + "/pipe.txt").constData(), 0644), 0);
        QVERIFY(QFile::remove(d + "/gone.txt"));

        const P predicate = wordsPredicate(words);
        const std::optional<std::vector<MetadataItem>> found = IndexNameSearch::run(*index, predicate, {d}, limit);
        QVERIFY(found);
        const QStringList answer = paths(*found);
        // The query reads what it needs itself.
        QCOMPARE(answer, queryAnswer(predicate, {d}, limit, *index));
        // And the search's reads were kept: the same again.
        const std::optional<std::vector<MetadataItem>> again = IndexNameSearch::run(*index, predicate, {d}, limit);
        QVERIFY(again);
        QCOMPARE(paths(*again), answer);
    }

    void theUnreadFixtureHasTheCasesItClaims()
    {
        // The comparisons above hold only if the query finds what they name.
        QTemporaryDir dir;
        const QString d = dir.path();
        write(d + "/long.txt", QByteArray(20000, 'a') + " budget appendix", 1'700'000'040);
        write(d + "/late-nul.txt", QByteArray(8192, 'b') + QByteArray("\0 budget", 8), 1'700'000'050);
        write(d + "/binary.txt", QByteArray("budget\0\0quarterly", 17), 1'700'000'030);
        UnreadIndex index(false);
        QCOMPARE(queryAnswer(wordsPredicate({"budget"}), {d}, 100, *index),
                 (QStringList{d + "/late-nul.txt", d + "/long.txt"}));
    }

    void tooManyUnreadTextsAreLeftToTheQuery()
    {
        QTemporaryDir dir;
        const QString d = dir.path();
        const qint64 t = 1'700'000'000;
        write(d + "/budget.pdf", "x", t);
        for (int i = 0; i <= IndexNameSearch::kMaxTextReads; ++i)
            write(d + QStringLiteral("/note-%1.txt").arg(i), i == 7 ? "budget" : "nothing", t + 1 + i);
        UnreadIndex index(false);
        QVERIFY(list(*index, d));
        const P predicate = wordsPredicate({"budget"});
        QVERIFY(!IndexNameSearch::run(*index, predicate, {d}, 10));
        // Once the query has read them, the index holds them and the names answer.
        const QStringList expected = queryAnswer(predicate, {d}, 10, *index);
        QCOMPARE(expected, (QStringList{d + "/note-7.txt", d + "/budget.pdf"}));
        const std::optional<std::vector<MetadataItem>> found = IndexNameSearch::run(*index, predicate, {d}, 10);
        QVERIFY(found);
        QCOMPARE(paths(*found), expected);
    }

    void aTextChangedAfterItWasReadIsReadAgain()
    {
        // The index follows this folder: it learns of the change and forgets
        // the text the search read.
        QTemporaryDir dir;
        const QString d = dir.path();
        write(d + "/notes.txt", "the budget", 1'700'000'010);
        write(d + "/budget.pdf", "x", 1'700'000'000);
        UnreadIndex index(true);
        QVERIFY(list(*index, d));
        const P predicate = wordsPredicate({"budget"});
        const std::optional<std::vector<MetadataItem>> before = IndexNameSearch::run(*index, predicate, {d}, 10);
        QVERIFY(before);
        QCOMPARE(paths(*before), (QStringList{d + "/notes.txt", d + "/budget.pdf"}));

        write(d + "/notes.txt", "nothing of the kind now", 1'700'000'020);
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                const std::optional<std::vector<MetadataItem>> now = IndexNameSearch::run(*index, predicate, {d}, 10);
                return now && paths(*now) == QStringList{d + "/budget.pdf"};
            }(),
            TestSupport::kDeadlineMs);
        QCOMPARE(queryAnswer(predicate, {d}, 10, *index), QStringList{d + "/budget.pdf"});
    }

    void aTextReadAcrossAChangeIsNotTrusted()
    {
        // What the search takes under the lock, then the file changes before
        // it reads: the read tells it, and the search leaves the answer to
        // the query.
        QTemporaryDir dir;
        const QString path = write(dir.path() + "/notes.txt", "the budget", 1'700'000'010);
        UnreadIndex index(true);
        QVERIFY(list(*index, dir.path()));
        IndexQueries& queries = (*index).d_func()->queries();
        IndexCore& core = queries.core();
        auto recordOf = [&] {
            std::shared_lock l(core.lock);
            return core.store.resolve(QFile::encodeName(path)).record;
        };
        IndexAttributes::TextToRead toRead;
        {
            std::shared_lock l(core.lock);
            const uint32_t id = core.store.resolve(QFile::encodeName(path)).record;
            QVERIFY(id != kNoIndex);
            toRead = queries.attributes().textToRead(id, core.store.record(id));
        }
        write(path, "something else", 1'700'000'020);
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                const uint32_t id = recordOf();
                std::shared_lock l(core.lock);
                return id != kNoIndex && core.store.record(id).modified != toRead.modified;
            }(),
            TestSupport::kDeadlineMs);
        bool unchanged = true;
        queries.attributes().readText(toRead, unchanged);
        QVERIFY(!unchanged);
    }

    void aCrawlsFilesAreReadTextFirstNewestFirst_data()
    {
        // Files queued together, in turn, and the order the background
        // reader reads them in, which decides how soon after a start a
        // search of words finds texts known on a busy machine. Here three
        // files queued together are a crawl's; fewer are changes just made.
        QTest::addColumn<QList<QStringList>>("queued");
        QTest::addColumn<QStringList>("read");
        QTest::newRow("a crawl: texts, then the rest, newest first; the gone last")
            << QList<QStringList>{{"a.txt", "f.png", "gone", "c.txt", "e.bin", "b.md"}}
            << QStringList{"c.txt", "b.md", "a.txt", "f.png", "e.bin", "gone"};
        QTest::newRow("changes after a crawl are read first")
            << QList<QStringList>{{"a.txt", "f.png", "c.txt"}, {"e.bin"}}
            << QStringList{"e.bin", "c.txt", "a.txt", "f.png"};
        QTest::newRow("changes before a crawl stay first") << QList<QStringList>{{"e.bin"}, {"a.txt", "f.png", "c.txt"}}
                                                           << QStringList{"e.bin", "c.txt", "a.txt", "f.png"};
        QTest::newRow("a second crawl is merged with what the first left")
            << QList<QStringList>{{"a.txt", "f.png", "e.bin"}, {"c.txt", "g.bin", "b.md"}}
            << QStringList{"c.txt", "b.md", "a.txt", "f.png", "e.bin", "g.bin"};
        QTest::newRow("files queued one by one are not a crawl")
            << QList<QStringList>{{"a.txt"}, {"f.png"}, {"c.txt"}, {"e.bin"}}
            << QStringList{"e.bin", "c.txt", "f.png", "a.txt"};
    }

    void aCrawlsFilesAreReadTextFirstNewestFirst()
    {
        QFETCH(QList<QStringList>, queued);
        QFETCH(QStringList, read);
        QTemporaryDir dir;
        const QList<std::pair<QString, qint64>> files = {
            {"a.txt", 1'700'000'000}, {"b.md", 1'700'000'050},  {"c.txt", 1'700'000'100},
            {"e.bin", 1'700'000'300}, {"f.png", 1'700'000'400}, {"g.bin", 1'700'000'150},
        };
        for (const auto& [name, mtime] : files)
            write(dir.path() + "/" + name, "some text", mtime);
        UnreadIndex index(false);
        QVERIFY(list(*index, dir.path()));
        IndexCore& core = (*index).d_func()->queries().core();
        QHash<QString, quint64> refs;
        for (const auto& [name, mtime] : files) {
            const std::optional<quint64> ref = refOf(core, dir.path() + "/" + name);
            QVERIFY2(ref, qPrintable(name));
            refs[name] = *ref;
        }
        // A file the index has let go of since it was queued (its slot's
        // generation moved on).
        refs["gone"] = IndexStore::ref(IndexStore::refId(refs["a.txt"]), IndexStore::refGeneration(refs["a.txt"]) + 1);

        ReadOrder order(3);
        std::atomic<bool> stopping{false};
        for (const QStringList& names : std::as_const(queued)) {
            std::vector<quint64> together;
            for (const QString& name : names)
                together.push_back(refs.value(name));
            order.add(core, std::move(together), stopping);
        }
        QStringList got;
        while (!order.empty())
            for (const quint64 ref : order.take(2))
                got << refs.key(ref);
        QCOMPARE(got, read);
    }

    void aLargeCrawlIsReadInOneOrder()
    {
        // A crawl is put in order a piece at a time: across many pieces the
        // texts still come first and the rest in one order.
        TwoTexts texts;
        QVERIFY(texts.make());
        // Records the index no longer holds, shuffled, with the two texts
        // far apart among them.
        std::vector<quint64> refs;
        for (quint64 i = 0; i < 20'000; ++i)
            refs.push_back(IndexStore::ref(uint32_t(1'000'000 + (i * 7919) % 20'000), 1));
        refs.insert(refs.begin() + 3, texts.newer);
        refs.insert(refs.end() - 3, texts.older);
        ReadOrder order;
        std::atomic<bool> stopping{false};
        order.add(texts.core(), refs, stopping);
        const std::vector<quint64> read = order.take(refs.size());
        QCOMPARE(read.size(), refs.size());
        QCOMPARE(read[0], texts.newer);
        QCOMPARE(read[1], texts.older);
        QVERIFY2(std::adjacent_find(read.begin() + 2, read.end(), std::less_equal<>()) == read.end(),
                 "the rest in one order, each once");
    }

    void aReaderThatStopsLeavesACrawlUnread()
    {
        TwoTexts texts;
        QVERIFY(texts.make());
        const std::vector<quint64> refs = {texts.older, texts.newer};
        IndexCore& core = texts.core();
        ReadOrder order(2);
        std::atomic<bool> stopping{true};
        order.add(core, refs, stopping);
        QVERIFY(order.empty());
        order.add(core, {refs[0]}, stopping); // a change is only noted
        QCOMPARE(order.take(8), std::vector<quint64>{refs[0]});
    }

    void aStoppedSearchGivesNothing()
    {
        std::stop_source stop;
        stop.request_stop();
        QVERIFY(!IndexNameSearch::run(wordsPredicate({"budget"}), {root() + "/Docs"}, 10, stop.get_token()));
    }
};

QTEST_GUILESS_MAIN(tst_IndexNameSearch)
#include "tst_indexnamesearch.moc"
