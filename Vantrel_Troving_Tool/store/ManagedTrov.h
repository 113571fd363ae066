#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QSizeF>
#include <QString>
#include <optional>

#include "foundation/OCRFeedback.h"
#include "foundation/Trov.h"
#include "platform/persistence/FetchRequest.h"
#include "platform/persistence/ManagedObject.h"
#include "platform/persistence/ObjectContext.h"
#include "platform/persistence/Predicate.h"

namespace vtt {

struct DrawnStackV3;
class ManagedOCRFeedback;

// Gives the two stored entities their classes; the stack does it before it
// makes its contexts, and it may be called any number of times.
void registerManagedEntityClasses();

// The stored form of one item. Every attribute may be absent; an absent flag
// reads as false. Used only on its context's queue.
class ManagedTrov : public persistence::ManagedObject {
public:
    static inline const QString entityName = QStringLiteral("ManagedTrov");

    std::optional<QDateTime> createdDate() const;
    std::optional<QDateTime> updatedDate() const;
    std::optional<QByteArray> data() const;
    std::optional<QByteArray> drawnData() const;
    std::optional<QString> id() const;
    bool deletedLocally() const;
    bool updatedLocally() const;
    bool deletedOnCloud() const;
    bool createdLocalOnly() const;
    bool addedFeedback() const;
    std::optional<QString> localId() const;
    std::shared_ptr<ManagedOCRFeedback> ocrFeedback() const;

    void setCreatedDate(const std::optional<QDateTime> &value);
    void setUpdatedDate(const std::optional<QDateTime> &value);
    void setData(const std::optional<QByteArray> &value);
    void setDrawnData(const std::optional<QByteArray> &value);
    void setId(const std::optional<QString> &value);
    void setDeletedLocally(bool value);
    void setUpdatedLocally(bool value);
    void setDeletedOnCloud(bool value);
    void setCreatedLocalOnly(bool value);
    void setAddedFeedback(bool value);
    void setLocalId(const std::optional<QString> &value);
    void setRenderedListImageSize(const QSizeF &size);

    // Sizes from their two attributes; an absent one reads as 0.
    QSizeF originImageSize() const;
    QSizeF renderedListImageSize() const;

    // What Trov::initFromManagedTrov reads.
    ManagedTrovSnapshot snapshot() const;
    // The stored item. A record whose id is not the one its data holds (an
    // item made here whose data kept the local id after its creation on the
    // service) gives the item with the record's id and dates.
    std::optional<Trov> trov() const;
    // Writes that item's data into such a record; false when there was
    // nothing to repair.
    bool repairIdentity();

    // A new record filled from the item (and the drawing's JSON when given).
    static std::shared_ptr<ManagedTrov> insertFromTrov(const Trov &trov, const DrawnStackV3 *drawing,
                                                       persistence::ObjectContext &context);
    // Overwrites the record from an item the service sent.
    virtual void updateFromTrov(const Trov &trov);

    static std::shared_ptr<ManagedTrov> fetchById(persistence::ObjectContext &context, const QString &id);
    // The record made here under that local id (which keeps it once the
    // service gave the item its own id).
    static std::shared_ptr<ManagedTrov> fetchByLocalId(persistence::ObjectContext &context, const QString &localId);
    static std::vector<std::shared_ptr<ManagedTrov>> fetchUpdatedBefore(persistence::ObjectContext &context,
                                                                        const QDateTime &date);
    // The history's one order: by creation date, then by id (items of one
    // second), both ascending or both descending.
    static persistence::FetchRequest sortedFetchRequest(bool ascending);
    // The items before (older than) or after (newer than) the item in that
    // order; never the item itself.
    static persistence::Predicate createdDatePredicate(bool before, const Trov &trov);
    static qint64 countCreatedBeforeOrAfter(persistence::ObjectContext &context, bool before, const Trov &trov);
    static qint64 countNotDeleted(persistence::ObjectContext &context);
    static std::vector<std::shared_ptr<ManagedTrov>> fetchRemovedLocally(persistence::ObjectContext &context);
    static std::vector<std::shared_ptr<ManagedTrov>> fetchCreatedLocally(persistence::ObjectContext &context);
    static std::vector<std::shared_ptr<ManagedTrov>> fetchUpdatedLocally(persistence::ObjectContext &context);

    static persistence::Predicate notDeletedPredicate();
    static std::vector<persistence::SortDescriptor> createdDateSortDescriptors(bool ascending);
    static persistence::FetchRequest fetchRequest();

    // Objects of a fetch as records (a failed fetch gives none).
    static std::vector<std::shared_ptr<ManagedTrov>> fetch(persistence::ObjectContext &context,
                                                           const persistence::FetchRequest &request);

protected:
    void awakeFromInsert() override;

private:
    void writeImageSizes(const Trov &trov);
};

// The user's recognition feedback on one item, kept until it is sent.
class ManagedOCRFeedback : public persistence::ManagedObject {
public:
    static inline const QString entityName = QStringLiteral("ManagedOCRFeedback");

    std::optional<QDateTime> created() const;
    std::optional<QString> trovID() const;
    bool isSynchronized() const;
    std::optional<QByteArray> ocrData() const;
    bool isFilled() const;
    std::shared_ptr<ManagedTrov> trov() const;

    void setIsSynchronized(bool value);

    // Replaces the item's feedback by a new, unsent one made from `feedback`.
    static std::shared_ptr<ManagedOCRFeedback> createForTrov(const OCRFeedback &feedback,
                                                             const std::shared_ptr<ManagedTrov> &trov,
                                                             persistence::ObjectContext &context);
    static std::shared_ptr<ManagedOCRFeedback> fetchByTrovID(persistence::ObjectContext &context,
                                                             const QString &trovID);
    static std::vector<std::shared_ptr<ManagedOCRFeedback>> fetchBySynchronized(persistence::ObjectContext &context,
                                                                                bool isSynchronized);

    static persistence::FetchRequest sortedFetchRequest(bool ascending);
    static persistence::Predicate notSynchronizedPredicate();
    static std::vector<persistence::SortDescriptor> createdSortDescriptors(bool ascending);
    static persistence::FetchRequest fetchRequest();
};

} // namespace vtt
