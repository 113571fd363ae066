#include "analytics/VantrelAnalytics.h"

#include <mutex>

namespace vtt {

namespace {

std::mutex &sinkMutex()
{
    static std::mutex mutex;
    return mutex;
}

VantrelAnalytics::LogMessageSink &sink()
{
    static VantrelAnalytics::LogMessageSink value;
    return value;
}

} // namespace

void VantrelAnalytics::trackLogMessage(LogLevel level, LogSource source, const QString &message)
{
    LogMessageSink current;
    {
        const std::lock_guard lock(sinkMutex());
        current = sink();
    }
    if (current)
        current(level, source, message);
}

QString VantrelAnalytics::text(LogLevel level)
{
    switch (level) {
    case LogLevel::info: return QStringLiteral("info");
    case LogLevel::warn: return QStringLiteral("warn");
    case LogLevel::error: return QStringLiteral("error");
    case LogLevel::exception: return QStringLiteral("exception");
    }
    return {};
}

QString VantrelAnalytics::text(LogSource source)
{
    switch (source) {
    case LogSource::webView: return QStringLiteral("webView");
    case LogSource::api: return QStringLiteral("api");
    case LogSource::network: return QStringLiteral("network");
    case LogSource::updater: return QStringLiteral("updater");
    case LogSource::screen: return QStringLiteral("screen");
    case LogSource::database: return QStringLiteral("database");
    case LogSource::imageDecode: return QStringLiteral("image_decode");
    }
    return {};
}

void VantrelAnalytics::setLogMessageSink(LogMessageSink newSink)
{
    const std::lock_guard lock(sinkMutex());
    sink() = std::move(newSink);
}

} // namespace vtt
