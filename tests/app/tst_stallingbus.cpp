// The built program on a session bus that accepts the connection and then
// stalls: one that never answers, one that answers the authentication only,
// one that greets every client (authentication, "Hello") and answers nothing
// after. Whatever the run (the self-check, a command-line verb that would ask
// the running instance, the window on a display with Qt's accessibility
// bridge), it ends or shows its window within its deadline, runs without the
// bus, and says so once in its log.
#include "platform/sessionbus/FakeBus.h"
#include "support/TestSupport.h"
#include "support/XvfbServer.h"

#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QtTest>

namespace {

enum class Run { selfCheck, verb, window };

const QByteArray kGaveUp = "[Bus] the session bus did not answer";

// Whether a window whose name or class holds `name` is on `display`.
bool showsWindow(const QByteArray& display, const QString& name)
{
    QProcess tree;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(display));
    tree.setProcessEnvironment(env);
    tree.start(QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-tree")});
    if (!tree.waitForFinished(5000))
        return false;
    return QString::fromUtf8(tree.readAllStandardOutput()).contains(name);
}

} // namespace

Q_DECLARE_METATYPE(FakeBus::Mode)
Q_DECLARE_METATYPE(Run)

class tst_StallingBus : public QObject {
    Q_OBJECT

private slots:
    void theProgramRunsWithoutAStallingBus_data()
    {
        QTest::addColumn<FakeBus::Mode>("mode");
        QTest::addColumn<Run>("run");
        const std::pair<FakeBus::Mode, const char*> modes[] = {
            {FakeBus::Mode::Silent, "silent bus"},
            {FakeBus::Mode::AnswersAuthOnly, "bus answering the greeting only"},
            {FakeBus::Mode::StallsAfterHello, "bus stalling after Hello"},
        };
        for (const auto& [mode, name] : modes) {
            QTest::addRow("self-check, %s", name) << mode << Run::selfCheck;
            QTest::addRow("find, %s", name) << mode << Run::verb;
        }
        QTest::newRow("window under X, bus stalling after Hello") << FakeBus::Mode::StallsAfterHello << Run::window;
        QTest::newRow("window under X, silent bus") << FakeBus::Mode::Silent << Run::window;
    }
    void theProgramRunsWithoutAStallingBus()
    {
        QFETCH(FakeBus::Mode, mode);
        QFETCH(Run, run);
        const QString binary = qEnvironmentVariable("SELVANE_BINARY");
        if (binary.isEmpty())
            QSKIP("SELVANE_BINARY is not set (run through ctest)");

        TestSupport::PrivateHome home;
        QVERIFY(home.isValid());
        TestSupport::writeFile(home.filePath(QStringLiteral("Downloads/notes.txt")), "notes\n");
        FakeBus bus(mode, home.filePath(QStringLiteral("bus")));
        QVERIFY(bus.isListening());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
        // Qt's accessibility bridge asks the session bus for the
        // accessibility bus as the first widget is made.
        env.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
        std::unique_ptr<TestSupport::XvfbServer> display;
        if (run == Run::window) {
            display = std::make_unique<TestSupport::XvfbServer>();
            SELVANE_REQUIRE_XVFB(*display);
            if (QStandardPaths::findExecutable(QStringLiteral("xwininfo")).isEmpty())
                QSKIP("xwininfo is not installed");
            env.remove(QStringLiteral("QT_QPA_PLATFORM"));
            env.remove(QStringLiteral("WAYLAND_DISPLAY"));
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
            env.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(display->display()));
        }

        QProcess process;
        process.setProcessEnvironment(env);
        const QStringList arguments = run == Run::selfCheck ? QStringList{QStringLiteral("--self-check")}
            : run == Run::verb ? QStringList{QStringLiteral("find"), QStringLiteral("notes")}
                               : QStringList{};
        process.start(binary, arguments);
        QVERIFY(process.waitForStarted());
        const auto stop = qScopeGuard([&] {
            if (process.state() != QProcess::NotRunning) {
                process.kill();
                process.waitForFinished();
            }
        });
        // Generous for a loaded machine and a sanitizer build: the bus's
        // deadline is 3 s; waiting for it without end is what fails.
        constexpr int kLimitMs = 30000;
        if (run == Run::window) {
            QTRY_VERIFY_WITH_TIMEOUT(showsWindow(display->display(), QStringLiteral("Selvane")), kLimitMs);
            QCOMPARE(process.state(), QProcess::Running);
            process.terminate();
            QVERIFY(process.waitForFinished(kLimitMs));
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(process.state() == QProcess::NotRunning, kLimitMs);
        }
        const QByteArray out = process.readAllStandardOutput();
        const QByteArray err = process.readAllStandardError();
        QVERIFY2(run == Run::window || process.exitStatus() == QProcess::NormalExit, err.constData());
        if (run == Run::selfCheck)
            QVERIFY2(out.contains("[self-check] summary:"), out.constData());
        if (run == Run::verb) {
            QVERIFY2(process.exitCode() == 0, (out + err).constData());
            QVERIFY2(out.contains("notes.txt"), out.constData());
        }
        QCOMPARE(err.count(kGaveUp), 1);
    }
};

QTEST_GUILESS_MAIN(tst_StallingBus)
#include "tst_stallingbus.moc"
