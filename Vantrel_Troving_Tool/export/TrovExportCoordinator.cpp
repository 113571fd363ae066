/*
 * Runs exports of items as CSV, DOCX or XLSX. CSV is delivered straight from the format's own
 * data; the other two wait in a queue for their type, and drainQueue starts them within a
 * concurrency limit and a minimum gap between starts. A result passes through handleExportResult,
 * which asks whether the item still exists, to finishExport, which frees the place, delivers the
 * bytes, posts the finish and drains the queue again. Requests, results, cancellations and timers
 * work on the same queues and running sets without locks, so they belong on one thread.
 */
#include "export/TrovExportCoordinator.h"

#include <QDateTime>
#include <QLocale>
#include <algorithm>
#include <mutex>
#include <utility>

#include "export/ExportAnnouncer.h"
#include "export/ImageActions.h"
#include "foundation/AppLogger.h"
#include "foundation/VantrelApiError.h"
#include "store/TrovRepository.h"

namespace vtt {
namespace {

using FormatType = TrovOutputFormatV2::FormatType;

bool isCancellation(const std::optional<ApiError> &error)
{
    return error && std::holds_alternative<NetworkError>(*error) &&
           std::get<NetworkError>(*error).kind() == NetworkError::Case::requestCanceled;
}

QString extensionFor(TrovExportType type)
{
    switch (type) {
    case TrovExportType::docx:
        return QStringLiteral("docx");
    case TrovExportType::xlsx:
        return QStringLiteral("xlsx");
    case TrovExportType::csv:
        break;
    }
    return QStringLiteral("csv");
}

// Hands a delivery's end to the request's completion: the bytes once they
// are written, the reason when they could not be, nothing for a cancelled
// save panel.
void reportDelivery(const DeliveryOutcome &outcome, const QByteArray &bytes, TrovExportType type,
                    const TrovExportCoordinating::Completion &completion)
{
    if (!completion)
        return;
    switch (outcome.kind) {
    case DeliveryOutcome::Kind::written:
        completion(bytes, type, std::nullopt);
        return;
    case DeliveryOutcome::Kind::failed:
        completion(std::nullopt, type,
                   VantrelApiError(std::nullopt, outcome.failure, VantrelApiError::ErrorType::unknownError));
        return;
    case DeliveryOutcome::Kind::cancelled:
        completion(std::nullopt, type, std::nullopt);
        return;
    }
}

} // namespace

// --- existence --------------------------------------------------------------

void SharedTrovExistenceChecker::trovExists(const Trov &trov, Answer answer) const
{
    TrovRepository::shared()->trovStillExists(trov, std::move(answer));
}

namespace {

// A finished export whose item the store is asked about: it still counts as
// running, and a cancel ends it as a cancelled export.
struct ExistenceCheck final : ExportTaskHandle {
    // Set by whichever comes first, the store's answer or a cancel; the later one sees it and does
    // nothing, so the export is finished once.
    bool ended = false;
    std::function<void()> onCancel;
    void cancel() override
    {
        if (!std::exchange(ended, true) && onCancel)
            onCancel();
    }
};

} // namespace

// --- construction -----------------------------------------------------------

TrovExportCoordinator::Dependencies TrovExportCoordinator::sharedDependencies()
{
    const QString downloads = downloadsDirectoryURL();
    auto csv = std::make_shared<SavePanelDeliverer>(false);
    Dependencies deps;
    deps.trovExportService = std::make_shared<TrovExportApiService>();
    deps.trovExistenceChecker = std::make_shared<SharedTrovExistenceChecker>();
    deps.docxDelivery = {std::make_shared<FixedPathDeliverer>(downloads, true),
                         std::make_shared<FixedPathDeliverer>(downloads, false)};
    deps.xlsxDelivery = {std::make_shared<FixedPathDeliverer>(downloads, true),
                         std::make_shared<FixedPathDeliverer>(downloads, false)};
    deps.csvDelivery = {csv, csv};
    // A fixed locale keeps the digits in file names plain, whatever the system's language.
    deps.exportTimestampProvider = [] {
        return QLocale(QStringLiteral("en_US_POSIX"))
            .toString(QDateTime::currentDateTime(), QStringLiteral("yyyyMMdd-HHmmss"));
    };
    deps.analytics = std::make_shared<SharedAnalyticsRecorder>();
    deps.announcer = std::make_shared<ExportAnnouncer>();
    return deps;
}

std::shared_ptr<TrovExportCoordinator> TrovExportCoordinator::shared()
{
    static std::once_flag once;
    static std::shared_ptr<TrovExportCoordinator> instance;
    std::call_once(once, [] { instance = make(sharedDependencies()); });
    return instance;
}

std::shared_ptr<TrovExportCoordinator> TrovExportCoordinator::make(Dependencies dependencies, int maxConcurrentDocx,
                                                                   int maxConcurrentXlsx,
                                                                   bool cancelsExportOnTrovSwitch,
                                                                   double startStaggerInterval)
{
    auto coordinator = std::make_shared<TrovExportCoordinator>(PrivateTag{}, std::move(dependencies),
                                                               maxConcurrentDocx, maxConcurrentXlsx,
                                                               cancelsExportOnTrovSwitch, startStaggerInterval);
    const std::weak_ptr<TrovExportCoordinator> weak = coordinator;
    // The observer is added here and not in the constructor, because a weak pointer can be taken
    // only once a shared_ptr owns the object. The weak pointer also keeps the callback from
    // holding the coordinator alive.
    coordinator->m_repositoryChangeObserver = NotificationCenter::defaultCenter().addObserver(
        didChangeTrovsNotificationName,
        [weak](const Notification &notification) {
            if (const auto self = weak.lock())
                self->handleRepositoryChange(notification);
        },
        {}, NotificationCenter::Delivery::MainQueue, coordinator.get());
    return coordinator;
}

TrovExportCoordinator::TrovExportCoordinator(PrivateTag, Dependencies dependencies, int maxConcurrentDocx,
                                             int maxConcurrentXlsx, bool cancelsExportOnTrovSwitch,
                                             double startStaggerInterval)
    : m_deps(std::move(dependencies)),
      m_maxConcurrentDocx(maxConcurrentDocx),
      m_maxConcurrentXlsx(maxConcurrentXlsx),
      m_startStaggerInterval(startStaggerInterval),
      m_cancelsExportOnTrovSwitch(cancelsExportOnTrovSwitch)
{
}

// Timed drains and the observer are withdrawn, while running exports are not cancelled. A result
// that comes later finds the weak pointer empty and is dropped.
TrovExportCoordinator::~TrovExportCoordinator()
{
    if (m_repositoryChangeObserver)
        NotificationCenter::defaultCenter().removeObserver(m_repositoryChangeObserver);
    if (m_pendingDrainDocx)
        Scheduler::current().cancel(*m_pendingDrainDocx);
    if (m_pendingDrainXlsx)
        Scheduler::current().cancel(*m_pendingDrainXlsx);
}

// --- state ------------------------------------------------------------------

QHash<QString, std::shared_ptr<ExportTaskHandle>> &TrovExportCoordinator::inFlight(ExportType type)
{
    // Every type but XLSX maps to the DOCX set, CSV included, so callers have to keep CSV out. The
    // queues are chosen the same way.
    return type == ExportType::xlsx ? m_xlsxInFlight : m_docxInFlight;
}

const QHash<QString, std::shared_ptr<ExportTaskHandle>> &TrovExportCoordinator::inFlight(ExportType type) const
{
    return type == ExportType::xlsx ? m_xlsxInFlight : m_docxInFlight;
}

QList<TrovExportCoordinator::PendingExport> &TrovExportCoordinator::queue(ExportType type)
{
    return type == ExportType::xlsx ? m_xlsxQueue : m_docxQueue;
}

const QList<TrovExportCoordinator::PendingExport> &TrovExportCoordinator::queue(ExportType type) const
{
    return type == ExportType::xlsx ? m_xlsxQueue : m_docxQueue;
}

int TrovExportCoordinator::runningCount(ExportType type) const
{
    return type == ExportType::csv ? 0 : int(inFlight(type).size());
}

int TrovExportCoordinator::queuedCount(ExportType type) const
{
    return type == ExportType::csv ? 0 : int(queue(type).size());
}

// Waiting and running exports both count. An export whose bytes are already being delivered does
// not, because finishExport takes it out of the running set first.
bool TrovExportCoordinator::isExportingDocx(const QString &trovId) const
{
    return m_docxInFlight.contains(trovId) ||
           std::any_of(m_docxQueue.begin(), m_docxQueue.end(),
                       [&](const PendingExport &pending) { return pending.trov.id == trovId; });
}

bool TrovExportCoordinator::isExportingXlsx(const QString &trovId) const
{
    return m_xlsxInFlight.contains(trovId) ||
           std::any_of(m_xlsxQueue.begin(), m_xlsxQueue.end(),
                       [&](const PendingExport &pending) { return pending.trov.id == trovId; });
}

// --- requests ---------------------------------------------------------------

void TrovExportCoordinator::recordSelection(const TrovOutputFormatV2 &format, ExportType type)
{
    // CSV comes here as soon as the export is asked for, DOCX and XLSX only once bytes have
    // arrived for an item that still exists, so a failed or cancelled conversion is not recorded
    // as a selection.
    const QString name = type == ExportType::csv    ? QStringLiteral("CSV")
                         : type == ExportType::docx ? QStringLiteral("DOCX")
                                                    : QStringLiteral("XLSX");
    AppLogger::log(QStringLiteral("select ") + name, AppLogger::FORMATS);
    if (m_deps.analytics)
        m_deps.analytics->setPreSelection(format, std::nullopt);
}

void TrovExportCoordinator::exportTrov(const TrovOutputFormatV2 &format, const Trov &trov, Completion completion)
{
    ExportType type;
    switch (format.type) {
    case FormatType::csv: {
        // CSV needs no conversion, so it skips the queue, the limits, the existence check and the
        // started and finished notifications.
        const QByteArray bytes = format.data.toUtf8();
        recordSelection(format, ExportType::csv);
        if (const auto target = deliverer(ExportType::csv, trov)) {
            // The completion hears how the save panel's write ended.
            target->deliver(bytes, QStringLiteral("result"), QStringLiteral("csv"),
                            [bytes, completion](const DeliveryOutcome &outcome) {
                                reportDelivery(outcome, bytes, ExportType::csv, completion);
                            });
        } else if (completion) {
            completion(bytes, ExportType::csv, std::nullopt);
        }
        return;
    }
    case FormatType::docxMSWord:
        type = ExportType::docx;
        break;
    case FormatType::xlsx:
        type = ExportType::xlsx;
        break;
    default:
        // Any other format is answered at once with neither bytes nor error; the answer names CSV
        // although nothing was made.
        if (completion)
            completion(std::nullopt, ExportType::csv, std::nullopt);
        return;
    }
    // A second request for the same item and type is dropped while the first is waiting or
    // running. Its completion is not called; the export under way reports to the first requester
    // only.
    if (type == ExportType::docx ? isExportingDocx(trov.id) : isExportingXlsx(trov.id))
        return;
    // Posted when the export joins the queue, not when its conversion starts. The matching finish
    // comes from finishExport or from the methods that drop queued exports.
    postExportStarted(type, trov.id);
    queue(type).append(PendingExport{trov, format, std::move(completion)});
    drainQueue(type);
}

void TrovExportCoordinator::drainQueue(ExportType type)
{
    if (type == ExportType::csv)
        return;
    std::optional<Scheduler::Token> &pendingDrain = type == ExportType::docx ? m_pendingDrainDocx : m_pendingDrainXlsx;
    // A timed drain is already coming and will go through the queue again, so there is nothing to
    // do until then.
    if (pendingDrain)
        return;
    // References, not copies: a task that reports while starting can lead back here through
    // finishExport, and the loop has to see the queue, the running set and the last start as that
    // inner call left them.
    std::optional<double> &lastStart = type == ExportType::docx ? m_lastStartTimeDocx : m_lastStartTimeXlsx;
    const int limit = type == ExportType::docx ? m_maxConcurrentDocx : m_maxConcurrentXlsx;
    QList<PendingExport> &waiting = queue(type);
    auto &running = inFlight(type);
    while (running.size() < limit) {
        if (waiting.isEmpty())
            return;
        const double now = Scheduler::current().now();
        // The first start has no predecessor and goes at once, and an interval of 0 turns the gap
        // off. With an interval of 0.5, a last start at 10.0 and now at 10.2, the next drain is
        // set 0.3 s ahead.
        if (m_startStaggerInterval > 0 && lastStart && *lastStart + m_startStaggerInterval > now) {
            scheduleDrain(type, *lastStart + m_startStaggerInterval - now);
            return;
        }
        PendingExport pending = waiting.takeFirst();
        lastStart = now;
        // The text is preferred, then the LaTeX, then an empty string, which is still sent.
        const QString text = pending.trov.text().value_or(pending.trov.latex().value_or(QString()));
        const std::weak_ptr<TrovExportCoordinator> weakSelf = weak_from_this();
        const Trov trov = pending.trov;
        const TrovOutputFormatV2 format = pending.format;
        const Completion completion = pending.completion;
        // Shared with the completion, because the completion may run before startExport returns.
        // Inserting the task after that would put a finished export back into the running set or
        // overwrite its existence check.
        const auto reported = std::make_shared<bool>(false);
        std::shared_ptr<ExportTaskHandle> task = m_deps.trovExportService->startExport(
            text, type == ExportType::docx ? ConversionFormat::docx : ConversionFormat::xlsx,
            [weakSelf, type, trov, format, completion, reported](std::optional<QByteArray> data,
                                                                 std::optional<ApiError> error) {
                *reported = true;
                if (const auto self = weakSelf.lock())
                    self->handleExportResult(type, trov, format, data, error, completion);
            });
        // A task that reported while starting has been handled already.
        if (task && !*reported)
            running.insert(trov.id, std::move(task));
    }
}

void TrovExportCoordinator::scheduleDrain(ExportType type, double delay)
{
    std::optional<Scheduler::Token> &pendingDrain = type == ExportType::docx ? m_pendingDrainDocx : m_pendingDrainXlsx;
    const std::weak_ptr<TrovExportCoordinator> weakSelf = weak_from_this();
    pendingDrain = Scheduler::current().schedule(delay, [weakSelf, type] {
        // The token is cleared before draining, because drainQueue returns at once while one is
        // set; left in place, it would hold up the queue of this type.
        const auto self = weakSelf.lock();
        if (!self)
            return;
        (type == ExportType::docx ? self->m_pendingDrainDocx : self->m_pendingDrainXlsx).reset();
        self->drainQueue(type);
    });
}

// The current item is looked up when delivery begins, so a conversion requested for the current
// item goes to the away deliverer if another item has become current meanwhile. The result may be
// null, and callers then hand the bytes straight to the completion.
std::shared_ptr<DocumentDelivering> TrovExportCoordinator::deliverer(ExportType type, const Trov &trov) const
{
    const PerCurrencyDelivery &delivery = type == ExportType::docx   ? m_deps.docxDelivery
                                          : type == ExportType::xlsx ? m_deps.xlsxDelivery
                                                                     : m_deps.csvDelivery;
    const bool isCurrent = m_currentTrov && m_currentTrov->id == trov.id;
    return isCurrent ? delivery.whenCurrent : delivery.whenAway;
}

void TrovExportCoordinator::handleExportResult(ExportType type, const Trov &trov, const TrovOutputFormatV2 &format,
                                               const std::optional<QByteArray> &data,
                                               const std::optional<ApiError> &error, const Completion &completion)
{
    // These cases need no question to the store: a cancelled or empty result has nothing to
    // deliver, and without a checker the item is taken to exist.
    if (isCancellation(error) || !data || !m_deps.trovExistenceChecker) {
        finishExport(type, trov, format, data, error, completion, true);
        return;
    }
    // Bytes arrived: they are delivered only if the item still exists. Until
    // the store has answered the export keeps its place among the running ones.
    const auto check = std::make_shared<ExistenceCheck>();
    const std::weak_ptr<TrovExportCoordinator> weakSelf = weak_from_this();
    check->onCancel = [weakSelf, type, trov, format, completion] {
        if (const auto self = weakSelf.lock())
            self->finishExport(type, trov, format, std::nullopt, ApiError(NetworkError::requestCanceled()), completion,
                               true);
    };
    // Stored before the question is asked, so that an answer given inside the call can still
    // remove it. The check takes the place of the finished task under the same id, so the export
    // still counts towards the limit and cancelRunning can reach it.
    inFlight(type).insert(trov.id, check);
    m_deps.trovExistenceChecker->trovExists(trov, [weakSelf, check, type, trov, format, data, completion](bool exists) {
        if (std::exchange(check->ended, true))
            return; // cancelled meanwhile
        if (const auto self = weakSelf.lock())
            self->finishExport(type, trov, format, data, std::nullopt, completion, exists);
    });
}

// Decides who hears of the end. A cancelled export and one whose item is gone end without a call
// to the completion; listeners learn of them from the finish notification. A result without bytes
// passes on its error, which may be empty. Otherwise the bytes go to the deliverer, and the
// completion hears the outcome of that.
void TrovExportCoordinator::finishExport(ExportType type, const Trov &trov, const TrovOutputFormatV2 &format,
                                         const std::optional<QByteArray> &data, const std::optional<ApiError> &error,
                                         const Completion &completion, bool trovExists)
{
    // The place is freed first, so that the drain at the end finds room below the limit.
    inFlight(type).remove(trov.id);
    if (!isCancellation(error)) {
        if (!data) {
            if (completion)
                completion(std::nullopt, type, error);
        } else if (!trovExists) {
            AppLogger::log(QStringLiteral("export completed but trov ") + trov.id +
                               QStringLiteral(" no longer exists \u2014 discarding bytes"),
                           AppLogger::PDF);
        } else {
            const QString timestamp = m_deps.exportTimestampProvider ? m_deps.exportTimestampProvider() : QString();
            recordSelection(format, type);
            const auto target = deliverer(type, trov);
            if (!target) {
                if (completion)
                    completion(data, type, std::nullopt);
            } else {
                const std::weak_ptr<TrovExportCoordinator> weakSelf = weak_from_this();
                const QByteArray bytes = *data;
                target->deliver(bytes, QStringLiteral("Doc-") + trov.id + QLatin1Char('-') + timestamp,
                                extensionFor(type),
                                [weakSelf, type, format, bytes, completion](const DeliveryOutcome &outcome) {
                                    // Only the announcement needs the coordinator; the requester
                                    // hears the outcome even if the coordinator is gone.
                                    const auto self = weakSelf.lock();
                                    if (self && outcome.kind == DeliveryOutcome::Kind::written)
                                        self->announceIfWindowClosed(type, format, outcome.filePath);
                                    reportDelivery(outcome, bytes, type, completion);
                                });
            }
        }
    }
    // Neither the notification nor the next start waits for the delivery's outcome callback.
    postExportFinished(type, trov.id);
    drainQueue(type);
}

void TrovExportCoordinator::announceIfWindowClosed(ExportType type, const TrovOutputFormatV2 &format,
                                                   const QString &filePath)
{
    // With no window check set, the window counts as closed and the success is announced.
    if (m_deps.announcer && !(m_resultWindowShown && m_resultWindowShown()))
        m_deps.announcer->exportDidSucceed(type, format, filePath);
}

// --- current item -----------------------------------------------------------

void TrovExportCoordinator::setCurrentTrov(const std::optional<Trov> &trov)
{
    // Only the ids are compared: the same item with new content replaces the stored one without
    // cancelling anything.
    const std::optional<QString> oldId = m_currentTrov ? std::optional<QString>(m_currentTrov->id) : std::nullopt;
    // Stored before exports are cancelled, so code that runs during the cancelling already sees
    // the new item.
    m_currentTrov = trov;
    const std::optional<QString> newId = trov ? std::optional<QString>(trov->id) : std::nullopt;
    if (oldId != newId)
        handleCurrentTrovChange(newId);
}

void TrovExportCoordinator::handleCurrentTrovChange(const std::optional<QString> &newId)
{
    if (!m_cancelsExportOnTrovSwitch)
        return;
    // The queues are thinned before running exports are cancelled: a cancel leads to finishExport,
    // which drains the queue and would otherwise start exports of items about to be dropped.
    cancelQueuedExportsExcept(ExportType::docx, newId);
    cancelQueuedExportsExcept(ExportType::xlsx, newId);
    const auto other = [&](const QString &id) { return !newId || id != *newId; };
    cancelRunning(ExportType::docx, other);
    cancelRunning(ExportType::xlsx, other);
}

// --- dropping and cancelling --------------------------------------------------

void TrovExportCoordinator::cancelQueuedExports(ExportType type)
{
    cancelQueuedExportsExcept(type, std::nullopt);
}

void TrovExportCoordinator::cancelQueuedExportsExcept(ExportType type, const std::optional<QString> &sparedId)
{
    // CSV would fall through to the DOCX queue and empty it.
    if (type == ExportType::csv)
        return;
    QList<PendingExport> removed;
    QList<PendingExport> kept;
    for (PendingExport &pending : queue(type))
        (sparedId && pending.trov.id == *sparedId ? kept : removed).append(std::move(pending));
    // The queue is replaced before the notifications go out, so an observer that asks about
    // exports or adds one meets a complete queue. Kept exports stay in order: with A, B, C and B
    // spared, the queue becomes B. Dropped ones end with the notification alone; their completion
    // is not called.
    queue(type) = std::move(kept);
    for (const PendingExport &pending : removed)
        postExportFinished(type, pending.trov.id);
}

void TrovExportCoordinator::cancelQueuedExportsOf(ExportType type, const QString &trovId)
{
    QList<PendingExport> removed;
    QList<PendingExport> kept;
    for (PendingExport &pending : queue(type))
        (pending.trov.id == trovId ? removed : kept).append(std::move(pending));
    queue(type) = std::move(kept);
    for (const PendingExport &pending : removed)
        postExportFinished(type, pending.trov.id);
}

void TrovExportCoordinator::cancelRunning(ExportType type, const std::function<bool(const QString &)> &which)
{
    // Cancelling reports at once and changes the running set: walk a copy.
    const auto running = inFlight(type);
    // The copy also holds the handles, so each stays alive through its cancel. Exports that a
    // cancel lets start from the queue are not in the copy and run on.
    for (auto it = running.begin(); it != running.end(); ++it) {
        if (which(it.key()))
            it.value()->cancel();
    }
}

void TrovExportCoordinator::handleRepositoryChange(const Notification &notification)
{
    // A missing value or one of another type gives an empty list, and nothing is cancelled.
    const QVariant value = notification.userInfo.value(QStringLiteral("deleted"));
    const QList<Trov> deleted =
        value.metaType() == QMetaType::fromType<QList<Trov>>() ? value.value<QList<Trov>>() : QList<Trov>();
    // Cancelling one item's export can start a queued export of another deleted item; that one is
    // cancelled when its own turn comes.
    for (const Trov &trov : deleted) {
        cancelQueuedExportsOf(ExportType::docx, trov.id);
        cancelQueuedExportsOf(ExportType::xlsx, trov.id);
        const auto same = [&](const QString &id) { return id == trov.id; };
        cancelRunning(ExportType::docx, same);
        cancelRunning(ExportType::xlsx, same);
    }
}

void TrovExportCoordinator::cancelAllExports()
{
    // The queues go first, so the cancels below find nothing waiting that they could start.
    cancelQueuedExports(ExportType::docx);
    cancelQueuedExports(ExportType::xlsx);
    const auto every = [](const QString &) { return true; };
    cancelRunning(ExportType::docx, every);
    cancelRunning(ExportType::xlsx, every);
    // Taken out as well as cancelled, because a token left behind would make drainQueue return at
    // once for later exports of that type.
    if (m_pendingDrainDocx)
        Scheduler::current().cancel(*std::exchange(m_pendingDrainDocx, std::nullopt));
    if (m_pendingDrainXlsx)
        Scheduler::current().cancel(*std::exchange(m_pendingDrainXlsx, std::nullopt));
}

// --- notifications ------------------------------------------------------------

void TrovExportCoordinator::postExportStarted(ExportType type, const QString &trovId)
{
    if (type != ExportType::csv)
        postExportNotification(type == ExportType::docx ? didStartExportDocxOperationNotificationName
                                                        : didStartExportXLSXOperationNotificationName,
                               trovId);
}

void TrovExportCoordinator::postExportFinished(ExportType type, const QString &trovId)
{
    if (type != ExportType::csv)
        postExportNotification(type == ExportType::docx ? didFinishExportDocxOperationNotificationName
                                                        : didFinishExportXLSXOperationNotificationName,
                               trovId);
}

void TrovExportCoordinator::postExportNotification(const QString &name, const QString &trovId)
{
    NotificationCenter::defaultCenter().post(name, QVariant::fromValue(reinterpret_cast<quintptr>(this)),
                                             QVariantMap{{QStringLiteral("trovID"), trovId}});
}

} // namespace vtt
