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

// The warnings dropped by their start: a platform without a desktop (the
// offscreen one a command-line run without a display uses) opens no file or
// link, and says so for each; the command says it opened nothing in its own
// words.
constexpr std::array<const char*, 2> kWarningStarts{{
    "This plugin does not support QPlatformServices::openUrl()",
    "This plugin does not support QPlatformServices::openDocument()",
}};

QtMessageHandler g_next = nullptr;

void handle(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (Fallback::take(type, context, message))
        return;
    if (type == QtWarningMsg) {
        for (const char* noise : kWarnings)
            if (message == QLatin1String(noise))
                return;
        for (const char* noise : kWarningStarts)
            if (message.startsWith(QLatin1String(noise)))
                return;
    }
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
