#pragma once

#include <QDateTime>
#include <functional>
#include <memory>

#include "store/TrovRemoteDataSource.h"

namespace vtt {

class ImageDataSource;
class TrovLocalDataSource;

// 1 January 2001, 00:00 UTC: the origin of the stored synchronisation date.
QDateTime syncReferenceDate();

// One synchronisation pass: what the store still holds unwritten (a save the
// disk refused) first, then the removals, the creations (one second apart,
// each confirmed by fetching the service's copy), the changes, the OCR
// feedbacks (one second apart), then the download of the service's changes,
// merged item by item through the save queue and saved once per page. The
// stored last-synchronisation date and the refresh flag move only after a
// complete download whose pages were all saved. Main thread; every wait goes
// through the scheduler.
//
// A pass that a pause ended takes no further step, but the item work it had
// started (an upload whose answer is on its way, a page being merged) runs
// to its end, and the next pass starts only after it: so no item is sent
// twice because two passes overlapped.
class TrovSyncPassRunner final : public TrovSyncPassRunning {
public:
    // `hasSession`: whether a signed-in session exists (no pass runs without).
    TrovSyncPassRunner(TrovLocalDataSource &localDataSource, ImageDataSource &imageDataSource,
                       std::function<bool()> hasSession);
    ~TrovSyncPassRunner() override;

    void runPass(const TrovSyncPass &pass) override;

    // Item work still running (of this pass or of one a pause ended).
    int runningWork() const;

    struct State;

private:
    std::shared_ptr<State> m_state;
};

} // namespace vtt
