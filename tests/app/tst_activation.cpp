#include "support/Deadline.h"
#include "support/TestSupport.h"
#include "support/XvfbServer.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <xcb/xcb.h>

#include <cstdlib>
#include <signal.h>

// Starting Selvane through the session bus, on a bus of the test's own whose
// service folder holds the service file made for the build tree: a launcher's
// call with no Selvane running starts one in the background that answers it,
// and `selvane quick-search` with none running starts one showing the panel.
namespace {

const QString kName = QStringLiteral("com.mirovant.selvane");

// A session bus (dbus-daemon) with `serviceDir` as its only service folder,
// in the environment `env` (the processes it starts inherit it).
class ActivatingBus {
public:
    ActivatingBus(const QString& serviceDir, const QProcessEnvironment& env)
    {
        const QString config = m_dir.filePath(QStringLiteral("bus.conf"));
        QFile f(config);
        if (!f.open(QIODevice::WriteOnly))
            return;
        f.write(QStringLiteral("<busconfig><type>session</type><listen>unix:path=%1</listen>"
                               "<servicedir>%2</servicedir>"
                               "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                               "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>")
                    .arg(m_dir.filePath(QStringLiteral("bus")), serviceDir)
                    .toUtf8());
        f.close();
        // What the bus starts finds it by the usual variable.
        QProcessEnvironment withBus = env;
        withBus.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                       QStringLiteral("unix:path=") + m_dir.filePath(QStringLiteral("bus")));
        m_daemon.setProcessEnvironment(withBus);
        m_daemon.start(
            QStringLiteral("dbus-daemon"),
            {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"), QStringLiteral("--print-address")});
        if (m_daemon.waitForStarted(TestSupport::kDeadlineMs) && m_daemon.waitForReadyRead(TestSupport::kDeadlineMs))
            m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
    }
    ~ActivatingBus()
    {
        // What the bus started ends with it.
        if (m_pid > 0)
            ::kill(pid_t(m_pid), SIGTERM);
        if (m_connection)
            QDBusConnection::disconnectFromBus(QStringLiteral("activation-test"));
        if (m_daemon.state() != QProcess::NotRunning) {
            m_daemon.terminate();
            m_daemon.waitForFinished(5000);
        }
    }
    QString address() const { return m_address; }
    QDBusConnection connection()
    {
        if (!m_connection)
            m_connection = true;
        return QDBusConnection::connectToBus(m_address, QStringLiteral("activation-test"));
    }
    // Remembers the process that owns the name, to end it with the bus.
    void rememberOwner()
    {
        const QDBusReply<uint> pid = connection().interface()->servicePid(kName);
        if (pid.isValid())
            m_pid = pid.value();
    }

private:
    QTemporaryDir m_dir;
    QProcess m_daemon;
    QString m_address;
    bool m_connection = false;
    uint m_pid = 0;
};

QProcessEnvironment childEnvironment()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "XDG_SESSION_TYPE"})
        env.remove(QLatin1String(name));
    return env;
}

// The viewable top-level windows of the X server at `display`, by title.
QStringList viewableWindows(const QByteArray& display)
{
    QStringList titles;
    xcb_connection_t* c = xcb_connect(display.constData(), nullptr);
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return titles;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr);
    if (tree) {
        const xcb_window_t* children = xcb_query_tree_children(tree);
        for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
            xcb_get_window_attributes_reply_t* a =
                xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, children[i]), nullptr);
            const bool viewable = a && a->map_state == XCB_MAP_STATE_VIEWABLE;
            std::free(a);
            if (!viewable)
                continue;
            xcb_get_property_reply_t* name = xcb_get_property_reply(
                c, xcb_get_property(c, 0, children[i], XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, 256), nullptr);
            if (name)
                titles << QString::fromUtf8(static_cast<const char*>(xcb_get_property_value(name)),
                                            xcb_get_property_value_length(name));
            std::free(name);
        }
        std::free(tree);
    }
    xcb_disconnect(c);
    return titles;
}

} // namespace

class tst_Activation : public QObject {
    Q_OBJECT

    TestSupport::PrivateHome m_home;

