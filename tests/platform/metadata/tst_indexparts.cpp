// The metadata index's parts on their own: the watch budget's bookkeeping and
// the text cache, where a slip shows only much later through the index (a
// count that drifts leaves folders unwatched for good; a stale text matches a
// file's old contents).

#include "platform/metadata/IndexCore.h"
#include "platform/metadata/IndexTextCache.h"
#include "platform/metadata/IndexWatches.h"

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
};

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
}

void tst_IndexParts::textCacheDropsTheLeastRecentlyUsed()
{
    // Texts of a fifth of the bound each: the sixth pushes one out, the one
    // used least recently, and a text over a quarter of the bound is not kept.
    const qsizetype chars = IndexTextCache::kCacheBytes / 5 / 2;
    IndexTextCache cache;
    for (quint64 ref = 1; ref <= 5; ++ref)
        cache.keep(ref, 1, chars, QString(chars, QLatin1Char('a' + char(ref))));
    QVERIFY(cache.use(1, 1, chars).has_value()); // the oldest is used again: number 2 goes first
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

QTEST_GUILESS_MAIN(tst_IndexParts)
#include "tst_indexparts.moc"
