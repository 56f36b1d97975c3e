// The thumbnailers' scratch folder: a private folder of the application's own,
// one folder in it per running process, held while the process runs. What a
// killed run left is removed as the next one starts; a folder some process
// holds, one without the run's mark, and anything reached through a link or a
// mount are never touched. A base that is not a private folder of the user's
// is left alone for one in the cache folder.
#include "platform/quicklook/ThumbnailScratch.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <optional>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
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

// What a run leaves: its folder, marked with the run's identity, and the
// picture a thumbnailer was writing. The picture's path.
QString leaveRunFolder(const QString& folder, qint64 pid)
{
    TestSupport::writeFile(folder + u'/' + QLatin1String(ThumbnailScratch::markName),
                           "selvane thumbnail scratch\nboot 7d0c5e8a\npid " + QByteArray::number(pid)
                               + "\nstarted 4242\n");
    return TestSupport::writeFile(folder + QStringLiteral("/run-123456/thumbnail.png"), "png");
}

} // namespace

class tst_ThumbnailScratch : public QObject {
    Q_OBJECT

private slots:
    void startsOnlyInAPrivateFolderAndRemovesOnlyDeadRuns_data()
    {
        QTest::addColumn<QString>("kind");
        // Where the process's folder is: "base", "fallback" or "none".
        QTest::addColumn<QString>("where");
        // Whether the folder left in the base (or in what it points to) goes.
        QTest::addColumn<bool>("removed");
        // Why the base is not used, as the log says.
        QTest::addColumn<QString>("why");
        // Whether statx gives mount ids; without them (Linux before 5.8, a
        // seccomp filter) the device number and the mount table tell a mount.
        QTest::addColumn<bool>("mountIds");
        QTest::newRow("a killed run's folder") << "killed"
                                               << "base" << true << "" << true;
        QTest::newRow("a killed run's folder from another process namespace (pid 1)") << "killed in a namespace"
                                                                                      << "base" << true << "" << true;
        QTest::newRow("a live run's folder from another process namespace (pid 1)") << "live in a namespace"
                                                                                    << "base" << false << "" << true;
        QTest::newRow("a folder without a run's mark") << "unmarked"
                                                       << "base" << false << "" << true;
        QTest::newRow("a link in the base to the user's files") << "link in base"
                                                                << "base" << false << "" << true;
        QTest::newRow("the base is a link to the user's files") << "base is a link"
                                                                << "fallback" << false << "it is a link" << true;
        QTest::newRow("the base is open to other users (0777)")
            << "base open"
            << "fallback" << false << "other users may use it" << true;
        QTest::newRow("the base belongs to another user")
            << "base of another user"
            << "fallback" << false << "it belongs to another user" << true;
        QTest::newRow("the runtime folder cannot be written") << "runtime unwritable"
                                                              << "fallback" << false << "it cannot be made" << true;
        QTest::newRow("neither base can be used") << "no scratch"
                                                  << "none" << false << "it is a link" << true;
        QTest::newRow("the process's own folder is replaced by a link before quitting")
            << "own folder replaced"
            << "base" << false << "" << true;
        // A folder bind-mounted (the same file system) is another mount: what
        // is in it stays, and the log names it.
        QTest::newRow("the user's folder bind-mounted in a killed run's folder") << "mount in killed"
                                                                                 << "base" << false << "" << true;
        QTest::newRow("a killed run's folder is the user's folder bind-mounted") << "killed is a mount"
                                                                                 << "base" << false << "" << true;
        QTest::newRow("a killed run's folder, without mount ids") << "killed"
                                                                  << "base" << true << "" << false;
        QTest::newRow("the user's folder bind-mounted in a killed run's folder, without mount ids")
            << "mount in killed"
            << "base" << false << "" << false;
        QTest::newRow("a killed run's folder is the user's folder bind-mounted, without mount ids")
            << "killed is a mount"
            << "base" << false << "" << false;
    }
    void startsOnlyInAPrivateFolderAndRemovesOnlyDeadRuns()
    {
        QFETCH(QString, kind);
        QFETCH(QString, where);
        QFETCH(bool, removed);
        QFETCH(QString, why);
        QFETCH(bool, mountIds);
        std::optional<StaticHook<FolderRemoval::StatxCall>::Override> oldKernel;
        if (!mountIds)
            oldKernel.emplace(FolderRemoval::statxCall, &TestSupport::statxWithoutMountId);
        QTemporaryDir dir;
        const QString runtime = dir.filePath(QStringLiteral("runtime"));
        const QString base = runtime + QStringLiteral("/selvane-thumbnails");
        const QString fallback = dir.filePath(QStringLiteral("cache/Selvane/ThumbnailScratch"));
        // The user's own files, named as a run's folders are.
        const QString documents = dir.filePath(QStringLiteral("Documents"));
        const QStringList userFiles{
            TestSupport::writeFile(documents + QStringLiteral("/2019-taxes/return.pdf"), "%PDF"),
            TestSupport::writeFile(documents + QStringLiteral("/2024-receipts/march.txt"), "12")};
        QVERIFY(QDir().mkpath(runtime) && ::chmod(QFile::encodeName(runtime).constData(), 0700) == 0);

        QString leftover = base + QStringLiteral("/1-aBcDeF");
        QString leftPicture;
        int held = -1;
        // Unmounted before the temporary folder is removed, whatever happens.
        QString mounted;
        const auto unmount = qScopeGuard([&] {
            if (!mounted.isEmpty())
                ::umount2(QFile::encodeName(mounted).constData(), MNT_DETACH);
        });
        // The dead run's picture outside the mount, which goes.
        QString outsideMount;
        auto makeBase = [&](mode_t mode) {
            return QDir().mkpath(base) && ::chmod(QFile::encodeName(base).constData(), mode) == 0;
        };
        if (kind == QLatin1String("killed")) {
            const qint64 ended = endedProcessId();
            QVERIFY(ended > 0 && makeBase(0700));
            leftover = base + QStringLiteral("/%1-aBcDeF").arg(ended);
            leftPicture = leaveRunFolder(leftover, ended);
        } else if (kind == QLatin1String("killed in a namespace") || kind == QLatin1String("live in a namespace")) {
            QVERIFY(makeBase(0700));
            leftPicture = leaveRunFolder(leftover, 1);
            if (kind == QLatin1String("live in a namespace")) {
                held = ::open(QFile::encodeName(leftover).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
                QVERIFY(held >= 0 && ::flock(held, LOCK_EX) == 0);
            }
        } else if (kind == QLatin1String("unmarked")) {
            // As a process's folder is between being made and marked.
            QVERIFY(makeBase(0700));
            leftover = base + QStringLiteral("/%1-aBcDeF").arg(endedProcessId());
            leftPicture = TestSupport::writeFile(leftover + QStringLiteral("/run-123456/thumbnail.png"), "png");
        } else if (kind == QLatin1String("link in base")) {
            QVERIFY(makeBase(0700));
            leaveRunFolder(documents, 1);
            QVERIFY(QFile::link(documents, leftover));
        } else if (kind == QLatin1String("base is a link") || kind == QLatin1String("no scratch")) {
            // Even what looks like a dead run's folder there is not entered.
            leftover = documents + QStringLiteral("/1-aBcDeF");
            leftPicture = leaveRunFolder(leftover, 1);
            QVERIFY(QFile::link(documents, base));
            if (kind == QLatin1String("no scratch")) {
                TestSupport::writeFile(dir.filePath(QStringLiteral("cache/Selvane")), "a file");
            }
        } else if (kind == QLatin1String("base open") || kind == QLatin1String("base of another user")) {
            QVERIFY(makeBase(kind == QLatin1String("base open") ? 0777 : 0700));
            leftPicture = leaveRunFolder(leftover, 1);
            if (kind == QLatin1String("base of another user")) {
                if (::chown(QFile::encodeName(base).constData(), 65534, 65534) != 0)
                    QSKIP("only the superuser can give a folder to another user");
            }
        } else if (kind == QLatin1String("mount in killed") || kind == QLatin1String("killed is a mount")) {
            const qint64 ended = endedProcessId();
            QVERIFY(ended > 0 && makeBase(0700));
            leftover = base + QStringLiteral("/%1-aBcDeF").arg(ended);
            QString mountPoint = leftover;
            if (kind == QLatin1String("mount in killed")) {
                outsideMount = leaveRunFolder(leftover, ended);
                mountPoint = leftover + QStringLiteral("/run-123456/photos");
            } else {
                leftPicture = leaveRunFolder(documents, ended);
            }
            QVERIFY(QDir().mkpath(mountPoint));
            if (::mount(QFile::encodeName(documents).constData(), QFile::encodeName(mountPoint).constData(), nullptr,
                        MS_BIND, nullptr)
                != 0)
                QSKIP("bind mounts need the superuser");
            mounted = mountPoint;
            // Once as the process starts, once as a second start looks.
            const QRegularExpression said(QRegularExpression::escape(mountPoint)
                                          + QStringLiteral(" is left in place: another file system or folder is "
                                                           "mounted there"));
            QTest::ignoreMessage(QtWarningMsg, said);
            if (kind == QLatin1String("killed is a mount"))
                QTest::ignoreMessage(QtWarningMsg, said);
        } else if (kind == QLatin1String("runtime unwritable")) {
            QVERIFY(::chmod(QFile::encodeName(runtime).constData(), 0500) == 0);
            if (::access(QFile::encodeName(runtime).constData(), W_OK) == 0) {
                // The superuser writes anywhere: no folder can be made under
                // a file either.
                QVERIFY(QDir(runtime).removeRecursively());
                TestSupport::writeFile(runtime, "a file");
            }
        }
        if (where == QLatin1String("fallback")) {
            QTest::ignoreMessage(QtWarningMsg,
                                 QRegularExpression(QStringLiteral("thumbnailers write in .*: .* is not a "
                                                                   "private folder of this user \\(%1")
                                                        .arg(why)));
        } else if (where == QLatin1String("none")) {
            QTest::ignoreMessage(
                QtWarningMsg, QRegularExpression(QStringLiteral("no scratch folder for thumbnailers .*: %1").arg(why)));
        }
        QTest::failOnWarning(QRegularExpression(QStringLiteral(".")));

        QString folder;
        {
            const ThumbnailScratch scratch(base, fallback);
            folder = scratch.folder();
            if (where == QLatin1String("none")) {
                QVERIFY(!scratch.isValid());
                QVERIFY(!scratch.runFolder());
            } else {
                QVERIFY(scratch.isValid());
                QCOMPARE(QFileInfo(folder).absolutePath(), where == QLatin1String("base") ? base : fallback);
                QVERIFY(QFileInfo(folder).fileName().startsWith(QStringLiteral("%1-").arg(::getpid())));
                // Closed to others, whoever made it.
                struct stat st {};
                QVERIFY(::stat(QFile::encodeName(QFileInfo(folder).absolutePath()).constData(), &st) == 0);
                QCOMPARE(st.st_mode & 07777, 0700u);
                // A second start meanwhile keeps this run's folder: it is held.
                QCOMPARE(ThumbnailScratch::removeLeftovers(QFileInfo(folder).absolutePath()), 0);
                QVERIFY(QFileInfo(folder).isDir());
            }
            if (!leftPicture.isEmpty()) {
                QCOMPARE(!QFileInfo::exists(leftover), removed);
                QCOMPARE(!QFileInfo::exists(leftPicture), removed);
            }
            if (kind == QLatin1String("own folder replaced")) {
                QVERIFY(QDir(folder).removeRecursively());
                QVERIFY(QFile::link(documents, folder));
            }
        }
        for (const QString& file : userFiles)
            QVERIFY2(QFileInfo(file).isFile(), qPrintable(file));
        if (!outsideMount.isEmpty())
            QVERIFY(!QFileInfo::exists(outsideMount));
        if (kind == QLatin1String("own folder replaced")) {
            // The link goes, as a link.
            QVERIFY(!QFileInfo(folder).isSymLink());
        } else if (!folder.isEmpty()) {
            QVERIFY(!QFileInfo::exists(folder));
        }
        if (held >= 0) {
            ::close(held);
            // Once no one holds it, the next start takes it.
            QCOMPARE(ThumbnailScratch::removeLeftovers(base), 1);
            QVERIFY(!QFileInfo::exists(leftover));
        }
    }

    void aRunsFilesLiveInTheProcesssFolder()
    {
        QTemporaryDir dir;
        const QString base = dir.filePath(QStringLiteral("scratch"));
        const QString documents = dir.filePath(QStringLiteral("Documents"));
        const QString userFile = TestSupport::writeFile(documents + QStringLiteral("/2019-taxes/return.pdf"), "%PDF");
        QString folder;
        QString run;
        {
            const ThumbnailScratch scratch(base, QString());
            QVERIFY(scratch.isValid());
            folder = scratch.folder();
            const std::unique_ptr<ThumbnailScratch::RunFolder> first = scratch.runFolder();
            const std::unique_ptr<ThumbnailScratch::RunFolder> second = scratch.runFolder();
            QVERIFY(first && second);
            QCOMPARE(QFileInfo(first->path()).absolutePath(), folder);
            QVERIFY(first->path() != second->path());
            run = first->path();
            // What a thumbnailer leaves in its run's folder: its picture, a
            // folder of its own, and links out of it.
            TestSupport::writeFile(first->filePath(QStringLiteral("thumbnail.png")), "png");
            TestSupport::writeFile(first->filePath(QStringLiteral("work/deeper/part.png")), "png");
            QVERIFY(QFile::link(documents, first->filePath(QStringLiteral("documents"))));
            QVERIFY(QFile::link(documents, first->filePath(QStringLiteral("work/documents"))));
            QVERIFY(QFile::link(userFile, first->filePath(QStringLiteral("return.pdf"))));
        }
        // Each goes with its run, the process's folder with the process; the
        // links go as links.
        QVERIFY(!QFileInfo::exists(run));
        QVERIFY(!QFileInfo::exists(folder));
        QVERIFY(QFileInfo(base).isDir());
        QVERIFY(QFileInfo(userFile).isFile());
    }

    void theApplicationsScratchIsInTheRuntimeFolder()
    {
        TestSupport::PrivateHome home;
        QVERIFY(home.isValid());
        QCOMPARE(ThumbnailScratch::defaultBase(), home.filePath(QStringLiteral("runtime/selvane-thumbnails")));
        QCOMPARE(ThumbnailScratch::fallbackBase(), home.filePath(QStringLiteral(".cache/Selvane/ThumbnailScratch")));
        // Without one, in the cache folder, said in the log; never in the
        // shared temporary one.
        qunsetenv("XDG_RUNTIME_DIR");
        QCOMPARE(ThumbnailScratch::defaultBase(), QString());
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("thumbnailers write in .*/.cache/Selvane/"
                                                               "ThumbnailScratch: .*there is no runtime "
                                                               "folder")));
        const ThumbnailScratch scratch;
        QCOMPARE(QFileInfo(scratch.folder()).absolutePath(), ThumbnailScratch::fallbackBase());
    }
};

QTEST_GUILESS_MAIN(tst_ThumbnailScratch)
#include "tst_thumbnailscratch.moc"
