/*
 * Keeps one process-wide copy of the environment behind a mutex and hands out copies of it; until
 * record() has run, readers get the live environment.
 */
#include "UserEnvironment.h"

#include <QMutex>

#include <optional>

namespace {

struct Recorded {
    QMutex mutex;
    std::optional<QProcessEnvironment> environment;
};

Recorded& recorded()
{
    static Recorded r;
    return r;
}

} // namespace

void UserEnvironment::record()
{
    Recorded& r = recorded();
    const QMutexLocker lock(&r.mutex);
    r.environment = QProcessEnvironment::systemEnvironment();
}

QProcessEnvironment UserEnvironment::forPrograms()
{
    Recorded& r = recorded();
    const QMutexLocker lock(&r.mutex);
    return r.environment ? *r.environment : QProcessEnvironment::systemEnvironment();
}

QProcessEnvironment UserEnvironment::forHelpers()
{
    QProcessEnvironment environment = forPrograms();
    const char* const noMimeCache = "QT_NO_MIME_CACHE";
    // Read from the live environment, so a value set after record() still reaches helpers and
    // replaces the recorded one.
    if (qEnvironmentVariableIsSet(noMimeCache))
        environment.insert(QLatin1String(noMimeCache), qEnvironmentVariable(noMimeCache));
    return environment;
}
