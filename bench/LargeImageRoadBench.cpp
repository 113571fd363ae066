// A large chosen image (a 6000 x 4000 PNG) on its road through the pieces
// that handle it: the open panel's file decoded (ImageFileStorage), the
// recognition upload's JPEG encoded and sent to the tests' loopback service
// (TrovRecognitionApiService), and the answer's item put into the image
// cache (ImageDataSource::saveImages) until its file is on the disk; then
// the item reopened after a restart (a new image cache reads that file for
// the Original tab), an original downloaded from the service (fetched
// and decoded by the image cache), and the Original tab's Open PNG (the
// picture encoded as "origin_image.png" and handed to the desktop). A 2 ms timer on the main thread measures
// every block of the main thread: each turn of the timer that comes more
// than 50 ms after the one before is printed with the steps under way
// meanwhile.
// Usage: bench_LargeImageRoadBench [runs, default 3]
// Goal: no block over 50 ms.
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonObject>
#include <QFileInfo>
#include <QImageReader>
#include <QPainter>
#include <QTemporaryDir>
#include <QTimer>
#include <QVariantMap>

#include <algorithm>
#include <functional>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "capture/ImageFileStorage.h"
#include "capture/TrovRecognitionApiService.h"
#include "export/ImageActions.h"
#include "foundation/AppSettings.h"
#include "foundation/ApplicationController.h"
#include "platform/Bundle.h"
#include "platform/HttpSession.h"
#include "platform/OpenPanel.h"
#include "platform/PropertyList.h"
#include "platform/Workspace.h"
#include "store/ImageDataSource.h"
#include "MainThreadBlocks.h"
#include "support/LoopbackService.h"
#include "TemporaryHome.h"

namespace {

using vtt::test::LoopbackService;
using Response = LoopbackService::Response;

constexpr qint64 kBlockMs = 50;

// A page of formulas on a shaded background (decoded in about 0.5 s).
QImage photographedPage()
{
    QImage image(6000, 4000, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, 6000, 4000);
    gradient.setColorAt(0, QColor(236, 232, 222));
    gradient.setColorAt(1, QColor(198, 190, 176));
    painter.fillRect(image.rect(), gradient);
    QFont font;
    font.setPixelSize(64);
    painter.setFont(font);
    painter.setPen(QColor(30, 30, 40));
    for (int row = 0; row < 45; ++row)
        painter.drawText(200, 200 + row * 82, QStringLiteral("%1. f(x) = \u222B x^2 dx = x^3/3 + C, a_n = (1 + 1/n)^n").arg(row));
    painter.end();
    return image;
}

struct Run {
    bool uploaded = false;
    bool stored = false;
    double seconds = 0;
    std::vector<vtt::bench::BlockProbe::Block> blocks;
    qint64 longest = 0;
};

// One road: the file chosen, decoded, uploaded; the answer's item stored
// until its original's file has been written.
Run runRoad(QApplication &app, LoopbackService &service, vtt::HttpSession &session, vtt::ImageDataSource &cache,
            const QString &file, const QString &id)
{
    service.route("POST", "/v1/trovs-multipart",
                  LoopbackService::Response::json("{\"id\":\"" + id.toStdString() + "\",\"text\":\"x^2\"}"));
    vtt::ScopedOpenPanelRunner panel([&](const vtt::OpenPanelOptions &) {
        return vtt::OpenPanelResult{vtt::modalResponseOK, {QUrl::fromLocalFile(file)}};
    });
    vtt::TrovRecognitionApiService api(&session);
    vtt::ImageFileStorage storage;
    vtt::bench::BlockProbe probe(kBlockMs);
    Run run;
    const QString stored = cache.filePath(id + vtt::ImageDataSource::suffix(vtt::ImageDataSource::DownloadImageType::origin));
    const std::size_t requestsBefore = service.requestsTo("POST", "/v1/trovs-multipart").size();
    probe.onTick = [&] {
        run.uploaded = run.uploaded || service.requestsTo("POST", "/v1/trovs-multipart").size() > requestsBefore;
        if (run.stored || !QFileInfo::exists(stored))
            return;
        run.stored = true;
        app.quit();
    };
    QElapsedTimer stopwatch;
    QTimer::singleShot(20, [&] {
        stopwatch.start();
        probe.step(QStringLiteral("decoding the chosen file"));
        storage.chooseImages([&](std::optional<QList<QImage>> images) {
            if (!images || images->isEmpty()) {
                app.quit();
                return;
            }
            probe.step(QStringLiteral("encoding and sending the upload"));
            api.recognize(images->first(), vtt::TrovTimeline(),
                          [&](std::optional<vtt::Trov> trov, std::optional<vtt::RecognitionError>, vtt::TrovTimeline) {
                              if (!trov) {
                                  app.quit();
                                  return;
                              }
                              probe.step(QStringLiteral("storing the item's images"));
                              cache.saveImages(*trov);
                              probe.step(QStringLiteral("waiting for the stored file"));
                          });
            probe.step(QStringLiteral("waiting for the answer"));
        });
    });
    QTimer::singleShot(120000, &app, &QApplication::quit);
    probe.start();
    app.exec();
    probe.stop();
    run.seconds = stopwatch.elapsed() / 1000.0;
    run.blocks = probe.blocks;
    run.longest = probe.longest;
    return run;
}

// One load of the item's original by the image cache, answered through its
// completion: from the stored file, or downloaded from the service.
Run runLoad(vtt::ImageDataSource &cache, const vtt::Trov &trov, const QString &step)
{
    vtt::bench::BlockProbe probe(kBlockMs);
    probe.step(step);
    Run run;
    run.seconds = vtt::bench::probeRoad(probe, [&](const std::function<void()> &finished) {
        cache.loadImage(trov, vtt::ImageDataSource::DownloadImageType::origin, [&, finished](const vtt::Trov &loaded, bool) {
            run.stored = loaded.originImage.size() == QSize(6000, 4000);
            run.uploaded = true;
            finished();
        });
    });
    run.blocks = probe.blocks;
    run.longest = probe.longest;
    return run;
}

// Open PNG of the Original tab: the picture written as "origin_image.png"
// and handed to the desktop (here a stand-in that only counts it).
Run runOpen(const QImage &picture, const QString &path)
{
    vtt::bench::BlockProbe probe(kBlockMs);
    probe.step(QStringLiteral("writing and opening the original"));
    Run run;
    bool opened = false;
    vtt::ScopedWorkspaceOpener opener([&](const QUrl &) { return opened = true; });
    vtt::Trov trov = *vtt::Trov::initFromDictionary({{"id", QStringLiteral("opened")}});
    trov.originImage = picture;
    run.seconds = vtt::bench::probeRoad(probe, [&](const std::function<void()> &finished) {
        vtt::writeOriginImageAndOpen(trov, path, [&, finished](bool written) {
            run.stored = written && QImageReader(path).size() == picture.size();
            finished();
        });
    });
    run.uploaded = opened;
    run.blocks = probe.blocks;
    run.longest = probe.longest;
    return run;
}

void printRun(const char *road, int index, const Run &run, bool ok)
{
    std::printf("%s %d: %s in %.2f s, %zu blocks over %lld ms, the longest %lld ms\n", road, index + 1,
                ok ? "done" : "FAILED", run.seconds, run.blocks.size(), static_cast<long long>(kBlockMs),
                static_cast<long long>(run.longest));
    for (const vtt::bench::BlockProbe::Block &block : run.blocks)
        std::printf("  %5lld ms  %s\n", static_cast<long long>(block.ms), qPrintable(block.steps));
}

} // namespace

