#include "SpotlightHealth.h"

#include <QCoro/QCoroFuture>
#include <QFileInfo>
#include <QProcess>
#include <QStringDecoder>
#include <QThreadPool>
#include <QtConcurrent/qtconcurrenttask.h>

SpotlightHealth SpotlightHealth::parse(QStringView mdutilOutput)
{
    const QString text = mdutilOutput.toString().toLower();
    if (text.contains(QLatin1String("indexing disabled")))
        return disabled;
    if (text.contains(QLatin1String("indexing and searching disabled")))
        return disabled;
    if (text.contains(QLatin1String("indexing enabled")))
        return healthy;
    return unknown;
}

SpotlightHealth SpotlightHealth::runProbe(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setProgram(program);
    process.setArguments(arguments);
    process.start(QIODevice::ReadOnly);
    if (!process.waitForStarted(-1))
        return unknown;
    // QProcess drains the pipe while it waits, so a long output cannot stall the tool.
    process.waitForFinished(-1);
    const QByteArray bytes = process.readAll();

    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        text.clear();
    return parse(text.toLower());
}

QCoro::Task<SpotlightHealth> SpotlightHealth::probe(QString program, QStringList arguments)
{
    // A tool that is not there cannot be launched: answer without a round trip
    // through the thread pool.
    const QFileInfo info(program);
    if (!info.exists() || !info.isFile() || !info.isExecutable())
        co_return unknown;
    // The future is made in a statement of its own: GCC 12 destroys
    // temporaries of a co_await expression twice.
    QFuture<SpotlightHealth> running = QtConcurrent::task([program, arguments] { return runProbe(program, arguments); })
                                           .onThreadPool(*QThreadPool::globalInstance())
                                           .withPriority(-1)
                                           .spawn();
    const SpotlightHealth health = co_await running;
    co_return health;
}

QCoro::Task<SpotlightHealth> SpotlightHealth::probeIndexingStatus()
{
    return probe(QStringLiteral("/usr/bin/mdutil"), {QStringLiteral("-s"), QStringLiteral("/")});
}
