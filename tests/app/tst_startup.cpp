#include "platform/sessionbus/FakeBus.h"
#include "platform/sessionbus/SessionBus.h"
#include "support/Deadline.h"
#include "support/Sanitizers.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QtEndian>
#include <QtTest>

#include <memory>

// The real program starting where something around it is broken or hostile:
// no display at all, a session bus that greets and then answers nothing, a
// damaged MIME cache. It starts (or runs its command), gives up a bus that
// does not answer by its own deadline, and never crashes.
namespace {

// Each row's time for a start, to its window's library or its command's end,
// comes from what a machine at a load of 30 to 45 on 8 processors measured: a
// command up to 2.3 s, a window 3.4 s, a self-check (which waits a while for
// the library) 12 s, 16 s beside another. A start that takes 20 s longer, or
// waits out Qt's 25 s bus call timeout, is a fault. A sanitized build is only
// held to the tests' deadline.
enum class Surroundings { noDisplay, stallingBus, stallingBusOnDisplay, damagedMimeCache };

// An X server of the test's own (Xvfb), for what only happens on a real
// display: Qt's accessibility bridge asks the session bus as the window is
// built. Its display number, once it is ready; none without Xvfb. It does not
// start over when its last client goes, which would refuse connections.
class VirtualDisplay {
public:
    VirtualDisplay()
    {
        m_server.setProgram(QStringLiteral("Xvfb"));
        m_server.setArguments({QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                               QStringLiteral("tcp"), QStringLiteral("-screen"), QStringLiteral("0"),
                               QStringLiteral("1280x800x24"), QStringLiteral("-noreset")});
        m_server.setStandardErrorFile(QProcess::nullDevice());
        m_server.start();
        if (!m_server.waitForStarted(TestSupport::kDeadlineMs))
            return;
        QByteArray number;
        while (!number.contains('\n') && m_server.waitForReadyRead(TestSupport::kDeadlineMs))
            number += m_server.readAllStandardOutput();
        if (number.contains('\n'))
            m_display = QStringLiteral(":") + QString::fromLatin1(number.trimmed());
    }
    ~VirtualDisplay()
    {
        if (m_server.state() != QProcess::NotRunning) {
            m_server.terminate();
            if (!m_server.waitForFinished(5000))
                m_server.kill();
            m_server.waitForFinished();
        }
    }
    QString display() const { return m_display; }

private:
    QProcess m_server;
    QString m_display;
};

// Whether a thread of that name runs in the process.
bool hasThread(qint64 pid, const QByteArray& name)
{
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(task + QStringLiteral("/comm")));
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == name)
            return true;
    }
    return false;
}

// The system's MIME cache with its glob list's count made absurd: every
// offset Qt 6.4 follows from there leaves the file.
QByteArray damagedMimeCache()
{
    QFile system(QStringLiteral("/usr/share/mime/mime.cache"));
    if (!system.open(QIODevice::ReadOnly))
        return {};
    QByteArray cache = system.readAll();
    if (cache.size() < 40)
        return {};
    const uchar* header = reinterpret_cast<const uchar*>(cache.constData());
    const quint32 globs = qFromBigEndian<quint32>(header + 20);
    const quint32 suffixes = qFromBigEndian<quint32>(header + 16);
    if (globs + 4 > quint32(cache.size()) || suffixes + 8 > quint32(cache.size()))
        return {};
    qToBigEndian<quint32>(0x7ffffff0u, cache.data() + globs);
    qToBigEndian<quint32>(0x7ffffff0u, cache.data() + suffixes + 4);
    return cache;
}

} // namespace

Q_DECLARE_METATYPE(Surroundings)

class tst_Startup : public QObject {
    Q_OBJECT

