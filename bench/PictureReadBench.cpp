// Large picture files on the roads that read them for someone waiting in
// front of a window: a PNG attached to the support form
// (FeedbackViewController::addAttachment) and a PNG the desktop's
// screenshot tool left in the screenshot folder
// (ScreenshotProviderCommandLine::didFindScreenshot), each with a picture
// over the pixel bound (8000 x 7000) and one under it (5000 x 5000). A 2 ms
// timer on the main thread measures its longest block from the call until
// the road has answered (the form shows the thumbnail or the refusal, the
// capture reaches the recognition or its error).
// Usage: bench_PictureReadBench [runs, default 3]
// Goal: no block over 50 ms.
#include <QApplication>
#include <QFileInfo>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>

#include "capture/ScreenshotMonitor.h"
#include "feedback/FeedbackViewController.h"
#include "platform/PictureBound.h"
#include "MainThreadBlocks.h"
#include "TemporaryHome.h"

namespace {

constexpr qint64 kBlockMs = 50;

// A gradient with a grid, so the rows differ as a photograph's do.
bool writePicture(const QString &path, QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, size.width(), size.height());
    gradient.setColorAt(0, QColor(236, 232, 222));
    gradient.setColorAt(1, QColor(120, 150, 176));
    painter.fillRect(image.rect(), gradient);
    painter.setPen(QColor(30, 30, 40));
    for (int x = 0; x < size.width(); x += 97)
        painter.drawLine(x, 0, x, size.height());
    for (int y = 0; y < size.height(); y += 89)
        painter.drawLine(0, y, size.width(), y);
    painter.end();
    return image.save(path, "PNG");
}

struct Facade final : vtt::ScreenshotUtilityDelegate, vtt::ErrorHandling {
    std::function<void(const QString &)> answered;
    void recognize(const QImage &image, const vtt::TrovTimeline &) override
    {
        answered(QStringLiteral("recognised %1 x %2").arg(image.width()).arg(image.height()));
    }
    vtt::ErrorHandling *errorHandler() const override { return const_cast<Facade *>(this); }
    bool isActiveAction() const override { return true; }
    void setIsActiveAction(bool) override {}
    void handleError(const std::optional<vtt::Error> &, bool, vtt::RecognitionOperationTag) override
    {
        answered(QStringLiteral("refused"));
    }
};

struct Run {
    QString outcome;
    double seconds = 0;
    qint64 longest = 0;
};

// The road under a probed event loop; `start` is handed the callback that
// takes the road's outcome.
Run probe(const std::function<void(std::function<void(const QString &)>)> &start)
{
    vtt::bench::BlockProbe blocks(kBlockMs);
    Run run;
    run.seconds = vtt::bench::probeRoad(blocks, [&](const std::function<void()> &finished) {
        start([&run, finished](const QString &outcome) {
            if (run.outcome.isEmpty())
                run.outcome = outcome;
            finished();
        });
    });
    run.longest = blocks.longest;
    return run;
}

Run attach(const QString &file)
{
    vtt::FeedbackViewController form(nullptr);
    form.view();
    QTimer poll;
    return probe([&](std::function<void(const QString &)> answered) {
        QObject::connect(&poll, &QTimer::timeout, [&form, answered] {
            if (!form.attachments.isEmpty())
                answered(QStringLiteral("attached"));
            else if (form.attachmentMessageLabel && !form.attachmentMessageLabel->text().isEmpty())
                answered(QStringLiteral("refused: ") + form.attachmentMessageLabel->text());
        });
        poll.start(1);
        form.addAttachment(QUrl::fromLocalFile(file));
    });
}

Run screenshotFile(const QString &file)
{
    auto facade = std::make_shared<Facade>();
    vtt::ScreenshotProviderCommandLine provider(vtt::ScreenshotTool{QStringLiteral("/bin/true"), {}});
    provider.setDelegate(facade);
    return probe([&](std::function<void(const QString &)> answered) {
        facade->answered = answered;
        provider.didFindScreenshot(QUrl::fromLocalFile(file));
    });
}

} // namespace

int main(int argc, char **argv)
{
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    QTemporaryDir home;
    vtt::bench::useTemporaryHome(home);
    if (qEnvironmentVariableIsEmpty("VTT_RESOURCES_DIR"))
        qputenv("VTT_RESOURCES_DIR", QByteArray(BENCH_RESOURCES_DIR));
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // As the application does at start.
    vtt::PictureBound::allowPicturesOf();

    QTemporaryDir pictures;
    const struct {
        const char *name;
        QSize size;
    } files[] = {{"over.png", {8000, 7000}}, {"under.png", {5000, 5000}}};
    qint64 longest = 0;
    for (const auto &picture : files) {
        const QString file = pictures.filePath(QString::fromLatin1(picture.name));
        if (!writePicture(file, picture.size)) {
            std::printf("%s could not be written\n", picture.name);
            return 2;
        }
        std::printf("%s: %d x %d PNG, %.1f MB\n", picture.name, picture.size.width(), picture.size.height(),
                    QFileInfo(file).size() / 1e6);
        const struct {
            const char *road;
            std::function<Run(const QString &)> run;
        } roads[] = {{"attachment", attach}, {"screenshot folder file", screenshotFile}};
        for (const auto &road : roads) {
            for (int index = 0; index < runs; ++index) {
                // The screenshot road deletes its file: each run reads a copy.
                const QString copy = pictures.filePath(QStringLiteral("run-%1.png").arg(index));
                QFile::remove(copy);
                QFile::copy(file, copy);
                const Run run = road.run(copy);
                std::printf("  %s %d: %s in %.2f s, the longest main-thread block %lld ms\n", road.road, index + 1,
                            run.outcome.isEmpty() ? "NO ANSWER" : qPrintable(run.outcome), run.seconds,
                            static_cast<long long>(run.longest));
                longest = std::max(longest, run.longest);
            }
        }
    }
    std::printf("longest main-thread block: %lld ms (goal: at most %lld)\n", static_cast<long long>(longest),
                static_cast<long long>(kBlockMs));
    return longest <= kBlockMs ? 0 : 1;
}
