#pragma once

#include <QString>
#include <functional>

namespace vtt {

// The analytics events the application raises. Fire-and-forget: the calls
// return at once and never fail towards the caller.
class VantrelAnalytics {
public:
    enum class LogLevel { info = 0, warn = 1, error = 2, exception = 3 };
    enum class LogSource { webView = 0, api = 1, network = 2, updater = 3, screen = 4, database = 5, imageDecode = 6 };

    // The "custom_log_message" event: the message with its level and source.
    static void trackLogMessage(LogLevel level, LogSource source, const QString &message);

    // "info", "warn", "error", "exception".
    static QString text(LogLevel level);
    // "webView", "api", "network", "updater", "screen", "database", "image_decode".
    static QString text(LogSource source);

    // Where log-message events go; without a sink they are dropped. The
    // event queue installs its sink; tests install their own.
    using LogMessageSink = std::function<void(LogLevel, LogSource, const QString &message)>;
    static void setLogMessageSink(LogMessageSink sink);
};

} // namespace vtt
