/*
 * Sorts fallback notices out of the messages by category or by Qt's fixed opening words, and
 * writes each distinct text once, to standard error or, once switched, to syslog.
 */
#include "Fallback.h"

#include <QMutex>
#include <QSet>

#include <atomic>
#include <cstdio>

#include <syslog.h>

Q_LOGGING_CATEGORY(lcFallback, "selvane.fallback")

namespace Fallback {

namespace {

std::atomic<bool> g_toSystemLog{false};

// Qt 6.4's notice, word for word up to the folder it chose.
constexpr char kQtRuntimeDefault[] = "QStandardPaths: XDG_RUNTIME_DIR not set, defaulting to ";

bool isNotice(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    // Critical and debug messages are left to the caller, even in the fallback category.
    if (type != QtWarningMsg && type != QtInfoMsg)
        return false;
    return (context.category && qstrcmp(context.category, lcFallback().categoryName()) == 0)
        || message.startsWith(QLatin1String(kQtRuntimeDefault));
}

} // namespace

void logToSystemLog() { g_toSystemLog = true; }

bool take(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (!isNotice(type, context, message))
        return false;
    static QMutex mutex;
    static QSet<QString> logged;
    {
        // The lock covers only the check and insert, so of two threads with the same text one
        // writes, and output runs unlocked.
        const QMutexLocker lock(&mutex);
        if (logged.contains(message))
            return true;
        logged.insert(message);
    }
    const QByteArray text = message.toLocal8Bit();
    if (g_toSystemLog) {
        // The static's initializer runs once, even across threads, at the first notice bound for
        // syslog.
        static const bool opened = [] {
            ::openlog("selvane", LOG_PID, LOG_USER);
            return true;
        }();
        Q_UNUSED(opened);
        ::syslog(LOG_NOTICE, "%s", text.constData());
    } else {
        std::fprintf(stderr, "%s\n", text.constData());
    }
    return true;
}

} // namespace Fallback
