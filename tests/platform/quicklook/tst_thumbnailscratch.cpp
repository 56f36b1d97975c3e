// The thumbnailers' scratch folder: a folder of the application's own, one
// folder in it per running process, held while the process runs. What a
// killed run left is removed as the next one starts; a folder of a process
// that runs, or that some process holds, is never touched.
#include "platform/quicklook/ThumbnailScratch.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

// The id of a process that has ended (one started and waited for).
qint64 endedProcessId()
{
    QProcess process;
    process.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("exit 0")});
    if (!process.waitForStarted(60000))
        return -1;
    const qint64 pid = process.processId();
    return process.waitForFinished(60000) && pid > 0 ? pid : -1;
}

} // namespace

class tst_ThumbnailScratch : public QObject {
    Q_OBJECT

private slots:
    void leftoversOfEndedRunsGoAtStart_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("removed");
        QTest::newRow("a killed run's folder") << "killed" << true;
        QTest::newRow("a killed run's folder, held by another process") << "held" << false;
        QTest::newRow("a running process's folder, not yet held") << "running" << false;
        QTest::newRow("a folder of another name") << "other" << false;
        QTest::newRow("a link named as a killed run's folder") << "link" << false;
    }
    void leftoversOfEndedRunsGoAtStart()
    {
        QFETCH(QString, kind);
        QFETCH(bool, removed);
        QTemporaryDir dir;
        const QString base = dir.filePath(QStringLiteral("scratch"));
        const qint64 ended = endedProcessId();
        QVERIFY(ended > 0);
        const QString name = kind == QLatin1String("running") ? QStringLiteral("%1-aBcDeF").arg(::getpid())
            : kind == QLatin1String("other")                  ? QStringLiteral("notes")
                                                              : QStringLiteral("%1-aBcDeF").arg(ended);
        const QString leftover = base + u'/' + name;
        // What a run leaves: a run's folder with the picture a thumbnailer
        // was writing.
        const QString target = kind == QLatin1String("link") ? dir.filePath(QStringLiteral("elsewhere")) : leftover;
        const QString picture = TestSupport::writeFile(target + QStringLiteral("/run-123456/thumbnail.png"), "png");
        if (kind == QLatin1String("link"))
            QVERIFY(QDir().mkpath(base) && QFile::link(target, leftover));
        int held = -1;
        if (kind == QLatin1String("held")) {
            held = ::open(QFile::encodeName(leftover).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            QVERIFY(held >= 0);
            QVERIFY(::flock(held, LOCK_EX) == 0);
        }

        {
            const ThumbnailScratch scratch(base);
            QVERIFY(scratch.isValid());
            QCOMPARE(!QFileInfo::exists(leftover), removed);
            QVERIFY(QFileInfo::exists(picture) != removed);
            // This run's own folder, beside what is left.
            QCOMPARE(QFileInfo(scratch.folder()).absolutePath(), base);
            QVERIFY(QFileInfo(scratch.folder()).fileName().startsWith(QStringLiteral("%1-").arg(::getpid())));
            // A second start meanwhile keeps this run's folder: it is held.
            QCOMPARE(ThumbnailScratch::removeLeftovers(base), 0);
            QVERIFY(QFileInfo(scratch.folder()).isDir());
        }
        if (held >= 0)
            ::close(held);
        if (kind == QLatin1String("held"))
            QCOMPARE(ThumbnailScratch::removeLeftovers(base), 1);
    }

    void aRunsFilesLiveInTheProcesssFolder()
    {
        QTemporaryDir dir;
        const QString base = dir.filePath(QStringLiteral("scratch"));
        QString folder;
        QString run;
        {
            const ThumbnailScratch scratch(base);
            QVERIFY(scratch.isValid());
            folder = scratch.folder();
            // Readable by its owner alone.
            QCOMPARE(QFileInfo(base).permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
            const std::unique_ptr<QTemporaryDir> first = scratch.runFolder();
            const std::unique_ptr<QTemporaryDir> second = scratch.runFolder();
            QVERIFY(first && second);
            QCOMPARE(QFileInfo(first->path()).absolutePath(), folder);
            QVERIFY(first->path() != second->path());
            run = first->path();
        }
        // Each goes with its run, the process's folder with the process.
        QVERIFY(!QFileInfo::exists(run));
        QVERIFY(!QFileInfo::exists(folder));
        QVERIFY(QFileInfo(base).isDir());
    }

    void theApplicationsScratchIsInTheRuntimeFolder()
    {
        TestSupport::PrivateHome home;
        QVERIFY(home.isValid());
        QCOMPARE(ThumbnailScratch::defaultBase(), home.filePath(QStringLiteral("runtime/selvane-thumbnails")));
        // Without one, in the cache folder; never in the shared temporary one.
        qunsetenv("XDG_RUNTIME_DIR");
        QCOMPARE(ThumbnailScratch::defaultBase(), home.filePath(QStringLiteral(".cache/Selvane/ThumbnailScratch")));
    }
};

QTEST_GUILESS_MAIN(tst_ThumbnailScratch)
#include "tst_thumbnailscratch.moc"
