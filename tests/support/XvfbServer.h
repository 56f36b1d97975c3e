#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QTest>

#include <memory>

namespace TestSupport {

// An X server of the test's own (Xvfb) on a random free display, stopped when
// the object goes away. `isRunning()` is false when Xvfb is missing or would
// not start (see requireXvfb).
class XvfbServer {
public:
    XvfbServer();
    ~XvfbServer();
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    bool isRunning() const { return !m_display.isEmpty(); }
    // ":123"
    const QByteArray& display() const { return m_display; }
    // The server's process id; 0 when it does not run.
    qint64 processId() const { return m_process ? m_process->processId() : 0; }
    static bool isInstalled();

    // Points a program started with `env` at this display, under X (not a
    // Wayland compositor the test runs in).
    void showOn(QProcessEnvironment& env) const;

    // Whether a window of the program titled `title` is shown (mapped, not
    // only made) on this display; asks xwininfo, which the caller makes sure
    // of.
    bool showsWindow(const QString& title) const;

    // Whether the program showing the window titled `title` answers a ping
    // of the window manager's (_NET_WM_PING, which its GUI thread answers
    // from its event loop) within `waitMs`.
    bool windowAnswersPing(const QString& title, int waitMs) const;

    // The mapped window titled `title`, as the X server numbers it; 0 when
    // none is shown.
    quint32 windowId(const QString& title) const;
    // How long, in milliseconds, the program showing `window` took to answer
    // a ping of the window manager's; -1 when it did not within `waitMs`.
    qint64 pingAnswerMs(quint32 window, int waitMs) const;

private:
    std::unique_ptr<QProcess> m_process;
    QByteArray m_display;
};

} // namespace TestSupport

// In a test function: skips when Xvfb is not installed (scripts/setup installs
// it), fails when it is but did not start.
#define SELVANE_REQUIRE_XVFB(server)                                                                                   \
    do {                                                                                                               \
        if (!(server).isRunning()) {                                                                                   \
            if (!TestSupport::XvfbServer::isInstalled())                                                               \
                QSKIP("Xvfb is not installed (scripts/setup installs it)");                                            \
            QFAIL("Xvfb is installed but did not start");                                                              \
        }                                                                                                              \
    } while (false)
