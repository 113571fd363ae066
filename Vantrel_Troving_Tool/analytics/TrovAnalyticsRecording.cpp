/*
 * Forwards to the shared analytics facade, looked up on every call so that a replaced instance
 * takes effect; a pre-selection is only stored, not sent.
 */
#include "analytics/TrovAnalyticsRecording.h"

namespace vtt {

void SharedAnalyticsRecorder::trackCreateTrov(const TrovTimeline &timeline, const Trov &trov)
{
    VantrelAnalytics::shared()->trackCreateTrov(timeline, trov);
}

void SharedAnalyticsRecorder::setPreSelection(const TrovOutputFormatV2 &format,
                                              std::optional<VantrelAnalytics::SourceTab> source)
{
    // One lookup serves both setters, so format and source land in the same instance.
    const auto analytics = VantrelAnalytics::shared();
    analytics->setPreSelectedFormat(format);
    analytics->setPreSelectedSource(source);
}

} // namespace vtt
