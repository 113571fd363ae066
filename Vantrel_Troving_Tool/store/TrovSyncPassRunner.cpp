#include "store/TrovSyncPassRunner.h"

#include <QSet>
#include <QTimeZone>
#include <algorithm>

#include "foundation/AppLogger.h"
#include "foundation/DateFormatters.h"
#include "foundation/DefaultsKeys.h"
#include "platform/DispatchQueue.h"
#include "platform/MainQueue.h"
#include "platform/UserDefaults.h"
#include "store/ImageDataSource.h"
#include "store/ManagedTrov.h"
#include "store/TrovLocalDataSource.h"
#include "store/TrovSyncFailureHandling.h"
#include "store/TrovSyncPassRun.h"

namespace vtt {

namespace syncpass {

void logSyncPass(const QString &message)
{
    AppLogger::log(message, AppLogger::SYNCHRONIZATION);
}

QString passErrorDescription(const std::optional<TrovApiError> &error)
{
    return error ? localizedDescription(*error) : QString();
}

bool areTrovsRefreshed()
{
    return UserDefaults::standard().boolean(DefaultsKey::areTrovsRefreshedKey);
}

} // namespace syncpass

namespace {

using syncpass::areTrovsRefreshed;

constexpr double kUploadSpacing = 1.0;        // creations and feedbacks, one per second
constexpr double kConfirmationDelay = 0.2;    // first confirmation read, and the back-off base
constexpr int kConfirmationAttempts = 5;

// --- creations whose answer was lost -----------------------------------------------
//
// A creation carries no local id, so one the service applied but whose answer
// never arrived cannot be asked about by id. Every creation is recorded, before
// it is sent, with the download's lower bound at that time (the service's own
// clock: the newest change the store had seen); an item whose record cannot be
// written is not sent. The record goes when the service says it made nothing,
// and at the first pass after the store has written what it made (a pass runs
// only once the store holds nothing unwritten). So a creation whose answer was
// lost, or whose answer the store never kept (the disk refused it until the
// quit, a write rolled back, the process ended), is not sent again until a
// listing has looked for it. After the creation step of a pass, one listing
// from the lowest bound of all recorded creations serves them all: a listed
// item with the same text and LaTeX, made after the creation's bound, that no
// other local item holds, is the one it made. A complete listing without one
// clears the record, and the next pass sends the item again.
//
// What remains: two identical items typed at once, both of whose answers were
// lost, may be taken one for the other when only one of them reached the
// service (the service then keeps one item for both); an item edited before
// the lost creation is found no longer matches and is sent again; before the
// first download there is no bound, and any service item of the same content
// made at any time may be taken.

const QString kUncertainCreationsKey(DefaultsKey::uncertainTrovCreationsKey);
constexpr double kNoBound = -1;

// The bound a creation sent now is looked for after: the newest change the
// store has seen, in seconds since the reference date; kNoBound before the
// first download and while no download has brought an item.
double creationLookupBound()
{
    const UserDefaults &defaults = UserDefaults::standard();
    if (!areTrovsRefreshed() || !defaults.contains(DefaultsKey::lastSyncUpdateDateKey))
        return kNoBound;
    return defaults.real(DefaultsKey::lastSyncUpdateDateKey);
}

QVariantMap uncertainCreations()
{
    return UserDefaults::standard().dictionary(kUncertainCreationsKey).value_or(QVariantMap());
}

// False when the records could not be written.
bool storeUncertainCreations(const QVariantMap &records)
{
    UserDefaults &defaults = UserDefaults::standard();
    if (records == uncertainCreations())
        return true;
    defaults.set(kUncertainCreationsKey, records.isEmpty() ? QVariant() : QVariant(records));
    return defaults.synchronize();
}

bool setUncertainCreation(const QString &localId, const std::optional<double> &bound)
{
    QVariantMap records = uncertainCreations();
    if (bound)
        records.insert(localId, *bound);
    else
        records.remove(localId);
    return storeUncertainCreations(records);
}

bool sameContent(const Trov &a, const Trov &b)
{
    return a.latex().value_or(QString()) == b.latex().value_or(QString()) &&
           a.text().value_or(QString()) == b.text().value_or(QString());
}

std::optional<QDateTime> dateOfBound(double bound)
{
    if (bound == kNoBound)
        return std::nullopt;
    return syncReferenceDate().addMSecs(qint64(bound * 1000.0));
}

} // namespace

QDateTime syncReferenceDate()
{
    return QDateTime(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
}

namespace syncpass {

void startPass(const std::shared_ptr<State> &state, const TrovSyncPass &pass);
void writePendingChanges(const Run &run);
void uploadRemovedTrovs(const Run &run);
void uploadCreatedTrovs(const Run &run);
void findLostCreations(const Run &run);
void uploadUpdatedTrovs(const Run &run);
void uploadOCRFeedbacks(const Run &run);

void workStarted(const Run &run)
{
    if (const auto state = run->state.lock())
        ++state->running;
}

void workEnded(const std::weak_ptr<State> &weakState)
{
    const auto state = weakState.lock();
    if (!state)
        return;
    if (--state->running > 0 || !state->waiting)
        return;
    const TrovSyncPass pass = *state->waiting;
    state->waiting.reset();
    if (pass.isCurrent())
        startPass(state, pass);
}

// The end of one item's work in its step.
std::function<void()> itemDone(const Run &run, const std::shared_ptr<DispatchGroup> &group)
{
    auto fired = std::make_shared<bool>(false);
    return [weakState = run->state, group, fired] {
        if (*fired)
            return;
        *fired = true;
        group->leave();
        workEnded(weakState);
    };
}

// Runs the block with the local store on the primary context's queue.
// Without a context the pass cannot run.
void onPrimaryContext(const Run &run, std::function<void(TrovLocalDataSource &)> block)
{
    const auto state = run->state.lock();
    if (!state)
        return;
    const auto &context = state->local.primaryContext();
    if (!context) {
        run->pass.finishUnfinished(NetworkError::unknown(QStringLiteral("The local store is not open.")));
        return;
    }
    TrovLocalDataSource *local = &state->local;
    context->perform([local, block = std::move(block)] { block(*local); });
}

// Runs a list query on the primary context; the answer comes on the main queue.
template <typename List>
void listLocally(const Run &run, void (TrovLocalDataSource::*query)(DispatchQueue *, std::function<void(const List &)>),
                 std::function<void(const List &)> answer)
{
    onPrimaryContext(run, [query, answer = std::move(answer)](TrovLocalDataSource &local) { (local.*query)(nullptr, answer); });
}

std::shared_ptr<TrovRemoteDataSourceDelegate> delegateOf(const Run &run)
{
    return run->delegate.lock();
}


// The frame of every upload step: the step's list from the store; each item
// started (all at once, or `spacing` seconds apart), counted in the step's
// group; the next step once every item's work has ended.
template <typename Item>
void runUploadStep(const Run &run, void (TrovLocalDataSource::*query)(DispatchQueue *, std::function<void(const QList<Item> &)>),
                   double spacing, void (*upload)(const Run &, const Item &, const std::function<void()> &),
                   void (*next)(const Run &))
{
    listLocally<QList<Item>>(run, query, [run, spacing, upload, next](const QList<Item> &items) {
        if (!run->current())
            return;
        if (items.isEmpty()) {
            next(run);
            return;
        }
        auto group = std::make_shared<DispatchGroup>();
        for (qsizetype i = 0; i < items.size(); ++i) {
            const Item item = items.at(i);
            group->enter();
            workStarted(run);
            auto done = itemDone(run, group);
            auto start = [run, item, done, upload] {
                // A pass that ended meanwhile starts no further upload.
                if (!run->current()) {
                    done();
                    return;
                }
                upload(run, item, done);
            };
            if (spacing > 0)
                MainQueue::asyncAfter(double(i) * spacing, start);
            else
                start();
        }
        group->notifyMain([run, next] {
            if (run->current())
                next(run);
        });
    });
}

// --- before the steps: what the store still has to write ----------------------------------

// Changes an earlier save left pending (the disk refused them) are written
// first: while the store cannot keep them, nothing is sent or downloaded.
void writePendingChanges(const Run &run)
{
    onPrimaryContext(run, [run](TrovLocalDataSource &local) {
        const auto outcome = local.savePendingChanges();
        const bool saved = outcome.isSaved();
        MainQueue::async([run, saved, outcome] {
            if (outcome.keptChangesLost)
                if (const auto delegate = delegateOf(run))
                    delegate->pendingChangesWereLost(outcome.error.value_or(Error{}));
            if (!run->current())
                return;
            if (!saved) {
                logSyncPass(QStringLiteral("sync pass not run: the store cannot write its pending changes"));
                run->pass.finishUnfinished(NetworkError::unknown(QStringLiteral("The local store cannot be written.")));
                return;
            }
            uploadRemovedTrovs(run);
        });
    });
}

// --- step 1: removals --------------------------------------------------------------

void deleteOnService(const Run &run, const Trov &trov, const std::function<void()> &done)
{
    run->api->deleteTrov(trov.id, [run, trov, done](std::optional<TrovApiError> error) {
        logSyncPass(QStringLiteral("Delete trov on cloud ") + trov.id + QStringLiteral(",  Error: ") + passErrorDescription(error));
        if (const auto delegate = delegateOf(run))
            delegate->trovDeletionDidFinish(trov, error, done);
        else
            done();
    });
}

void uploadRemovedTrovs(const Run &run)
{
    runUploadStep<Trov>(run, &TrovLocalDataSource::allRemovedLocally, 0, deleteOnService, uploadCreatedTrovs);
}

// --- step 2: creations ---------------------------------------------------------------

void didConfirmCreatedTrov(const Run &run, const Trov &confirmed, const Trov &local, const TrovTimeline &timeline,
                           const std::function<void()> &done)
{
    const auto state = run->state.lock();
    if (!state) {
        done();
        return;
    }
    // The list thumbnail is fetched into the cache before the item is written.
    state->images.loadImage(confirmed, ImageDataSource::DownloadImageType::listThumbnail,
                            [run, confirmed, local, timeline, done](const Trov &, bool) {
                                if (const auto delegate = delegateOf(run))
                                    delegate->trovCreationDidFinish(timeline, confirmed, local, done);
                                else
                                    done();
                            });
}

// The service's item stands for the local one from now on.
void adoptCreatedTrov(const Run &run, const Trov &cloud, const Trov &trov, const TrovTimeline &timeline,
                      const std::function<void()> &done)
{
    if (run->state.expired()) {
        done();
        return;
    }
    run->source->fetchRepeatedly(cloud, 1, kConfirmationDelay, kConfirmationDelay, kConfirmationAttempts, true,
                                 [run, trov, timeline, done](const Trov &confirmed, const std::optional<TrovApiError> &) {
                                     didConfirmCreatedTrov(run, confirmed, trov, timeline, done);
                                 });
}

void createOnService(const Run &run, const Trov &trov, const std::function<void()> &done)
{
    if (const auto records = uncertainCreations(); records.contains(trov.id)) {
        // An earlier creation lost its answer: this pass's listing looks for
        // what it made before the item is ever sent again.
        run->uncertain.emplace_back(trov, records.value(trov.id).toDouble());
        done();
        return;
    }
    const double bound = creationLookupBound();
    if (!setUncertainCreation(trov.id, bound)) {
        logSyncPass(QStringLiteral("Trov ") + trov.id + QStringLiteral(" not sent: its creation could not be recorded"));
        done(); // tried again by the next pass
        return;
    }
    run->sentCreations.insert(trov.id);
    run->api->createTextTrov(trov, [run, trov, done, bound](std::optional<Trov> cloud, std::optional<TrovApiError> error,
                                                             TrovTimeline timeline) {
        if (error) {
            logSyncPass(QStringLiteral("Error create trov ") + trov.id + QStringLiteral(",  Error: ")
                    + localizedDescription(*error));
            if (creationMayHaveBeenApplied(*error))
                run->uncertain.emplace_back(trov, bound);
            else
                setUncertainCreation(trov.id, std::nullopt);
            if (const auto delegate = delegateOf(run))
                delegate->handleTrovSyncError(*error, trov, TrovSyncFailureKind::create, done);
            else
                done();
            return;
        }
        if (!cloud) {
            // Answered, but not with an item: this pass's listing looks for it.
            run->uncertain.emplace_back(trov, bound);
            done();
            return;
        }
        logSyncPass(QStringLiteral("Succesfully created trov on cloud ") + cloud->id);
        adoptCreatedTrov(run, *cloud, trov, timeline, done);
    });
}

void uploadCreatedTrovs(const Run &run)
{
    runUploadStep<Trov>(run, &TrovLocalDataSource::allCreatedLocally, kUploadSpacing, createOnService,
                        findLostCreations);
}

// --- step 2b: creations whose answer was lost ----------------------------------------

// What one listing found for the pass's lost creations.
struct LostCreationSearch {
    std::vector<std::pair<Trov, double>> lost;
    std::vector<QList<Trov>> candidates; // per lost creation, newest first
    bool finished = false;

    bool everyOneHasACandidate() const
    {
        return std::all_of(candidates.begin(), candidates.end(), [](const QList<Trov> &c) { return !c.isEmpty(); });
    }
};

// Gives each lost creation the first of its candidates that no other local
// item holds; `complete` says whether the listing saw every item since the
// lowest bound, so that one without a candidate was not made.
void settleLostCreations(const Run &run, const std::shared_ptr<LostCreationSearch> &search, bool complete)
{
    const auto state = run->state.lock();
    const auto &context = state ? state->local.primaryContext() : nullptr;
    const auto ended = [weakState = run->state] { workEnded(weakState); };
    if (!context || !run->current()) {
        ended();
        return;
    }
    // Service items stored already for another local item are not taken.
    auto held = std::make_shared<QSet<QString>>();
    context->perform([context, search, held, run, complete, ended] {
        for (std::size_t i = 0; i < search->lost.size(); ++i) {
            for (const Trov &candidate : search->candidates[i]) {
                const auto record = ManagedTrov::fetchById(*context, candidate.id);
                if (record && record->localId() && record->localId() != search->lost[i].first.localId)
                    held->insert(candidate.id);
            }
        }
        MainQueue::async([run, search, held, complete, ended] {
            if (!run->current()) {
                ended();
                return;
            }
            auto group = std::make_shared<DispatchGroup>();
            QSet<QString> taken = *held;
            QVariantMap records = uncertainCreations();
            for (std::size_t i = 0; i < search->lost.size(); ++i) {
                const Trov &trov = search->lost[i].first;
                const auto found = std::find_if(search->candidates[i].begin(), search->candidates[i].end(),
                                                [&](const Trov &candidate) { return !taken.contains(candidate.id); });
                if (found == search->candidates[i].end()) {
                    if (complete) {
                        logSyncPass(QStringLiteral("Trov ") + trov.id + QStringLiteral(" was not created on cloud"));
                        records.remove(trov.id);
                    }
                    continue;
                }
                // Its record stays until the store has written the item found
                // (the next pass's clean-up).
                taken.insert(found->id);
                logSyncPass(QStringLiteral("Found trov created on cloud ") + found->id + QStringLiteral(" for ") + trov.id);
                group->enter();
                workStarted(run);
                adoptCreatedTrov(run, *found, trov, TrovTimeline{}, itemDone(run, group));
            }
            storeUncertainCreations(records);
            group->notifyMain([run, ended] {
                ended();
                if (run->current())
                    uploadUpdatedTrovs(run);
            });
        });
    });
}

void findLostCreations(const Run &run)
{
    // Records of items that are no longer waiting for their creation go;
    // those of the creations this pass sent stay until the next pass, which
    // runs once the store has written what the service made.
    QVariantMap records = uncertainCreations();
    for (auto it = records.begin(); it != records.end();)
        it = run->sentCreations.contains(it.key()) ? std::next(it) : records.erase(it);
    for (const auto &[trov, bound] : run->uncertain)
        records.insert(trov.id, bound);
    storeUncertainCreations(records);
    if (run->uncertain.empty()) {
        uploadUpdatedTrovs(run);
        return;
    }
    auto search = std::make_shared<LostCreationSearch>();
    search->lost = std::move(run->uncertain);
    run->uncertain.clear();
    search->candidates.resize(search->lost.size());
    double lowest = search->lost.front().second;
    for (const auto &entry : search->lost)
        lowest = entry.second == kNoBound || lowest == kNoBound ? kNoBound : std::min(lowest, entry.second);

    workStarted(run);
    const auto finish = [run, search](bool complete) {
        if (search->finished)
            return;
        search->finished = true;
        settleLostCreations(run, search, complete);
    };
    run->api->fetchTrovs(
        std::nullopt, dateOfBound(lowest),
        [run, search, finish](QList<Trov> trovs, std::optional<qint64>, std::optional<TrovApiError>,
                              std::function<void()> continuation) {
            for (const Trov &listed : trovs) {
                if (listed.status() == PdfStatus::deleted)
                    continue;
                for (std::size_t i = 0; i < search->lost.size(); ++i) {
                    const auto &[trov, bound] = search->lost[i];
                    const auto since = dateOfBound(bound);
                    if ((!since || listed.created > *since) && sameContent(listed, trov))
                        search->candidates[i].append(listed);
                }
            }
            // A pass that ended, or one whose lost creations all have an
            // item, asks for no further page.
            if (!run->current() || search->everyOneHasACandidate()) {
                finish(false);
                return;
            }
            continuation();
        },
        [finish](std::optional<TrovApiError> error, std::optional<TrovApiError> interruption) {
            finish(!error && !interruption);
        });
}

// --- step 3: changes -------------------------------------------------------------------

void didConfirmUpdatedTrov(const Run &run, const Trov &confirmed, const Trov &local, const std::function<void()> &done)
{
    const auto state = run->state.lock();
    const auto &context = state ? state->local.primaryContext() : nullptr;
    if (!context) {
        done();
        return;
    }
    TrovLocalDataSource *source = &state->local;
    context->perform([source, local, confirmed, done] {
        source->replaceWithCloudTrov(local, confirmed, nullptr, [done](const std::optional<Trov> &replaced) {
            if (replaced)
                logSyncPass(QStringLiteral("Succesfully updated trov localy ") + replaced->id);
            done();
        });
    });
}

void updateOnService(const Run &run, const Trov &trov, const std::function<void()> &done)
{
    run->api->updateTrov(trov, [run, trov, done](std::optional<TrovApiError> error) {
        if (error) {
            logSyncPass(QStringLiteral("Error update trov ") + trov.id + QStringLiteral(",  Error: ")
                    + localizedDescription(*error));
            if (const auto delegate = delegateOf(run))
                delegate->handleTrovSyncError(*error, trov, TrovSyncFailureKind::update, done);
            else
                done();
            return;
        }
        logSyncPass(QStringLiteral("Succesfully updated trov on cloud ") + trov.id);
        if (run->state.expired()) {
            done();
            return;
        }
        run->source->fetchRepeatedly(trov, 1, kConfirmationDelay, kConfirmationDelay, kConfirmationAttempts,
                                     true, [run, trov, done](const Trov &confirmed, const std::optional<TrovApiError> &) {
                                         didConfirmUpdatedTrov(run, confirmed, trov, done);
                                     });
    });
}

void uploadUpdatedTrovs(const Run &run)
{
    runUploadStep<Trov>(run, &TrovLocalDataSource::allUpdatedLocally, 0, updateOnService, uploadOCRFeedbacks);
}

// --- step 4: OCR feedbacks -----------------------------------------------------------------

void sendOCRFeedback(const Run &run, const OCRFeedback &feedback, const std::function<void()> &done)
{
    run->api->createOCRFeedback(feedback, [run, feedback, done](std::optional<TrovApiError> error) {
        const auto delegate = delegateOf(run);
        if (error) {
            logSyncPass(QStringLiteral("Error create ocr feedback ") + feedback.trovID + QStringLiteral(",  Error: ")
                    + localizedDescription(*error));
            if (verdictMayHaveArrived(*error)) {
                // The service offers no way to ask whether it has the
                // verdict: one that may have arrived counts as sent, so that
                // it is never counted twice.
                logSyncPass(QStringLiteral("ocr feedback ") + feedback.trovID
                        + QStringLiteral(" may have been received: not sent again"));
                if (delegate)
                    delegate->ocrFeedbackUploadDidFinish(feedback, std::nullopt, done);
                else
                    done();
                return;
            }
            if (delegate)
                delegate->handleOCRFeedbackSyncError(*error, feedback, done);
            else
                done();
            return;
        }
        logSyncPass(QStringLiteral("Succesfully created ocr feedback on cloud ") + feedback.trovID);
        if (delegate)
            delegate->ocrFeedbackUploadDidFinish(feedback, std::nullopt, done);
        else
            done();
    });
}

void uploadOCRFeedbacks(const Run &run)
{
    runUploadStep<OCRFeedback>(run, &TrovLocalDataSource::allNotSynchronizedOCRFeedbacks, kUploadSpacing,
                               sendOCRFeedback, fetchRemoteChanges);
}

// --- the pass --------------------------------------------------------------------------------------

void startPass(const std::shared_ptr<State> &state, const TrovSyncPass &pass)
{
    TrovRemoteDataSource *source = pass.dataSource();
    if (!source)
        return;
    auto run = std::make_shared<PassRun>();
    run->pass = pass;
    run->state = state;
    run->source = source;
    run->api = &source->remoteApiService();
    run->delegate = source->delegate();
    if (!state->hasSession || !state->hasSession()) {
        logSyncPass(QStringLiteral("sync pass not run: no signed-in session"));
        pass.finishUnfinished(VantrelApiError(std::nullopt, QStringLiteral("No signed-in session."),
                                              VantrelApiError::ErrorType::missingAccessToken));
        return;
    }
    const auto delegate = run->delegate.lock();
    if (!delegate) {
        pass.finishUnfinished(NetworkError::unknown(QStringLiteral("The item store is gone.")));
        return;
    }
    delegate->syncPassWillStart([run] {
        if (run->current())
            writePendingChanges(run);
    });
}

} // namespace syncpass

TrovSyncPassRunner::TrovSyncPassRunner(TrovLocalDataSource &localDataSource, ImageDataSource &imageDataSource,
                                       std::function<bool()> hasSession)
    : m_state(std::make_shared<State>(localDataSource, imageDataSource, std::move(hasSession)))
{
}

TrovSyncPassRunner::~TrovSyncPassRunner() = default;

int TrovSyncPassRunner::runningWork() const
{
    return m_state->running;
}

void TrovSyncPassRunner::runPass(const TrovSyncPass &pass)
{
    if (m_state->running > 0) {
        syncpass::logSyncPass(QStringLiteral("sync pass waits for the work of the previous one"));
        m_state->waiting = pass;
        return;
    }
    syncpass::startPass(m_state, pass);
}

} // namespace vtt
