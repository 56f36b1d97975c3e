#include "core/hooks/CoreHooks.h"
#include "core/library/LibraryStore.h"
#include "features/quicksearch/HotKeyKeys.h"
#include "features/quicksearch/QuickSearchFeature.h"
#include "features/quicksearch/QuickSearchSelfCheck.h"
#include "features/quicksearch/QuickSearchService.h"
#include "platform/hotkey/X11KeyGrabs.h"
#include "support/StoreTestSupport.h"
#include "support/TestSupport.h"
#include "support/XvfbServer.h"

#include <QRegularExpression>
#include <QTest>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

// The quick search record of the self-check, on an X server of the test's
// own: it passes with the default shortcut free, reports another program
// holding it (and the fallback), and leaves nothing grabbed.
class tst_QuickSearchSelfCheck : public QObject {
    Q_OBJECT

    std::unique_ptr<TestSupport::XvfbServer> m_x;
    std::unique_ptr<TestSupport::PrivateDefaults> m_defaults;

    bool run(QStringList& lines)
    {
        CoreHooks::Override hooks([&](CoreHooks& h) { h.printLine = [&](const QString& l) { lines << l; }; });
        LibraryStore store(*m_defaults);
        // A service that holds no shortcut of its own.
        const QuickSearchService service(*m_defaults);
        return QCoro::waitFor(QuickSearchSelfCheck::run(service, store));
    }

    static bool grab(xcb_connection_t* c, quint8 keycode, quint16 mods)
    {
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
        xcb_generic_error_t* e = xcb_request_check(
            c, xcb_grab_key_checked(c, 1, root, mods, keycode, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
        const bool ok = !e;
        std::free(e);
        return ok;
    }
    // Lets go of its grabs before it goes, so that the next client to ask
    // finds them free (the server takes up a closed connection in its own time).
    static void disconnect(xcb_connection_t* c)
    {
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
        xcb_ungrab_key(c, XCB_GRAB_ANY, root, XCB_MOD_MASK_ANY);
        std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
        xcb_disconnect(c);
    }

private slots:
    void initTestCase()
    {
        m_x = std::make_unique<TestSupport::XvfbServer>();
        SELVANE_REQUIRE_XVFB(*m_x);
        // The process's grabber follows $DISPLAY: ours, never the user's.
        qputenv("DISPLAY", m_x->display());
        qunsetenv("WAYLAND_DISPLAY");
        qunsetenv("XDG_SESSION_TYPE");
        m_defaults = std::make_unique<TestSupport::PrivateDefaults>();
    }

    void registeredInOrder()
    {
        const auto checks = QuickSearchFeature().selfChecks();
        QCOMPARE(checks.size(), 1);
        QCOMPARE(checks[0].order, 3);
        QCOMPARE(checks[0].name, QStringLiteral("quick-search"));
    }

    void passesWithTheDefaultFree()
    {
        QStringList lines;
        QVERIFY(run(lines));
        QCOMPARE(lines.size(), 2);
        QCOMPARE(lines[0],
                 QStringLiteral("  quick-search hotkey Super+Ctrl+B: registered (x11) — Super+Ctrl+B opens Quick "
                                "Search from any app."));
        // The number of results and the chips are reported only.
        QVERIFY2(QRegularExpression(QStringLiteral("^  quick-search panel ok=true combo-roundtrip=true 'pdfs' → \\d+ "
                                                   "results, chips=\\[\".+\"\\]$"))
                     .match(lines[1])
                     .hasMatch(),
                 qPrintable(lines[1]));
        // Nothing of the probe stays grabbed.
        xcb_connection_t* other = xcb_connect(m_x->display().constData(), nullptr);
        QVERIFY(grab(other, 56, X11KeyGrabs::controlMask | X11KeyGrabs::mod4Mask));
        disconnect(other);
    }

    void heldByAnotherProgram()
    {
        xcb_connection_t* other = xcb_connect(m_x->display().constData(), nullptr);
        QVERIFY(grab(other, 56, X11KeyGrabs::controlMask | X11KeyGrabs::mod4Mask));
        QStringList lines;
        QVERIFY(run(lines));
        QCOMPARE(lines.size(), 3);
        QVERIFY(lines[0].startsWith(QStringLiteral("  quick-search hotkey Super+Ctrl+B: not registered (x11) — ")));
        QCOMPARE(lines[1],
                 QStringLiteral("  quick-search hotkey fallback Super+Alt+Shift+Ctrl+F19: registered (x11) — "
                                "Super+Alt+Shift+Ctrl+F19 opens Quick Search from any app."));

        // Both held: the machine's conflict, not a failure.
        QVERIFY(grab(other, *HotKeyKeys::xKeycode(80), X11KeyGrabs::combinationMask));
        lines.clear();
        QVERIFY(run(lines));
        QCOMPARE(lines.size(), 4);
        QCOMPARE(lines[2],
                 QStringLiteral("  quick-search hotkey: both combos held by another process — treating as "
                                "environment conflict"));
        disconnect(other);
    }
};

QTEST_MAIN(tst_QuickSearchSelfCheck)
#include "tst_quicksearchselfcheck.moc"
