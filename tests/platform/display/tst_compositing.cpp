#include "platform/display/Compositing.h"

#include "support/XvfbServer.h"

#include <QtTest>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

// Whether windows are composited: asked of a real X server (the test's own),
// with and without a window that holds the compositing manager's selection.
class tst_Compositing : public QObject {
    Q_OBJECT

    std::unique_ptr<TestSupport::XvfbServer> m_x;

    // Makes a window on `c` own the _NET_WM_CM_S<screen> selection, as a
    // compositing manager does; returns the window.
    static xcb_window_t becomeCompositor(xcb_connection_t* c, int screen)
    {
        const xcb_screen_t* root = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
        const xcb_window_t w = xcb_generate_id(c);
        xcb_create_window(c, XCB_COPY_FROM_PARENT, w, root->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                          XCB_COPY_FROM_PARENT, 0, nullptr);
        const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(screen);
        xcb_intern_atom_reply_t* atom =
            xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(name.size()), name.constData()), nullptr);
        xcb_set_selection_owner(c, w, atom->atom, XCB_CURRENT_TIME);
        std::free(atom);
        sync(c);
        return w;
    }

    // A round trip: the server has handled every request sent on `c` before
    // another connection asks (requests on two connections have no order).
    static void sync(xcb_connection_t* c) { std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr)); }

private slots:
    void initTestCase() { m_x = std::make_unique<TestSupport::XvfbServer>(); }
    void cleanupTestCase() { m_x.reset(); }

    void byPlatform_data()
    {
        QTest::addColumn<QString>("platform");
        QTest::addColumn<int>("owned"); // -1: could not be asked
        QTest::addColumn<bool>("composited");
        QTest::newRow("X11 with a compositor") << "xcb" << 1 << true;
        QTest::newRow("X11 without one") << "xcb" << 0 << false;
        QTest::newRow("X11, not known") << "xcb" << -1 << false;
        QTest::newRow("Wayland") << "wayland" << -1 << true;
        QTest::newRow("Wayland under a desktop's own plugin") << "wayland-egl" << -1 << true;
        QTest::newRow("offscreen") << "offscreen" << -1 << true;
    }
    void byPlatform()
    {
        QFETCH(QString, platform);
        QFETCH(int, owned);
        QFETCH(bool, composited);
        const std::optional<bool> known = owned < 0 ? std::nullopt : std::optional<bool>(owned == 1);
        QCOMPARE(Compositing::isActive(platform, known), composited);
    }

    void screenOf_data()
    {
        QTest::addColumn<QString>("display");
        QTest::addColumn<int>("screen");
        QTest::newRow("plain") << ":0" << 0;
        QTest::newRow("second screen") << ":0.1" << 1;
        QTest::newRow("host") << "localhost:10.2" << 2;
        QTest::newRow("malformed") << ":0.x" << 0;
        QTest::newRow("empty") << "" << 0;
    }
    void screenOf()
    {
        QFETCH(QString, display);
        QFETCH(int, screen);
        QCOMPARE(Compositing::screenOf(display), screen);
    }

    // The selection's owner decides, and the answer follows it as it comes and goes.
    void followsTheSelectionOwner()
    {
        SELVANE_REQUIRE_XVFB(*m_x);
        xcb_connection_t* asker = xcb_connect(m_x->display().constData(), nullptr);
        xcb_connection_t* compositor = xcb_connect(m_x->display().constData(), nullptr);
        QVERIFY(!xcb_connection_has_error(asker) && !xcb_connection_has_error(compositor));
        QCOMPARE(Compositing::x11CompositorRunning(asker, 0), std::optional<bool>(false));

        const xcb_window_t w = becomeCompositor(compositor, 0);
        QCOMPARE(Compositing::x11CompositorRunning(asker, 0), std::optional<bool>(true));
        // Another screen's selection is another matter.
        QCOMPARE(Compositing::x11CompositorRunning(asker, 1), std::optional<bool>(false));

        xcb_destroy_window(compositor, w);
        sync(compositor);
        xcb_disconnect(compositor);
        QCOMPARE(Compositing::x11CompositorRunning(asker, 0), std::optional<bool>(false));
        xcb_disconnect(asker);
        QVERIFY(!Compositing::x11CompositorRunning(nullptr, 0));
    }
};

QTEST_GUILESS_MAIN(tst_Compositing)
#include "tst_compositing.moc"
