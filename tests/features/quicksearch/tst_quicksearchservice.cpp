/*
 * Drives the quick search service from stored settings to what the user meets: a status, the
 * shortcut's text, the panel or a toast. The service tests fill a private settings store, then
 * apply the stored shortcut or start the service, which applies it too. Key grabs on display
 * ":9999" reach no server, so a shortcut that ought to be registered ends as failed; conflicts and
 * real registrations are played out on an Xvfb server, with a second xcb client holding the key
 * where one is needed. One test launches the built program twice and reads the settings file of
 * each launch.
 */
#include "core/library/LibraryStore.h"
#include "core/model/AppState.h"
#include "core/search/SearchController.h"
#include "features/quicksearch/GlobalHotKey.h"
#include "features/quicksearch/HotKeyCombo.h"
#include "features/quicksearch/QuickSearchPanel.h"
#include "features/quicksearch/QuickSearchPanelController.h"
#include "features/quicksearch/QuickSearchService.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/hotkey/X11KeyGrabs.h"
#include "platform/sessionbus/FakeBus.h"
#include "support/Deadline.h"
#include "support/TestSupport.h"
#include "support/XvfbServer.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

class tst_QuickSearchService : public QObject {
    Q_OBJECT

    std::unique_ptr<TestSupport::PrivateDefaults> m_defaults;

private slots:
    // Qt Test calls this before each test function and before each data row, so a stored shortcut,
    // switch or notice mark can't leak from one row into the next.
    void init() { m_defaults = std::make_unique<TestSupport::PrivateDefaults>(); }
    void cleanup() { m_defaults.reset(); }

    // The raw text is key code, modifiers and label, parted at the first two bars only:
    // "11|4352|B|x" keeps "B|x" as its label. The label may be empty, but both numbers must be
    // there.
    void parseCombo_data()
    {
        QTest::addColumn<QString>("raw");
        QTest::addColumn<bool>("parses");
        QTest::addColumn<QString>("label");
        QTest::newRow("default") << "11|4352|B" << true << "B";
        QTest::newRow("empty label") << "11|4352|" << true << "";
        QTest::newRow("bar in label") << "11|4352|B|x" << true << "B|x";
        QTest::newRow("empty") << "" << false << "";
        QTest::newRow("two pieces") << "11|4352" << false << "";
        QTest::newRow("no key code") << "|4352|B" << false << "";
        QTest::newRow("no modifiers") << "11||B" << false << "";
        QTest::newRow("word for key code") << "x|4352|B" << false << "";
        // 4294967296 is 2^32, one more than an unsigned 32-bit number can hold; it has to be
        // refused, not wrapped round to 0.
        QTest::newRow("beyond 32 bits") << "4294967296|256|A" << false << "";
        QTest::newRow("sign") << "+11|4352|B" << false << "";
    }
    void parseCombo()
    {
        QFETCH(QString, raw);
        QFETCH(bool, parses);
        QFETCH(QString, label);
        const auto combo = HotKeyCombo::fromRawValue(raw);
        QCOMPARE(bool(combo), parses);
        // Refused text gives no combo, so there is no label or raw text to compare. Accepted text
        // has to come back character for character, or storing a shortcut again would change it.
        if (combo) {
            QCOMPARE(combo->keyLabel, label);
            QCOMPARE(combo->rawValue(), raw);
        }
    }

