#pragma once

// The inside of a synchronisation pass, shared by TrovSyncPassRunner.cpp
// (the pass and its upload steps) and TrovSyncPassDownload.cpp (the
// download). Not for other folders.

#include <QDateTime>
#include <QSet>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "store/TrovSyncPassRunner.h"

namespace vtt {

// What every step of every pass shares: the store's parts and the count of
// item work still running.
struct TrovSyncPassRunner::State {
    TrovLocalDataSource &local;
    ImageDataSource &images;
    std::function<bool()> hasSession;
    int running = 0;
    // A pass asked for while the work of an ended one still ran.
    std::optional<TrovSyncPass> waiting;

    State(TrovLocalDataSource &local, ImageDataSource &images, std::function<bool()> hasSession)
        : local(local), images(images), hasSession(std::move(hasSession))
    {
    }
};

namespace syncpass {

using State = TrovSyncPassRunner::State;

// One pass: its ticket, what it talks to, and the download's newest item.
struct PassRun : std::enable_shared_from_this<PassRun> {
    TrovSyncPass pass;
    std::weak_ptr<State> state;
    TrovRemoteDataSource *source = nullptr;
    TrovRemoteApiServicing *api = nullptr;
    std::weak_ptr<TrovRemoteDataSourceDelegate> delegate;
    std::optional<Trov> newest;
    bool refreshedAtStart = false;
    // The newest change date stored before this download: its second is
    // listed again, and a copy dated no later was listed before.
    std::optional<QDateTime> listedUpTo;
    // Local items whose creation answer was lost, with their bounds: looked
    // for after the creation step.
    std::vector<std::pair<Trov, double>> uncertain;
    // The local ids of the items this pass sent to be created: their records
    // stay until the next pass.
    QSet<QString> sentCreations;
    // A downloaded page the store could not save: the download does not
    // count as complete.
    bool localSaveFailed = false;

    bool current() const { return pass.isCurrent() && !state.expired(); }
};

using Run = std::shared_ptr<PassRun>;

void logSyncPass(const QString &message);
QString passErrorDescription(const std::optional<TrovApiError> &error);
bool areTrovsRefreshed();
std::shared_ptr<TrovRemoteDataSourceDelegate> delegateOf(const Run &run);
// Item work: counted from its start to its end, so that the next pass waits
// for the work of one a pause ended.
void workStarted(const Run &run);
void workEnded(const std::weak_ptr<State> &weakState);

// The last step: the download of the service's changes, merged and saved
// page by page; the date and the flag move once it is complete and stored.
void fetchRemoteChanges(const Run &run);

} // namespace syncpass

} // namespace vtt
