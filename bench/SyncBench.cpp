// Synchronisation speed: the first synchronisation of 10,000 items from a
// local item service, an idle pass with nothing new (CPU of this process,
// the service running in a child process, and its time from start to end),
// and the first history page of 100 from a 10,000-item store. Prints its
// figures; exits 1 when a run fails.
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <iostream>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/ApplicationActivation.h"
#include "platform/HttpSession.h"
#include "platform/MainQueue.h"
#include "platform/UserDefaults.h"
#include "foundation/DefaultsKeys.h"
#include "store/CoreDataStack.h"
#include "store/ManagedTrov.h"
#include "store/TrovRepository.h"
#include "store/FakeTrovService.h"
#include "support/LoopbackService.h"
#include "support/TestResources.h"
#include "support/WaitUntil.h"
#include "TemporaryHome.h"

using namespace vtt;
using namespace vtt::test;

namespace {

// Used on both sides of the fork: the child adds this many items, and the parent expects to have
// stored as many.
constexpr int kItems = 10000;

// User and system time added up, in seconds: 1.25 s of user and 0.5 s of system time give 1.75.
// `RUSAGE_SELF` leaves out child processes, so the item service's work is not counted.
double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The item service in a child process; its port comes back through a pipe.
pid_t startService(std::uint16_t &port)
{
    int fds[2];
    if (pipe(fds) != 0)
        return -1;
    // `main` calls this before it makes the `QApplication`, so the child does not start out as a
    // copy of a process with Qt already running.
    const pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        LoopbackService loopback;
        FakeTrovService service(loopback);
        // The items are added before the port is written, so once the parent knows the port the
        // whole account is in place.
        for (int i = 0; i < kItems; ++i)
            service.addItem(QStringLiteral("item number %1 with some text to show").arg(i));
        const std::uint16_t value = loopback.port();
        (void)!write(fds[1], &value, sizeof value);
        close(fds[1]);
        // The child must not return into `main`. `pause` comes back after a handled signal, hence
        // the loop; `main` ends the process with a kill.
        for (;;)
            pause();
    }
    // The parent gives up its own write end before reading. If the child dies early, or the fork
    // failed, no writer is left and `read` returns at once instead of blocking; `port` then stays
    // 0, which `main` tests.
    close(fds[1]);
    (void)!read(fds[0], &port, sizeof port);
    close(fds[0]);
    return child;
}

// Runs the event loop, as the application does, until the predicate holds
// (looked at every `every` ms) or the limit passes.
template <typename Predicate>
bool runLoopUntil(Predicate &&predicate, std::chrono::milliseconds limit, int every = 1)
{
    if (predicate())
        return true;
    QEventLoop loop;
    QElapsedTimer clock;
    clock.start();
    QTimer timer;
    timer.setInterval(every);
    // The limit is looked at only on a tick, after the predicate, so a wait can overrun it by
    // about one interval, and a measured time is only as fine as `every`.
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (predicate() || clock.elapsed() > limit.count())
            loop.quit();
    });
    timer.start();
    loop.exec();
    // Asked once more because the loop also ends on the limit; the result says whether the
    // condition holds, not why the loop stopped.
    return predicate();
}

// Remembers that a change was reported and ignores the lists; the page itself is read from the
// observer's `cachedTrovs`. A new probe is made for each page, as the flag is not reset.
class ObserverProbe final : public TrovsObserverDelegate {
public:
    bool delivered = false;
    void trovsObserverDidChange(const QList<Trov> &, const QList<Trov> &, const QList<Trov> &, bool) override
    {
        delivered = true;
    }
};

} // namespace

