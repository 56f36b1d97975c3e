/*
 * Drives SmartDownloadSources through its public calls and watches its revision, its count of
 * batches read and its change notifier. A lookup is answered first from the addresses an item
 * carries; a background read then settles the answer and raises the revision. Outside the first
 * test the paths lie under /nonexistent, so reads find no file and the carried addresses still
 * decide. Tests that count take the number before the call they measure and compare differences.
 * Waiting on the revision or on a QCoro task runs the event loop, which lets reads finish.
 */
#include "core/library/LibraryEvents.h"
#include "core/library/LibraryStore.h"
#include "features/downloadsources/SmartDownloadSources.h"
#include "platform/xattr/ExtendedAttributes.h"
#include "support/Deadline.h"
#include "support/TestSupport.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/xattr.h>

// The download-source service: provisional answers, batched background reads,
// one revision per batch, grouping, and forgetting trashed files.
class tst_DownloadSourceService : public QObject {
    Q_OBJECT
private slots:
    void init();
    void provisionalThenRead();
    void missesOfOneBurstMakeOneBatch();
    void prefetchOfCachedFilesDoesNothing();
    void overlappingReadsRaiseRevisionOnce();
    void groupOrderAndDuplicates();
    void forgetsRemovedFiles();

private:
    // The addresses in whereFroms are set by hand and need not agree with the file's own
    // attribute, which lets a test tell a provisional answer from a read one.
    static FileItem item(const QString& path, const QStringList& whereFroms = {}, qint64 size = 1)
    {
        FileItem i = FileItem::fromPath(path);
        i.whereFroms = whereFroms;
        i.size = size;
        return i;
    }
    // Waits until the service has no batch pending (the revision settled).
    bool waitForRevision(qint64 from)
    {
        // Returns at the first revision above from, or false at the deadline. Take from before the
        // call that queues the read; taken later, it may already include that batch and the wait
        // would time out.
        return QTest::qWaitFor([this, from] { return m_sources->revision() > from; }, TestSupport::kDeadlineMs);
    }

    // A fresh service for each test.
    std::unique_ptr<SmartDownloadSources> m_sources;
};

// QtTest calls this before each test function. Assigning the new service destroys the previous
// one, so neither cached answers nor counters carry over.
void tst_DownloadSourceService::init() { m_sources = std::make_unique<SmartDownloadSources>(); }

void tst_DownloadSourceService::provisionalThenRead()
{
    SmartDownloadSources& s = *m_sources;
    QTemporaryDir dir(QDir::homePath() + "/source-XXXXXX");
    const QString file = TestSupport::writeFile(dir.path() + "/deck.pdf", "x");
    const QByteArray path = QFile::encodeName(file);
    // The length 25 covers the address without its closing zero byte. A file system may refuse
    // user attributes; the flag then keeps slack as the expected answer after the read, and the
    // test still passes.
    const bool attributes =
        ::setxattr(path.constData(), ExtendedAttributes::originUrl, "https://mail.google.com/x", 25, 0) == 0;

    // Indexed as a Slack download: answered at once, before any read.
    const FileItem f = item(file, {"https://files.slack.com/deck.pdf"});
    // Taken before the first lookup, since that lookup is what queues the read awaited below.
    const qint64 before = s.revision();
    QCOMPARE(s.source(f)->id, QStringLiteral("slack"));
    QCOMPARE(s.origin(f)->whereFroms, f.whereFroms);
    QVERIFY(waitForRevision(before));
    // After the read, the file's own attribute decides.
    QCOMPARE(s.source(f)->id, attributes ? QStringLiteral("gmail") : QStringLiteral("slack"));

    // Nothing indexed: nothing at first; the read then finds whatever the file has.
    const FileItem bare = item(dir.path() + "/bare.bin");
    TestSupport::writeFile(bare.path, "y");
    QCOMPARE(s.source(bare), std::nullopt);
    // Read and cached as no source.
    QTRY_VERIFY(s.origin(bare).has_value());
    QCOMPARE(s.source(bare), std::nullopt);
}

void tst_DownloadSourceService::missesOfOneBurstMakeOneBatch()
{
    SmartDownloadSources& s = *m_sources;
    QSignalSpy revisions(&s, &SmartDownloadSources::revisionChanged);
    QSignalSpy notified(&s.notifier(), &HookNotifier::changed);
    const qint64 batches = s.batchesRead();
    // The loop never returns to the event loop, so ten different uncached paths are all waiting
    // before a read can report back.
    for (int i = 0; i < 10; ++i)
        (void)s.source(item(QStringLiteral("/nonexistent/burst/%1.zip").arg(i), {"https://github.com/x"}));
    QVERIFY(QTest::qWaitFor([&] { return revisions.count() > 0; }, TestSupport::kDeadlineMs));
    // The wait above ends at the first signal; these extra 80 ms give a surplus batch or signal
    // time to show up in the counts.
    QTest::qWait(80);
    QCOMPARE(s.batchesRead() - batches, 1);
    QCOMPARE(revisions.count(), 1);
    QCOMPARE(notified.count(), 1);
}

