// The history window over a store of 10,000 items (a real store, observer
// and image cache, thumbnails in the image folder): the window shown with
// its first page, then a scripted scroll through every item, one screen a
// step, paging as the window asks. For each step the main thread's busy
// time (from the scroll until the new cells have their images and are
// painted, waiting excluded) is recorded, and the process's memory.
#include <QThread>
#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QPainter>
#include <QScrollBar>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <vector>

#include "library/TrovListImages.h"
#include "library/TrovListViewController.h"
#include "platform/NotificationCenter.h"
#include "platform/ProgressIndicator.h"
#include "platform/WebView.h"
#include "store/TrovsObserver.h"
#include "store/CoreDataStack.h"
#include "store/ManagedTrov.h"
#include "store/TrovRepository.h"
#include "ui/Fonts.h"
#include "TemporaryHome.h"

using namespace vtt;
using Clock = std::chrono::steady_clock;

namespace {

// The default for `to` is evaluated at each call, so elapsedMs(start) measures up to the present
// moment.
double elapsedMs(Clock::time_point from, Clock::time_point to = Clock::now())
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// Reads the resident size from the kernel's status text: "VmRSS:  204800 kB" is cut to "204800
// kB", then to 204800, and gives 200.0. Gives 0 where the file cannot be opened or has no such
// line.
double residentMb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    return 0;
}