int main(int argc, char **argv)
{
    std::uint16_t port = 0;
    const pid_t service = startService(port);
    if (service <= 0 || port == 0) {
        std::cerr << "the item service did not start\n";
        return 1;
    }
    // A resources folder given in the environment wins; the build's own is only the default.
    if (qEnvironmentVariableIsEmpty("VTT_RESOURCES_DIR"))
        qputenv("VTT_RESOURCES_DIR", QByteArray(BENCH_RESOURCES_DIR));
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    vtt::bench::useTemporaryHome(home);
    QApplication app(argc, argv);
    // Declared outside the block below, which ends before the service is killed: the repository,
    // session and stack are destroyed while the service can still answer.
    int status = 0;
    {
        ScopedSettingsResources resources(
            QVariantMap{{QStringLiteral("ServerBaseURL"), QStringLiteral("http://127.0.0.1:%1").arg(port)}});
        ApplicationActivation::setActiveForTesting(true);
        CoreDataStack::Environment environment;
        environment.modelPath = QString::fromLocal8Bit(qgetenv("VTT_RESOURCES_DIR")) + "/TrovStorage.momd";
        environment.storeDirectory = home.path() + "/store";
        auto stack = CoreDataStack::create(environment);
        HttpSession session;
        TrovRepository::Components components;
        components.stack = stack;
        components.remoteApiService = std::make_shared<TrovRemoteApiService>(&session);
        components.imageSession = &session;
        components.hasSession = [] { return true; };
        auto repository = TrovRepository::create(components);
        QCoreApplication::processEvents();

        // One pass, from `startUpdates` until the data source is no longer processing; false when
        // the limit passes first. The wait looks at `inProcessing` straight away, so it relies on
        // `startUpdates` having raised it before returning. The polling every 2 ms is part of the
        // CPU and wall figures.
        auto runPass = [&](std::chrono::seconds limit) {
            repository->remoteDataSource().startUpdates();
            return runLoopUntil([&] { return !repository->remoteDataSource().inProcessing(); }, limit, 2);
        };
        // Counts on the context's own queue and waits for the result. A failed fetch gives -1,
        // which can never equal `kItems`, so it fails the run.
        auto storedCount = [&] {
            qint64 count = 0;
            stack->primaryContext()->performAndWait(
                [&] {
                    const auto counted = stack->primaryContext()->count(ManagedTrov::fetchRequest());
                    count = counted.isSuccess() ? counted.value() : -1;
                });
            return count;
        };

        // 1. The first synchronisation of the whole account.
        QElapsedTimer clock;
        clock.start();
        const bool done = runPass(std::chrono::seconds(300));
        const double total = double(clock.elapsed()) / 1000.0;
        const qint64 stored = storedCount();
        // Rounded up to whole pages of 100: 10,000 items give 10,099 / 100 = 100 pages, while
        // 10,001 would give 101.
        const int pages = (kItems + 99) / 100;
        // At 0.1 s a page, 100 pages make 10 s of pauses. A total of 11.5 s would thus be reported
        // as 1.5 s for everything else, the part held against the goal.
        const double pauses = pages * 0.1;
        std::printf("initial synchronisation of %d items: %.2f s in all, of which %.1f s are the %d pauses "
                    "between pages; everything else %.2f s (goal < 2 s); %lld stored\n",
                    kItems, total, pauses, pages, total - pauses, (long long)stored);
        // A failure only sets the exit status; the later measurements still run and print.
        if (!done || stored != kItems)
            status = 1;

        // 2. Idle passes: nothing to upload, nothing new on the service.
        repository->remoteDataSource().pauseUpdates();
        // Each lists the newest second again (one item here), which adds
        // the pause after a page.
        constexpr int kIdlePasses = 20;
        std::vector<double> cpu, wall;
        for (int i = 0; i < kIdlePasses; ++i) {
            const double before = cpuSeconds();
            QElapsedTimer passClock;
            passClock.start();
            if (!runPass(std::chrono::seconds(30)))
                status = 1;
            cpu.push_back((cpuSeconds() - before) * 1000.0);
            wall.push_back(double(passClock.nsecsElapsed()) / 1e6);
            // Done after both figures are taken, so stopping the updates is not charged to the
            // pass.
            repository->remoteDataSource().pauseUpdates();
        }
        std::sort(cpu.begin(), cpu.end());
        std::sort(wall.begin(), wall.end());
        // With 20 sorted values, index 10 is the eleventh smallest, the upper of the two middle
        // ones.
        std::printf("idle pass over %lld stored items: median %.2f ms of CPU, max %.2f ms (goal < 5 ms); "
                    "median %.1f ms from start to end\n",
                    (long long)storedCount(), cpu[cpu.size() / 2], cpu.back(), wall[wall.size() / 2]);

        // 3. The first history page of 100 out of the stored items.
        std::vector<double> pageTimes;
        // An odd number of runs, so index 3 of the sorted times is the true median.
        for (int i = 0; i < 7; ++i) {
            auto probe = std::make_shared<ObserverProbe>();
            QElapsedTimer pageClock;
            pageClock.start();
            auto observer = TrovsObserver::create(stack->primaryContext());
            observer->setDelegate(probe);
            // The observer is captured by value, so the queued block holds its own handle to it.
            // Creation, the start on the context's queue and the first delivery all count towards
            // the page's time.
            stack->primaryContext()->perform([observer] { observer->startObserving(); });
            runLoopUntil([&] { return probe->delivered; }, std::chrono::seconds(30));
            pageTimes.push_back(double(pageClock.nsecsElapsed()) / 1e6);
            if (observer->cachedTrovs().size() != 100)
                status = 1;
            // Waits until the context has run an empty block, so this round's observer and probe
            // are not dropped straight after the delivery.
            stack->primaryContext()->performAndWait([] {});
        }
        std::sort(pageTimes.begin(), pageTimes.end());
        std::printf("first history page of 100 from %lld items: median %.1f ms, max %.1f ms (goal < 50 ms)\n",
                    (long long)storedCount(), pageTimes[pageTimes.size() / 2], pageTimes.back());
        repository->remoteDataSource().pauseUpdates();
        QCoreApplication::processEvents();
        // Lifts the activation override set at the start of the block.
        ApplicationActivation::setActiveForTesting(std::nullopt);
    }
    // The child waits in an endless loop and has to be killed; `waitpid` then collects it so that
    // no zombie remains.
    kill(service, SIGKILL);
    waitpid(service, nullptr, 0);
    return status;
}
