/*
 * Carries an account's unsynced records out of an object context into a CBOR file and back again.
 * Data flows from collect through write, which merges in what the file already holds, to encode
 * and the disk; the way back is read, decode and insertInto. Records travel as maps of attributes,
 * so the link between a verdict and its item is not stored but rebuilt from the item's id. The
 * path comes from the e-mail address, and read also compares the address stored inside the file.
 */
#include "store/KeptChanges.h"

#include <QCborArray>
#include <QCborMap>
#include <QCborValue>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QStorageInfo>
#include <cstring>

#include "platform/AtomicFile.h"
#include "platform/FileLocations.h"
#include "store/ManagedTrov.h"

namespace vtt {

namespace {

// decode accepts this number only, so raising it makes files already on the disk unreadable to
// read, and the next write sets them aside.
constexpr qint64 kKeptChangesFormat = 1;
const QString kKeptChangesFolder = QStringLiteral("KeptChanges");
const QString kKeptRecordId = QStringLiteral("id");
const QString kKeptLocalId = QStringLiteral("localId");
const QString kKeptTrovId = QStringLiteral("trovID");
const QString kKeptFeedbackTrov = QStringLiteral("trov");
const QString kKeptUnreadableFiles = QStringLiteral("unreadableFiles");

QString accountKey(const QString &email)
{
    // File names and sameAccount both rest on this form, so addresses that differ in case or outer
    // blanks reach one file. With another form, files written earlier would no longer be found.
    return email.trimmed().toCaseFolded();
}

// The record's attributes by name; absent ones are left out.
QVariantMap attributesOf(const persistence::ManagedObject &record)
{
    QVariantMap values;
    for (const auto &attribute : record.entity().attributes) {
        const QVariant value = record.value(attribute.name);
        if (value.isValid() && !value.isNull())
            values.insert(attribute.name, value);
    }
    return values;
}

// Every attribute of the entity: the kept value, absent where none was kept.
void writeAttributes(persistence::ManagedObject &record, const QVariantMap &values)
{
    // Goes by the entity's attributes, not by the keys of the map: kept keys the entity lacks are
    // ignored, and an attribute without a kept value is set to an invalid QVariant, replacing what
    // the insertion put there.
    for (const auto &attribute : record.entity().attributes)
        record.setValue(attribute.name, values.value(attribute.name));
}

QString stringOf(const QVariantMap &values, const QString &key)
{
    return values.value(key).toString();
}

QCborArray encodeRecords(const std::vector<QVariantMap> &records)
{
    QCborArray array;
    for (const QVariantMap &record : records)
        array.append(QCborMap::fromVariantMap(record));
    return array;
}

std::optional<std::vector<QVariantMap>> decodeRecords(const QCborValue &value)
{
    if (!value.isArray())
        return std::nullopt;
    std::vector<QVariantMap> records;
    for (const QCborValue &entry : value.toArray()) {
        // One entry that is not a map rejects the whole list, so a partly damaged file is treated
        // as unreadable instead of being restored in part.
        if (!entry.isMap())
            return std::nullopt;
        records.push_back(entry.toMap().toVariantMap());
    }
    return records;
}

// The identities of an item's record: its id and its local id.
QSet<QString> identitiesOf(const std::vector<QVariantMap> &trovs)
{
    // Ids and local ids share one set, so a record can be matched by either. Empty ones are left
    // out, or two items without a local id would pass for the same item.
    QSet<QString> identities;
    for (const QVariantMap &trov : trovs) {
        for (const QString &key : {kKeptRecordId, kKeptLocalId})
            if (const QString identity = stringOf(trov, key); !identity.isEmpty())
                identities.insert(identity);
    }
    return identities;
}

bool isFullDiskFor(const QString &folder, qint64 size)
{
    // A folder not made yet is judged by its parent. The 4096 bytes are headroom: for 1000 bytes
    // to write, fewer than 5096 available counts as full.
    QStorageInfo storage(QFileInfo(folder).exists() ? folder : QFileInfo(folder).absolutePath());
    return storage.isValid() && storage.bytesAvailable() < size + 4096;
}

} // namespace

qint64 KeptChanges::itemCount() const
{
    // The set makes this a count of items, not records: kept items A and B with verdicts on B and
    // C give 3.
    QSet<QString> items;
    for (const QVariantMap &trov : trovs)
        items.insert(stringOf(trov, kKeptRecordId));
    for (const QVariantMap &feedback : feedbacks)
        items.insert(stringOf(feedback, kKeptTrovId));
    return items.size();
}

KeptChanges KeptChanges::collect(persistence::ObjectContext &context, const QString &email,
                                 const QVariantMap &uncertainCreations)
{
    KeptChanges kept;
    kept.email = email;
    QSet<persistence::ObjectID> seen;
    // An item created here and also marked as updated comes back from both of the first two
    // fetches; the object ids in seen keep it from being stored twice.
    for (const auto &records : {ManagedTrov::fetchCreatedLocally(context), ManagedTrov::fetchUpdatedLocally(context),
                                ManagedTrov::fetchRemovedLocally(context)}) {
        for (const auto &record : records) {
            if (seen.contains(record->objectID()))
                continue;
            seen.insert(record->objectID());
            kept.trovs.push_back(attributesOf(*record));
            const QString id = record->id().value_or(QString());
            // Bounds are matched by the record's id, and those that belong to no collected record
            // are dropped.
            if (uncertainCreations.contains(id))
                kept.uncertainCreations.insert(id, uncertainCreations.value(id));
        }
    }
    // Verdicts are found by their own flag and not through the items above, so a verdict on an
    // otherwise unchanged item is kept too.
    for (const auto &record : ManagedOCRFeedback::fetchBySynchronized(context, false))
        kept.feedbacks.push_back(attributesOf(*record));
    return kept;
}

int KeptChanges::insertInto(persistence::ObjectContext &context) const
{
    int inserted = 0;
    // Items go in before verdicts, because each verdict below looks up its item by id to link to
    // it. In the other order, a verdict on an item restored by this same call would find nothing.
    for (const QVariantMap &values : trovs) {
        const QString id = stringOf(values, kKeptRecordId);
        const QString localId = stringOf(values, kKeptLocalId);
        // Either id is enough to count as present, and the record in the store then stays as it
        // is. Empty ids are not searched for, so they cannot match by accident.
        if ((!localId.isEmpty() && ManagedTrov::fetchByLocalId(context, localId)) ||
            (!id.isEmpty() && ManagedTrov::fetchById(context, id)))
            continue; // in the store already (a restore that ended before its file went)
        const auto record = context.insertObject(ManagedTrov::entityName);
        if (!record)
            continue;
        writeAttributes(*record, values);
        ++inserted;
    }
    for (const QVariantMap &values : feedbacks) {
        const QString trovId = stringOf(values, kKeptTrovId);
        if (ManagedOCRFeedback::fetchByTrovID(context, trovId))
            continue;
        const auto record = context.insertObject(ManagedOCRFeedback::entityName);
        if (!record)
            continue;
        writeAttributes(*record, values);
        // The relationship was not among the kept attributes, so it is set again from trovID. A
        // verdict whose item is missing is still inserted and counted, without the link.
        if (const auto trov = ManagedTrov::fetchById(context, trovId))
            record->setObject(kKeptFeedbackTrov, trov);
        ++inserted;
    }
    return inserted;
}

bool KeptChanges::isUnwrittenIn(persistence::ObjectContext &context) const
{
    // Compares identities, not contents: one pending insert that shares an id or local id with a
    // kept item, or a trovID with a kept verdict, is enough.
    const QSet<QString> identities = identitiesOf(trovs);
    QSet<QString> judged;
    for (const QVariantMap &feedback : feedbacks)
        judged.insert(stringOf(feedback, kKeptTrovId));
    for (const auto &record : context.insertedObjects()) {
        const QString &entity = record->entity().name;
        if (entity == ManagedTrov::entityName) {
            for (const QString &key : {kKeptRecordId, kKeptLocalId})
                if (const QString identity = record->value(key).toString();
                    !identity.isEmpty() && identities.contains(identity))
                    return true;
        } else if (entity == ManagedOCRFeedback::entityName && judged.contains(record->value(kKeptTrovId).toString())) {
            return true;
        }
    }
    return false;
}

void KeptChanges::mergeOlder(const KeptChanges &older)
{
    // Taken before anything is appended, so older records are compared with the newer ones and not
    // with each other.
    const QSet<QString> identities = identitiesOf(trovs);
    for (const QVariantMap &trov : older.trovs) {
        const QString id = stringOf(trov, kKeptRecordId);
        const QString localId = stringOf(trov, kKeptLocalId);
        // The local id catches an item whose id has changed in between: a newer record with id S7
        // and local id L1 replaces an older one with id L1.
        if (identities.contains(id) || (!localId.isEmpty() && identities.contains(localId)))
            continue;
        trovs.push_back(trov);
    }
    // Verdicts are matched by trovID on their own, whether or not their item was taken over above.
    QSet<QString> judged;
    for (const QVariantMap &feedback : feedbacks)
        judged.insert(stringOf(feedback, kKeptTrovId));
    for (const QVariantMap &feedback : older.feedbacks)
        if (!judged.contains(stringOf(feedback, kKeptTrovId)))
            feedbacks.push_back(feedback);
    // Where both copies have a bound under one key, the newer one stands.
    for (auto it = older.uncertainCreations.cbegin(); it != older.uncertainCreations.cend(); ++it)
        if (!uncertainCreations.contains(it.key()))
            uncertainCreations.insert(it.key(), it.value());
    for (const QString &file : older.unreadableFiles)
        if (!unreadableFiles.contains(file))
            unreadableFiles.append(file);
}

QByteArray KeptChanges::encode() const
{
    QCborMap map;
    map.insert(QStringLiteral("format"), kKeptChangesFormat);
    map.insert(QStringLiteral("email"), email);
    map.insert(QStringLiteral("trovs"), encodeRecords(trovs));
    map.insert(QStringLiteral("feedbacks"), encodeRecords(feedbacks));
    map.insert(QStringLiteral("uncertainCreations"), QCborMap::fromVariantMap(uncertainCreations));
    // Left out when empty, and decode reads a missing list as empty, so both shapes are valid
    // under the same format number.
    if (!unreadableFiles.isEmpty())
        map.insert(kKeptUnreadableFiles, QCborArray::fromStringList(unreadableFiles));
    return QCborValue(map).toCbor();
}

std::optional<KeptChanges> KeptChanges::decode(const QByteArray &bytes)
{
    QCborParserError error;
    const QCborValue value = QCborValue::fromCbor(bytes, &error);
    if (error.error != QCborError::NoError || !value.isMap())
        return std::nullopt;
    const QCborMap map = value.toMap();
    // A missing format reads as 0, which differs from the expected 1, so such a file is refused
    // here.
    if (map.value(QStringLiteral("format")).toInteger() != kKeptChangesFormat || !map.value(QStringLiteral("email")).isString())
        return std::nullopt;
    auto trovs = decodeRecords(map.value(QStringLiteral("trovs")));
    auto feedbacks = decodeRecords(map.value(QStringLiteral("feedbacks")));
    const QCborValue uncertain = map.value(QStringLiteral("uncertainCreations"));
    if (!trovs || !feedbacks || !uncertain.isMap())
        return std::nullopt;
    QStringList unreadableFiles;
    if (const QCborValue files = map.value(kKeptUnreadableFiles); !files.isUndefined()) {
        if (!files.isArray())
            return std::nullopt;
        for (const QCborValue &file : files.toArray()) {
            if (!file.isString())
                return std::nullopt;
            unreadableFiles.append(file.toString());
        }
    }
    KeptChanges kept;
    kept.unreadableFiles = std::move(unreadableFiles);
    kept.email = map.value(QStringLiteral("email")).toString();
    kept.trovs = std::move(*trovs);
    kept.feedbacks = std::move(*feedbacks);
    kept.uncertainCreations = uncertain.toMap().toVariantMap();
    return kept;
}

// --- the file ------------------------------------------------------------------------

QString KeptChanges::folder()
{
    return FileLocations::applicationSupportDirectory() + u'/' + kKeptChangesFolder;
}

QString KeptChanges::pathFor(const QString &email)
{
    // The hex digest gives a file name of 64 plain characters, whatever characters the address
    // holds.
    const QByteArray digest = QCryptographicHash::hash(accountKey(email).toUtf8(), QCryptographicHash::Sha256);
    return folder() + u'/' + QString::fromLatin1(digest.toHex()) + QStringLiteral(".cbor");
}

bool KeptChanges::sameAccount(const QString &a, const QString &b)
{
    return accountKey(a) == accountKey(b);
}

Result<void, QString> KeptChanges::write(KeptChanges &changes)
{
    using R = Result<void, QString>;
    // Merging happens in a copy, so the caller's changes do not take on older records. Only the
    // place of a file set aside is added to both: a second attempt no longer finds that file at
    // its old path and could not learn of it again.
    KeptChanges merged = changes;
    bool unreadable = false;
    if (const auto older = read(changes.email, &unreadable)) {
        merged.mergeOlder(*older);
    } else if (unreadable) {
        // Has to come before replace, which writes to the same path. If the move fails, nothing is
        // written and the old file stays where it is.
        const auto aside = setAside(changes.email);
        if (!aside)
            return R::failure(QStringLiteral("an earlier copy that does not read could not be moved aside"));
        changes.unreadableFiles.append(*aside);
        merged.unreadableFiles.append(*aside);
    }
    return replace(merged);
}

Result<void, QString> KeptChanges::replace(const KeptChanges &changes)
{
    const QByteArray bytes = changes.encode();
    const QString folderPath = folder();
    if (!FileLocations::makePrivateDirectory(folderPath))
        return Result<void, QString>::failure(QStringLiteral("its folder could not be made"));
    const auto written = AtomicFile::write(pathFor(changes.email), bytes, AtomicFile::Access::Private);
    if (written.isSuccess())
        return Result<void, QString>::success();
    // Free space is looked at only after a failed write, to choose the words of the message; it
    // does not decide whether to write.
    return Result<void, QString>::failure(isFullDiskFor(folderPath, bytes.size()) ? QStringLiteral("the disk is full")
                                                                                   : written.error().description);
}

std::optional<KeptChanges> KeptChanges::read(const QString &email, bool *unreadable)
{
    if (unreadable)
        *unreadable = false;
    QFile file(pathFor(email));
    if (!file.exists())
        return std::nullopt;
    // A file that does not open, does not decode or names another account ends below with
    // unreadable set. A missing file has already returned with it false, and write depends on that
    // difference.
    auto kept = file.open(QIODevice::ReadOnly) ? decode(file.readAll()) : std::nullopt;
    if (kept && sameAccount(kept->email, email))
        return kept;
    if (unreadable)
        *unreadable = true;
    return std::nullopt;
}

std::optional<QString> KeptChanges::setAside(const QString &email)
{
    const QString path = pathFor(email);
    const QString stamp = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd'T'HHmmsszzz'Z'"));
    QString aside = path.chopped(int(QStringLiteral(".cbor").size())) + QStringLiteral(".unreadable-") + stamp
        + QStringLiteral(".cbor");
    // Dropping the suffix turns X.cbor into X.unreadable-STAMP.cbor; if that name is taken,
    // X.unreadable-STAMP-2.cbor is tried, then -3. QFile::rename does not overwrite an existing
    // file, so a free name has to be found first.
    for (int n = 2; QFileInfo::exists(aside); ++n)
        aside = path.chopped(int(QStringLiteral(".cbor").size())) + QStringLiteral(".unreadable-") + stamp + u'-'
            + QString::number(n) + QStringLiteral(".cbor");
    if (!QFile::rename(path, aside))
        return std::nullopt;
    // A rename carries the file's old permissions along, so access is narrowed to the owner
    // afterwards.
    QFile::setPermissions(aside, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return aside;
}

void KeptChanges::remove(const QString &email)
{
    QFile::remove(pathFor(email));
}

Result<void, QString> KeptChanges::discard(const QString &email)
{
    using R = Result<void, QString>;
    const QString path = pathFor(email);
    // A non-zero value is used as an errno number and ends the call before the file is touched.
    if (const int injected = FileLocations::injectedWriteFailure(path))
        return R::failure(QString::fromLocal8Bit(std::strerror(injected)));
    QFile file(path);
    // Unlike remove, which ignores the result, this reports a file that is already gone as a
    // failure.
    if (!file.remove())
        return R::failure(file.errorString());
    return R::success();
}

} // namespace vtt
