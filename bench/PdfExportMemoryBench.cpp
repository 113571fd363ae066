// Exports a large PDF of the account's list as its original file: the PDF
// export coordinator downloads it from the tests' loopback service (a body
// made as it is sent, so the service holds none of it) and saves it into a
// folder, as the PDF list's download button does. Prints how far the
// resident memory rose above its idle level and the longest time the main
// thread did not get back to its event loop.
// Usage: bench_PdfExportMemoryBench [size in MiB, default 600]
// Goals: under 100 MB above idle, no stall over 50 ms.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>
#include <QVariantMap>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

#include "foundation/AppSettings.h"
#include "foundation/ApplicationController.h"
#include "foundation/DefaultsKeys.h"
#include "pdf/PDFApiService.h"
#include "pdf/PDFExportCoordinator.h"
#include "platform/Bundle.h"
#include "platform/HttpSession.h"
#include "platform/PropertyList.h"
#include "ProcessStatus.h"
#include "platform/UserDefaults.h"
#include "support/LoopbackService.h"
#include "TemporaryHome.h"

namespace {

using vtt::test::LoopbackService;

// Starts the peak (VmHWM) again from the current resident size.
void resetPeak()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

struct Export {
    bool done = false;
    std::optional<vtt::PDFDeliveryOutcome> outcome;
    double seconds = 0;
};

// Exports the listed PDF `id` as its original file into `folder` and runs the
// event loop until the save has ended.
Export exportOriginal(QApplication &app, vtt::PDFExportCoordinator &coordinator, const QString &id,
                      const QString &folder)
{
    vtt::PdfItem item;
    item.fileName = id;
    item.pdfID = id;
    item.state = vtt::PdfItemState::uploaded;
    item.status = vtt::PdfStatus::completed;
    Export result;
    vtt::PDFExportDeliveryConfig config;
    config.destination = folder;
    config.onBatchSaved = [&](const vtt::PDFDeliveryOutcome &outcome) {
        result.outcome = outcome;
        result.done = true;
        app.quit();
    };
    QElapsedTimer stopwatch;
    stopwatch.start();
    coordinator.exportBatch({item}, vtt::ConversionFormat::originalPdf, config);
    if (!result.done)
        app.exec();
    result.seconds = stopwatch.elapsed() / 1000.0;
    return result;
}

// True when the file holds the service's bytes: its length, and its first
// and last megabyte.
bool holdsGeneratedBytes(const QString &path, qint64 length)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() != length)
        return false;
    for (const qint64 start : {qint64(0), std::max<qint64>(0, length - (1 << 20))}) {
        file.seek(start);
        const QByteArray piece = file.read(1 << 20);
        for (qsizetype i = 0; i < piece.size(); ++i)
            if (piece[i] != LoopbackService::Response::generatedByte(std::uint64_t(start + i)))
                return false;
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    const qint64 mebibytes = argc > 1 ? std::atoll(argv[1]) : 600;
    const qint64 length = mebibytes << 20;
    QTemporaryDir home;
    vtt::bench::useTemporaryHome(home);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    LoopbackService service;
    service.route("GET", "/v1/pdfs/small/pdf", LoopbackService::Response::generated(1 << 20, "application/pdf"));
    service.route("GET", "/v1/pdfs/large/pdf", LoopbackService::Response::generated(length, "application/pdf"));
    QTemporaryDir resources;
    const QVariantMap settings{{"AppSettings", QVariantMap{{"ServerBaseURL", service.baseUrl()}}}};
    vtt::PropertyList::writeFile(resources.filePath("Vantrel-Settings.plist"), settings);
    vtt::PropertyList::writeFile(resources.filePath("Vantrel-StagingSettings.plist"), settings);
    vtt::Bundle::setMainBundlePath(resources.path());
    vtt::AppSettings::resetForTesting();
    vtt::ApplicationController::userDefaults().setBool(QString(vtt::DefaultsKey::shouldAskSaveEachFileKey), false);

    QTemporaryDir saved;
    vtt::HttpSession session;
    auto coordinator = std::make_shared<vtt::PDFExportCoordinator>(std::make_shared<vtt::PDFApiService>(session),
                                                                   &vtt::PDFExportCoordinator::makeFileStorage);
    // A small export first, so that the idle level holds every thread and
    // buffer the road needs once.
    const Export warmUp = exportOriginal(app, *coordinator, QStringLiteral("small"), saved.path());
    if (!warmUp.outcome || warmUp.outcome->kind != vtt::PDFDeliveryOutcome::Kind::saved) {
        std::printf("the warm-up export failed\n");
        return 2;
    }

    // The longest gap between two turns of a 2 ms timer on the main thread.
    QElapsedTimer sinceTick;
    qint64 longestGapMs = 0;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        longestGapMs = std::max(longestGapMs, sinceTick.elapsed());
        sinceTick.restart();
    });
    // The peak through a sampler too, where VmHWM cannot be reset.
    std::atomic<bool> sampling{true};
    std::atomic<long> sampledPeak{0};
    const long idle = vtt::bench::processStatusKiB("VmRSS:");
    resetPeak();
    std::thread sampler([&] {
        while (sampling) {
            sampledPeak = std::max(sampledPeak.load(), vtt::bench::processStatusKiB("VmRSS:"));
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    sinceTick.start();
    ticker.start(2);
    const Export large = exportOriginal(app, *coordinator, QStringLiteral("large"), saved.path());
    ticker.stop();
    sampling = false;
    sampler.join();
    const long peak = std::max(vtt::bench::processStatusKiB("VmHWM:"), sampledPeak.load());

    const QString file = QDir(saved.path()).filePath(QStringLiteral("large.pdf"));
    const bool ok = large.outcome && large.outcome->kind == vtt::PDFDeliveryOutcome::Kind::saved &&
                    holdsGeneratedBytes(file, length);
    const double aboveIdle = (peak - idle) / 1024.0;
    std::printf("export of a %lld MiB original PDF: %s in %.1f s (%.0f MB/s)\n", static_cast<long long>(mebibytes),
                ok ? "saved with the right bytes" : "FAILED", large.seconds,
                large.seconds > 0 ? (length / 1e6) / large.seconds : 0.0);
    std::printf("resident memory: idle %.1f MB, peak %.1f MB, %.1f MB above idle (goal: under 100)\n", idle / 1024.0,
                peak / 1024.0, aboveIdle);
    std::printf("longest main-thread stall: %lld ms (goal: at most 50)\n", static_cast<long long>(longestGapMs));
    return ok && aboveIdle < 100 && longestGapMs <= 50 ? 0 : 1;
}
