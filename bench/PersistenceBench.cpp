// Speed of the persistence layer on item-sized records: one save of 10,000
// new records, a sorted page of 100 out of 10,000, merging a save of 1,000
// records into another context, and one step of the history (the next item
// and its two counts) among 20,000 stored items of the item store's model.
#include "platform/MainQueue.h"
#include "platform/NotificationCenter.h"
#include "platform/persistence/ObjectContext.h"
#include "store/CoreDataStack.h"
#include "store/ManagedTrov.h"
#include "store/TrovLocalDataSource.h"
#include "TemporaryHome.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QUuid>
#include <benchmark/benchmark.h>

using namespace vtt;
using namespace vtt::persistence;

namespace {

std::shared_ptr<const ObjectModel> itemModel()
{
    auto attribute = [](const char *name, const char *type) { return QJsonObject{{"name", name}, {"type", type}}; };
    const QJsonObject item{
        {"name", "Record"},
        {"attributes", QJsonArray{attribute("createdDate", "date"), attribute("updatedDate", "date"),
                                  attribute("data", "binary"), attribute("drawnData", "binary"),
                                  attribute("id", "string"), attribute("localId", "string"),
                                  QJsonObject{{"name", "deletedLocally"}, {"type", "boolean"}, {"default", false}},
                                  QJsonObject{{"name", "deletedOnCloud"}, {"type", "boolean"}, {"default", false}},
                                  QJsonObject{{"name", "updatedLocally"}, {"type", "boolean"}, {"default", false}},
                                  attribute("createdLocalOnly", "boolean"), attribute("originImageWidth", "double"),
                                  attribute("originImageHeight", "double"),
                                  attribute("renderedListImageWidth", "double"),
                                  attribute("renderedListImageHeight", "double")}},
        {"indexes", QJsonArray{QJsonObject{{"name", "byId"}, {"attributes", QJsonArray{"id"}}},
                               QJsonObject{{"name", "byCreated"}, {"attributes", QJsonArray{"createdDate"}}}}}};
    return ObjectModel::fromJson(QJsonObject{{"name", "Bench"}, {"version", 1}, {"entities", QJsonArray{item}}}).value();
}

// About the size of a stored recognised item: dates, ids, flags, sizes and
// a 2 KB archived dictionary.
void fillRecord(ManagedObject &o, int i)
{
    static const QByteArray data = [] {
        QByteArray bytes(2048, '\0');
        for (int k = 0; k < bytes.size(); ++k)
            bytes[k] = char((k * 131 + 7) & 0xff);
        return bytes;
    }();
    const QDateTime base = QDateTime(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC);
    o.setValue("createdDate", base.addSecs(qint64(i) * 37 % 86400000));
    o.setValue("updatedDate", base.addSecs(i));
    o.setValue("data", data);
    o.setValue("id", QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
    o.setValue("createdLocalOnly", i % 10 == 0);
    o.setValue("originImageWidth", 640.0);
    o.setValue("originImageHeight", 480.0);
    o.setValue("renderedListImageWidth", 334.0);
    o.setValue("renderedListImageHeight", 167.0);
}

struct Store {
    QTemporaryDir dir;
    NotificationCenter center;
    std::shared_ptr<StoreCoordinator> coordinator = std::make_shared<StoreCoordinator>(itemModel());
    Store() { coordinator->addStore(dir.filePath("Bench.sqlite")); }
};

void insertRecords(ObjectContext &context, int count)
{
    context.performAndWait([&] {
        for (int i = 0; i < count; ++i)
            fillRecord(*context.insertObject("Record"), i);
        if (context.save().isFailure())
            std::abort();
    });
}

void BM_InsertTenThousandInOneSave(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        auto store = std::make_unique<Store>();
        ObjectContext context(store->coordinator, {}, &store->center);
        state.ResumeTiming();
        insertRecords(context, 10000);
        state.PauseTiming();
        context.performAndWait([&] { context.reset(); });
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_InsertTenThousandInOneSave)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_FetchPageOfHundredSortedByDate(benchmark::State &state)
{
    Store store;
    ObjectContext writer(store.coordinator, {}, &store.center);
    insertRecords(writer, 10000);
    ObjectContext context(store.coordinator, {}, &store.center);
    FetchRequest request("Record", Predicate::fromFormat("(deletedOnCloud = NO AND deletedLocally = NO)"),
                         {{"createdDate", false}});
    request.fetchLimit = 100;
    int page = 0;
    for (auto _ : state) {
        request.fetchOffset = (page++ % 100) * 100;
        context.performAndWait([&] {
            auto fetched = context.fetch(request);
            benchmark::DoNotOptimize(fetched.value().size());
            context.reset(); // every page is read from the store
        });
    }
}
BENCHMARK(BM_FetchPageOfHundredSortedByDate)->Unit(benchmark::kMillisecond);

void BM_MergeThousandObjectSave(benchmark::State &state)
{
    Store store;
    ObjectContext writer(store.coordinator, {}, &store.center);
    ObjectContext reader(store.coordinator, {}, &store.center);
    Notification saved;
    auto token = store.center.addObserver(ObjectContext::didSaveNotification,
                                          [&](const Notification &n) { saved = n; }, writer.notificationObject());
    for (auto _ : state) {
        state.PauseTiming();
        insertRecords(writer, 1000);
        state.ResumeTiming();
        reader.performAndWait([&] { reader.mergeChangesFromDidSave(saved); });
    }
    store.center.removeObserver(token);
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_MergeThousandObjectSave)->Unit(benchmark::kMillisecond)->Iterations(10);

// The result window's Previous: the item store's neighbour of an item and
// the two counts of its place, on the primary context as the repository
// asks them, among 20,000 stored items of which three share each second
// (pictures chosen together, a burst of a synchronisation). Each step starts
// where the last one landed, walking down from the middle and up again.
void BM_NextItemAndItsTwoCountsOfTwentyThousand(benchmark::State &state)
{
    constexpr int count = 20000;
    QTemporaryDir folder;
    CoreDataStack::Environment environment;
    const QString resources = qEnvironmentVariableIsEmpty("VTT_RESOURCES_DIR")
        ? QStringLiteral(BENCH_RESOURCES_DIR)
        : qEnvironmentVariable("VTT_RESOURCES_DIR");
    environment.modelPath = resources + QStringLiteral("/TrovStorage.momd");
    environment.storeDirectory = folder.filePath("Database");
    auto stack = CoreDataStack::create(environment);
    auto &context = *stack->primaryContext();
    const QDateTime newest = QDateTime(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC);
    Trov middle;
    context.performAndWait([&] {
        for (int i = 0; i < count; ++i) {
            const QString when = newest.addSecs(-(i / 3)).toString(Qt::ISODate);
            const QJsonObject json{{"id", QStringLiteral("item-%1").arg(i, 5, 10, QChar('0'))},
                                   {"created_at", when}, {"modified_at", when}, {"status", "completed"},
                                   {"text", QStringLiteral("\\( x^2 + %1 \\)").arg(i)}};
            const Trov trov = Trov::initFromDictionary(json).value();
            ManagedTrov::insertFromTrov(trov, nullptr, context);
            if (i == count / 2)
                middle = trov;
        }
        stack->saveContext(context, CoreDataStack::SaveableContext::primary);
    });
    TrovLocalDataSource source(*stack);
    Trov at = middle;
    Direction direction = Direction::backward;
    for (auto _ : state) {
        bool answered = false;
        std::optional<Trov> found;
        context.perform([&] {
            source.adjacentTrov(direction, false, at,
                                [&](const std::optional<Trov> &neighbour, const std::optional<HistoryPosition> &) {
                                    found = neighbour;
                                    answered = true;
                                });
        });
        while (!answered)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        if (found)
            at = *found;
        else
            direction = direction == Direction::backward ? Direction::forward : Direction::backward;
    }
}
// The work runs on the context's queue: the CPU figure is the process's.
BENCHMARK(BM_NextItemAndItsTwoCountsOfTwentyThousand)->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime()->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    // The item store's stack notes its store in the user defaults: a private home keeps them.
    QTemporaryDir home;
    vtt::bench::useTemporaryHome(home);
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
