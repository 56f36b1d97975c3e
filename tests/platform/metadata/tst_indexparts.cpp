// The metadata index's parts on their own: the watch budget's bookkeeping,
// the text cache, the records' paths and the answers kept while records
// change, where a slip shows only much later through the index (a count that
// drifts leaves folders unwatched for good; a stale text matches a file's old
// contents; a wrong folder chain gives every file below it a wrong path; a
// change missed leaves a category short of a file until the next change).

#include "platform/contenttypes/ContentType.h"
#include "platform/metadata/CompiledPredicate.h"
#include "platform/metadata/IndexAttributes.h"
#include "platform/metadata/IndexCore.h"
#include "platform/metadata/IndexQueries.h"
#include "platform/metadata/IndexStore.h"
#include "platform/metadata/IndexTextCache.h"
#include "platform/metadata/IndexWatches.h"

#include <algorithm>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

class tst_IndexParts : public QObject {
    Q_OBJECT
private slots:
    void watchesStayWithinTheirBudget();
    void textCacheServesOnlyTheVersionItRead_data();
    void textCacheServesOnlyTheVersionItRead();
    void textCacheDropsTheLeastRecentlyUsed();
    void pathsComeFromTheFolderChain_data();
    void pathsComeFromTheFolderChain();
    void pathsFollowFoldersReplacedAndSlotsReused();
    void keptAnswerEqualsAFullEvaluation_data();
    void keptAnswerEqualsAFullEvaluation();
};

namespace {
// Adds folder `name` inside `parent`; returns the new folder.
uint32_t addFolder(IndexStore& store, uint32_t parent, QByteArrayView name)
{
    return store.addFolder(parent, store.addRecord(parent, name, IndexRecord()));
}

// The parts a query's answer comes from, with records made and changed as
// the crawl and the index's thread do it: under the exclusive lock, then
// passed on to the answers being kept.
struct QueryParts {
    IndexCore core;
    IndexAttributes attributes{core, 1 << 20};
    IndexQueries queries{core, attributes, -1, [](int, const QList<QByteArray>&) {}};

    static int typeOf(const char* name) { return ContentType::forFileName(QString::fromLatin1(name))->index(); }
    uint32_t root(const QByteArray& path)
    {
        std::unique_lock l(core.lock);
        return core.store.addRoot(path);
    }
    uint32_t folder(uint32_t parent, const char* name)
    {
        std::unique_lock l(core.lock);
        const uint32_t rec = core.store.addRecord(parent, name, IndexRecord{.flags = IndexRecord::folder});
        attributes.grow();
        core.store.record(rec).size = core.store.addFolder(parent, rec);
        return uint32_t(core.store.record(rec).size);
    }
    quint64 file(uint32_t folder, const char* name, qint64 modified = 1000)
    {
        quint64 ref;
        {
            std::unique_lock l(core.lock);
            IndexRecord fields;
            fields.modified = modified;
            fields.type = quint8(typeOf(name));
            const uint32_t id = core.store.addRecord(folder, name, fields);
            attributes.grow();
            attributes.reset(id);
            ref = IndexStore::ref(id, core.store.record(id).generation);
        }
        queries.gather(&ref, 1);
        return ref;
    }
    void remove(quint64 ref)
    {
        IndexRemoval removal;
        {
            std::unique_lock l(core.lock);
            core.store.removeRecord(IndexStore::refId(ref), removal);
            attributes.forget(removal);
        }
        queries.gather(removal.records.data(), removal.records.size());
    }
    void retype(quint64 ref, const char* likeName)
    {
        {
            std::unique_lock l(core.lock);
            core.store.record(IndexStore::refId(ref)).type = quint8(typeOf(likeName));
            attributes.reset(IndexStore::refId(ref));
        }
        queries.gather(&ref, 1);
    }
};

QList<quint64> refsOf(const std::vector<IndexQueries::Match>& matches)
{
    QList<quint64> refs;
    for (const IndexQueries::Match& m : matches)
        refs << m.ref;
    std::sort(refs.begin(), refs.end());
    return refs;
}

QList<quint64> sorted(const std::vector<quint64>& refs)
{
    QList<quint64> out(refs.begin(), refs.end());
    std::sort(out.begin(), out.end());
    return out;
}

} // namespace

