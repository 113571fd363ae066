/*
 * Checks how items and their feedback are written to, found in and read back from the object
 * store. The tests that touch records run their whole body on the primary context's queue through
 * onQueue, since the records belong to that context; the predicate test only compares texts and
 * arguments and needs no queue. Records are mostly built from items with
 * ManagedTrov::insertFromTrov, then read through the record, converted back with trov(), or
 * fetched. Several tests leave records unsaved on purpose, because fetches and counts have to see
 * pending changes as well as saved ones.
 */
#include <QImage>
#include <QRegularExpression>

#include "StoreTestSupport.h"
#include "foundation/DrawnStackV3.h"
#include "store/ManagedTrov.h"

namespace vtt::test {
namespace {

using persistence::ObjectContext;

class ManagedEntitiesTest : public StoreTest {
protected:
    ObjectContext &context() { return *stack->primaryContext(); }
    void save() { stack->saveContext(context(), CoreDataStack::SaveableContext::primary); }
    // Only the item id and the comment vary, so tests tell one feedback from another by its
    // comment. isFilled is set because a test reads it back from the stored record.
    OCRFeedback feedback(const QString &trovID, const QString &comment)
    {
        OCRFeedback value;
        value.trovID = trovID;
        value.ocrFeedback = OCRFeedback::Accuracy::inaccurate;
        value.comment = comment;
        value.isFilled = true;
        return value;
    }
    qint64 feedbackCount()
    {
        // A failed count becomes -1, which no expected count equals, so a fetch error can't pass
        // for an empty store.
        return context().count(ManagedOCRFeedback::fetchRequest()).valueOr(-1);
    }
};

TEST_F(ManagedEntitiesTest, InsertWritesTheStoredFormAndReadsBackTheItem)
{
    onQueue(context(), [&] {
        // The creation and update times differ, so a mix-up of the two dates would show below.
        Trov trov = makeTrov("A", at(0), {{"createdLocalOnly", true}}, at(5));
        trov.localId = "L-1";
        trov.renderedResultImageSize = QSizeF(120, 40);
        DrawnStackV3 drawing;
        drawing.size = QSizeF(10, 10);
        auto record = ManagedTrov::insertFromTrov(trov, &drawing, context());
        // A failed ASSERT returns from the lambda only, which is enough here as nothing follows
        // the onQueue call.
        ASSERT_TRUE(record);
        save();

        EXPECT_EQ(record->id(), "A");
        EXPECT_EQ(record->localId(), "L-1");
        EXPECT_EQ(record->createdDate(), at(0));
        EXPECT_EQ(record->updatedDate(), at(5));
        EXPECT_TRUE(record->createdLocalOnly());
        EXPECT_FALSE(record->deletedLocally());
        EXPECT_FALSE(record->deletedOnCloud());
        // No origin image was given: the snapshot keeps the width as absent, while the accessor
        // turns that into a zero size.
        EXPECT_EQ(record->originImageSize(), QSizeF(0, 0));
        EXPECT_FALSE(record->snapshot().originImageWidth.has_value());
        // The item's renderedResultImageSize is held by the record as renderedListImageSize, and
        // trov() maps it back.
        EXPECT_EQ(record->renderedListImageSize(), QSizeF(120, 40));
        ASSERT_TRUE(record->drawnData().has_value());

        auto back = record->trov();
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ(back->id, "A");
        EXPECT_EQ(back->localId, "L-1");
        EXPECT_EQ(back->text(), "text of A");
        EXPECT_TRUE(back->isExistDrawnData);
        EXPECT_EQ(back->renderedResultImageSize, QSizeF(120, 40));

        // Never changed here: not waiting for upload.
        EXPECT_TRUE(ManagedTrov::fetchUpdatedLocally(context()).empty());
        EXPECT_EQ(ManagedTrov::fetchCreatedLocally(context()).size(), 1u);
    });
}

TEST_F(ManagedEntitiesTest, InsertTakesTheOriginImageSizeAndTheDeletedStatus)
{
    onQueue(context(), [&] {
        Trov trov = makeTrov("D", at(0), {{"status", "deleted"}});
        trov.originImage = QImage(300, 200, QImage::Format_RGB32);
        trov.originImage.setDevicePixelRatio(2);
        auto record = ManagedTrov::insertFromTrov(trov, nullptr, context());
        // The size is stored in device-independent units: 300x200 pixels at a ratio of 2 give
        // 150x100.
        EXPECT_EQ(record->originImageSize(), QSizeF(150, 100));
        EXPECT_TRUE(record->deletedOnCloud());
        EXPECT_FALSE(record->drawnData().has_value());
    });
}

TEST_F(ManagedEntitiesTest, AnInsertedRecordFirstGetsAnUpperCaseUuid)
{
    onQueue(context(), [&] {
        // Inserted straight through the context, not with insertFromTrov, so the id can only be
        // the one the record gives itself.
        auto object = std::dynamic_pointer_cast<ManagedTrov>(context().insertObject(ManagedTrov::entityName));
        ASSERT_TRUE(object);
        // Anchored and limited to A-F, so lower-case digits or surrounding braces fail. A missing
        // id reads as "" below and fails too.
        const QRegularExpression uuid("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$");
        EXPECT_TRUE(uuid.match(object->id().value_or("")).hasMatch()) << object->id().value_or("").toStdString();
    });
}

TEST_F(ManagedEntitiesTest, FetchByIdFindsSavedAndUnsavedRecordsOnly)
{
    onQueue(context(), [&] {
        ManagedTrov::insertFromTrov(makeTrov("A", at(0)), nullptr, context());
        save();
        // Left unsaved, so finding "B" shows that the fetch looks at pending records, while "A"
        // comes after a save.
        ManagedTrov::insertFromTrov(makeTrov("B", at(1)), nullptr, context());
        EXPECT_TRUE(ManagedTrov::fetchById(context(), "A"));
        EXPECT_TRUE(ManagedTrov::fetchById(context(), "B"));
        EXPECT_FALSE(ManagedTrov::fetchById(context(), "C"));
        // The id must be passed as a value. Spliced into the query text, the quote would end the
        // string and the OR would match every record.
        EXPECT_FALSE(ManagedTrov::fetchById(context(), "A' OR 1=1 --"));
    });
}

TEST_F(ManagedEntitiesTest, CreatedDatePredicateFormats)
{
    // Older and newer in the history's order: by creation date, then by id,
    // bounded by the date so that the store reads only the items up to it.
    const Trov trov = makeTrov("A", at(0));
    const auto before = ManagedTrov::createdDatePredicate(true, trov);
    EXPECT_EQ(before.formatString(), "createdDate <= %@ AND (createdDate < %@ OR id < %@)");
    // The date appears twice because it fills two placeholders: the outer bound and the strict
    // comparison. The id settles ties, so of two items with the same date, "B" comes after "A" and
    // never before it.
    EXPECT_EQ(before.arguments(), (QVariantList{at(0), at(0), QString("A")}));
    const auto after = ManagedTrov::createdDatePredicate(false, trov);
    EXPECT_EQ(after.formatString(), "createdDate >= %@ AND (createdDate > %@ OR id > %@)");
    EXPECT_EQ(after.arguments(), (QVariantList{at(0), at(0), QString("A")}));
    EXPECT_EQ(ManagedTrov::notDeletedPredicate().formatString(), "(deletedOnCloud = NO AND deletedLocally = NO)");
    EXPECT_EQ(ManagedOCRFeedback::notSynchronizedPredicate().formatString(), "(isSynchronized = NO)");
}

TEST_F(ManagedEntitiesTest, CountsAndListsFollowTheFlags)
{
    onQueue(context(), [&] {
        struct Row {
            const char *id;
            int minute;
            bool deletedLocally, deletedOnCloud, createdLocalOnly, updatedLocally;
        };
        const Row rows[] = {
            {"plain", 0, false, false, false, false},   {"removed", 1, true, false, false, false},
            {"removedNew", 2, true, false, true, false}, {"cloudGone", 3, false, true, false, false},
            {"edited", 4, false, false, false, true},   {"editedGone", 5, true, false, false, true},
            {"new", 6, false, false, true, false},
        };
        for (const Row &row : rows) {
            auto record = ManagedTrov::insertFromTrov(makeTrov(row.id, at(row.minute)), nullptr, context());
            // The flags are set after the insertion, so each row's values replace whatever
            // insertFromTrov derived from the item.
            record->setDeletedLocally(row.deletedLocally);
            record->setDeletedOnCloud(row.deletedOnCloud);
            record->setCreatedLocalOnly(row.createdLocalOnly);
            record->setUpdatedLocally(row.updatedLocally);
        }
        // Keeps the order of the records, so the comparisons below check sorting as well as
        // membership.
        const auto ids = [](const std::vector<std::shared_ptr<ManagedTrov>> &records) {
            QStringList list;
            for (const auto &record : records)
                list << record->id().value_or("");
            return list;
        };
        // The same expectations run first on pending records, then on saved ones; both must give
        // equal results and order.
        for (bool saved : {false, true}) {
            if (saved)
                save();
            // Either deletion flag excludes a record, which leaves plain, edited and new.
            EXPECT_EQ(ManagedTrov::countNotDeleted(context()), 3);
            // "removedNew" is absent although deleted locally, because it is also
            // createdLocalOnly. The order is oldest first: minutes 1, 5.
            EXPECT_EQ(ids(ManagedTrov::fetchRemovedLocally(context())), (QStringList{"removed", "editedGone"}));
            // A local deletion does not take a record off this list, and the order is newest
            // first: minutes 6, 2.
            EXPECT_EQ(ids(ManagedTrov::fetchCreatedLocally(context())), (QStringList{"new", "removedNew"}));
            // "editedGone" has the same update flag but is deleted locally, so it counts as a
            // removal, not as an edit.
            EXPECT_EQ(ids(ManagedTrov::fetchUpdatedLocally(context())), QStringList{"edited"});
            // The bound is inclusive, as "cloudGone" of minute 3 is listed; deleted records are
            // kept, and the newest comes first.
            EXPECT_EQ(ids(ManagedTrov::fetchUpdatedBefore(context(), at(3))),
                      (QStringList{"cloudGone", "removedNew", "removed", "plain"}));
            // Of the minute of "edited": "a" stands before it, "x" after it.
            const Trov beforeEdited = makeTrov("a", at(4));
            // Deleted records are not counted on either side: minutes 1 to 3 drop out here, and
            // minute 5 drops out of the count after it.
            EXPECT_EQ(ManagedTrov::countCreatedBeforeOrAfter(context(), true, beforeEdited), 1);  // plain
            EXPECT_EQ(ManagedTrov::countCreatedBeforeOrAfter(context(), false, beforeEdited), 2); // edited, new
            const Trov afterEdited = makeTrov("x", at(4));
            EXPECT_EQ(ManagedTrov::countCreatedBeforeOrAfter(context(), true, afterEdited), 2);  // plain, edited
            EXPECT_EQ(ManagedTrov::countCreatedBeforeOrAfter(context(), false, afterEdited), 1); // new
        }
    });
}

TEST_F(ManagedEntitiesTest, FeedbackIsReplacedAndKeptAcrossServiceUpdates)
{
    onQueue(context(), [&] {
        auto record = ManagedTrov::insertFromTrov(makeTrov("A", at(0)), nullptr, context());
        ManagedOCRFeedback::createForTrov(feedback("A", "first"), record, context());
        // Saved before the second feedback is made, so the replacement has to remove a stored
        // record and not just a pending one.
        save();
        auto second = ManagedOCRFeedback::createForTrov(feedback("A", "second"), record, context());
        save();
        EXPECT_EQ(feedbackCount(), 1);
        EXPECT_EQ(record->ocrFeedback(), second);
        EXPECT_EQ(second->trov(), record);
        EXPECT_FALSE(second->isSynchronized());
        EXPECT_TRUE(second->isFilled());
        EXPECT_EQ(second->trovID(), "A");
        EXPECT_TRUE(record->addedFeedback());

        // The service's item carries another feedback: the stored one stays.
        Trov fromService = makeTrov("A", at(0), {}, at(9));
        fromService.ocrFeedback = feedback("A", "from service");
        // Keeping the stored feedback still clears addedFeedback and takes the new update date;
        // only the feedback itself is untouched.
        record->updateFromTrov(fromService);
        save();
        EXPECT_EQ(record->ocrFeedback(), second);
        EXPECT_FALSE(record->addedFeedback());
        EXPECT_EQ(record->updatedDate(), at(9));
        auto back = record->trov();
        ASSERT_TRUE(back && back->ocrFeedback);
        EXPECT_EQ(back->ocrFeedback->comment, "second");

        // Without stored feedback, the service's feedback is taken.
        auto other = ManagedTrov::insertFromTrov(makeTrov("B", at(1)), nullptr, context());
        Trov withFeedback = makeTrov("B", at(1));
        withFeedback.ocrFeedback = feedback("B", "service");
        // Here the update creates the feedback record, so addedFeedback ends up true, unlike in
        // the case above.
        other->updateFromTrov(withFeedback);
        ASSERT_TRUE(other->ocrFeedback());
        EXPECT_TRUE(other->addedFeedback());
    });
}

TEST_F(ManagedEntitiesTest, FeedbackWithoutItemIdAndUnsentOrder)
{
    onQueue(context(), [&] {
        auto anonymous = std::dynamic_pointer_cast<ManagedTrov>(context().insertObject(ManagedTrov::entityName));
        // Insertion has already given the record a UUID, so the id must be cleared to reach the
        // case without one.
        anonymous->setId(std::nullopt);
        auto first = ManagedOCRFeedback::createForTrov(feedback("", "x"), anonymous, context());
        EXPECT_EQ(first->trovID(), "wrong id");

        auto a = ManagedTrov::insertFromTrov(makeTrov("A", at(0)), nullptr, context());
        auto b = ManagedTrov::insertFromTrov(makeTrov("B", at(1)), nullptr, context());
        ManagedOCRFeedback::createForTrov(feedback("A", "a"), a, context());
        auto sent = ManagedOCRFeedback::createForTrov(feedback("B", "b"), b, context());
        sent->setIsSynchronized(true);
        save();
        QStringList unsent;
        for (const auto &record : ManagedOCRFeedback::fetchBySynchronized(context(), false))
            unsent << record->trovID().value_or("");
        // The order follows creation, not the id: sorted by id, "A" would come before "wrong id".
        EXPECT_EQ(unsent, (QStringList{"wrong id", "A"}));
        EXPECT_EQ(ManagedOCRFeedback::fetchBySynchronized(context(), true).size(), 1u);
        // The lookup by item id ignores the synchronized flag: "B" is found although it is marked
        // as sent.
        EXPECT_EQ(ManagedOCRFeedback::fetchByTrovID(context(), "B"), sent);
        EXPECT_FALSE(ManagedOCRFeedback::fetchByTrovID(context(), "C"));
    });
}

} // namespace
} // namespace vtt::test
