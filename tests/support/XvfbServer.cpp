#include "XvfbServer.h"

#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QStandardPaths>

#include <xcb/xcb.h>

namespace TestSupport {

XvfbServer::XvfbServer()
{
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (xvfb.isEmpty())
        return;
    // A random number first, so that servers started at the same moment by
    // other tests do not race for the same one.
    for (int attempt = 0; attempt < 8; ++attempt) {
        const int n = 100 + int(QRandomGenerator::global()->bounded(800));
        auto process = std::make_unique<QProcess>();
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process->setStandardOutputFile(QProcess::nullDevice());
        process->start(xvfb, {QStringLiteral(":%1").arg(n), QStringLiteral("-screen"), QStringLiteral("0"),
                              QStringLiteral("1024x768x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp")});
        if (!process->waitForStarted(3000))
            return;
        // Ready once it takes a connection; a server that ends at once lost
        // the race for the number.
        const QByteArray display = ":" + QByteArray::number(n);
        QElapsedTimer clock;
        clock.start();
        bool ready = false, ended = false;
        while (!ready && !ended && clock.elapsed() < 5000) {
            xcb_connection_t* c = xcb_connect(display.constData(), nullptr);
            ready = !xcb_connection_has_error(c);
            xcb_disconnect(c);
            if (!ready)
                ended = process->waitForFinished(20);
        }
        // A server that lost the race for the number is on its way out.
        if (ready && process->waitForFinished(150))
            ready = false;
        if (ready) {
            m_process = std::move(process);
            m_display = ":" + QByteArray::number(n);
            return;
        }
        process->kill();
        process->waitForFinished(2000);
    }
}

XvfbServer::~XvfbServer()
{
    if (m_process) {
        m_process->terminate();
        if (!m_process->waitForFinished(3000)) {
            m_process->kill();
            m_process->waitForFinished(2000);
        }
    }
}

} // namespace TestSupport
