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

#include <functional>
#include <memory>
#include <vector>

// The real program starting where something around it is broken or hostile:
// no display at all, a session bus that greets and then answers nothing, a
// damaged MIME cache. It starts (or runs its command), gives up a bus that
// does not answer by its own deadline, and never crashes.
namespace {

// A start's time on a busy machine tells little by itself: a self-check
// took 12 s at a load of 30 to 45 on 8 processors, 16 s beside another, and
// 3 s on a quiet machine. Most of it is the program's threads working or
// waiting for a processor, which the load stretches; what the load does not
// stretch is the time every one of them sleeps: on a deadline, a bus, a file,
// the clock. So the start is watched as it goes, and that time is judged: a
// start that sleeps 10 s more than a sound one (a few seconds: the bus's
// deadline, made 1 s a step here, and the self-check's waits for the
// library), or waits out Qt's 25 s bus call timeout, is a fault.
constexpr qint64 kSleepMs = 10000;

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
    qint64 processId() const { return m_server.processId(); }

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

// The time in which every thread of a run slept, counted as it goes: of the
// program, of the processes it started, and of the X server it shows on. A
// thread running, waiting for a processor or for the disk counts as work.
class SleepClock {
public:
    explicit SleepClock(std::vector<qint64> roots) : m_roots(std::move(roots)) { m_clock.start(); }

    // Looks once at every thread of the run.
    void sample()
    {
        bool working = false;
        for (qint64 pid : m_roots)
            working = working || works(pid, 0);
        ++m_samples;
        m_asleep += working ? 0 : 1;
    }
    qint64 asleepMs() const { return m_samples == 0 ? 0 : m_clock.elapsed() * m_asleep / m_samples; }

private:
    // Whether a thread of `pid`, or of a process it started, is running,
    // waiting for a processor, or waiting for the disk.
    static bool works(qint64 pid, int depth)
    {
        const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
        for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFile stat(tasks.filePath(task + QStringLiteral("/stat")));
            if (!stat.open(QIODevice::ReadOnly))
                continue;
            // "tid (name) state ...": the name may hold spaces and parentheses.
            const QByteArray line = stat.readAll();
            const qsizetype at = line.lastIndexOf(')') + 2;
            if (at > 1 && at < line.size() && (line.at(at) == 'R' || line.at(at) == 'D'))
                return true;
            QFile children(tasks.filePath(task + QStringLiteral("/children")));
            if (depth < 8 && children.open(QIODevice::ReadOnly))
                for (const QByteArray& child : children.readAll().simplified().split(' '))
                    if (!child.isEmpty() && works(child.toLongLong(), depth + 1))
                        return true;
        }
        return false;
    }

    std::vector<qint64> m_roots;
    QElapsedTimer m_clock;
    qint64 m_samples = 0;
    qint64 m_asleep = 0;
};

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

    // Whether a start that slept `asleepMs` of its `tookMs` slept no longer
    // than kSleepMs (any time in a sanitized build).
    static bool inTime(qint64 tookMs, qint64 asleepMs)
    {
        qInfo().noquote() << "started in" << tookMs << "ms, asleep for" << asleepMs << "ms of them";
#ifdef UNDER_ASAN
        return true;
#else
        return asleepMs <= kSleepMs;
#endif
    }
    static QByteArray late(qint64 tookMs, qint64 asleepMs)
    {
        return QStringLiteral("the start took %1 ms, and slept for %2 ms of them, more than %3 s")
            .arg(tookMs)
            .arg(asleepMs)
            .arg(kSleepMs / 1000)
            .toUtf8();
    }

private slots:
    void startsWithinSeconds_data()
    {
        QTest::addColumn<Surroundings>("surroundings");
        QTest::addColumn<QStringList>("arguments");
        // Without arguments the window opens and the library starts (the
        // index's threads run); otherwise the process ends by itself.
        QTest::newRow("self-check, no display") << Surroundings::noDisplay << QStringList{"--self-check"};
        QTest::newRow("command, no display") << Surroundings::noDisplay << QStringList{"--list-shortcuts"};
        QTest::newRow("window on a display, stalling bus") << Surroundings::stallingBusOnDisplay << QStringList{};
        QTest::newRow("self-check, stalling bus") << Surroundings::stallingBus << QStringList{"--self-check"};
        QTest::newRow("find, damaged MIME cache") << Surroundings::damagedMimeCache << QStringList{"find", "notes"};
    }
    void startsWithinSeconds()
    {
        QFETCH(Surroundings, surroundings);
        QFETCH(QStringList, arguments);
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
        std::vector<qint64> watched{run.processId()};
        if (display)
            watched.push_back(display->processId());
        SleepClock sleep(std::move(watched));
        const auto await = [&](const std::function<bool()>& done) {
            QElapsedTimer waited;
            waited.start();
            while (!done() && waited.elapsed() < TestSupport::kDeadlineMs) {
                sleep.sample();
                QTest::qWait(20);
            }
            return done();
        };
        if (arguments.isEmpty()) {
            QVERIFY(await([&] {
                return hasThread(run.processId(), "index-crawl") || hasThread(run.processId(), "index-attrs");
            }));
            const qint64 tookMs = started.elapsed();
            QVERIFY2(inTime(tookMs, sleep.asleepMs()), late(tookMs, sleep.asleepMs()).constData());
            QCOMPARE(run.state(), QProcess::Running);
            // Given up before the window was built, not after Qt's calls waited.
            QByteArray err;
            QTRY_VERIFY2((err += run.readAllStandardError()).contains(SessionBus::gaveUpLine) == stalling,
                         err.constData());
            return;
        }
        QVERIFY(await([&] { return run.state() == QProcess::NotRunning; }));
        const qint64 tookMs = started.elapsed();
        QVERIFY2(inTime(tookMs, sleep.asleepMs()), late(tookMs, sleep.asleepMs()).constData());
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
