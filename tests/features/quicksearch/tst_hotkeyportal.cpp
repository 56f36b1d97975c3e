/*
 * Runs GlobalHotKey, and then the service, settings pane and self-check built on it, against a
 * FakePortal on a private D-Bus daemon. For each test init() opens two named connections, one for
 * the app and one for the portal, and cleanup() closes them. A registration first returns pending;
 * the portal's answer comes through the event loop, so a test must run it, through answered() or a
 * QTRY macro, before the final status can be seen. Fields of the fake choose its next answer and
 * have to be set before registering.
 */
#include "core/hooks/CoreHooks.h"
#include "core/library/LibraryStore.h"
#include "features/quicksearch/GlobalHotKey.h"
#include "features/quicksearch/HotKeyCombo.h"
#include "features/quicksearch/HotKeyStatus.h"
#include "features/quicksearch/QuickSearchSelfCheck.h"
#include "features/quicksearch/QuickSearchService.h"
#include "features/quicksearch/QuickSearchShortcutSettings.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/hotkey/PortalShortcuts.h"
#include "platform/sessionbus/FakeBus.h"
#include "support/Deadline.h"
#include "support/TestSupport.h"

#include <QClipboard>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QEventLoop>
#include <QGuiApplication>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

// QCOMPARE finds this overload by the argument's type. The text is allocated by QTest::toString,
// and the test framework frees it.
char* toString(const HotKeyStatus& status) { return QTest::toString(status.message()); }

namespace {

// The name, path and interface of the real desktop portal. The fake has to use exactly these,
// since the app code looks for them on whatever bus it is given.
const QString kPortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kInterface = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");

} // namespace

// A stand-in for the desktop portal's GlobalShortcuts: it makes sessions,
// binds shortcuts with the trigger it is told to assign (or ends the next
// request with the response code it is told), and can stay silent.
class FakePortal : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.GlobalShortcuts")
    Q_PROPERTY(uint version READ version)

public:
    // A QDBusConnection is a handle: the copy refers to the same connection, which stays open as
    // long as a copy exists.
    explicit FakePortal(const QDBusConnection& bus) : m_bus(bus) {}

    uint version() const { return 1; }

    // What the next bind answers: the response code, and the trigger assigned.
    uint nextBindCode = 0;
    // Spelled differently from the CTRL+LOGO+b that the app asks for, so a test can tell whether a
    // status shows the assigned keys or the requested ones.
    QString assigned = QStringLiteral("Ctrl+Meta+B");
    // Answers no method call at all.
    bool silent = false;

    // Counts the sessions made; together with binds it shows whether the app reuses its session or
    // asks again.
    int sessions = 0;
    QStringList sessionPaths;
    QList<PortalShortcutList> binds;

    // Sends the signal that a real portal sends on a press, for the newest session, so one must
    // exist. It is built by hand, as the class declares no Qt signal for it. The arguments are
    // session, shortcut id, timestamp and options.
    void activate(const QString& id)
    {
        QDBusMessage signal = QDBusMessage::createSignal(kPortalPath, kInterface, QStringLiteral("Activated"));
        signal << QVariant::fromValue(QDBusObjectPath(sessionPaths.constLast())) << id << quint64(0) << QVariantMap();
        m_bus.send(signal);
    }

public slots:
    // Public slots are exported under their own names, so these have to match the D-Bus methods.
    // The last parameter is not part of the D-Bus signature: Qt fills it with the call, which
    // gives the sender's name.
    QDBusObjectPath CreateSession(const QVariantMap& options, const QDBusMessage& message)
    {
        // Marking the reply as delayed stops Qt from sending the returned value. As nobody sends
        // one later, the caller gets no answer at all.
        if (silent) {
            message.setDelayedReply(true);
            return {};
        }
        ++sessions;
        // The path is made from the caller's bus name and its token: caller :1.42 with token abc
        // gets a session ending in /1_42/abc.
        const QString session = QStringLiteral("/org/freedesktop/portal/desktop/session/") + sender(message)
            + QLatin1Char('/') + options.value(QStringLiteral("session_handle_token")).toString();
        sessionPaths << session;
        return respondLater(message, options, 0, {{QStringLiteral("session_handle"), session}});
    }

    QDBusObjectPath BindShortcuts(const QDBusObjectPath& session, const PortalShortcutList& shortcuts,
                                  const QString& parentWindow, const QVariantMap& options, const QDBusMessage& message)
    {
        Q_UNUSED(parentWindow);
        // A session this portal didn't make is met with silence too, so an app that passes a wrong
        // handle runs into its deadline.
        if (silent || !sessionPaths.contains(session.path())) {
            message.setDelayedReply(true);
            return {};
        }
        // Recorded before the answer is chosen, so refused requests count as well.
        binds << shortcuts;
        // Resets the code while reading it: a refusal applies to one request, and the next is
        // granted without the test changing anything.
        const uint code = std::exchange(nextBindCode, 0);
        PortalShortcutList result;
        // Each shortcut comes back with its id and description, but with the assigned trigger in
        // place of the preferred one. An empty assigned means that the desktop gave it no keys.
        for (const PortalShortcut& s : shortcuts)
            result << PortalShortcut{
                s.id,
                {{QStringLiteral("description"), s.properties.value(QStringLiteral("description"))},
                 {QStringLiteral("trigger_description"), assigned}}};
        return respondLater(message, options, code,
                            code == 0 ? QVariantMap{{QStringLiteral("shortcuts"), QVariant::fromValue(result)}}
                                      : QVariantMap());
    }

