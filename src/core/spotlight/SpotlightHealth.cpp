#include "SpotlightHealth.h"

#include "platform/concurrency/BackgroundWork.h"
#include "platform/process/ProcessRun.h"

#include <QCoro/QCoroFuture>
#include <QStringDecoder>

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

SpotlightHealth SpotlightHealth::runProbe(const QString& program, const QStringList& arguments, int timeoutMs)
{
    const ProcessRun::Result run = ProcessRun::run(program, arguments, timeoutMs);
    if (!run.started || run.timedOut)
        return unknown;

    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(run.output);
    if (decoder.hasError())
        text.clear();
    return parse(text.toLower());
}

QCoro::Task<SpotlightHealth> SpotlightHealth::probe(QString program, QStringList arguments,
                                                    Background::WorkGroup& owner, int timeoutMs)
{
    // A tool that is not there cannot be launched: answer without a round trip
    // through the pool.
    if (!ProcessRun::isLaunchable(program))
        co_return unknown;
    // The future is made in a statement of its own: GCC 12 destroys
    // temporaries of a co_await expression twice. Skipped work gives the
    // default value, `unknown`.
    QFuture<SpotlightHealth> running = owner.run(
        Background::Pool::disk, [program, arguments, timeoutMs] { return runProbe(program, arguments, timeoutMs); },
        Background::Priority::low);
    const SpotlightHealth health = co_await running;
    co_return health;
}

QCoro::Task<SpotlightHealth> SpotlightHealth::probeIndexingStatus(Background::WorkGroup& owner)
{
    return probe(QStringLiteral("/usr/bin/mdutil"), {QStringLiteral("-s"), QStringLiteral("/")}, owner);
}
