// Cost of building items from service JSON and archiving them, the work the
// item store does for every page it synchronises.
#include <benchmark/benchmark.h>

#include <QJsonArray>
#include <QJsonDocument>

#include "foundation/ResponseParsers.h"
#include "foundation/Trov.h"
#include "platform/KeyedArchiver.h"

namespace {
// Builds the compact JSON body that both benchmarks parse: the large one for timing the parser,
// and a single item as the source of the stored data to restore.
QByteArray pageOf(int count)
{
    QJsonArray trovs;
    for (int i = 0; i < count; ++i) {
        // The index becomes eight zero-padded hex digits, so i = 255 gives 2024_01_02_000000ff and
        // ids within a page stay distinct.
        trovs.append(QJsonObject{
            {"id", QStringLiteral("2024_01_02_%1").arg(i, 8, 16, QLatin1Char('0'))},
            {"created_at", "2024-01-02T03:04:05Z"},
            {"modified_at", "2024-01-02T03:04:05.678+01:00"},
            {"text", QStringLiteral("The area is \\( \\pi r^2 \\) for r = %1.").arg(i)},
            {"latex_styled", QStringLiteral("\\pi r^{2}, r=%1").arg(i)},
            {"confidence", 0.98},
            {"status", "completed"},
            {"images", QJsonObject{{"rendered", QJsonObject{{"thumbnail", QJsonObject{{"url", "https://cdn/x.png"},
                                                                                     {"width", 320}, {"height", 80}}}}}}},
        });
    }
    return QJsonDocument(QJsonObject{{"trovs", trovs}}).toJson(QJsonDocument::Compact);
}

void BuildAndArchiveTenThousandItems(benchmark::State &state)
{
    const QByteArray body = pageOf(10000);
    for (auto _ : state) {
        // The parsed page goes out of scope inside the loop, so releasing it is timed too.
        const auto page = vtt::parseTrovsPageResponse(body);
        benchmark::DoNotOptimize(page->trovs.size());
    }
    // The factor must match the count given to pageOf, or the reported items per second are wrong.
    state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BuildAndArchiveTenThousandItems)->Unit(benchmark::kMillisecond);

void RestoreItemFromArchive(benchmark::State &state)
{
    // Parsing happens once, outside the loop, which then times only the restoring from the same
    // snapshot.
    const auto page = vtt::parseTrovsPageResponse(pageOf(1));
    vtt::ManagedTrovSnapshot stored;
    stored.data = page->trovs.first().data;
    for (auto _ : state)
        benchmark::DoNotOptimize(vtt::Trov::initFromManagedTrov(stored));
}
BENCHMARK(RestoreItemFromArchive);
} // namespace

BENCHMARK_MAIN();