private:
    // Turns a unique bus name into a path element: the colon is cut off and dots, which paths
    // don't allow, become underscores, so :1.42 gives 1_42.
    static QString sender(const QDBusMessage& message)
    {
        return message.service().mid(1).replace(QLatin1Char('.'), QLatin1Char('_'));
    }

    // The request's handle at once, its Response once the reply is out.
    QDBusObjectPath respondLater(const QDBusMessage& message, const QVariantMap& options, uint code,
                                 const QVariantMap& results)
    {
        // The caller can work out this path from its own name and token, and so can listen for the
        // Response before it makes the call.
        const QString request = QStringLiteral("/org/freedesktop/portal/desktop/request/") + sender(message)
            + QLatin1Char('/') + options.value(QStringLiteral("handle_token")).toString();
        // The reply is sent after the slot returns, so a signal sent right here would overtake it.
        // With this as context, a pending answer is dropped when the portal is destroyed.
        QTimer::singleShot(0, this, [this, request, code, results] {
            QDBusMessage response = QDBusMessage::createSignal(
                request, QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"));
            response << code << results;
            m_bus.send(response);
        });
        return QDBusObjectPath(request);
    }

    QDBusConnection m_bus;
};

// The global shortcut through the desktop portal in a Wayland session, on a
// private session bus where a fake portal answers: the binding, presses,
// refusals, and a portal that never answers.
class tst_HotKeyPortal : public QObject {
    Q_OBJECT

    std::unique_ptr<PrivateBus> m_bus;
    // Empty when no bus could be started; initTestCase then skips the whole class.
    QString m_address;
    // Numbers the connections. Qt keeps them by name for the whole process, so a fresh name per
    // test makes sure that none picks up an earlier test's connection.
    int m_round = 0;
    std::unique_ptr<FakePortal> m_portal;
    QString m_appName;

    // Ample for a portal that answers at once. The test with the silent portal passes its own
    // short ones, as it has to wait until they run out.
    static constexpr PortalShortcuts::Deadlines kDeadlines{5000, 5000, 5000};

    // Looks up the connection that init() opened under this name; it opens none itself.
    BusConnection appBus() const { return BusConnection(QDBusConnection(m_appName)); }
    QDBusConnection portalBus() const { return QDBusConnection(QStringLiteral("fake-portal-%1").arg(m_round)); }

    // Waits for the key's late status (a hang would be forever: a generous deadline).
    static HotKeyStatus answered(GlobalHotKey& key)
    {
        // Call this straight after registering, before anything else runs the event loop: a status
        // sent before the connect below would be missed.
        std::optional<HotKeyStatus> got;
        QEventLoop loop;
        const auto c = QObject::connect(&key, &GlobalHotKey::statusChanged, &loop, [&](const HotKeyStatus& s) {
            got = s;
            loop.quit();
        });
        // The loop is the timer's context, so a timer still running is dropped with it when the
        // function returns.
        QTimer::singleShot(10000, &loop, &QEventLoop::quit);
        loop.exec();
        QObject::disconnect(c);
        // After a timeout the result is notRegistered, which none of the callers expects, so a
        // missing answer shows up as a failed comparison.
        return got.value_or(HotKeyStatus::notRegistered());
    }

private slots:
    void initTestCase()
    {
        m_bus = std::make_unique<PrivateBus>();
        m_address = m_bus->address();
        if (m_address.isEmpty())
            QSKIP("dbus-daemon is not installed");
        // A Wayland session: the shortcut goes to the portal, never to an X server.
        qputenv("WAYLAND_DISPLAY", "wayland-portal-test");
        // Set after the test's application object exists, so Qt has already chosen its platform
        // and doesn't try to reach this invented display. Just the shortcut code sees a Wayland
        // session.
        qputenv("XDG_SESSION_TYPE", "wayland");
        // The list of shortcuts is a custom D-Bus type. It has to be known before the fake is
        // exported, or Qt couldn't match the BindShortcuts slot to a call.
        PortalShortcuts::registerTypes();
        qRegisterMetaType<HotKeyStatus>();
    }
    void cleanupTestCase() { m_bus.reset(); }

