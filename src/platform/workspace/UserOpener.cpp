#include "UserOpener.h"

#include "platform/process/UserEnvironment.h"

#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>

#include <memory>

namespace {

// xdg-open, found through the user's PATH.
QString xdgOpen(const QProcessEnvironment& environment)
{
    const QStringList folders = environment.value(QStringLiteral("PATH")).split(u':', Qt::SkipEmptyParts);
    return QStandardPaths::findExecutable(QStringLiteral("xdg-open"), folders);
}

UserOpener* g_installed = nullptr;

} // namespace

// xdg-open fails within a fraction of a second when nothing opens the file;
// five seconds leave room for a busy machine.
StaticHook<std::chrono::milliseconds> UserOpener::deadline{[] { return std::chrono::milliseconds(5000); }};

UserOpener::UserOpener(QObject* parent) : QObject(parent)
{
    Q_ASSERT(!g_installed);
    g_installed = this;
}

UserOpener::~UserOpener()
{
    if (g_installed == this)
        g_installed = nullptr;
    // The xdg-open runs still going end with the program (the applications
    // they started are the user's, and stay); none is reported any more.
    for (QProcess* process : findChildren<QProcess*>(Qt::FindDirectChildrenOnly)) {
        process->disconnect();
        if (process->state() != QProcess::NotRunning) {
            process->kill();
            process->waitForFinished(1000);
        }
        delete process;
    }
}

UserOpener* UserOpener::installed() { return g_installed; }

void UserOpener::open(const QUrl& url, QObject* context, std::function<void(Outcome)> done)
{
    const QProcessEnvironment environment = UserEnvironment::forPrograms();
    const QString program = xdgOpen(environment);
    if (program.isEmpty())
        return done(Outcome::missing);
    if (!url.isValid())
        return done(Outcome::failed);

    auto* process = new QProcess(this);
    process->setProgram(program);
    process->setArguments({QString::fromUtf8(url.toEncoded())});
    process->setProcessEnvironment(environment);
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());

    // Told once: when xdg-open ends, fails to start, or at the deadline,
    // whichever comes first.
    auto tell = std::make_shared<std::function<void(Outcome)>>(
        [guard = QPointer<QObject>(context), hasContext = context != nullptr, done = std::move(done)](Outcome outcome) {
            if (!hasContext || guard)
                done(outcome);
        });
    const auto report = [tell](Outcome outcome) {
        if (const std::function<void(Outcome)> once = std::exchange(*tell, nullptr))
            once(outcome);
    };
    auto* timer = new QTimer(process);
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, process, [report] { report(Outcome::opened); });
    connect(process, &QProcess::finished, process, [process, report](int code, QProcess::ExitStatus status) {
        report(status == QProcess::NormalExit && code == 0 ? Outcome::opened : Outcome::failed);
        process->deleteLater();
    });
    connect(process, &QProcess::errorOccurred, process, [process, report](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart)
            return;
        report(Outcome::failed);
        process->deleteLater();
    });
    timer->start(*deadline.current());
    process->start(QIODevice::NotOpen);
}
