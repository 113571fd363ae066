#pragma once

#include <optional>

#include "analytics/VantrelAnalytics.h"
#include "foundation/Trov.h"
#include "foundation/TrovOutputFormatV2.h"
#include "foundation/TrovTimeline.h"

namespace vtt {

// What the facade records for analytics: the create-item event with its
// timings, and the format (and source tab) of the latest copy.
class TrovAnalyticsRecording {
public:
    virtual ~TrovAnalyticsRecording() = default;
    virtual void trackCreateTrov(const TrovTimeline &timeline, const Trov &trov) = 0;
    virtual void setPreSelection(const TrovOutputFormatV2 &format,
                                 std::optional<VantrelAnalytics::SourceTab> source) = 0;
};

// The shared analytics facade.
class SharedAnalyticsRecorder final : public TrovAnalyticsRecording {
public:
    void trackCreateTrov(const TrovTimeline &timeline, const Trov &trov) override;
    void setPreSelection(const TrovOutputFormatV2 &format, std::optional<VantrelAnalytics::SourceTab> source) override;
};

} // namespace vtt
