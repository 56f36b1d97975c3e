#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>

#include <memory>

namespace TestSupport {

// An X server of the test's own (Xvfb) on a random free display, stopped when
// the object goes away. `isRunning()` is false when Xvfb is missing or would
// not start; tests then skip.
class XvfbServer {
public:
    XvfbServer();
    ~XvfbServer();
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    bool isRunning() const { return !m_display.isEmpty(); }
    // ":123"
    const QByteArray& display() const { return m_display; }

private:
    std::unique_ptr<QProcess> m_process;
    QByteArray m_display;
};

} // namespace TestSupport
