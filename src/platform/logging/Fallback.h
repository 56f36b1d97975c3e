#pragma once

#include <QLoggingCategory>
#include <QString>
#include <QtGlobal>

// A fallback the program takes where the environment lacks what it would
// use, such as the thumbnailers' scratch folder in the cache when there is no
// private runtime folder, or the runtime folder Qt picks by itself without
// XDG_RUNTIME_DIR. The program writes its notices of them in the
// "selvane.fallback" category (qCWarning(lcFallback)); each notice is logged
// once in a run. The application logs them where its other messages go
// (standard error, which the desktop session keeps); a run from the command
// line, whose output holds only what it was asked for and its errors, sends
// them to the system log (syslog) instead.
Q_DECLARE_LOGGING_CATEGORY(lcFallback)

namespace Fallback {

// From now on the notices go to the system log rather than standard error.
void logToSystemLog();

// Takes the message when it is a fallback notice: logs it, unless it was
// logged before, and answers true; answers false for any other message. Called
// by the process's message handler (ToolkitNoise).
bool take(QtMsgType type, const QMessageLogContext& context, const QString& message);

} // namespace Fallback