    static QString serviceDir()
    {
        return QFileInfo(qEnvironmentVariable("SELVANE_BINARY")).dir().filePath(QStringLiteral("dbus-1/services"));
    }

private slots:
    void initTestCase()
    {
        if (qEnvironmentVariableIsEmpty("SELVANE_BINARY"))
            QSKIP("SELVANE_BINARY is not set (run through ctest)");
        if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty())
            QSKIP("dbus-daemon is not installed");
        QVERIFY(m_home.isValid());
        QVERIFY2(QFileInfo::exists(serviceDir() + QStringLiteral("/com.mirovant.selvane.service")),
                 qPrintable(serviceDir()));
        TestSupport::writeFile(m_home.filePath(QStringLiteral("Documents/activation-notes.txt")), "notes\n");
    }

    void activationAnswersTheShellSearchProvider()
    {
        QProcessEnvironment env = childEnvironment();
        // The started program has no display: it starts in the background
        // and shows nothing.
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        ActivatingBus bus(serviceDir(), env);
        QVERIFY(!bus.address().isEmpty());
        QDBusConnection connection = bus.connection();
        QVERIFY(connection.isConnected());
        QVERIFY(!connection.interface()->isServiceRegistered(kName).value());

        // The bus starts Selvane for the call. The library may still be
        // loading when the first answer comes (with no results): the shell
        // asks again as the user types, and so does the test, for a while.
        QStringList results;
        QString error;
        for (int attempt = 0; attempt < 30 && results.isEmpty(); ++attempt) {
            QDBusMessage call = QDBusMessage::createMethodCall(
                kName, QStringLiteral("/com/mirovant/selvane/SearchProvider"),
                QStringLiteral("org.gnome.Shell.SearchProvider2"), QStringLiteral("GetInitialResultSet"));
            call << QStringList{QStringLiteral("activation-notes")};
            const QDBusMessage reply = connection.call(call, QDBus::Block, 30000);
            if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty())
                results = reply.arguments().constFirst().toStringList();
            else
                error = reply.errorName() + QStringLiteral(": ") + reply.errorMessage();
            if (attempt == 0) {
                bus.rememberOwner();
                // The call that started it is answered by the search
                // provider itself: its exports were up before the name was
                // taken.
                QVERIFY2(reply.type() == QDBusMessage::ReplyMessage, qPrintable(error));
            }
            if (results.isEmpty())
                QTest::qWait(500);
        }
        QVERIFY2(connection.interface()->isServiceRegistered(kName).value(), qPrintable(error));
        QVERIFY2(results.contains(m_home.filePath(QStringLiteral("Documents/activation-notes.txt"))),
                 qPrintable(results.join(u',') + u' ' + error));
    }

    void activationQuickSearchStartsSelvaneShowingThePanel()
    {
        TestSupport::XvfbServer x;
        SELVANE_REQUIRE_XVFB(x);
        QProcessEnvironment env = childEnvironment();
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        env.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(x.display()));
        ActivatingBus bus(serviceDir(), env);
        QVERIFY(!bus.address().isEmpty());
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());

        // No Selvane runs: this one becomes it, in the background, and opens
        // the panel (not the main window).
        QProcess first;
        first.setProcessEnvironment(env);
        first.start(qEnvironmentVariable("SELVANE_BINARY"), {QStringLiteral("quick-search")});
        QVERIFY(first.waitForStarted(TestSupport::kDeadlineMs));
        auto stop = qScopeGuard([&first] {
            first.terminate();
            if (!first.waitForFinished(10000))
                first.kill();
            first.waitForFinished();
        });
        QTRY_VERIFY_WITH_TIMEOUT(viewableWindows(x.display()).contains(QStringLiteral("Quick Search")), 60000);
        QCOMPARE(first.state(), QProcess::Running);
        QVERIFY(!viewableWindows(x.display()).contains(QStringLiteral("Selvane")));

        // Asked again, the running one closes its panel and this one ends.
        QProcess second;
        second.setProcessEnvironment(env);
        second.start(qEnvironmentVariable("SELVANE_BINARY"), {QStringLiteral("quick-search")});
        QVERIFY(second.waitForFinished(TestSupport::kDeadlineMs));
        QCOMPARE(second.exitCode(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(!viewableWindows(x.display()).contains(QStringLiteral("Quick Search")),
                                 TestSupport::kDeadlineMs);
    }
};

QTEST_GUILESS_MAIN(tst_Activation)
#include "tst_activation.moc"