    void init()
    {
        ++m_round;
        m_appName = QStringLiteral("portal-app-%1").arg(m_round);
        // The app gets a connection of its own, so its calls and the portal's signals really cross
        // the bus.
        QVERIFY(QDBusConnection::connectToBus(m_address, m_appName).isConnected());
        QDBusConnection fake = QDBusConnection::connectToBus(m_address, QStringLiteral("fake-portal-%1").arg(m_round));
        QVERIFY(fake.isConnected());
        m_portal = std::make_unique<FakePortal>(fake);
        QVERIFY(fake.registerObject(kPortalPath, m_portal.get(),
                                    QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties));
        // The name is taken last: whoever sees it on the bus then finds the object already there.
        QVERIFY(fake.registerService(kPortalService));
    }
    void cleanup()
    {
        // Some tests have given the name up already; doing so again does no harm.
        portalBus().unregisterService(kPortalService);
        portalBus().unregisterObject(kPortalPath);
        // Goes before the disconnect, since the portal holds a copy of the connection, which
        // closes once the last copy is gone.
        m_portal.reset();
        QDBusConnection::disconnectFromBus(QStringLiteral("fake-portal-%1").arg(m_round));
        QDBusConnection::disconnectFromBus(m_appName);
    }

    void portalBindsAndPressesRunTheAction()
    {
        int pressed = 0;
        GlobalHotKey key([&] { ++pressed; });
        // Has to come before registering: a key without a session bus reports the shortcut as
        // unavailable at once.
        key.setSessionBus(appBus(), kDeadlines);
        const HotKeyCombo d = HotKeyCombo::defaultCombo();
        QCOMPARE(key.registerCombo(d), HotKeyStatus::pending(d));
        QCOMPARE(key.backend(), GlobalHotKey::Backend::portal);

        QCOMPARE(answered(key), HotKeyStatus::registered(d, QStringLiteral("Ctrl+Meta+B")));
        QVERIFY(key.isRegistered());
        QCOMPARE(m_portal->sessions, 1);
        // One registration makes one session and one request with one shortcut, so the desktop has
        // a single thing to ask the user about.
        QCOMPARE(m_portal->binds.size(), 1);
        QCOMPARE(m_portal->binds[0].size(), 1);
        const PortalShortcut& bound = m_portal->binds[0][0];
        QCOMPARE(bound.id, QStringLiteral("quick-search"));
        QCOMPARE(bound.properties.value(QStringLiteral("description")).toString(), QStringLiteral("Quick Search"));
        // What the app asks for, in the portal's spelling; the status above shows what it was
        // given.
        QCOMPARE(bound.properties.value(QStringLiteral("preferred_trigger")).toString(), QStringLiteral("CTRL+LOGO+b"));

        m_portal->activate(QStringLiteral("quick-search"));
        QTRY_COMPARE_WITH_TIMEOUT(pressed, 1, TestSupport::kDeadlineMs);
        // Another shortcut's press is not ours.
        m_portal->activate(QStringLiteral("something-else"));
        m_portal->activate(QStringLiteral("quick-search"));
        // The foreign press was sent first and arrives first. Had it counted, the total would
        // stand at 3 by the check after the wait below.
        QTRY_COMPARE_WITH_TIMEOUT(pressed, 2, TestSupport::kDeadlineMs);

        // Unregistered (a recording under way): presses do nothing; the same
        // combination again is the binding the session holds, asked no more.
        key.unregister();
        QVERIFY(!key.isRegistered());
        m_portal->activate(QStringLiteral("quick-search"));
        // Nothing tells that a press was ignored, so the test gives it time to arrive before it
        // looks at the count.
        QTest::qWait(200);
        QCOMPARE(pressed, 2);
        // Registered at once and not pending: no call is made, and the request count stays at 1.
        QCOMPARE(key.registerCombo(d), HotKeyStatus::registered(d, QStringLiteral("Ctrl+Meta+B")));
        QCOMPARE(m_portal->binds.size(), 1);

        // Another combination: bound again in the same session.
        const HotKeyCombo f19{80, 0x1B00, QStringLiteral("F19")};
        // Set before registering, as the fake reads it when the request comes in.
        m_portal->assigned = QStringLiteral("Ctrl+Alt+Shift+Meta+F19");
        QCOMPARE(key.registerCombo(f19), HotKeyStatus::pending(f19));
        QCOMPARE(answered(key), HotKeyStatus::registered(f19, QStringLiteral("Ctrl+Alt+Shift+Meta+F19")));
        QCOMPARE(m_portal->sessions, 1);
        QCOMPARE(m_portal->binds.size(), 2);
        QCOMPARE(m_portal->binds[1][0].properties.value(QStringLiteral("preferred_trigger")).toString(),
                 QStringLiteral("CTRL+ALT+SHIFT+LOGO+F19"));
    }

