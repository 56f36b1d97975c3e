// A pipe where a file of somebody else's belongs: the screenshot tool's
// settings, the desktop's shortcuts, application entries of the user and of
// the system, the recently-used list. Opening a pipe blocks until something
// writes to it, so each of these is read as an outside file (regular files
// only, opened without waiting): every reader returns at once, the clean-up
// suggestions are made, and the program's self-check ends by itself.
#include "features/cleanup/SmartCleanup.h"
#include "features/quicksearch/SystemHotKeys.h"
#include "platform/metadata/RecentlyUsedList.h"
#include "platform/metadata/ScreenCaptureRule.h"
#include "support/Deadline.h"
#include "support/TestSupport.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QtTest>

#include <functional>
#include <future>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Where the test's system data folder is, below the home (XDG_DATA_DIRS).
const char* const kSystemData = "system-share";

// What reads each file: the program's own code that meets it.
enum class Reader { screenCapture, desktopShortcuts, installedAppKeys, unusedApps, recentlyUsed };

void read(Reader reader, const QString& home)
{
    switch (reader) {
    case Reader::screenCapture: ScreenCaptureRule::captureFolders(home, home + QStringLiteral("/.config")); break;
    case Reader::desktopShortcuts: SystemHotKeys::enabledEntries(); break;
    case Reader::installedAppKeys: SmartCleanup::installedAppKeys(); break;
    case Reader::unusedApps: SmartCleanup::unusedApps({}, 30, QDateTime::currentDateTimeUtc(), home); break;
    case Reader::recentlyUsed: RecentlyUsedList::read(RecentlyUsedList::defaultPath()); break;
    }
}

bool makeFifo(const QString& path)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile::remove(path);
    return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
}

// A reader stuck opening the pipe is let go: a writer that comes and goes
// ends its wait (and its read sees the end at once).
void releaseReaders(const QString& fifo)
{
    const int fd = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0)
        ::close(fd);
}

// Returns within a few seconds unless something waits on a pipe: a hang
// guard only.
constexpr int kHangMs = TestSupport::kDeadlineMs;

struct Fifo {
    const char* relative;
    Reader reader;
};
// Each outside file the program reads from the home and the system's data
// folders, and what reads it.
const Fifo kFifos[] = {
    {".config/spectaclerc", Reader::screenCapture},
    {".config/kglobalshortcutsrc", Reader::desktopShortcuts},
    {".local/share/applications/tool.desktop", Reader::installedAppKeys},
    {".local/share/applications/editor.desktop", Reader::unusedApps},
    {"system-share/applications/system-tool.desktop", Reader::installedAppKeys},
    {".local/share/recently-used.xbel", Reader::recentlyUsed},
};

} // namespace

Q_DECLARE_METATYPE(Reader)

class tst_FifoOutsideFiles : public QObject {
    Q_OBJECT

private slots:
    void aFifoAtAnOutsideFileIsPassedOver_data()
    {
        QTest::addColumn<QString>("relative");
        QTest::addColumn<Reader>("reader");
        for (const Fifo& f : kFifos)
            QTest::newRow(f.relative) << QString::fromLatin1(f.relative) << f.reader;
    }
    void aFifoAtAnOutsideFileIsPassedOver()
    {
        QFETCH(QString, relative);
        QFETCH(Reader, reader);
        TestSupport::PrivateHome home;
        QVERIFY(home.isValid());
        const QByteArray dataDirs = qgetenv("XDG_DATA_DIRS");
        qputenv("XDG_DATA_DIRS", QFile::encodeName(home.filePath(QLatin1String(kSystemData))));
        const auto restore = qScopeGuard([&] { qputenv("XDG_DATA_DIRS", dataDirs); });
        const QString fifo = home.filePath(relative);
        QVERIFY(makeFifo(fifo));

        auto reading = std::async(std::launch::async, [reader, path = home.path()] { read(reader, path); });
        const bool returned = reading.wait_for(std::chrono::milliseconds(kHangMs)) == std::future_status::ready;
        if (!returned) {
            // Let the stuck reader go before failing, so that the test ends.
            while (reading.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready)
                releaseReaders(fifo);
        }
        QVERIFY2(returned, qPrintable(QStringLiteral("reading waited on the pipe at ") + relative));
    }

    // Every pipe at once, through the built program: its self-check reads
    // them all (the clean-up suggestions among them), finishes and quits.
    void theSelfCheckEndsWithFifosAtEveryOutsideFile()
    {
        const QString binary = qEnvironmentVariable("SELVANE_BINARY");
        if (binary.isEmpty())
            QSKIP("SELVANE_BINARY is not set (run through ctest)");
        TestSupport::PrivateHome home;
        QVERIFY(home.isValid());
        TestSupport::writeFile(home.filePath(QStringLiteral("Downloads/notes.txt")), "notes\n");
        QStringList fifos;
        for (const Fifo& f : kFifos) {
            fifos << home.filePath(QLatin1String(f.relative));
            QVERIFY(makeFifo(fifos.last()));
        }
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        env.insert(QStringLiteral("XDG_DATA_DIRS"),
                   home.filePath(QLatin1String(kSystemData)) + QStringLiteral(":/usr/local/share:/usr/share"));
        QProcess run;
        run.setProcessEnvironment(env);
        run.start(binary, {QStringLiteral("--self-check")});
        QVERIFY(run.waitForStarted(TestSupport::kDeadlineMs));
        const auto stop = qScopeGuard([&] {
            if (run.state() != QProcess::NotRunning) {
                run.kill();
                run.waitForFinished();
            }
        });
        // Generous for a loaded machine; a read of a pipe would wait forever.
        QTRY_VERIFY_WITH_TIMEOUT(run.state() == QProcess::NotRunning, 60000);
        const QByteArray out = run.readAllStandardOutput();
        QVERIFY2(run.exitStatus() == QProcess::NormalExit, run.readAllStandardError().constData());
        QVERIFY2(out.contains("cleanup cards:"), out.constData());
        QVERIFY2(out.contains("[self-check] summary:"), out.constData());
        for (const QString& fifo : fifos) {
            QFileInfo info(fifo);
            QVERIFY2(info.exists() && !info.isFile(), qPrintable(fifo)); // still a pipe: nothing replaced it
        }
    }
};

QTEST_GUILESS_MAIN(tst_FifoOutsideFiles)
#include "tst_fifooutsidefiles.moc"