void tst_IndexParts::watchesStayWithinTheirBudget()
{
    QTemporaryDir dir;
    for (const char* sub : {"a", "b", "c"})
        QVERIFY(QDir(dir.path()).mkdir(sub));
    QVERIFY(QFile::link(dir.path() + "/a", dir.path() + "/a-again"));
    const auto path = [&](const char* sub) { return QFile::encodeName(dir.path() + "/" + sub); };

    IndexCore core;
    IndexWatches watches(core, 2, 1000);
    if (watches.fd() < 0)
        QSKIP("no inotify descriptor");
    const int a = watches.addWatch(path("a"), 1, 7, false);
    QVERIFY(a >= 0);
    // The same folder through a link is watched already: it takes no room.
    QCOMPARE(watches.addWatch(path("a-again"), 2, 1, true), -1);
    const int b = watches.addWatch(path("b"), 3, 1, false);
    QVERIFY(b >= 0);
    QVERIFY(!watches.ranOut());

    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("inotify watch limit is reached \\(2 watches held\\)"));
    QCOMPARE(watches.addWatch(path("c"), 4, 1, false), -1);
    QVERIFY(watches.ranOut());

    // A removed watch gives its room back; so does one the system dropped.
    watches.removeWatches({a});
    const int c = watches.addWatch(path("c"), 4, 1, false);
    QVERIFY(c >= 0);
    QVERIFY(watches.folderOf(b, true) == std::make_optional(std::pair<uint32_t, uint32_t>(3, 1)));
    QVERIFY(!watches.folderOf(b, false));
    QVERIFY(watches.addWatch(path("a"), 1, 8, false) >= 0);
    QVERIFY(watches.folderOf(c, false) == std::make_optional(std::pair<uint32_t, uint32_t>(4, 1)));
    // Removing a watch twice, or one it never held, takes nothing more back.
    watches.removeWatches({c, c, 12345});
    QVERIFY(watches.addWatch(path("c"), 4, 2, false) >= 0);
    QCOMPARE(watches.addWatch(path("b"), 3, 2, false), -1);
}

void tst_IndexParts::textCacheServesOnlyTheVersionItRead_data()
{
    QTest::addColumn<qint64>("modified");
    QTest::addColumn<qint64>("size");
    QTest::addColumn<bool>("served");
    QTest::newRow("as read") << qint64(1000) << qint64(5) << true;
    QTest::newRow("changed since") << qint64(2000) << qint64(5) << false;
    QTest::newRow("grown since, same time") << qint64(1000) << qint64(6) << false;
}

void tst_IndexParts::textCacheServesOnlyTheVersionItRead()
{
    QFETCH(qint64, modified);
    QFETCH(qint64, size);
    QFETCH(bool, served);
    IndexTextCache cache;
    cache.keep(42, 1000, 5, QStringLiteral("hello"));
    QCOMPARE(cache.peek(42, modified, size).has_value(), served);
    QCOMPARE(cache.use(42, modified, size).has_value(), served);
    // A stale text that was asked for is gone, even for its own version.
    QCOMPARE(cache.peek(42, 1000, 5).has_value(), served);
    QVERIFY(!cache.peek(43, 1000, 5));

    // Kept again: the same version stays as it was; a text of another
    // version replaces the one cached, even one nobody asked to drop.
    cache.keep(42, 1000, 5, QStringLiteral("hello"));
    cache.keep(42, modified, size, QStringLiteral("again"));
    QCOMPARE(cache.peek(42, modified, size),
             std::optional<QString>(served ? QStringLiteral("hello") : QStringLiteral("again")));
    QCOMPARE(cache.peek(42, 1000, 5).has_value(), served);
}

