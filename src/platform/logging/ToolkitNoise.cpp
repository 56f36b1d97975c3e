#include "ToolkitNoise.h"

#include "platform/logging/Fallback.h"

#include <QLoggingCategory>
#include <QString>
#include <QtGlobal>

#include <array>

namespace ToolkitNoise {

namespace {

// The warnings dropped, as Qt 6.4 words them.
constexpr std::array<const char*, 2> kWarnings{{
    "PulseAudioService: pa_context_connect() failed",
    "This plugin does not support propagateSizeHints()",
}};

QtMessageHandler g_next = nullptr;

void handle(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (Fallback::take(type, context, message))
        return;
    if (type == QtWarningMsg)
        for (const char* noise : kWarnings)
            if (message == QLatin1String(noise))
                return;
    g_next(type, context, message);
}

} // namespace

void silence()
{
    // Rules set here give way to QT_LOGGING_RULES and QT_LOGGING_CONF.
    QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));
    if (!g_next)
        g_next = qInstallMessageHandler(handle);
}

} // namespace ToolkitNoise
