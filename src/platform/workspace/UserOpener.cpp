#include "UserOpener.h"

#include "platform/process/UserEnvironment.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QProcess>
#include <QStandardPaths>

namespace {

// xdg-open, found through the user's PATH.
QString opener(const QProcessEnvironment& environment)
{
    const QStringList folders = environment.value(QStringLiteral("PATH")).split(u':', Qt::SkipEmptyParts);
    return QStandardPaths::findExecutable(QStringLiteral("xdg-open"), folders);
}

} // namespace

QStringList UserOpener::schemes()
{
    return {QStringLiteral("file"), QStringLiteral("http"), QStringLiteral("https"), QStringLiteral("ftp"),
            QStringLiteral("mailto")};
}

void UserOpener::install()
{
    if (opener(UserEnvironment::forPrograms()).isEmpty())
        return;
    // Qt forgets the handler when it goes, with the application object.
    auto* handler = new UserOpener(QCoreApplication::instance());
    for (const QString& scheme : schemes())
        QDesktopServices::setUrlHandler(scheme, handler, "openUrl");
}

bool UserOpener::open(const QUrl& url)
{
    const QProcessEnvironment environment = UserEnvironment::forPrograms();
    const QString program = opener(environment);
    if (program.isEmpty() || !url.isValid())
        return false;
    QProcess process;
    process.setProgram(program);
    process.setArguments({QString::fromUtf8(url.toEncoded())});
    process.setProcessEnvironment(environment);
    process.setStandardInputFile(QProcess::nullDevice());
    return process.startDetached();
}

void UserOpener::openUrl(const QUrl& url) { open(url); }
