#include "XvfbServer.h"
#include "support/Deadline.h"

#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QStandardPaths>

namespace TestSupport {

bool XvfbServer::isInstalled() { return !QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty(); }

XvfbServer::XvfbServer()
{
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (xvfb.isEmpty())
        return;
    // A random number first, so that servers started at the same moment by
    // other tests seldom ask for the same one. The server writes its number to
    // its output once it takes connections (-displayfd); one that lost the
    // number to another server ends instead, and the next number is tried.
    // -noreset: the server would start over (dropping every grab, refusing
    // connections meanwhile) each time its last client goes.
    for (int attempt = 0; attempt < 8; ++attempt) {
        const int n = 100 + int(QRandomGenerator::global()->bounded(800));
        auto process = std::make_unique<QProcess>();
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process->start(xvfb,
                       {QStringLiteral(":%1").arg(n), QStringLiteral("-displayfd"), QStringLiteral("1"),
                        QStringLiteral("-screen"), QStringLiteral("0"), QStringLiteral("1024x768x24"),
                        QStringLiteral("-nolisten"), QStringLiteral("tcp"), QStringLiteral("-noreset")});
        if (!process->waitForStarted(kDeadlineMs))
            return;
        // A loaded machine may take a while to start it.
        QByteArray written;
        QElapsedTimer clock;
        clock.start();
        while (!written.contains('\n') && process->state() == QProcess::Running && clock.elapsed() < kDeadlineMs) {
            if (process->waitForReadyRead(100))
                written += process->readAllStandardOutput();
        }
        written += process->readAllStandardOutput();
        if (process->state() == QProcess::Running && written.trimmed() == QByteArray::number(n)) {
            m_process = std::move(process);
            m_display = ":" + QByteArray::number(n);
            return;
        }
        process->kill();
        process->waitForFinished(5000);
    }
}

XvfbServer::~XvfbServer()
{
    if (m_process) {
        m_process->terminate();
        if (!m_process->waitForFinished(5000)) {
            m_process->kill();
            m_process->waitForFinished(5000);
        }
    }
}

namespace {

// The output of xwininfo with `arguments` on `display`.
QString windowInfo(const QByteArray& display, const QStringList& arguments)
{
    QProcess info;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(display));
    info.setProcessEnvironment(env);
    info.start(QStringLiteral("xwininfo"), arguments);
    if (!info.waitForFinished(10000))
        return {};
    return QString::fromUtf8(info.readAllStandardOutput());
}

} // namespace

void XvfbServer::showOn(QProcessEnvironment& env) const
{
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(m_display));
}

bool XvfbServer::showsWindow(const QString& title) const
{
    const QString tree = windowInfo(m_display, {QStringLiteral("-root"), QStringLiteral("-tree")});
    const QString line = u'"' + title + QStringLiteral("\": (\"selvane\"");
    for (const QString& entry : tree.split(u'\n')) {
        if (!entry.contains(line))
            continue;
        const QString id = entry.trimmed().section(u' ', 0, 0);
        if (windowInfo(m_display, {QStringLiteral("-id"), id}).contains(QStringLiteral("Map State: IsViewable")))
            return true;
    }
    return false;
}

} // namespace TestSupport