// The main thread's CPU time, which the other processes of a loaded
// machine do not inflate.
double threadCpuMs()
{
    timespec now{};
    // This clock belongs to the calling thread, so the figure is the main thread's only because
    // the callers run on it.
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

// The main thread's busy time: what the event loop spends on the events
// it finds (waiting for the decoding threads is not counted), as wall time
// and as the thread's CPU time.
class BusyClock {
public:
    void reset()
    {
        m_busy = 0;
        m_cpu = 0;
    }
    // Takes in work done outside processPending(), so that a step's scroll and first paint count
    // towards the same totals as its events.
    void add(double ms, double cpuMs)
    {
        m_busy += ms;
        m_cpu += cpuMs;
    }
    double busy() const { return m_busy; }
    double cpu() const { return m_cpu; }
    // Runs the events at hand and counts the time.
    void processPending()
    {
        const auto start = Clock::now();
        const double cpuStart = threadCpuMs();
        // Without WaitForMoreEvents the call returns when no events are left instead of sleeping
        // for new ones, which keeps idle time out of the wall figure.
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        m_busy += elapsedMs(start);
        m_cpu += threadCpuMs() - cpuStart;
    }

private:
    double m_busy = 0;
    double m_cpu = 0;
};

QByteArray thumbnailPng(QColor background, const QString &text)
{
    QImage image(QSize(320, 126), QImage::Format_ARGB32_Premultiplied);
    image.fill(background);
    QPainter painter(&image);
    painter.setFont(namedFont(QStringLiteral("IBMPlexSans-Regular"), 26));
    painter.setPen(QColor(30, 30, 30));
    painter.drawText(image.rect(), Qt::AlignCenter, text);
    // Painting has to be finished before the image is encoded below.
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Gives the same item for the same arguments. main() relies on this: it builds each item once for
// the store and again to find the names of its image files.
Trov benchTrov(int i, const QDateTime &newest)
{
    const QString id = QStringLiteral("bench-%1").arg(i, 5, 10, QChar('0'));
    // Items lie 90 seconds apart and get older as i grows: item 9999 is 899,910 seconds, a little
    // over ten days, before the newest.
    const QString when = newest.addSecs(-90 * i).toString(Qt::ISODateWithMs);
    // The image hosts lie in a reserved domain that never resolves, so the pictures cannot come
    // from the network, only from the files main() writes.
    QJsonObject json{{"id", id},
                     {"created_at", when},
                     {"modified_at", when},
                     {"status", "completed"},
                     {"text", "\\( x^2 + " + QString::number(i) + " \\)"},
                     {"confidence", 0.1 * (i % 10)},
                     {"images",
                      QJsonObject{{"original", QJsonObject{{"thumbnail", QJsonObject{{"url", "https://img.invalid/o/" + id}}}}},
                                  {"rendered", QJsonObject{{"thumbnail", QJsonObject{{"url", "https://img.invalid/r/" + id}}}}}}}};
    return Trov::initFromDictionary(json).value();
}

// Plays the list's delegate: a request for the next page is counted and passed to the repository
// together with the completion it came with. Other actions are ignored.
struct NavigationBar final : TrovListViewControllerDelegate {
    std::shared_ptr<TrovRepository> repository;
    // main() compares this count before and after a step to tell the steps that loaded a page from
    // the rest.
    int pages = 0;
    std::function<void(const NavigationAction &)> actionCompletion() const override
    {
        // The overridden method is const, but the returned closure has to count pages. The cast is
        // valid because main()'s object is not const; the closure holds a bare pointer, so that
        // object must outlive it.
        auto *self = const_cast<NavigationBar *>(this);
        return [self](const NavigationAction &action) {
            if (action.kind() == NavigationAction::Case::requestNextPage) {
                ++self->pages;
                self->repository->loadNextPage(action.pageCompletion());
            }
        };
    }
    void showRemoveTrovConfirmation(const Trov &) override {}
};

// Whether every visible cell has its images (no spinner turns).
bool cellsSettled(TrovListViewController &window)
{
    for (CollectionViewItem *item : window.collectionView()->visibleItems()) {
        // Items of another class give null here and count as settled.
        auto *cell = qobject_cast<TrovListCollectionViewItem *>(item);
        if (cell && (cell->originSpin()->isAnimating() || cell->renderingSpin()->isAnimating()))
            return false;
    }
    return true;
}

// Handles events until the condition holds, or gives false once limitMs has passed. The condition
// is tested first, so one that already holds costs no event round. The limit is tested only
// between rounds, so one long event handler can overrun it.
template <typename Condition>
bool spinUntil(Condition condition, double limitMs, BusyClock *busy = nullptr)
{
    const auto start = Clock::now();
    while (!condition()) {
        if (elapsedMs(start) > limitMs)
            return false;
        if (busy) {
            // Only this call is timed. The short sleep after it lets the decoding threads work
            // without adding to the busy time, and is skipped when the events just handled have
            // met the condition.
            busy->processPending();
            if (!condition())
                QThread::usleep(200);
        } else {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        }
    }
    return true;
}

struct Figures {
    double median = 0, p95 = 0, worst = 0;
};

// Takes a copy because it sorts, and the caller's values keep the order of the steps. An empty
// list gives zeros, as when no step loaded a page.
Figures summarise(std::vector<double> values)
{
    Figures f;
    if (values.empty())
        return f;
    std::sort(values.begin(), values.end());
    // For an even count this is the upper of the two middle values: of 1, 2, 3, 4 it takes index
    // 2, the 3.
    f.median = values[values.size() / 2];
    // The index is cut to a whole number: 200 values give index 190, the 191st smallest.
    f.p95 = values[std::min(values.size() - 1, static_cast<size_t>(values.size() * 0.95))];
    f.worst = values.back();
    return f;
}

} // namespace

int main(int argc, char **argv)
{
    // An argument that is not a number reads as 0 and is raised to 1.
    const int itemCount = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10000;
    // A value already in the environment wins. The model path below is built from this variable,
    // so it has to be set by then.
    if (qEnvironmentVariableIsEmpty("VTT_RESOURCES_DIR"))
        qputenv("VTT_RESOURCES_DIR", QByteArray(BENCH_RESOURCES_DIR));
    // Must come before the QApplication, which picks its platform plugin when it is constructed.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Removes the directory and its contents when main() ends, after the window and the
    // application, which are declared later and so are destroyed first.
    QTemporaryDir home;
    vtt::bench::useTemporaryHome(home);
    // The allocator settings the application makes at its start.
    prepareWebEngine();
    QApplication app(argc, argv);
    // Has to follow the application object and precede thumbnailPng(), which asks for a font by
    // name.
    registerApplicationFonts();

    CoreDataStack::Environment environment;
    environment.modelPath = QString::fromLocal8Bit(qgetenv("VTT_RESOURCES_DIR")) + "/TrovStorage.momd";
    environment.storeDirectory = home.path() + "/store";
    auto stack = CoreDataStack::create(environment);
    TrovRepository::Components components;
    components.stack = stack;
    components.hasSession = [] { return false; };
    auto repository = TrovRepository::create(components);
    TrovRepository::setShared(repository);

    // The store and the thumbnails in the image folder.
    const auto fillStart = Clock::now();
    // Taken once and used by both loops below; a second reading of the clock would give the
    // rebuilt items other dates than the stored ones.
    const QDateTime newest = QDateTime::currentDateTimeUtc().addSecs(-120);
    stack->primaryContext()->performAndWait([&] {
        // All the items go in before the single save, instead of one save for each.
        for (int i = 0; i < itemCount; ++i)
            ManagedTrov::insertFromTrov(benchTrov(i, newest), nullptr, *stack->primaryContext());
        stack->saveContext(*stack->primaryContext(), CoreDataStack::SaveableContext::primary);
    });
    ImageDataSource &images = repository->imageDataSource();
    QDir().mkpath(images.imagesDirectory());
    std::vector<QByteArray> origins, rendered;
    // Sixteen pictures of each kind serve all the items in turn, item 17 getting number 1, so 32
    // images are encoded instead of two for every item. Each item still gets files of its own.
    for (int k = 0; k < 16; ++k) {
        origins.push_back(thumbnailPng(QColor(236, 236, 240), QStringLiteral("∫ f(x) dx  #%1").arg(k)));
        rendered.push_back(thumbnailPng(Qt::white, QStringLiteral("x² + %1y = %2").arg(k).arg(3 * k)));
    }
    for (int i = 0; i < itemCount; ++i) {
        // Rebuilt with the same id and image addresses as the stored item, so its cache keys are
        // the same too.
        const Trov trov = benchTrov(i, newest);
        const std::pair<ImageDataSource::DownloadImageType, const QByteArray *> files[] = {
            {ImageDataSource::DownloadImageType::originThumbnail, &origins[size_t(i % 16)]},
            {ImageDataSource::DownloadImageType::listThumbnail, &rendered[size_t(i % 16)]}};
        for (const auto &[type, bytes] : files) {
            QFile file(images.filePath(ImageDataSource::cacheKey(trov, type)));
            // A short write counts as a failure as well; a cut-off picture would distort the
            // figures.
            if (!file.open(QIODevice::WriteOnly) || file.write(*bytes) != bytes->size()) {
                std::fprintf(stderr, "history-grid: could not write a thumbnail\n");
                return 1;
            }
        }
    }
    // The first page holds at most 100 items: a store of 10,000 waits for 100, a store of 40 for
    // 40.
    if (!spinUntil([&] { return repository->trovsObserver().cachedTrovs().size() == std::min(itemCount, 100); }, 60000)) {
        std::fprintf(stderr, "history-grid: the observer did not deliver the first page\n");
        return 1;
    }
    std::printf("store: %d items and %d thumbnails written in %.0f ms\n", itemCount, 2 * itemCount, elapsedMs(fillStart));
    // Read once the store is filled and before the window exists, so that the later figures can be
    // set against it.
    const double memoryBefore = residentMb();

    // The time the window spends on a change of the observed list: between
    // an observer registered before it and one registered after it.
    Clock::time_point changeStart;
    double windowOnChanges = 0, windowOnChangeWorst = 0;
    NotificationCenter::defaultCenter().addObserver(didChangeTrovsNotificationName,
                                                    [&](const Notification &) { changeStart = Clock::now(); });

    // The window with its first page.
    BusyClock busy;
    // Declared before the window and so destroyed after it, which keeps the window's delegate
    // pointer valid throughout.
    NavigationBar bar;
    bar.repository = repository;
    const auto shownStart = Clock::now();
    TrovListViewController window;
    window.setDelegate(&bar);
    QWidget *view = window.view();
    view->resize(720, 600);
    view->show();
    window.reload();
    // repaint() paints at once instead of queueing an update, so shownMs includes the first paint.
    view->repaint();
    const double shownMs = elapsedMs(shownStart);
    // Added after the window's construction and reload, so the totals leave out the changes made
    // while it was first shown. The difference is the window's share only if the centre calls its
    // observers in the order they were added.
    NotificationCenter::defaultCenter().addObserver(didChangeTrovsNotificationName, [&](const Notification &) {
        const double ms = elapsedMs(changeStart);
        windowOnChanges += ms;
        windowOnChangeWorst = std::max(windowOnChangeWorst, ms);
    });
    // No busy clock is passed: the time with images is wall time from shownStart, waiting for the
    // decoding included.
    spinUntil([&] { return cellsSettled(window); }, 10000);
    view->repaint();
    const double withImagesMs = elapsedMs(shownStart);
    std::printf("first page: window shown and painted in %.1f ms (goal < 100 ms), with its images in %.1f ms; "
                "%d cells on screen\n",
                shownMs, withImagesMs, static_cast<int>(window.collectionView()->visibleItems().size()));

    // The scroll through all items, a screen a step.
    CollectionView &grid = *window.collectionView();
    std::vector<double> steps, pageSteps, scrollParts, setupParts, cpuSteps;
    struct StepCost {
        double cpu;
        int step;
        bool page;
        double from, to; // monotonic seconds, to find the step in a profile
    };
    std::vector<StepCost> costliest;
    double memoryPeak = residentMb();
    // Read once, as the window keeps its size; each step moves by this height.
    const int screen = grid.viewport()->height();
    int stalls = 0;
    while (true) {
        const double y = grid.contentOffsetY();
        // The end needs both conditions. With 100 of 10,000 items loaded the scroll bar reaches
        // its maximum too, but that maximum grows when the next page arrives, so stopping there
        // would measure one page only.
        const bool atEnd = y >= grid.verticalScrollBar()->maximum();
        const bool allLoaded = static_cast<int>(repository->trovsObserver().cachedTrovs().size()) >= itemCount;
        if (atEnd && allLoaded)
            break;
        busy.reset();
        const int pagesBefore = bar.pages;
        const auto stepStart = Clock::now();
        const double cpuStart = threadCpuMs();
        grid.scrollToY(y + screen);
        // Taken before the repaint, so it holds only the scroll and the set-up of the cells it
        // brings in. The next reading, from the same start, adds the paint.
        setupParts.push_back(elapsedMs(stepStart));
        grid.viewport()->repaint();
        const double scrollPart = elapsedMs(stepStart);
        // The scroll and the paint ran outside the busy clock and are added by hand, before the
        // waiting loop adds its events.
        busy.add(scrollPart, threadCpuMs() - cpuStart);
        scrollParts.push_back(scrollPart);
        // Until the new cells have their images (and a page asked for is in).
        spinUntil([&] { return !window.isRequstedNextPage() && cellsSettled(window); }, 20000, &busy);
        // spinUntil() stops as soon as the condition holds, possibly with paint events still
        // queued; without this round they would be charged to no step, as the clock is reset next.
        busy.processPending(); // the paint of the images that came
        (bar.pages > pagesBefore ? pageSteps : steps).push_back(busy.busy());
        // Holds every step, while the line above sorts the busy times into steps with and without
        // a page.
        cpuSteps.push_back(busy.cpu());
        const auto seconds = [](Clock::time_point t) {
            return std::chrono::duration<double>(t.time_since_epoch()).count();
        };
        // The step number counts from 0 over all steps, with or without a page.
        costliest.push_back({busy.cpu(), static_cast<int>(cpuSteps.size()) - 1, bar.pages > pagesBefore,
                             seconds(stepStart), seconds(Clock::now())});
        // Tolerates up to 50 steps that do not move, such as those at the bottom while a page is
        // on its way. The count covers the whole run and is not reset by a step that moves; the
        // 51st ends the run, which could otherwise loop forever.
        if (grid.contentOffsetY() <= y && ++stalls > 50) {
            std::fprintf(stderr, "history-grid: the scroll stopped at %.0f\n", y);
            return 1;
        }
        // Sampled between steps, so reading the status file adds to no step's time. One more
        // sample follows the loop.
        if (steps.size() % 200 == 0)
            memoryPeak = std::max(memoryPeak, residentMb());
    }
    memoryPeak = std::max(memoryPeak, residentMb());
    const Figures f = summarise(steps);
    const Figures p = summarise(pageSteps);
    const Figures sp = summarise(scrollParts);
    const Figures cpu = summarise(cpuSteps);
    std::printf("scroll, all steps, the main thread's CPU time per step: median %.2f ms, p95 %.2f ms, worst %.2f ms "
                "(goal median < 6 ms, worst < 16 ms)\n", cpu.median, cpu.p95, cpu.worst);
    // Highest CPU time first, so the loop below prints the five costliest steps, or all of them
    // when there are fewer.
    std::sort(costliest.begin(), costliest.end(), [](const StepCost &a, const StepCost &b) { return a.cpu > b.cpu; });
    std::printf("scroll, the costliest steps (CPU):");
    for (size_t i = 0; i < std::min<size_t>(5, costliest.size()); ++i)
        std::printf(" step %d %.2f ms%s [%.6f, %.6f];", costliest[i].step, costliest[i].cpu,
                    costliest[i].page ? " (page)" : "", costliest[i].from, costliest[i].to);
    std::printf("\n");
    const Figures su = summarise(setupParts);
    std::printf("scroll, of it the cells' set-up (before the paint): median %.2f ms, p95 %.2f ms\n", su.median, su.p95);
    std::printf("scroll, the scroll and first paint of each step (new cells set up, no images yet): median %.2f ms, "
                "p95 %.2f ms, worst %.2f ms\n", sp.median, sp.p95, sp.worst);
    // The page steps are appended out of order, which does no harm because summarise() sorts its
    // copy.
    std::vector<double> all = steps;
    all.insert(all.end(), pageSteps.begin(), pageSteps.end());
    const Figures a = summarise(all);
    std::printf("scroll, all %zu steps: main-thread busy per step median %.2f ms, p95 %.2f ms, worst %.2f ms\n",
                all.size(), a.median, a.p95, a.worst);
    std::printf("scroll, the %zu steps that loaded a page: median %.2f ms, worst %.2f ms; of it the window's reload on "
                "the change: worst %.2f ms, %.0f ms in all\n",
                pageSteps.size(), p.median, p.worst, windowOnChangeWorst, windowOnChanges);
    std::printf("scroll, the %zu steps of %d px without a page load, through %lld items (%d pages asked): main-thread busy per step median %.2f ms, "
                "p95 %.2f ms, worst %.2f ms (goal median < 6 ms, worst < 16 ms)\n",
                steps.size(), screen, static_cast<long long>(repository->trovsObserver().cachedTrovs().size()), bar.pages,
                f.median, f.p95, f.worst);
    std::printf("cells: %d made, %d waiting in the pool; image memory cache %.1f MB\n", grid.createdItemCount(),
                grid.pooledItemCount(), repository->imageDataSource().memoryCache().totalBytes() / 1048576.0);
    std::printf("memory: resident %.1f MB before the window, %.1f MB peak while scrolling (goal < 200 MB), %.1f MB at "
                "the end\n",
                memoryBefore, memoryPeak, residentMb());
    // One cell's paint, for the record.
    if (auto *cell = qobject_cast<TrovListCollectionViewItem *>(grid.visibleItems().first())) {
        // One image of the cell's size serves all the repeats, so its allocation stays out of the
        // time. Each figure below is the mean of 200 runs, as a single one would be too short to
        // time well.
        QImage target(cell->size(), QImage::Format_ARGB32_Premultiplied);
        const auto start = Clock::now();
        for (int i = 0; i < 200; ++i)
            cell->render(&target);
        std::printf("one cell painted: %.3f ms\n", elapsedMs(start) / 200);
        // A copy, so that setTrov() does not depend on what prepareForReuse() does to the cell's
        // own item.
        const Trov shown = *cell->trov();
        const auto setUp = Clock::now();
        for (int i = 0; i < 200; ++i) {
            cell->prepareForReuse();
            cell->setTrov(shown);
        }
        std::printf("one cell set up for an item: %.3f ms\n", elapsedMs(setUp) / 200);
        const auto ages = Clock::now();
        for (int i = 0; i < 200; ++i)
            (void)relativeDateText(shown.created);
        std::printf("one age text: %.3f ms\n", elapsedMs(ages) / 200);
        // From here on single parts of the cell are painted alone, to show their shares of the
        // whole cell's paint time.
        const auto labels = Clock::now();
        for (int i = 0; i < 200; ++i)
            cell->dateLabel()->render(&target);
        std::printf("its date label painted: %.3f ms\n", elapsedMs(labels) / 200);
        const auto images = Clock::now();
        for (int i = 0; i < 200; ++i)
            cell->renderedImageView()->render(&target);
        std::printf("its rendered image painted: %.3f ms\n", elapsedMs(images) / 200);
        const auto buttons = Clock::now();
        for (int i = 0; i < 200; ++i)
            cell->removeButton()->render(&target);
        std::printf("its delete button painted: %.3f ms\n", elapsedMs(buttons) / 200);
    }
    return 0;
}