    // Response code 1 means that the user cancelled and 2 that the request ended in another way.
    // Code 0 is a success, but with an empty trigger the shortcut has no keys, which is reported
    // as in use.
    void portalRefusalBecomesStatus_data()
    {
        QTest::addColumn<uint>("code");
        QTest::addColumn<QString>("assigned");
        QTest::addColumn<HotKeyStatus>("status");
        const HotKeyCombo d = HotKeyCombo::defaultCombo();
        QTest::newRow("cancelled by the user")
            << 1u << "Ctrl+Meta+B" << HotKeyStatus::failed(d, HotKeyStatus::portalCancelledCode);
        QTest::newRow("ended otherwise") << 2u << "Ctrl+Meta+B"
                                         << HotKeyStatus::failed(d, HotKeyStatus::portalRefusedCode);
        QTest::newRow("no keys assigned") << 0u << "" << HotKeyStatus::inUse(d);
    }
    void portalRefusalBecomesStatus()
    {
        QFETCH(uint, code);
        QFETCH(QString, assigned);
        QFETCH(HotKeyStatus, status);
        GlobalHotKey key([] {});
        key.setSessionBus(appBus(), kDeadlines);
        // Both are in place before registerCombo, and the request itself is handled once
        // answered() runs the event loop.
        m_portal->nextBindCode = code;
        m_portal->assigned = assigned;
        const HotKeyCombo d = HotKeyCombo::defaultCombo();
        key.registerCombo(d);
        QCOMPARE(answered(key), status);
        QVERIFY(!key.isRegistered());

        // Asked again (the settings applied once more): the session is kept and
        // this time the desktop agrees.
        m_portal->assigned = QStringLiteral("Ctrl+Meta+B");
        // Unlike a combination that is already bound, a refused one is asked for again. The fake's
        // code is back at 0 by now, so this request succeeds.
        QCOMPARE(key.registerCombo(d), HotKeyStatus::pending(d));
        QCOMPARE(answered(key), HotKeyStatus::registered(d, QStringLiteral("Ctrl+Meta+B")));
        QCOMPARE(m_portal->sessions, 1);
    }

    void portalThatNeverAnswersDoesNotHang()
    {
        // Even the first call, CreateSession, gets no reply, so just the app's own deadlines can
        // end the wait.
        m_portal->silent = true;
        GlobalHotKey key([] {});
        key.setSessionBus(appBus(), {300, 300, 300});
        const HotKeyCombo d = HotKeyCombo::defaultCombo();
        // Control comes back before the portal said anything.
        QCOMPARE(key.registerCombo(d), HotKeyStatus::pending(d));
        // A portal that exists but keeps silent is a failure with its own code, kept apart from
        // the unavailable status for a missing portal.
        QCOMPARE(answered(key), HotKeyStatus::failed(d, HotKeyStatus::portalNoAnswerCode));
        QVERIFY(!key.isRegistered());
    }

