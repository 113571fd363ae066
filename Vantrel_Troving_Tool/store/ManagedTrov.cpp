/*
 * Gives typed access to the stored item and verdict records, converts items to and from Trov, and
 * builds the fetches and counts run on an ObjectContext. A Trov enters through insertFromTrov or
 * updateFromTrov and leaves through trov, where the record's own id takes precedence over the one
 * in the stored data. The flags for deletion, local creation and local update decide which query
 * returns an item, so setting one moves the item between those lists. The methods change the
 * context's objects and leave saving to the caller.
 */
#include "store/ManagedTrov.h"

#include <QJsonDocument>
#include <mutex>

#include "foundation/DrawnStackV3.h"
#include "platform/Identifiers.h"

namespace vtt {

using persistence::FetchRequest;
using persistence::ManagedObject;
using persistence::ObjectContext;
using persistence::Predicate;
using persistence::SortDescriptor;

namespace {

// These are the keys of the stored attributes and relationships. Several appear again as plain
// text in the predicate formats below, so a renamed key has to be changed there too.
const QString kCreatedDate = QStringLiteral("createdDate");
const QString kUpdatedDate = QStringLiteral("updatedDate");
const QString kData = QStringLiteral("data");
const QString kDrawnData = QStringLiteral("drawnData");
const QString kId = QStringLiteral("id");
const QString kDeletedLocally = QStringLiteral("deletedLocally");
const QString kUpdatedLocally = QStringLiteral("updatedLocally");
const QString kDeletedOnCloud = QStringLiteral("deletedOnCloud");
const QString kCreatedLocalOnly = QStringLiteral("createdLocalOnly");
const QString kAddedFeedback = QStringLiteral("addedFeedback");
const QString kOriginImageHeight = QStringLiteral("originImageHeight");
const QString kOriginImageWidth = QStringLiteral("originImageWidth");
const QString kRenderedListImageHeight = QStringLiteral("renderedListImageHeight");
const QString kRenderedListImageWidth = QStringLiteral("renderedListImageWidth");
const QString kLocalId = QStringLiteral("localId");
const QString kOcrFeedback = QStringLiteral("ocrFeedback");

const QString kCreated = QStringLiteral("created");
const QString kTrovID = QStringLiteral("trovID");
const QString kIsSynchronized = QStringLiteral("isSynchronized");
const QString kOcrData = QStringLiteral("ocrData");
const QString kTrov = QStringLiteral("trov");
const QString kIsFilled = QStringLiteral("isFilled");

template <typename T>
std::optional<T> optionalValue(const ManagedObject &object, const QString &key)
{
    // A value never set and a null one both read as nullopt. A value that cannot be converted to T
    // reads as a default T, as QVariant does it, and not as nullopt.
    const QVariant value = object.value(key);
    if (!value.isValid() || value.isNull())
        return std::nullopt;
    return value.value<T>();
}

template <typename T>
QVariant variantOf(const std::optional<T> &value)
{
    // nullopt becomes an invalid QVariant, which optionalValue reads as nullopt again, so the
    // setters can clear an attribute.
    return value ? QVariant::fromValue(*value) : QVariant();
}

bool flag(const ManagedObject &object, const QString &key)
{
    // An absent flag reads as false.
    return object.value(key).toBool();
}

double dimension(const ManagedObject &object, const QString &key)
{
    return object.value(key).toDouble(); // absent: 0
}

template <typename T>
std::vector<std::shared_ptr<T>> fetchAs(ObjectContext &context, const FetchRequest &request)
{
    std::vector<std::shared_ptr<T>> records;
    auto fetched = context.fetch(request);
    // A failed fetch gives the same empty list as one without matches, so a null from fetchById or
    // fetchByLocalId does not prove that the item is absent.
    if (fetched.isFailure())
        return records;
    for (const auto &object : fetched.value()) {
        // Objects of another class are dropped silently, which is why the entity classes have to
        // be registered before records are fetched.
        if (auto record = std::dynamic_pointer_cast<T>(object))
            records.push_back(std::move(record));
    }
    return records;
}

template <typename T>
std::shared_ptr<T> first(ObjectContext &context, FetchRequest request)
{
    // The request is taken by value, so the limit does not reach the caller's copy. Without sort
    // descriptors, the store decides which of several matches comes back.
    request.fetchLimit = 1;
    auto records = fetchAs<T>(context, request);
    return records.empty() ? nullptr : records.front();
}

bool isDeletedOnService(const Trov &trov)
{
    return trov.status() == PdfStatus::deleted;
}

} // namespace

void registerManagedEntityClasses()
{
    // The once_flag makes repeated calls harmless, also from several threads: the registration
    // runs a single time in the process.
    static std::once_flag once;
    std::call_once(once, [] {
        ManagedObject::registerClass<ManagedTrov>(ManagedTrov::entityName);
        ManagedObject::registerClass<ManagedOCRFeedback>(ManagedOCRFeedback::entityName);
    });
}

// --- ManagedTrov: attributes ------------------------------------------------------

std::optional<QDateTime> ManagedTrov::createdDate() const { return optionalValue<QDateTime>(*this, kCreatedDate); }
std::optional<QDateTime> ManagedTrov::updatedDate() const { return optionalValue<QDateTime>(*this, kUpdatedDate); }
std::optional<QByteArray> ManagedTrov::data() const { return optionalValue<QByteArray>(*this, kData); }
std::optional<QByteArray> ManagedTrov::drawnData() const { return optionalValue<QByteArray>(*this, kDrawnData); }
std::optional<QString> ManagedTrov::id() const { return optionalValue<QString>(*this, kId); }
bool ManagedTrov::deletedLocally() const { return flag(*this, kDeletedLocally); }
bool ManagedTrov::updatedLocally() const { return flag(*this, kUpdatedLocally); }
bool ManagedTrov::deletedOnCloud() const { return flag(*this, kDeletedOnCloud); }
bool ManagedTrov::createdLocalOnly() const { return flag(*this, kCreatedLocalOnly); }
bool ManagedTrov::addedFeedback() const { return flag(*this, kAddedFeedback); }
std::optional<QString> ManagedTrov::localId() const { return optionalValue<QString>(*this, kLocalId); }

std::shared_ptr<ManagedOCRFeedback> ManagedTrov::ocrFeedback() const
{
    // Null when no verdict is linked, or when the linked object is not of this class.
    return std::dynamic_pointer_cast<ManagedOCRFeedback>(object(kOcrFeedback));
}

void ManagedTrov::setCreatedDate(const std::optional<QDateTime> &value) { setValue(kCreatedDate, variantOf(value)); }
void ManagedTrov::setUpdatedDate(const std::optional<QDateTime> &value) { setValue(kUpdatedDate, variantOf(value)); }
void ManagedTrov::setData(const std::optional<QByteArray> &value) { setValue(kData, variantOf(value)); }
void ManagedTrov::setDrawnData(const std::optional<QByteArray> &value) { setValue(kDrawnData, variantOf(value)); }
void ManagedTrov::setId(const std::optional<QString> &value) { setValue(kId, variantOf(value)); }
void ManagedTrov::setDeletedLocally(bool value) { setValue(kDeletedLocally, value); }
void ManagedTrov::setUpdatedLocally(bool value) { setValue(kUpdatedLocally, value); }
void ManagedTrov::setDeletedOnCloud(bool value) { setValue(kDeletedOnCloud, value); }
void ManagedTrov::setCreatedLocalOnly(bool value) { setValue(kCreatedLocalOnly, value); }
void ManagedTrov::setAddedFeedback(bool value) { setValue(kAddedFeedback, value); }
void ManagedTrov::setLocalId(const std::optional<QString> &value) { setValue(kLocalId, variantOf(value)); }

void ManagedTrov::setRenderedListImageSize(const QSizeF &size)
{
    setValue(kRenderedListImageWidth, size.width());
    setValue(kRenderedListImageHeight, size.height());
}

QSizeF ManagedTrov::originImageSize() const
{
    // Without stored dimensions this is 0 by 0, which QSizeF still reports as valid; isEmpty is
    // the test that tells it from a real size.
    return QSizeF(dimension(*this, kOriginImageWidth), dimension(*this, kOriginImageHeight));
}

QSizeF ManagedTrov::renderedListImageSize() const
{
    return QSizeF(dimension(*this, kRenderedListImageWidth), dimension(*this, kRenderedListImageHeight));
}

ManagedTrovSnapshot ManagedTrov::snapshot() const
{
    // Plain values are copied out so that a Trov can be built without the record. Of the drawing,
    // only its presence is passed on, not its bytes.
    ManagedTrovSnapshot stored;
    stored.data = data();
    stored.localId = localId();
    // Read as optionals and not through dimension, so that a size never stored stays distinct from
    // a stored 0.
    stored.originImageWidth = optionalValue<double>(*this, kOriginImageWidth);
    stored.originImageHeight = optionalValue<double>(*this, kOriginImageHeight);
    stored.renderedListImageWidth = optionalValue<double>(*this, kRenderedListImageWidth);
    stored.renderedListImageHeight = optionalValue<double>(*this, kRenderedListImageHeight);
    stored.hasDrawnData = drawnData().has_value();
    if (const auto feedback = ocrFeedback())
        stored.ocrFeedback = ManagedTrovSnapshot::Feedback{feedback->ocrData(), feedback->isFilled()};
    return stored;
}

std::optional<Trov> ManagedTrov::trov() const
{
    auto trov = Trov::initFromManagedTrov(snapshot());
    const std::optional<QString> recordId = id();
    // If the stored data says L1 and the record says S7, the Trov is given S7 with the record's
    // dates, and a date the record lacks falls back to the Trov's own. An absent or empty record
    // id changes nothing.
    if (trov && recordId && !recordId->isEmpty() && *recordId != trov->id)
        trov->adoptServiceIdentity(*recordId, createdDate().value_or(trov->created), updatedDate().value_or(trov->updated));
    return trov;
}

bool ManagedTrov::repairIdentity()
{
    // Converts the snapshot directly, because trov() already puts the record's id in place and
    // would hide the difference looked for here. When the ids agree, or the record has none,
    // nothing is written and the result is false.
    const auto stored = Trov::initFromManagedTrov(snapshot());
    if (!stored || !id() || id()->isEmpty() || *id() == stored->id)
        return false;
    const auto repaired = trov();
    if (!repaired || !repaired->data)
        return false;
    // Stores the data of the Trov that has adopted the record's id. True therefore means the
    // record was changed and still needs saving.
    setData(repaired->data);
    return true;
}

void ManagedTrov::awakeFromInsert()
{
    ManagedObject::awakeFromInsert();
    // A new record has an id of its own from the start; insertFromTrov later replaces it with the
    // id of the Trov.
    setId(uuidString());
}

// --- ManagedTrov: writing -----------------------------------------------------------

void ManagedTrov::writeImageSizes(const Trov &trov)
{
    if (!trov.originImage.isNull()) {
        // Points, as the image reports its size.
        const QSizeF size = QSizeF(trov.originImage.size()) / trov.originImage.devicePixelRatio();
        // An image of 600 by 800 pixels with a device pixel ratio of 2 is stored as 300 by 400.
        setValue(kOriginImageWidth, size.width());
        setValue(kOriginImageHeight, size.height());
    } else {
        // Clears the size left by an earlier image, so that an update without an origin image does
        // not keep old numbers.
        setValue(kOriginImageWidth, QVariant());
        setValue(kOriginImageHeight, QVariant());
    }
    setRenderedListImageSize(trov.renderedResultImageSize);
}

std::shared_ptr<ManagedTrov> ManagedTrov::insertFromTrov(const Trov &trov, const DrawnStackV3 *drawing,
                                                         ObjectContext &context)
{
    // No search for an existing record is made here, so a caller that may meet the same item again
    // has to check by id or local id first.
    auto record = std::dynamic_pointer_cast<ManagedTrov>(context.insertObject(entityName));
    if (!record)
        return nullptr;
    record->setDeletedOnCloud(isDeletedOnService(trov));
    record->setDeletedLocally(false);
    record->setCreatedLocalOnly(trov.createdLocalOnly());
    record->setCreatedDate(trov.created);
    record->setUpdatedDate(trov.updated);
    record->setData(trov.data);
    // Without a drawing the attribute is set to absent and not to empty bytes, because snapshot
    // takes any present value as a drawing.
    std::optional<QByteArray> drawn;
    if (drawing)
        drawn = QJsonDocument(drawing->encode()).toJson(QJsonDocument::Compact);
    record->setDrawnData(drawn);
    record->setId(trov.id);
    record->setLocalId(trov.localId);
    record->writeImageSizes(trov);
    return record;
}

void ManagedTrov::updateFromTrov(const Trov &trov)
{
    // Takes the given Trov as the settled state: clearing updatedLocally removes the item from
    // fetchUpdatedLocally. The id, local id, drawing and deletedLocally are left as they are, so
    // an item removed here stays removed, and a new id has to be set separately.
    setDeletedOnCloud(isDeletedOnService(trov));
    setUpdatedLocally(false);
    setAddedFeedback(false);
    setCreatedLocalOnly(trov.createdLocalOnly());
    setUpdatedDate(trov.updated);
    setCreatedDate(trov.created);
    setData(trov.data);
    writeImageSizes(trov);
    // Must follow setAddedFeedback(false) above, since createForTrov sets that flag to true again.
    // A verdict the record already has is kept, and a record without a context gets none.
    if (trov.ocrFeedback && !ocrFeedback() && context()) {
        // shared_from_this needs a record already owned by a shared_ptr, as those from
        // insertObject and fetch are; otherwise it throws.
        auto self = std::static_pointer_cast<ManagedTrov>(shared_from_this());
        ManagedOCRFeedback::createForTrov(*trov.ocrFeedback, self, *context());
    }
}

// --- ManagedTrov: queries -------------------------------------------------------------

Predicate ManagedTrov::notDeletedPredicate()
{
    // Both flags must be NO, so an item removed here is hidden at once, before the service reports
    // it deleted.
    return Predicate::fromFormat(QStringLiteral("(deletedOnCloud = NO AND deletedLocally = NO)"));
}

// The id runs in the same direction as the date, which makes descending order the exact reverse of
// ascending. createdDatePredicate and countCreatedBeforeOrAfter compare in this same order and
// have to change along with it.
std::vector<SortDescriptor> ManagedTrov::createdDateSortDescriptors(bool ascending)
{
    // Items made in one second (whole-second dates) stand by their ids.
    return {SortDescriptor{kCreatedDate, ascending}, SortDescriptor{kId, ascending}};
}

FetchRequest ManagedTrov::fetchRequest()
{
    return FetchRequest(entityName);
}

FetchRequest ManagedTrov::sortedFetchRequest(bool ascending)
{
    FetchRequest request = fetchRequest();
    request.sortDescriptors = createdDateSortDescriptors(ascending);
    return request;
}

std::vector<std::shared_ptr<ManagedTrov>> ManagedTrov::fetch(ObjectContext &context, const FetchRequest &request)
{
    return fetchAs<ManagedTrov>(context, request);
}

std::shared_ptr<ManagedTrov> ManagedTrov::fetchById(ObjectContext &context, const QString &id)
{
    FetchRequest request = fetchRequest();
    request.predicate = Predicate::fromFormat(QStringLiteral("id = %@"), {id});
    return first<ManagedTrov>(context, request);
}

std::shared_ptr<ManagedTrov> ManagedTrov::fetchByLocalId(ObjectContext &context, const QString &localId)
{
    FetchRequest request = fetchRequest();
    request.predicate = Predicate::fromFormat(QStringLiteral("localId = %@"), {localId});
    return first<ManagedTrov>(context, request);
}

std::vector<std::shared_ptr<ManagedTrov>> ManagedTrov::fetchUpdatedBefore(ObjectContext &context,
                                                                          const QDateTime &date)
{
    FetchRequest request = sortedFetchRequest(false);
    // The bound is inclusive, and neither deletion flag is tested, so removed items are returned
    // as well.
    request.predicate = Predicate::fromFormat(QStringLiteral("updatedDate <= %@"), {date});
    return fetch(context, request);
}

Predicate ManagedTrov::createdDatePredicate(bool before, const Trov &trov)
{
    // (date, id) before or after the item's: the bound on the date alone
    // lets the store read only the index range up to the item.
    const QString format = before ? QStringLiteral("createdDate <= %@ AND (createdDate < %@ OR id < %@)")
                                  : QStringLiteral("createdDate >= %@ AND (createdDate > %@ OR id > %@)");
    // The arguments fill the format in order: date, date, id. For an item of second 10 with id M,
    // "before" matches anything of second 9 and id K of second 10, but neither M itself nor id P
    // of second 10.
    return Predicate::fromFormat(format, {trov.created, trov.created, trov.id});
}

qint64 ManagedTrov::countCreatedBeforeOrAfter(ObjectContext &context, bool before, const Trov &trov)
{
    // The other seconds and the item's own one apart: SQLite counts a plain
    // range of the index without testing each item's id (a third of the time
    // of counting createdDatePredicate among 20,000 items).
    const Predicate otherSeconds = Predicate::fromFormat(
        before ? QStringLiteral("createdDate < %@") : QStringLiteral("createdDate > %@"), {trov.created});
    const Predicate ownSecond = Predicate::fromFormat(
        before ? QStringLiteral("createdDate = %@ AND id < %@") : QStringLiteral("createdDate = %@ AND id > %@"),
        {trov.created, trov.id});
    // The parts cannot overlap, so their counts add up. With A at second 9, K and M at 10 and B at
    // 11, counting before M gives 1 for the other seconds and 1 for its own, so 2.
    qint64 count = 0;
    for (const Predicate &part : {otherSeconds, ownSecond}) {
        FetchRequest request = fetchRequest();
        request.predicate = Predicate::andPredicate({notDeletedPredicate(), part});
        // A part whose count fails adds 0, so the sum may be too low without any sign of it.
        count += context.count(request).valueOr(0);
    }
    return count;
}

qint64 ManagedTrov::countNotDeleted(ObjectContext &context)
{
    FetchRequest request = fetchRequest();
    request.predicate = notDeletedPredicate();
    return context.count(request).valueOr(0);
}

std::vector<std::shared_ptr<ManagedTrov>> ManagedTrov::fetchRemovedLocally(ObjectContext &context)
{
    FetchRequest request = sortedFetchRequest(true);
    // Items known only here are left out: one created and removed before it was synced is found by
    // fetchCreatedLocally instead. This list runs oldest first, unlike the created and updated
    // ones.
    request.predicate = Predicate::fromFormat(
        QStringLiteral("(deletedOnCloud = NO AND deletedLocally = YES AND createdLocalOnly = NO)"));
    return fetch(context, request);
}

std::vector<std::shared_ptr<ManagedTrov>> ManagedTrov::fetchCreatedLocally(ObjectContext &context)
{
    FetchRequest request = sortedFetchRequest(false);
    // The deletion flags are not tested, so an item created and removed here is returned too; a
    // caller that wants only visible items has to check deletedLocally.
    request.predicate = Predicate::fromFormat(QStringLiteral("createdLocalOnly = YES"));
    return fetch(context, request);
}

std::vector<std::shared_ptr<ManagedTrov>> ManagedTrov::fetchUpdatedLocally(ObjectContext &context)
{
    FetchRequest request = sortedFetchRequest(false);
    // createdLocalOnly is not tested, so an item created and then edited here is in this list and
    // in that of fetchCreatedLocally. A caller that joins the two has to drop duplicates, as
    // KeptChanges::collect does.
    request.predicate = Predicate::fromFormat(
        QStringLiteral("(deletedOnCloud = NO AND deletedLocally = NO AND updatedLocally = YES)"));
    return fetch(context, request);
}

// --- ManagedOCRFeedback ---------------------------------------------------------------

std::optional<QDateTime> ManagedOCRFeedback::created() const { return optionalValue<QDateTime>(*this, kCreated); }
std::optional<QString> ManagedOCRFeedback::trovID() const { return optionalValue<QString>(*this, kTrovID); }
bool ManagedOCRFeedback::isSynchronized() const { return flag(*this, kIsSynchronized); }
std::optional<QByteArray> ManagedOCRFeedback::ocrData() const { return optionalValue<QByteArray>(*this, kOcrData); }
bool ManagedOCRFeedback::isFilled() const { return flag(*this, kIsFilled); }
void ManagedOCRFeedback::setIsSynchronized(bool value) { setValue(kIsSynchronized, value); }

std::shared_ptr<ManagedTrov> ManagedOCRFeedback::trov() const
{
    return std::dynamic_pointer_cast<ManagedTrov>(object(kTrov));
}

std::shared_ptr<ManagedOCRFeedback> ManagedOCRFeedback::createForTrov(const OCRFeedback &feedback,
                                                                     const std::shared_ptr<ManagedTrov> &trov,
                                                                     ObjectContext &context)
{
    // The earlier verdict goes first, so that the item ends up linked to the new one alone.
    if (const auto old = trov->ocrFeedback())
        context.deleteObject(old);
    auto record = std::dynamic_pointer_cast<ManagedOCRFeedback>(context.insertObject(entityName));
    if (!record)
        return nullptr;
    record->setValue(kCreated, QDateTime::currentDateTimeUtc());
    // Keeps the verdict among the results of fetchBySynchronized(context, false) until
    // setIsSynchronized(true) is called.
    record->setValue(kIsSynchronized, false);
    // This is a copy of the item's id at this moment, and fetchByTrovID searches the copy, not the
    // relationship. A later setId on the item does not change it. An item without an id gets the
    // fixed text instead.
    record->setValue(kTrovID, trov->id().value_or(QStringLiteral("wrong id")));
    record->setObject(kTrov, trov);
    record->setValue(kOcrData, feedback.encode());
    record->setValue(kIsFilled, feedback.isFilled);
    // updateFromTrov clears this flag, so after an update it is true only if a verdict was created
    // in that same call.
    trov->setAddedFeedback(true);
    return record;
}

FetchRequest ManagedOCRFeedback::fetchRequest()
{
    return FetchRequest(entityName);
}

std::vector<SortDescriptor> ManagedOCRFeedback::createdSortDescriptors(bool ascending)
{
    return {SortDescriptor{kCreated, ascending}};
}

FetchRequest ManagedOCRFeedback::sortedFetchRequest(bool ascending)
{
    FetchRequest request = fetchRequest();
    request.sortDescriptors = createdSortDescriptors(ascending);
    return request;
}

Predicate ManagedOCRFeedback::notSynchronizedPredicate()
{
    return Predicate::fromFormat(QStringLiteral("(isSynchronized = NO)"));
}

std::shared_ptr<ManagedOCRFeedback> ManagedOCRFeedback::fetchByTrovID(ObjectContext &context, const QString &trovID)
{
    FetchRequest request = sortedFetchRequest(true);
    // If several verdicts carry the same trovID, the oldest is returned, because the ascending
    // list is cut to its first record.
    request.predicate = Predicate::fromFormat(QStringLiteral("trovID = %@"), {trovID});
    return first<ManagedOCRFeedback>(context, request);
}

std::vector<std::shared_ptr<ManagedOCRFeedback>> ManagedOCRFeedback::fetchBySynchronized(ObjectContext &context,
                                                                                         bool isSynchronized)
{
    FetchRequest request = sortedFetchRequest(true);
    // The wanted state is passed as an argument, so one query serves both sent and unsent
    // verdicts, oldest first.
    request.predicate = Predicate::fromFormat(QStringLiteral("(isSynchronized = %d)"), {isSynchronized});
    return fetchAs<ManagedOCRFeedback>(context, request);
}

} // namespace vtt