void tst_IndexParts::textCacheDropsTheLeastRecentlyUsed()
{
    // Texts of a fifth of the bound each: the sixth pushes one out, the one
    // used least recently, and a text over a quarter of the bound is not kept.
    const qsizetype chars = IndexTextCache::kCacheBytes / 5 / 2;
    IndexTextCache cache;
    for (quint64 ref = 1; ref <= 5; ++ref)
        cache.keep(ref, 1, chars, QString(chars, QLatin1Char('a' + char(ref))));
    QVERIFY(cache.use(1, 1, chars).has_value());  // the oldest is used again: number 2 goes first
    QVERIFY(cache.peek(2, 1, chars).has_value()); // a peek does not count as a use
    cache.keep(6, 1, chars, QString(chars, u'f'));
    QVERIFY(cache.memoryBytes() <= size_t(IndexTextCache::kCacheBytes) + 6 * 80);
    QVERIFY(!cache.peek(2, 1, chars));
    for (quint64 ref : {1, 3, 4, 5, 6})
        QVERIFY2(cache.peek(ref, 1, chars).has_value(), qPrintable(QString::number(ref)));

    const qsizetype big = IndexTextCache::kCacheBytes / 4 / 2 + 1;
    cache.keep(7, 1, big, QString(big, u'g'));
    QVERIFY(!cache.peek(7, 1, big));
    QVERIFY(cache.peek(1, 1, chars).has_value());
}

void tst_IndexParts::pathsComeFromTheFolderChain_data()
{
    QTest::addColumn<QByteArray>("root");
    QTest::addColumn<QByteArrayList>("folders"); // each inside the one before, below the root
    QTest::addColumn<QByteArray>("file");        // a file in the last folder
    QTest::addColumn<QByteArray>("folderPath");
    QTest::addColumn<QString>("fileText");

    QTest::newRow("a file of the root itself") << QByteArray("/home/u") << QByteArrayList{} << QByteArray("a.txt")
                                               << QByteArray("/home/u") << QStringLiteral("/home/u/a.txt");
    QTest::newRow("the file system's root") << QByteArray("/") << QByteArrayList{"etc"} << QByteArray("hosts")
                                            << QByteArray("/etc") << QStringLiteral("/etc/hosts");
    QTest::newRow("a root written with its slash")
        << QByteArray("/home/u/") << QByteArrayList{"Music"} << QByteArray("x.mp3") << QByteArray("/home/u/Music")
        << QStringLiteral("/home/u/Music/x.mp3");
    QTest::newRow("names in UTF-8") << QByteArray("/home/u") << QByteArrayList{"Caf\xc3\xa9", "\xe6\x97\xa5"}
                                    << QByteArray("\xc3\xa9t\xc3\xa9.txt")
                                    << QByteArray("/home/u/Caf\xc3\xa9/\xe6\x97\xa5")
                                    << QStringLiteral("/home/u/Caf\u00e9/\u65e5/\u00e9t\u00e9.txt");
    // A name that is not UTF-8 reads as it would on its own: the slash after
    // it ends the broken sequence.
    QTest::newRow("a name cut inside a character")
        << QByteArray("/home/u") << QByteArrayList{"ab\xc3"} << QByteArray("c") << QByteArray("/home/u/ab\xc3")
        << QStringLiteral("/home/u/ab\ufffd/c");
    QByteArrayList deep;
    QByteArray deepPath("/r");
    QString deepText = QStringLiteral("/r");
    for (int i = 0; i < 40; ++i) { // deeper than the chain's room on the stack
        deep.append("d" + QByteArray::number(i));
        deepPath += "/d" + QByteArray::number(i);
        deepText += QStringLiteral("/d%1").arg(i);
    }
    QTest::newRow("forty folders down") << QByteArray("/r") << deep << QByteArray("f") << deepPath << deepText + "/f";
}