    void withoutPortalTheShortcutIsUnavailable()
    {
        // The object stays exported, but nobody owns the portal's name any more, which is how a
        // desktop without a portal looks to the app.
        portalBus().unregisterService(kPortalService);
        GlobalHotKey key([] {});
        key.setSessionBus(appBus(), kDeadlines);
        const HotKeyCombo d = HotKeyCombo::defaultCombo();
        // Still pending at first: that the portal is missing is learned from the bus, through the
        // event loop.
        QCOMPARE(key.registerCombo(d), HotKeyStatus::pending(d));
        QCOMPARE(answered(key), HotKeyStatus::unavailable(d));
        QCOMPARE(key.backend(), GlobalHotKey::Backend::none);

        // Without a session bus at all, at once.
        GlobalHotKey busless([] {});
        QCOMPARE(busless.registerCombo(d), HotKeyStatus::unavailable(d));
    }

    // The service keeps the portal's late answer, and the Shortcuts settings
    // show the keys the desktop assigned, or the command where no shortcut can be had.
    void portalStatusReachesTheSettings()
    {
        // The order of these declarations matters: the service is given the defaults and the pane
        // is given both, so each is destroyed before what it was given.
        TestSupport::PrivateDefaults defaults;
        QuickSearchService service(defaults);
        service.setSessionBus(appBus(), kDeadlines);
        // Made before the shortcut is applied, so the text checked below has to reach the pane as
        // an update and can't come from its construction.
        QuickSearchShortcutSettings pane(defaults, service);
        QCOMPARE(service.applyStoredHotKey(), HotKeyStatus::pending(HotKeyCombo::defaultCombo()));
        QTRY_COMPARE_WITH_TIMEOUT(service.status().kind(), HotKeyStatus::Kind::registered, TestSupport::kDeadlineMs);
        QCOMPARE(pane.statusLine()->text(), QStringLiteral("Ctrl+Meta+B opens Quick Search from any app."));
        // The pane is not shown in this test, so isVisible would be false for any of its children.
        // isHidden tells whether the hint itself was hidden.
        QVERIFY(pane.commandHint()->isHidden());

        m_portal->activate(QStringLiteral("quick-search"));
        // Pressed without a library: the service brings the main window forward
        // (none here); what matters is that nothing breaks.
        QTest::qWait(100);
    }

    // The self-check reports the service's shortcut as the portal answered it,
    // once it has answered, and names the backend.
    void portalSelfCheckNamesTheBackend()
    {
        TestSupport::PrivateDefaults defaults;
        QuickSearchService service(defaults);
        service.setSessionBus(appBus(), kDeadlines);
        QCOMPARE(service.applyStoredHotKey().kind(), HotKeyStatus::Kind::pending);
        QStringList lines;
        // Collects the printed lines in place of real output. The list is declared first, so it
        // outlives the hook that refers to it.
        CoreHooks::Override hooks([&](CoreHooks& h) { h.printLine = [&](const QString& l) { lines << l; }; });
        LibraryStore store(defaults);
        // Runs the event loop until the coroutine ends, which lets the portal's answer arrive in
        // the meantime. The status was still pending when the run began.
        QVERIFY(QCoro::waitFor(QuickSearchSelfCheck::run(service, store)));
        QVERIFY(!lines.isEmpty());
        QCOMPARE(lines[0],
                 QStringLiteral("  quick-search hotkey Super+Ctrl+B: registered (portal) — Ctrl+Meta+B opens "
                                "Quick Search from any app."));
        // Still the service's own request: the self-check reports on the existing shortcut and
        // doesn't bind a second one.
        QCOMPARE(m_portal->binds.size(), 1);
    }

    void settingsShowTheCommandWhereNoShortcutCanBeHad()
    {
        portalBus().unregisterService(kPortalService);
        TestSupport::PrivateDefaults defaults;
        QuickSearchService service(defaults);
        service.setSessionBus(appBus(), kDeadlines);
        QuickSearchShortcutSettings pane(defaults, service);
        // The returned status is not looked at, as it isn't final yet; the wait below is for the
        // one that follows.
        service.applyStoredHotKey();
        QTRY_COMPARE_WITH_TIMEOUT(service.status().kind(), HotKeyStatus::Kind::unavailable, TestSupport::kDeadlineMs);
        QVERIFY(!pane.commandHint()->isHidden());
        // click() runs the button's slots before it returns, so the clipboard can be read straight
        // away.
        pane.copyCommandButton()->click();
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("selvane quick-search"));
    }
};

// A full application with widgets is needed here, for the settings pane and the clipboard.
QTEST_MAIN(tst_HotKeyPortal)
#include "tst_hotkeyportal.moc"