    // Every apply rewrites "quickSearch.hotkey" with the stored shortcut's text.
    void applyStoredHotKey_data()
    {
        QTest::addColumn<QVariant>("combo"); // invalid: absent
        QTest::addColumn<QVariant>("enabled");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<int>("status");

        // Without an X server a shortcut that should be registered fails.
        const int notRegistered = int(HotKeyStatus::Kind::notRegistered), disabled = int(HotKeyStatus::Kind::disabled),
                  failed = int(HotKeyStatus::Kind::failed), invalid = int(HotKeyStatus::Kind::invalid);
        QTest::newRow("nothing stored: the default") << QVariant() << QVariant() << "Super+Ctrl+B" << failed;
        // Empty text is a choice of no shortcut, unlike an absent key, which brings the default.
        // No registration is tried, hence notRegistered and not failed.
        QTest::newRow("empty: no shortcut") << QVariant("") << QVariant() << "" << notRegistered;
        // The status is failed, not invalid, because the default takes the place of the text and
        // it is the default that can't be registered.
        QTest::newRow("unparsable: the default") << QVariant("ctrl-b") << QVariant() << "Super+Ctrl+B" << failed;
        QTest::newRow("not text: the default") << QVariant(qint64(11)) << QVariant() << "Super+Ctrl+B" << failed;
        QTest::newRow("function key alone") << QVariant("96|0|F5") << QVariant() << "F5" << failed;
        // 6912 is 4096 + 2048 + 512 + 256. The other rows show 4096 as Super, 512 as Shift and
        // 4352 (4096 + 256) as Super+Ctrl, which leaves 2048 for Alt. The names follow a fixed
        // order, with Ctrl last.
        QTest::newRow("all modifiers") << QVariant("0|6912|A") << QVariant() << "Super+Alt+Shift+Ctrl+A" << failed;
        // Refused before any grab is tried: held globally, Shift+A would swallow the capital
        // letter in other programs. The function key above passes with no modifier at all. The
        // refused shortcut's text is still written.
        QTest::newRow("shift alone") << QVariant("0|512|A") << QVariant() << "Shift+A" << invalid;
        QTest::newRow("turned off") << QVariant("49|4096|Space") << QVariant(false) << "Super+Space" << disabled;
        // Only a stored Boolean false turns the shortcut off; the text "no" counts as nothing
        // stored, so registration is still tried.
        QTest::newRow("enabled not a Boolean") << QVariant() << QVariant("no") << "Super+Ctrl+B" << failed;
    }
    void applyStoredHotKey()
    {
        QFETCH(QVariant, combo);
        QFETCH(QVariant, enabled);
        QFETCH(QString, shown);
        QFETCH(int, status);
        m_defaults->setValue(QuickSearchService::hotkeyComboKey, combo);
        m_defaults->setValue(QuickSearchService::enabledKey, enabled);
        QuickSearchService service(*m_defaults);
        // A display number without a server gives the same outcome on each machine and leaves the
        // user's own X server alone.
        X11KeyGrabs grabs(QByteArrayLiteral(":9999"));
        service.setKeyGrabs(&grabs);
        QCOMPARE(int(service.applyStoredHotKey().kind()), status);
        QCOMPARE(int(service.status().kind()), status);
        QCOMPARE(m_defaults->string(QuickSearchService::hotkeyKey), std::optional<QString>(shown));
    }

    // Between the two applies the settings go from off to on with a new shortcut, so an apply that
    // was not held back would end in another status than disabled. The text moves on to F5 all the
    // same.
    void suspendedKeepsStatus()
    {
        m_defaults->setBool(QuickSearchService::enabledKey, false);
        QuickSearchService service(*m_defaults);
        service.applyStoredHotKey();
        service.setSuspended(true);
        m_defaults->setBool(QuickSearchService::enabledKey, true);
        m_defaults->setString(QuickSearchService::hotkeyComboKey, QStringLiteral("96|0|F5"));
        QCOMPARE(service.applyStoredHotKey(), HotKeyStatus::disabled());
        QCOMPARE(m_defaults->string(QuickSearchService::hotkeyKey), std::optional<QString>("F5"));
    }

    // Before start nothing can be shown; once started, toggling opens and
    // closes the one panel; with the library gone, it brings the main window
    // forward on its search page instead.
    void toggle()
    {
        // Store and search are held by pointer so that they can be destroyed below while the
        // service lives on.
        auto store = std::make_unique<LibraryStore>(*m_defaults);
        AppState state(*m_defaults);
        auto search = std::make_unique<SearchController>(*store, state);
        QuickSearchService service(*m_defaults);
        X11KeyGrabs grabs(QByteArrayLiteral(":9999")); // no server: nothing is grabbed
        service.setKeyGrabs(&grabs);
        service.toggle();
        QVERIFY(!service.panelController());

        int mainShown = 0;
        // The callback stands for showing the main window; its count tells opening the panel apart
        // from falling back to the window.
        service.setWindow(search.get(), [&mainShown] { ++mainShown; });
        service.start(store.get(), &state);
        QCOMPARE(int(service.status().kind()), int(HotKeyStatus::Kind::failed));
        QVERIFY(!state.toast()); // no X server is not "in use": no notice
        QVERIFY(!m_defaults->contains(QuickSearchService::noticeShownKey));

        service.toggle();
        QuickSearchPanelController* controller = service.panelController();
        QVERIFY(controller);
        QVERIFY(controller->panel()->isVisible());
        service.toggle();
        QVERIFY(!controller->panel()->isVisible());
        // Opening again has to reuse the controller made by the first opening, not build a second
        // panel.
        service.toggle();
        QCOMPARE(service.panelController(), controller);
        QVERIFY(controller->panel()->isVisible());
        QCOMPARE(mainShown, 0);
        // Closes the panel, so that the next toggle is one that would open it.
        service.toggle();

        // The search controller was built on the store, so it goes first. The state stays, as the
        // fallback sets its selection.
        search.reset();
        store.reset();
        service.toggle();
        QCOMPARE(mainShown, 1);
        QCOMPARE(state.selection(), std::optional(SidebarItem::search()));
    }