void tst_IndexParts::pathsComeFromTheFolderChain()
{
    QFETCH(QByteArray, root);
    QFETCH(QByteArrayList, folders);
    QFETCH(QByteArray, file);
    QFETCH(QByteArray, folderPath);
    QFETCH(QString, fileText);
    IndexStore store;
    uint32_t folder = store.addRoot(root);
    addFolder(store, folder, "a sibling");
    for (const QByteArray& name : folders)
        folder = addFolder(store, folder, name);
    const uint32_t id = store.addRecord(folder, file, IndexRecord());

    QCOMPARE(store.folderPath(folder), folderPath);
    QCOMPARE(store.folderText(folder), QString::fromUtf8(folderPath));
    QCOMPARE(store.recordText(id), fileText);
    QCOMPARE(store.recordPath(id), folderPath + (folderPath.endsWith('/') ? "" : "/") + file);
    // The path leads back to the same record.
    QCOMPARE(store.resolve(store.recordPath(id)).record, id);
}

void tst_IndexParts::pathsFollowFoldersReplacedAndSlotsReused()
{
    // A renamed or moved folder is taken out and added again under its new
    // name; freed folder slots are handed out again. Every path below a
    // folder must follow what the folder is now.
    IndexStore store;
    const uint32_t root = store.addRoot("/home/u");
    const uint32_t docs = addFolder(store, root, "Documents");
    const uint32_t old = addFolder(store, docs, "Old");
    const uint32_t inner = addFolder(store, old, "inner");
    store.addRecord(inner, "a.txt", IndexRecord());
    const uint32_t music = addFolder(store, root, "Music");
    QCOMPARE(store.folderText(inner), QStringLiteral("/home/u/Documents/Old/inner"));

    IndexRemoval removal;
    store.removeRecord(store.folder(old).record, removal);
    QCOMPARE(removal.recordIds.size(), size_t(3)); // Old, inner, a.txt
    QVERIFY(!store.folder(inner).isLive());
    QVERIFY(store.folderText(inner).isEmpty());

    // The freed slots come back for folders elsewhere, under other names.
    const uint32_t renamed = addFolder(store, music, "New");
    const uint32_t again = addFolder(store, renamed, "again");
    QVERIFY(renamed == old || renamed == inner);
    QVERIFY(again == old || again == inner);
    const uint32_t file = store.addRecord(again, "b.txt", IndexRecord());
    QCOMPARE(store.folderText(renamed), QStringLiteral("/home/u/Music/New"));
    QCOMPARE(store.recordText(file), QStringLiteral("/home/u/Music/New/again/b.txt"));
    QCOMPARE(store.recordPath(file), QByteArray("/home/u/Music/New/again/b.txt"));
    QCOMPARE(store.resolve("/home/u/Documents/Old/inner").folder, kNoIndex);
    QCOMPARE(store.resolve("/home/u/Music/New/again").folder, again);
    QCOMPARE(store.folderText(docs), QStringLiteral("/home/u/Documents"));
}

enum class Change {
    addedAfterTheStart,
    thereBeforeTheStart,
    removedAfterTheStart,
    slotReusedByAFileThatDoesNotMatch,
    slotReusedByAFileThatMatches,
    changedToAnotherType,
    addedOutsideTheScopes,
    scopeMadeAfterTheStart,
    answerNeedsAFileRead,
};
Q_DECLARE_METATYPE(Change)

void tst_IndexParts::keptAnswerEqualsAFullEvaluation_data()
{
    QTest::addColumn<Change>("change");
    QTest::addColumn<bool>("textPredicate"); // the answer needs the files' texts
    QTest::newRow("added after the start") << Change::addedAfterTheStart << false;
    QTest::newRow("there before the start") << Change::thereBeforeTheStart << false;
    QTest::newRow("removed after the start") << Change::removedAfterTheStart << false;
    QTest::newRow("slot reused by a file that does not match") << Change::slotReusedByAFileThatDoesNotMatch << false;
    QTest::newRow("slot reused by a file that matches") << Change::slotReusedByAFileThatMatches << false;
    QTest::newRow("changed to another type") << Change::changedToAnotherType << false;
    QTest::newRow("added outside the scopes") << Change::addedOutsideTheScopes << false;
    QTest::newRow("scope made after the start") << Change::scopeMadeAfterTheStart << false;
    QTest::newRow("answer needs a file read (pending)") << Change::answerNeedsAFileRead << true;
}