int main(int argc, char **argv)
{
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    QTemporaryDir home;
    vtt::bench::useTemporaryHome(home);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    LoopbackService service;
    QTemporaryDir resources;
    const QVariantMap settings{{"AppSettings", QVariantMap{{"ServerBaseURL", service.baseUrl()}}}};
    vtt::PropertyList::writeFile(resources.filePath("Vantrel-Settings.plist"), settings);
    vtt::PropertyList::writeFile(resources.filePath("Vantrel-StagingSettings.plist"), settings);
    vtt::Bundle::setMainBundlePath(resources.path());
    vtt::AppSettings::resetForTesting();
    vtt::ApplicationController::registerDefaults();

    QTemporaryDir pictures;
    const QString file = pictures.filePath(QStringLiteral("page.png"));
    if (!photographedPage().save(file, "PNG")) {
        std::printf("the 6000 x 4000 PNG could not be written\n");
        return 2;
    }
    std::printf("chosen file: 6000 x 4000 PNG, %.1f MB\n", QFileInfo(file).size() / 1e6);

    vtt::HttpSession session;
    vtt::ImageDataSource cache(&session);
    qint64 longest = 0;
    bool allOk = true;
    const auto account = [&](const Run &run, bool ok) {
        allOk = allOk && ok;
        longest = std::max(longest, run.longest);
    };
    for (int index = 0; index < runs; ++index) {
        const Run run = runRoad(app, service, session, cache, file, QStringLiteral("large-%1").arg(index));
        const bool ok = run.uploaded && run.stored;
        printRun("upload", index, run, ok);
        account(run, ok);
    }

    // After a restart: a new image cache reads the stored original.
    Response page;
    QFile chosen(file);
    chosen.open(QIODevice::ReadOnly);
    page.body = chosen.readAll().toStdString();
    page.contentType = "image/png";
    service.route("GET", "/images/large.png", page);
    for (int index = 0; index < runs; ++index) {
        vtt::ImageDataSource reopened(&session);
        const Run run = runLoad(reopened, *vtt::Trov::initFromDictionary({{"id", QStringLiteral("large-%1").arg(index)}}),
                                QStringLiteral("reading the stored original"));
        printRun("reopen", index, run, run.stored);
        account(run, run.stored);
    }
    // An original the service holds: downloaded and decoded.
    for (int index = 0; index < runs; ++index) {
        const QJsonObject image{{"url", service.baseUrl() + QStringLiteral("/images/large.png")}, {"width", 6000},
                                {"height", 4000}};
        const vtt::Trov listed = *vtt::Trov::initFromDictionary(
            {{"id", QStringLiteral("listed-%1").arg(index)}, {"status", "completed"},
             {"images", QJsonObject{{"original", QJsonObject{{"fullsize", image}}}}}});
        const Run run = runLoad(cache, listed, QStringLiteral("downloading the original"));
        printRun("download", index, run, run.stored);
        account(run, run.stored);
    }
    // Open PNG of the Original tab.
    const QImage picture = photographedPage();
    for (int index = 0; index < runs; ++index) {
        const Run run = runOpen(picture, pictures.filePath(QStringLiteral("origin_image.png")));
        const bool ok = run.stored && run.uploaded;
        printRun("open PNG", index, run, ok);
        account(run, ok);
    }
    std::printf("longest main-thread block: %lld ms (goal: at most %lld)\n", static_cast<long long>(longest),
                static_cast<long long>(kBlockMs));
    return allOk && longest <= kBlockMs ? 0 : 1;
}