    // The default taken by another program: the one-time notice, once ever.
    void noticeWhenDefaultTaken()
    {
        TestSupport::XvfbServer x;
        SELVANE_REQUIRE_XVFB(x);
        xcb_connection_t* other = xcb_connect(x.display().constData(), nullptr);
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(other)).data->root;
        // Key code 56 with Control and Mod4 is the default shortcut on this server, as the status
        // below confirms. X refuses a grab of a key and modifiers that another client already
        // holds.
        xcb_grab_key(other, 1, root, X11KeyGrabs::controlMask | X11KeyGrabs::mod4Mask, 56, XCB_GRAB_MODE_ASYNC,
                     XCB_GRAB_MODE_ASYNC);
        xcb_flush(other);
        // The server handles one client's requests in order, so the reply to this query can come
        // only after the grab was dealt with. The reply is the caller's to free.
        std::free(xcb_get_input_focus_reply(other, xcb_get_input_focus(other), nullptr)); // the grab is made

        LibraryStore store(*m_defaults);
        // Each round builds state, grabs and service anew over the same settings, as a relaunch
        // would. The shortcut is in use both times; only the stored mark keeps the second round
        // from showing the toast.
        for (int launch = 0; launch < 2; ++launch) {
            AppState state(*m_defaults);
            SearchController search(store, state);
            X11KeyGrabs grabs(x.display());
            QuickSearchService service(*m_defaults);
            service.setKeyGrabs(&grabs);
            service.setWindow(&search, {});
            service.start(&store, &state);
            QCOMPARE(service.status(), HotKeyStatus::inUse(HotKeyCombo::defaultCombo()));
            QCOMPARE(bool(state.toast()), launch == 0);
            if (launch == 0)
                QCOMPARE(
                    state.toast()->message,
                    QStringLiteral(
                        "Super+Ctrl+B is already in use. Choose a Quick Search shortcut in Settings ▸ Shortcuts."));
            QCOMPARE(m_defaults->boolValue(QuickSearchService::noticeShownKey), std::optional<bool>(true));
        }
        // A shortcut the user chose gets no notice.
        m_defaults->setValue(QuickSearchService::noticeShownKey, QVariant());
        // This is the default shortcut again, but stored: what decides is that a shortcut was
        // chosen, not which one. The mark is cleared first, or it would be enough to explain the
        // missing toast.
        m_defaults->setString(QuickSearchService::hotkeyComboKey, QStringLiteral("11|4352|B"));
        AppState state(*m_defaults);
        X11KeyGrabs grabs(x.display());
        QuickSearchService service(*m_defaults);
        service.setKeyGrabs(&grabs);
        service.start(&store, &state);
        QCOMPARE(int(service.status().kind()), int(HotKeyStatus::Kind::inUse));
        QVERIFY(!state.toast());
        xcb_disconnect(other);
    }

    // A second launch hands over to the running one before anything of its
    // own starts: with the default held by another program, the first launch
    // shows the one-time notice and marks it, the second never marks it in its
    // settings.
    void secondLaunchNeverMarksTheNotice()
    {
        const QString binary = qEnvironmentVariable("SELVANE_BINARY");
        if (binary.isEmpty())
            QSKIP("SELVANE_BINARY is not set (run through ctest)");
        TestSupport::XvfbServer x;
        SELVANE_REQUIRE_XVFB(x);
        // Both launches share this bus, which is how the second can find the first. Being private,
        // it keeps out a copy running in the user's session.
        PrivateBus bus;
        if (bus.address().isEmpty())
            QSKIP("dbus-daemon is not installed (scripts/setup installs it)");
        xcb_connection_t* other = xcb_connect(x.display().constData(), nullptr);
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(other)).data->root;
        xcb_grab_key(other, 1, root, X11KeyGrabs::controlMask | X11KeyGrabs::mod4Mask, 56, XCB_GRAB_MODE_ASYNC,
                     XCB_GRAB_MODE_ASYNC);
        std::free(xcb_get_input_focus_reply(other, xcb_get_input_focus(other), nullptr)); // the grab is made

        QTemporaryDir homes;
        QVERIFY(homes.isValid());
        // Starts the program in a home of its own, with bus and display shared. Separate homes
        // mean separate settings files, so the test can tell which launch set the mark.
        const auto launch = [&](QProcess& process, const QString& name) {
            const QString home = homes.filePath(name);
            QVERIFY(QDir().mkpath(home + QStringLiteral("/runtime")));
            // The XDG rules want the runtime directory open to its owner alone.
            QVERIFY(QFile::setPermissions(home + QStringLiteral("/runtime"),
                                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("HOME"), home);
            env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
            env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
            env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
            env.insert(QStringLiteral("XDG_STATE_HOME"), home + QStringLiteral("/.local/state"));
            env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home + QStringLiteral("/runtime"));
            env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
            env.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(x.display()));
            // Windows are drawn off screen, while DISPLAY still names the server on which the
            // default is taken.
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
            // Both may be inherited from the session the tests run in and would describe that
            // session, not the test's server.
            env.remove(QStringLiteral("WAYLAND_DISPLAY"));
            env.remove(QStringLiteral("XDG_SESSION_TYPE"));
            process.setProcessEnvironment(env);
            process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            process.setStandardOutputFile(QProcess::nullDevice());
            process.start(binary, {});
            QVERIFY(process.waitForStarted(TestSupport::kDeadlineMs));
        };
        // Opens the settings file anew on each call, so that polling sees what the process has
        // written since. An absent mark gives no value, which is not the same as false.
        const auto noticeShown = [&](const QString& name) {
            const UserDefaults settings(homes.filePath(name) + QStringLiteral("/.config/selvane/defaults.json"));
            return settings.boolValue(QuickSearchService::noticeShownKey);
        };

        // A loaded machine may take a while to start either.
        QProcess first;
        launch(first, QStringLiteral("first"));
        // The mark also shows that the first launch is up. Starting the second any earlier would
        // let the two race for which of them is the running one.
        QTRY_COMPARE_WITH_TIMEOUT(noticeShown(QStringLiteral("first")), std::optional<bool>(true), 60000);

        QProcess second;
        launch(second, QStringLiteral("second"));
        QVERIFY(second.waitForFinished(60000));
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        // No value at all is expected: a stored false would mean that the second launch had
        // written the mark.
        QCOMPARE(noticeShown(QStringLiteral("second")), std::nullopt);
        QCOMPARE(first.state(), QProcess::Running);

        first.terminate();
        // Asks first and kills after ten seconds, so that no copy outlives the test's bus, display
        // and homes.
        if (!first.waitForFinished(10000)) {
            first.kill();
            first.waitForFinished(5000);
        }
        xcb_disconnect(other);
    }

    // Suspending lets the shortcut go; lifting it and applying takes it again.
    void suspendReleasesShortcut()
    {
        TestSupport::XvfbServer x;
        SELVANE_REQUIRE_XVFB(x);
        X11KeyGrabs grabs(x.display());
        QuickSearchService service(*m_defaults);
        service.setKeyGrabs(&grabs);
        QCOMPARE(service.applyStoredHotKey(), HotKeyStatus::registered(HotKeyCombo::defaultCombo()));
        service.suspend();
        QVERIFY(service.isSuspended());
        QVERIFY(!service.hotKey()->isRegistered());
        // The status keeps the outcome of the last apply, even though the key is free by now.
        // Whether the key is held at this moment is for isRegistered() to tell.
        QCOMPARE(int(service.status().kind()), int(HotKeyStatus::Kind::registered));
        service.setSuspended(false);
        service.applyStoredHotKey();
        QVERIFY(service.hotKey()->isRegistered());
        // Turning the shortcut off lets the key go as well, but unlike suspending it changes the
        // status.
        m_defaults->setBool(QuickSearchService::enabledKey, false);
        QCOMPARE(service.applyStoredHotKey(), HotKeyStatus::disabled());
        QVERIFY(!service.hotKey()->isRegistered());
    }
};

// Showing the panel takes a full GUI application object. The moc file is included because the
// Q_OBJECT class is declared in this source file.
QTEST_MAIN(tst_QuickSearchService)
#include "tst_quicksearchservice.moc"