    // Whether a start that took `ms` is within `seconds` (any time in a
    // sanitized build).
    static bool inTime(qint64 ms, int seconds)
    {
        qInfo().noquote() << "started in" << ms << "ms";
#ifdef UNDER_ASAN
        Q_UNUSED(seconds);
        return true;
#else
        return ms <= seconds * 1000;
#endif
    }
    static QByteArray late(qint64 ms, int seconds)
    {
        return QStringLiteral("the start took %1 ms, more than %2 s").arg(ms).arg(seconds).toUtf8();
    }

private slots:
    void startsWithinSeconds_data()
    {
        QTest::addColumn<Surroundings>("surroundings");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("seconds");
        // Without arguments the window opens and the library starts (the
        // index's threads run); otherwise the process ends by itself.
        QTest::newRow("self-check, no display") << Surroundings::noDisplay << QStringList{"--self-check"} << 25;
        QTest::newRow("command, no display") << Surroundings::noDisplay << QStringList{"--list-shortcuts"} << 10;
        QTest::newRow("window on a display, stalling bus") << Surroundings::stallingBusOnDisplay << QStringList{} << 10;
        QTest::newRow("self-check, stalling bus") << Surroundings::stallingBus << QStringList{"--self-check"} << 25;
        QTest::newRow("find, damaged MIME cache")
            << Surroundings::damagedMimeCache << QStringList{"find", "notes"} << 10;
    }
    void startsWithinSeconds()
    {
        QFETCH(Surroundings, surroundings);
        QFETCH(QStringList, arguments);
        QFETCH(int, seconds);
        const QString binary = qEnvironmentVariable("SELVANE_BINARY");
        if (binary.isEmpty())
            QSKIP("SELVANE_BINARY is not set (run through ctest)");

        TestSupport::PrivateHome home;
        QVERIFY(home.isValid());
        // A home with a download: the self-check waits a while for the
        // recent files of an empty library.
        TestSupport::writeFile(home.filePath(QStringLiteral("Downloads/notes.txt")), "notes\n");
        TestSupport::writeFile(home.filePath(QStringLiteral("Downloads/odd.zzq")), "odd\n");
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));

        std::unique_ptr<FakeBus> bus;
        std::unique_ptr<VirtualDisplay> display;
        switch (surroundings) {
        case Surroundings::noDisplay:
            for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
                env.remove(QLatin1String(name));
            break;
        case Surroundings::stallingBusOnDisplay:
            display = std::make_unique<VirtualDisplay>();
            if (display->display().isEmpty())
                QSKIP("no Xvfb to start");
            env.remove(QStringLiteral("QT_QPA_PLATFORM"));
            env.remove(QStringLiteral("WAYLAND_DISPLAY"));
            env.insert(QStringLiteral("DISPLAY"), display->display());
            Q_FALLTHROUGH();
        case Surroundings::stallingBus:
            bus = std::make_unique<FakeBus>(FakeBus::Mode::StallsAfterHello, home.filePath(QStringLiteral("bus")));
            QVERIFY(bus->isListening());
            env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus->address());
            // The program's deadline for each bus step, shorter than its own:
            // the start waits it out once.
            env.insert(QStringLiteral("SELVANE_TEST"), QStringLiteral("1"));
            env.insert(QStringLiteral("SELVANE_BUS_STEP_MS"), QStringLiteral("1000"));
            break;
        case Surroundings::damagedMimeCache: {
            const QByteArray cache = damagedMimeCache();
            if (cache.isEmpty())
                QSKIP("no shared MIME cache to damage");
            TestSupport::writeFile(home.filePath(QStringLiteral(".local/share/mime/mime.cache")), cache);
            break;
        }
        }

        QProcess run;
        run.setProcessEnvironment(env);
        QElapsedTimer started;
        started.start();
        run.start(binary, arguments);
        QVERIFY(run.waitForStarted(TestSupport::kDeadlineMs));
        auto stop = qScopeGuard([&] {
            if (run.state() != QProcess::NotRunning) {
                run.kill();
                run.waitForFinished();
            }
        });
        // The program's own deadlines decide how it meets a stalling bus: it
        // gives the bus up (and says so) instead of waiting out Qt's 25 s call
        // timeout, again and again, for it. The tests' deadline only catches a
        // start that never ends; a busy machine and a sanitizer build meet it.
        const bool stalling = bus != nullptr;
        if (arguments.isEmpty()) {
            QTRY_VERIFY_WITH_TIMEOUT(hasThread(run.processId(), "index-crawl")
                                         || hasThread(run.processId(), "index-attrs"),
                                     TestSupport::kDeadlineMs);
            const qint64 tookMs = started.elapsed();
            QVERIFY2(inTime(tookMs, seconds), late(tookMs, seconds).constData());
            QCOMPARE(run.state(), QProcess::Running);
            // Given up before the window was built, not after Qt's calls waited.
            QByteArray err;
            QTRY_VERIFY2((err += run.readAllStandardError()).contains(SessionBus::gaveUpLine) == stalling,
                         err.constData());
            return;
        }
        QTRY_VERIFY_WITH_TIMEOUT(run.state() == QProcess::NotRunning, TestSupport::kDeadlineMs);
        const qint64 tookMs = started.elapsed();
        QVERIFY2(inTime(tookMs, seconds), late(tookMs, seconds).constData());
        const QByteArray out = run.readAllStandardOutput();
        const QByteArray err = run.readAllStandardError();
        QVERIFY2(run.exitStatus() == QProcess::NormalExit, err.constData());
        QVERIFY2(err.contains(SessionBus::gaveUpLine) == stalling, err.constData());
        if (arguments.first() == QLatin1String("--self-check"))
            QVERIFY2(out.contains("[self-check] summary:"), out.constData());
        else
            QVERIFY2(run.exitCode() == 0, (out + err).constData());
        if (surroundings == Surroundings::damagedMimeCache) {
            QVERIFY2(err.contains("is damaged and is not used"), err.constData());
            QVERIFY2(out.contains("notes.txt"), out.constData());
        }
    }
};

QTEST_GUILESS_MAIN(tst_Startup)
#include "tst_startup.moc"
