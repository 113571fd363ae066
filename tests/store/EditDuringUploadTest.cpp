// An item typed in an editor and edited while its creation is on its way to
// the service, through the repository against the fake item service: one
// record throughout, which takes the service's identity in its data too, so
// every later change and the removal reach the service's item.
#include <gtest/gtest.h>

#include "SyncHarness.h"
#include "analytics/VantrelEvent.h"
#include "support/QtPrinters.h"

using namespace vtt;
using namespace vtt::test;

namespace {

Trov editDuringUploadNewItem(const QString &text)
{
    auto trov = Trov::initFromContent(TrovContent{std::nullopt, text});
    EXPECT_TRUE(trov.isSuccess());
    return trov.value();
}

Trov editDuringUploadEdited(Trov trov, const QString &text)
{
    trov.applyEditedContent(std::nullopt, text, std::nullopt);
    return trov;
}

// The one item as the history shows it.
std::optional<Trov> editDuringUploadShown(const SyncHarness &h)
{
    const QList<Trov> &shown = h.repository->trovsObserver().cachedTrovs();
    EXPECT_EQ(shown.size(), 1);
    return shown.size() == 1 ? std::optional<Trov>(shown.front()) : std::nullopt;
}

int editDuringUploadFailureEvents(const LogMessageRecorder &analytics)
{
    int count = 0;
    for (const VantrelEvent &event : analytics.events())
        count += event.type() == VantrelEventType::trovSyncFailure;
    return count;
}

// Every change and removal the service heard went to its own id.
void expectEditDuringUploadCallsTo(const SyncHarness &h, const QString &serviceId)
{
    EXPECT_EQ(h.api->callsOf("create").size(), 1u);
    for (const auto &call : h.api->calls())
        if (call.kind == "update" || call.kind == "delete") {
            EXPECT_EQ(call.id, serviceId) << call.kind.toStdString();
        }
}

} // namespace

TEST(EditDuringUploadTest, CreatedEditedDuringTheUploadEditedAgainAndRemovedAsOneItem)
{
    SyncHarness h;
    h.api->holdCreationAnswers(true);
    h.repository->createTrov(editDuringUploadNewItem(QStringLiteral("first")));
    ASSERT_TRUE(h.runUntil([&] { return h.api->heldAnswers() == 1; }));
    ASSERT_EQ(h.service.items().size(), 1u);
    const FakeTrovService::Item made = h.service.items().front();

    // The user saves an edit while the creation's answer is on its way.
    auto shown = editDuringUploadShown(h);
    ASSERT_TRUE(shown);
    h.repository->updateTrov(editDuringUploadEdited(*shown, QStringLiteral("second")));
    h.settle();
    h.api->holdCreationAnswers(false);
    h.api->releaseHeld();
    ASSERT_TRUE(h.runUntil([&] { return !h.repository->remoteDataSource().inProcessing(); }));
    ASSERT_TRUE(h.runPass());

    EXPECT_EQ(h.service.item(made.id)->text, QStringLiteral("second"));
    ASSERT_EQ(h.storedRecords().size(), 1u);
    const auto record = h.storedRecords().front();
    EXPECT_EQ(record.id, made.id);
    EXPECT_FALSE(record.createdLocalOnly);
    EXPECT_FALSE(record.updatedLocally);
    shown = editDuringUploadShown(h);
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->id, made.id);
    EXPECT_FALSE(shown->createdLocalOnly());
    EXPECT_EQ(shown->created, FakeTrovService::dateOf(made.created));

    // Edited again from the history: the change goes to the same item.
    h.repository->updateTrov(editDuringUploadEdited(*shown, QStringLiteral("third")));
    ASSERT_TRUE(h.runPass());
    EXPECT_EQ(h.service.item(made.id)->text, QStringLiteral("third"));
    EXPECT_EQ(h.storedRecords().size(), 1u);

    // Removed: the service's item goes, and so does the record.
    shown = editDuringUploadShown(h);
    ASSERT_TRUE(shown);
    h.repository->removeTrov(*shown);
    ASSERT_TRUE(h.runPass());
    EXPECT_TRUE(h.service.item(made.id)->deleted);
    EXPECT_TRUE(h.storedRecords().empty());
    EXPECT_EQ(h.service.items(true).size(), 1u);
    expectEditDuringUploadCallsTo(h, made.id);
    EXPECT_EQ(editDuringUploadFailureEvents(h.analytics), 0);
}

// A record that an earlier version left split (the service's id in the
// record, the local id and "createdLocalOnly" in its data) is read with the
// record's identity, and its edit reaches the service's item.
TEST(EditDuringUploadTest, ARecordSplitByAnEarlierVersionIsRepairedWhenRead)
{
    SyncHarness h;
    const QString serviceId = h.service.addItem(QStringLiteral("first"));
    const FakeTrovService::Item onService = *h.service.item(serviceId);
    const Trov local = editDuringUploadNewItem(QStringLiteral("second"));
    auto &context = *h.stack->primaryContext();
    context.performAndWait([&] {
        auto record = ManagedTrov::insertFromTrov(local, nullptr, context);
        record->setId(serviceId);
        record->setCreatedLocalOnly(false);
        record->setUpdatedLocally(true);
        record->setCreatedDate(FakeTrovService::dateOf(onService.created));
        record->setUpdatedDate(FakeTrovService::dateOf(onService.modified));
        h.stack->saveContext(context, CoreDataStack::SaveableContext::primary);
    });
    h.settle();

    const auto shown = editDuringUploadShown(h);
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->id, serviceId);
    EXPECT_EQ(shown->localId, local.id);
    EXPECT_FALSE(shown->createdLocalOnly());
    EXPECT_EQ(shown->text(), QStringLiteral("second"));

    ASSERT_TRUE(h.runPass());
    EXPECT_EQ(h.service.item(serviceId)->text, QStringLiteral("second"));
    ASSERT_EQ(h.storedRecords().size(), 1u);
    EXPECT_EQ(h.storedRecords().front().id, serviceId);
    EXPECT_FALSE(h.storedRecords().front().updatedLocally);
    EXPECT_TRUE(h.api->callsOf("create").empty());
    for (const auto &call : h.api->callsOf("update"))
        EXPECT_EQ(call.id, serviceId);
    EXPECT_EQ(editDuringUploadFailureEvents(h.analytics), 0);
}