void tst_IndexParts::keptAnswerEqualsAFullEvaluation()
{
    // An answer kept while records change, taken when the crawl ends, holds
    // what a full evaluation at that moment finds: the same matches, and the
    // same records left for a file read.
    QFETCH(Change, change);
    QFETCH(bool, textPredicate);
    QueryParts parts;
    const uint32_t home = parts.root("/home/u");
    const uint32_t pictures = parts.folder(home, "Pictures");
    const uint32_t other = parts.root("/elsewhere");
    const quint64 early = parts.file(pictures, "early.png");
    parts.file(pictures, "early.txt");

    const MetadataPredicate predicate = textPredicate
        ? MetadataPredicate::like(QStringLiteral("kMDItemTextContent"), QStringLiteral("*word*"),
                                  MetadataPredicate::none)
        : MetadataPredicate::equal(QStringLiteral("kMDItemContentTypeTree"), QStringLiteral("public.image"));
    const auto compiled = std::make_shared<const CompiledPredicate>(*CompiledPredicate::compile(predicate));
    QList<QByteArray> scopes{"/home/u/Pictures", "/home/u/Later"};
    const std::shared_ptr<IndexGathering> kept = parts.queries.startGathering(compiled, scopes);

    switch (change) {
    case Change::addedAfterTheStart:
        for (int i = 0; i < 50; ++i)
            parts.file(pictures, qPrintable(QStringLiteral("p%1.png").arg(i)), 1000 + i);
        break;
    case Change::thereBeforeTheStart: break;
    case Change::removedAfterTheStart: parts.remove(early); break;
    case Change::slotReusedByAFileThatDoesNotMatch:
        parts.remove(early);
        parts.file(pictures, "notes.txt");
        break;
    case Change::slotReusedByAFileThatMatches:
        parts.remove(early);
        parts.file(pictures, "again.jpg");
        break;
    case Change::changedToAnotherType: parts.retype(early, "x.pdf"); break;
    case Change::addedOutsideTheScopes:
        parts.file(other, "outside.png");
        parts.file(home, "beside.png");
        break;
    case Change::scopeMadeAfterTheStart:
        parts.file(parts.folder(parts.folder(home, "Later"), "inner"), "deep.png");
        break;
    case Change::answerNeedsAFileRead:
        parts.file(pictures, "later.txt");
        parts.file(pictures, "later.png");
        break;
    }

    std::vector<quint64> keptDeferred, fullDeferred;
    const std::vector<IndexQueries::Match> full = parts.queries.evaluate(*compiled, scopes, &fullDeferred);
    const std::vector<IndexQueries::Match> answer = parts.queries.finishGathering(kept, keptDeferred);
    QCOMPARE(refsOf(answer), refsOf(full));
    QCOMPARE(sorted(keptDeferred), sorted(fullDeferred));
    QCOMPARE(fullDeferred.empty(), !textPredicate); // the pending case is there
    QVERIFY(textPredicate || !full.empty() || change == Change::removedAfterTheStart
            || change == Change::slotReusedByAFileThatDoesNotMatch || change == Change::changedToAnotherType);
    // Once taken, the answer is no longer kept: later changes leave it be.
    parts.file(pictures, "after.png");
    std::vector<quint64> none;
    QVERIFY(parts.queries.finishGathering(kept, none).empty());
}

QTEST_GUILESS_MAIN(tst_IndexParts)
#include "tst_indexparts.moc"
