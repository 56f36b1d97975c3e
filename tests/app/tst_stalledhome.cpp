// The built program on a home where the files it waits for before its window
// shows are on a file system that never answers (a network folder whose
// server went away): the user's folders' file, a data folder's icon themes
// (looked at before any icon is drawn), the folder of the symbols' pictures.
// Each wait of the window's thread for them is bounded, and the bounds do not
// add up: the window shows within 3 s of a sound home's started beside it. As
// in the other starts on hostile homes, a window that late in each of three
// starts is a fault (once, on a busy machine, it is not).
//
// The never-answering file system is one of the test's own: a folder (or a
// file) mounted from the kernel's user-space file-system device, whose
// requests nobody reads. Without the device, or the right to mount, the test
// is skipped. Its end (the device closed) makes every waiting call fail.
#include "support/ProgramHome.h"
#include "support/TestSupport.h"
#include "support/XvfbServer.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QtTest>

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <memory>
#include <vector>

namespace {

const QString kTitle = QStringLiteral("Selvane");
// How much later than the sound home's the stalled home's window may show.
constexpr qint64 kLateMs = 3000;

// A folder or file on which every call waits until the object goes away.
class StalledMount {
public:
    StalledMount(const QString& path, bool folder) : m_path(QFile::encodeName(path))
    {
        m_device = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
        if (m_device < 0)
            return;
        const QByteArray options = QByteArray("fd=") + QByteArray::number(m_device)
            + (folder ? ",rootmode=40000" : ",rootmode=100000") + ",user_id=" + QByteArray::number(::getuid())
            + ",group_id=" + QByteArray::number(::getgid());
        m_mounted = ::mount("stalled", m_path.constData(), "fuse", MS_NOSUID | MS_NODEV, options.constData()) == 0;
    }
    ~StalledMount()
    {
        // Closing the device fails every call still waiting; then the mount
        // goes.
        if (m_device >= 0)
            ::close(m_device);
        if (m_mounted)
            ::umount2(m_path.constData(), MNT_DETACH);
    }
    bool isMounted() const { return m_mounted; }

private:
    QByteArray m_path;
    int m_device = -1;
    bool m_mounted = false;
};

struct Start {
    TestSupport::ProgramHome home;
    TestSupport::XvfbServer display;
    QProcess process;
    QElapsedTimer clock;
    qint64 shownMs = -1;
    std::vector<std::unique_ptr<StalledMount>> stalled;

    void begin(const QString& binary, const QString& extraDataFolder = QString())
    {
        QProcessEnvironment env = home.environment();
        if (!extraDataFolder.isEmpty())
            env.insert(QStringLiteral("XDG_DATA_DIRS"),
                       env.value(QStringLiteral("XDG_DATA_DIRS")) + u':' + extraDataFolder);
        display.showOn(env);
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::MergedChannels);
        clock.start();
        process.start(binary, {});
    }
    bool look()
    {
        if (shownMs < 0 && display.windowId(kTitle) != 0)
            shownMs = clock.elapsed();
        return shownMs >= 0;
    }
    ~Start()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished();
        }
    }
};

QString loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readLine(16)).section(u' ', 0, 0)
                                          : QStringLiteral("?");
}

} // namespace

class tst_StalledHome : public QObject {
    Q_OBJECT

private slots:
    void theWaitsBeforeTheWindowDoNotAddUp()
    {
        const QString binary = qEnvironmentVariable("SELVANE_BINARY");
        if (binary.isEmpty())
            QSKIP("SELVANE_BINARY is not set (run through ctest)");
        if (!TestSupport::XvfbServer::isInstalled())
            QSKIP("Xvfb is not installed (scripts/setup installs it)");
        QStringList late;
        for (int attempt = 1; attempt <= 3; ++attempt) {
            Start control;
            Start stalled;
            QVERIFY(control.home.isValid() && stalled.home.isValid());
            SELVANE_REQUIRE_XVFB(control.display);
            SELVANE_REQUIRE_XVFB(stalled.display);
            const auto stall = [&](const QString& relative, bool folder) {
                const QString path = stalled.home.filePath(relative);
                if (folder ? !QDir().mkpath(path) : TestSupport::writeFile(path, "").isEmpty())
                    return false;
                stalled.stalled.push_back(std::make_unique<StalledMount>(path, folder));
                return stalled.stalled.back()->isMounted();
            };
            // The user's folders' file; a data folder's icon themes, looked
            // at after the sound ones; the folder of the user's copy of the
            // theme the symbols' pictures come from.
            if (!stall(QStringLiteral(".config/user-dirs.dirs"), false))
                QSKIP("no file system of the test's own can be mounted here (/dev/fuse and the right to mount)");
            QVERIFY(stall(QStringLiteral("stalled-data/icons"), true));
            QVERIFY(stall(QStringLiteral(".local/share/icons/Adwaita/scalable"), true));

            control.begin(binary);
            stalled.begin(binary, stalled.home.filePath(QStringLiteral("stalled-data")));
            QElapsedTimer waited;
            waited.start();
            const auto limitMs = [&] {
                return control.shownMs < 0 ? TestSupport::kDeadlineMs : control.shownMs + kLateMs;
            };
            while (!(control.look() & stalled.look()) && waited.elapsed() < limitMs())
                QTest::qWait(100);
            QVERIFY2(control.shownMs >= 0, qPrintable(QString::fromLocal8Bit(control.process.readAll())));
            // How late a late window is, for the log.
            while (!stalled.look() && waited.elapsed() < control.shownMs + 4 * kLateMs)
                QTest::qWait(100);
            const QString line = QStringLiteral("attempt %1: the stalled home's window %2, the sound home's after "
                                                "%3 ms (load %4)")
                                     .arg(attempt)
                                     .arg(stalled.shownMs < 0 ? QStringLiteral("not after %1 ms").arg(waited.elapsed())
                                                              : QStringLiteral("after %1 ms").arg(stalled.shownMs))
                                     .arg(control.shownMs)
                                     .arg(loadAverage());
            qInfo().noquote() << line;
            if (stalled.shownMs >= 0 && stalled.shownMs <= control.shownMs + kLateMs)
                return;
            late.append(line);
        }
        QFAIL(qPrintable(late.join(u'\n')));
    }
};

QTEST_MAIN(tst_StalledHome)
#include "tst_stalledhome.moc"