void tst_DownloadSourceService::prefetchOfCachedFilesDoesNothing()
{
    SmartDownloadSources& s = *m_sources;
    // The second file has no address at all. Its empty result must be cached too, or the second
    // prefetch would read it again and raise the batch count.
    const QList<FileItem> files{item("/nonexistent/p/a.zip", {"https://discord.com/a"}), item("/nonexistent/p/b.zip")};
    QCoro::waitFor(s.prefetch(files));
    const qint64 revision = s.revision();
    const qint64 batches = s.batchesRead();
    QCoro::waitFor(s.prefetch(files));
    QCOMPARE(s.revision(), revision);
    QCOMPARE(s.batchesRead(), batches);
}

void tst_DownloadSourceService::overlappingReadsRaiseRevisionOnce()
{
    SmartDownloadSources& s = *m_sources;
    const QList<FileItem> files{item("/nonexistent/o/a.zip", {"https://discord.com/a"})};
    const qint64 revision = s.revision();
    // A QCoro task starts running when it is called, not when it is awaited, so both prefetches
    // are under way before either wait.
    QCoro::Task<void> first = s.prefetch(files);
    QCoro::Task<void> second = s.prefetch(files); // started before the first stored anything
    QCoro::waitFor(std::move(first));
    QCoro::waitFor(std::move(second));
    // Two reads may finish, but the second brings the same answer as the first, and an unchanged
    // answer must not raise the revision.
    QCOMPARE(s.revision(), revision + 1);
}

void tst_DownloadSourceService::groupOrderAndDuplicates()
{
    SmartDownloadSources& s = *m_sources;
    QList<FileItem> files;
    for (int i = 0; i < 3; ++i)
        files << item(QStringLiteral("/nonexistent/g/slack%1").arg(i), {"https://files.slack.com/x"});
    for (int i = 0; i < 3; ++i)
        files << item(QStringLiteral("/nonexistent/g/discord%1").arg(i), {"https://cdn.discordapp.com/x"});
    for (int i = 0; i < 4; ++i)
        files << item(QStringLiteral("/nonexistent/g/site%1").arg(i), {"https://dl.example.com/x"});
    files << files.first();                      // listed twice, counted once
    files << item("/nonexistent/g/nothing.bin"); // no source: in no group
    // The first pass groups on provisional answers, the second on cached ones; both must give the
    // same result.
    for (bool cached : {false, true}) {
        if (cached)
            QCoro::waitFor(s.prefetch(files));
        const QList<SmartDownloadSources::Group> groups = s.group(files);
        QStringList order;
        for (const auto& g : groups)
            order << g.source.id + u':' + QString::number(g.items.size());
        // Larger groups come first. The tie at three puts discord ahead of slack although slack
        // was added first, so input order does not decide. The host dl.example.com is grouped
        // under example.com.
        QCOMPARE(order, QStringList({"example.com:4", "discord:3", "slack:3"}));
    }
}

void tst_DownloadSourceService::forgetsRemovedFiles()
{
    SmartDownloadSources& s = *m_sources;
    TestSupport::PrivateDefaults defaults;
    LibraryStore store(defaults);
    s.follow(&store);
    const FileItem f = item("/nonexistent/t/old.zip", {"https://files.slack.com/x"});
    QCoro::waitFor(s.prefetch({f}));
    const qint64 batches = s.batchesRead();
    QCoro::waitFor(s.prefetch({f}));
    QCOMPARE(s.batchesRead(), batches); // cached
    QSignalSpy notified(&s.notifier(), &HookNotifier::changed);
    store.didRemove({f.url()});
    QCOMPARE(notified.count(), 1);
    QCoro::waitFor(s.prefetch({f})); // read again
    QCOMPARE(s.batchesRead(), batches + 1);
    // The service outlives this local store, so the link is cut before the store goes; the next
    // forget is then a direct call.
    s.follow(nullptr);
    // Forgetting works on the standardised path.
    s.forget({QUrl::fromLocalFile("/nonexistent/t/../t/old.zip")});
    QCoro::waitFor(s.prefetch({f}));
    QCOMPARE(s.batchesRead(), batches + 2);
}

QTEST_MAIN(tst_DownloadSourceService)
#include "tst_downloadsourceservice.moc"
