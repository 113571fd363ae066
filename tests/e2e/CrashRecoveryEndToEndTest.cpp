// The real application killed (SIGKILL) while it writes state, and started
// again: during the save of a large synchronisation download, right after a
// new item was saved and before it reached the service, and while a
// preference is written. After each restart the store passes SQLite's
// integrity check and opens without a reset, nothing is lost or stored
// twice, the item reaches the service exactly once, and the settings files
// parse.
#include <QColor>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QSet>
#include <QThread>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <sys/types.h>

#include "platform/PropertyList.h"
#include "support/Fixture.h"
#include "support/HistoryItems.h"
#include "support/PreferencesWindow.h"

namespace {

using Response = LoopbackService::Response;
using Fault = FakeTrovService::Fault;

constexpr int kDownloadItems = 600; // six pages of 100

// Ends the process at once, as a crash or a power cut would.
void killNow(AppProcess &app)
{
    ASSERT_GT(app.pid(), 0);
    ::kill(static_cast<pid_t>(app.pid()), SIGKILL);
    ASSERT_TRUE(app.waitForExit(10s));
}

// The first column of each row a query of that store file answers.
QStringList rowsOf(const Desktop &desktop, const QString &file, const QString &query)
{
    const CommandResult result = desktop.run(QStringLiteral("sqlite3"), {file, query});
    if (result.exitCode != 0)
        return {};
    return QString::fromUtf8(result.output).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QString integrity(const Desktop &desktop, const QString &file)
{
    return rowsOf(desktop, file, QStringLiteral("PRAGMA integrity_check;")).join(QLatin1Char(' '));
}

int countOf(const Desktop &desktop, const QString &file, const QString &query)
{
    const QStringList rows = rowsOf(desktop, file, query);
    return rows.isEmpty() ? -1 : rows.first().trimmed().toInt();
}

// Rows that share a service id with another row.
int duplicatedRows(const Desktop &desktop, const QString &file)
{
    return countOf(desktop, file, QStringLiteral("SELECT count(*) - count(DISTINCT \"id\") FROM \"ManagedTrov\";"));
}

// A copy of the store file and its rollback journal as the kill left them,
// for the checks, so that the application itself finds the journal when it
// opens the store again (the first opener rolls an unfinished write back).
QString copyOfKilledStore(const Desktop &desktop, int run)
{
    const QString folder = desktop.home() + QStringLiteral("/killed-store-%1").arg(run);
    QDir().mkpath(folder);
    const QString copy = folder + QStringLiteral("/TrovStorage.sqlite");
    QFile::copy(storePath(desktop), copy);
    QFile::copy(storePath(desktop) + QStringLiteral("-journal"), copy + QStringLiteral("-journal"));
    return copy;
}

// Files the store moved aside after it failed to open.
QStringList brokenStoreBackups(const Desktop &desktop)
{
    return QDir(QFileInfo(storePath(desktop)).path())
        .entryList({QStringLiteral("TrovStorage.sqlite.broken-*")}, QDir::Files);
}

// What a store left by a killed process must be: whole, and opened as it
// is (never moved aside for a fresh one).
void expectSoundStore(const Desktop &desktop, const AppProcess &app)
{
    EXPECT_EQ(integrity(desktop, storePath(desktop)), QStringLiteral("ok"));
    EXPECT_EQ(duplicatedRows(desktop, storePath(desktop)), 0);
    EXPECT_FALSE(QFile::exists(storePath(desktop) + QStringLiteral("-journal")));
    EXPECT_TRUE(brokenStoreBackups(desktop).isEmpty()) << brokenStoreBackups(desktop).join(' ').toStdString();
    const QString output = app.output();
    EXPECT_FALSE(output.contains(QStringLiteral("addPersistentStore failed"))) << output.toStdString();
    EXPECT_FALSE(output.contains(QStringLiteral("Cannot load sql database"))) << output.toStdString();
}

int serviceItemCount(const FakeTrovService &items)
{
    return static_cast<int>(items.items().size());
}

QSet<QString> serviceIds(const FakeTrovService &items)
{
    QSet<QString> ids;
    for (const auto &item : items.items())
        ids.insert(item.id);
    return ids;
}

void printFigures(const char *road, int run, const QString &figures)
{
    std::printf("[crash-recovery] %s, run %d: %s\n", road, run, qPrintable(figures));
    std::fflush(stdout);
}

// Opens the main window on the history from the status item; its frame
// (empty when no window came up).
QRect openTheHistory(const Desktop &desktop, const AppProcess &app)
{
    const QRect icon = desktop.windowGeometry(desktop.trayIconsOf(app.pid()).first());
    desktop.click(icon.center());
    if (!waitUntil([&] { return !app.visibleWindows().isEmpty(); }, 10s))
        return {};
    desktop.waitUntilQuiet();
    return desktop.windowGeometry(app.visibleWindows().first());
}

// The history, and a picture of it.
void screenshotOfTheHistory(const Desktop &desktop, const AppProcess &app, const QString &name)
{
    EXPECT_FALSE(openTheHistory(desktop, app).isEmpty());
    EXPECT_FALSE(desktop.screenshot(name).isEmpty());
}

// The editors' Save button: enabled over a text, pale over none.
const QColor kSaveEnabled(0, 147, 255);
const QColor kSavePale(153, 212, 255);

// Whether the screen shows `colour` at `point`.
bool showsColour(const Desktop &desktop, const QPoint &point, const QColor &colour)
{
    const QImage screen = desktop.grab();
    if (screen.isNull() || !screen.rect().contains(point))
        return false;
    const QColor shown = screen.pixelColor(point);
    return std::abs(shown.red() - colour.red()) + std::abs(shown.green() - colour.green())
               + std::abs(shown.blue() - colour.blue())
           <= 24;
}

// A point inside the Save button of the editor the popover shows, `above`
// its bottom edge.
QPoint saveButtonOf(const Desktop &desktop, const AppProcess &app, int above)
{
    const QRect popover = desktop.windowGeometry(largestWindow(desktop, app).value_or(0));
    return QPoint(popover.right() - 100, popover.bottom() - above);
}

// Opens the main window on the Markdown editor (Ctrl+Super+N; the hot key
// is grabbed a moment after the icon shows) and saves `text` as a new item.
// The click and the keys wait for the editor (its pale Save button), and
// the save for the text in it (the button enabled).
void createItemInTheEditor(const Desktop &desktop, const AppProcess &app, const QString &text)
{
    ASSERT_TRUE(openWithHotKey(desktop, app, QStringLiteral("ctrl+super+n"))) << app.output().toStdString();
    ASSERT_TRUE(waitUntil([&] { return showsColour(desktop, saveButtonOf(desktop, app, 28), kSavePale); }, 30s))
        << "no editor\n" << app.output().toStdString();
    desktop.waitUntilQuiet();
    const QRect popover = desktop.windowGeometry(app.visibleWindows().first());
    desktop.click(QPoint(popover.left() + 200, popover.top() + 120));
    desktop.waitUntilQuiet();
    desktop.type(text);
    ASSERT_TRUE(waitUntil([&] { return showsColour(desktop, saveButtonOf(desktop, app, 28), kSaveEnabled); }, 30s))
        << "the typed text did not reach the editor\n" << app.output().toStdString();
    desktop.waitUntilQuiet();
    desktop.key(QStringLiteral("shift+Return"));
}

// The preferences window from the status menu, on its Advanced Settings tab.
std::optional<quint64> openAdvancedPreferences(const Desktop &desktop, const AppProcess &app)
{
    const std::optional<quint64> window = openPreferencesFromTheStatusMenu(desktop, app);
    if (!window)
        return std::nullopt;
    // Each Ctrl+Tab is waited for by the window's title (the tab's name);
    // a press a busy machine loses is pressed again (the tabs go round).
    for (int tab = 0; tab < 14 && desktop.windowName(*window) != QStringLiteral("Advanced Settings"); ++tab) {
        const QString before = desktop.windowName(*window);
        desktop.key(QStringLiteral("ctrl+Tab"));
        waitUntil([&] { return desktop.windowName(*window) != before; }, 3s);
        desktop.waitUntilQuiet();
    }
    if (desktop.windowName(*window) != QStringLiteral("Advanced Settings"))
        return std::nullopt;
    desktop.waitUntilQuiet();
    return window;
}

QString userDefaultsPath(const Desktop &desktop)
{
    return desktop.configHome() + QLatin1Char('/') + kBundle + QLatin1Char('/') + kBundle + QStringLiteral(".plist");
}

QString formatSettingsPath(const Desktop &desktop)
{
    return desktop.dataHome() + QLatin1Char('/') + kBundle + QStringLiteral("/Preferences.plist");
}

// What the defaults file holds for a switch: whether it parses, and the
// value (a key never written reads as its registered default, on).
struct StoredSwitch {
    bool parses = false;
    bool on = true;
    bool operator==(const StoredSwitch &) const = default;
};

StoredSwitch storedSwitch(const Desktop &desktop, const QString &key)
{
    const QString path = userDefaultsPath(desktop);
    if (!QFile::exists(path))
        return {true, true};
    const auto read = PropertyList::readFile(path);
    if (!read)
        return {};
    return {true, read.value().toMap().value(key, true).toBool()};
}

// Files beside the defaults file (a replacement left half-written).
QStringList filesBesideTheDefaults(const Desktop &desktop)
{
    const QFileInfo file(userDefaultsPath(desktop));
    QStringList names = QDir(file.path()).entryList(QDir::Files | QDir::Hidden);
    names.removeAll(file.fileName());
    return names;
}

} // namespace

// A session in the keyring, and the account's items (with their pictures)
// on the loopback service.
class CrashRecoveryEndToEnd : public SignedInEndToEndTest {
protected:
    CrashRecoveryEndToEnd()
    {
        items.setImageBaseUrl(service.baseUrl());
        service.route(
            "GET", "/images/", [this](const LoopbackService::Request &request) { return itemImage(items, request.path); },
            LoopbackService::Match::Prefix);
    }

    FakeTrovService items{service};
};

TEST_F(CrashRecoveryEndToEnd, AKillDuringTheSaveOfALargeDownloadLosesAndDuplicatesNothing)
{
    // Every older page comes a moment later, so that the kill lands between
    // the first saved page and the last.
    items.setFaultPolicy([](const LoopbackService::Request &request) {
        if (request.method == "GET" && request.path == "/v1/trovs" && request.queryValue("modified_before"))
            QThread::msleep(600);
        return Fault::none;
    });

    int stored = 0;
    for (int run = 0; run < 3; ++run) {
        for (int i = 0; i < kDownloadItems; ++i)
            items.addItem(QStringLiteral("run %1 item %2").arg(run).arg(i));
        const int expected = stored + kDownloadItems;
        // Each run kills at another point of the download: once the first
        // page is saved, 60 ms after the second, and in the middle of the
        // save of the fourth (its rollback journal is there while it writes).
        const int killAt = stored + 100 * (run + 1);
        bool killedMidWrite = false;
        {
            AppProcess app(desktop, resources);
            ASSERT_TRUE(app.start());
            ASSERT_TRUE(waitUntil([&] { return storedCount(desktop) >= killAt; }, 60s))
                << app.output().toStdString();
            if (run == 1)
                QThread::msleep(60);
            if (run == 2) {
                const QString journal = storePath(desktop) + QStringLiteral("-journal");
                QElapsedTimer spin;
                spin.start();
                while (!(killedMidWrite = QFile::exists(journal)) && spin.elapsed() < 20000) {
                }
            }
            killNow(app);
        }
        // A write the kill cut short leaves its rollback journal; the next
        // opener of the file rolls it back.
        const bool journalLeft = QFile::exists(storePath(desktop) + QStringLiteral("-journal"));
        const QString killed = copyOfKilledStore(desktop, run);
        const int beforeRestart = countOf(desktop, killed, QStringLiteral("SELECT count(*) FROM \"ManagedTrov\";"));
        EXPECT_LT(beforeRestart, expected) << "the kill came after the last page";
        if (run == 2) {
            EXPECT_TRUE(killedMidWrite) << "no save of a page was seen";
            EXPECT_TRUE(journalLeft);
        }
        EXPECT_EQ(integrity(desktop, killed), QStringLiteral("ok"));
        EXPECT_EQ(duplicatedRows(desktop, killed), 0);
        EXPECT_EQ(beforeRestart % 100, 0) << "a page is saved whole or not at all";

        AppProcess app(desktop, resources);
        launchSignedIn(desktop, app);
        ASSERT_TRUE(waitUntil([&] { return storedCount(desktop) == expected; }, 90s)) << app.output().toStdString();
        // A bounded wait for a late page, which must not come.
        EXPECT_FALSE(waitUntil([&] { return storedCount(desktop) > expected; }, 2s));
        expectSoundStore(desktop, app);
        const QStringList ids = storedIds(desktop);
        const QSet<QString> storedSet(ids.begin(), ids.end());
        EXPECT_EQ(storedSet, serviceIds(items));
        EXPECT_EQ(storedCount(desktop), expected);
        printFigures("download", run,
                     QStringLiteral("killed at %1 stored rows (aimed at %2), %3 after restart, %4 at the service, "
                                    "%5 duplicated, listings asked %6, rollback journal left by the kill: %7")
                         .arg(beforeRestart)
                         .arg(killAt)
                         .arg(storedCount(desktop))
                         .arg(serviceItemCount(items))
                         .arg(duplicatedRows(desktop, storePath(desktop)))
                         .arg(service.requestsTo("GET", "/v1/trovs").size())
                         .arg(journalLeft ? "yes" : "no"));
        if (run == 2) {
            screenshotOfTheHistory(desktop, app, QStringLiteral("e2e-crash-recovery-download"));
        }
        EXPECT_TRUE(app.isRunning());
        app.stop();
        stored = expected;
    }
}

TEST_F(CrashRecoveryEndToEnd, AnItemCreatedOrEditedJustBeforeAKillIsKeptAndUploadedOnce)
{
    // The creations and changes fail (500) or hang until the process is
    // gone, as long as `refusing` says so; the policy counts what came
    // through.
    std::atomic<int> refusing{0}; // 0: accept, 1: hang, 2: answer 500
    std::atomic<int> refused{0};
    std::atomic<int> accepted{0};
    std::atomic<int> acceptedChanges{0};
    items.setFaultPolicy([&](const LoopbackService::Request &request) {
        const bool creation = request.method == "POST" && request.path == "/v1/trovs/text";
        const bool change = request.method == "PATCH" && request.path.rfind("/v1/trovs/", 0) == 0;
        if (!creation && !change)
            return Fault::none;
        const int mode = refusing.load();
        if (mode == 0) {
            ++(creation ? accepted : acceptedChanges);
            return Fault::none;
        }
        ++refused;
        return mode == 1 ? Fault::timeout : Fault::serverError;
    });

    // How each run kills: as soon as the item is stored (the upload not
    // started or in flight), while its upload hangs, after a refused upload.
    enum class Moment { stored, uploadHanging, uploadRefused };
    const Moment moments[] = {Moment::stored, Moment::uploadHanging, Moment::uploadRefused};
    for (int run = 0; run < 3; ++run) {
        const Moment moment = moments[run];
        const QString text = QStringLiteral("Kept %1 after a crash").arg(run + 1);
        refusing = moment == Moment::uploadRefused ? 2 : 1;
        const int refusedBefore = refused.load();
        int rowsBeforeKill = 0;
        {
            AppProcess app(desktop, resources);
            launchSignedIn(desktop, app);
            createItemInTheEditor(desktop, app, text);
            ASSERT_TRUE(waitUntil([&] { return storedCount(desktop) == run + 1; }, 20s))
                << app.output().toStdString();
            if (moment != Moment::stored) {
                ASSERT_TRUE(waitUntil([&] { return refused.load() > refusedBefore; }, 60s)) << app.output().toStdString();
                if (moment == Moment::uploadRefused)
                    desktop.waitUntilQuiet(); // the refusal handled
            }
            rowsBeforeKill = storedCount(desktop);
            killNow(app);
        }
        EXPECT_EQ(integrity(desktop, storePath(desktop)), QStringLiteral("ok"));
        const QStringList kept =
            storeRows(desktop, QStringLiteral("SELECT count(*) FROM \"ManagedTrov\" WHERE \"createdLocalOnly\" = 1;"));
        EXPECT_EQ(kept.value(0).trimmed(), QStringLiteral("1")) << "the new item waits for its upload";
        const int refusedInRun = refused.load() - refusedBefore;

        refusing = 0;
        const int acceptedBefore = accepted.load();
        AppProcess app(desktop, resources);
        launchSignedIn(desktop, app);
        ASSERT_TRUE(waitUntil(
            [&] {
                return storeRows(desktop, QStringLiteral("SELECT count(*) FROM \"ManagedTrov\" WHERE "
                                                         "\"createdLocalOnly\" = 1;"))
                           .value(0)
                           .trimmed() == QStringLiteral("0") &&
                       serviceItemCount(items) == run + 1;
            },
            90s))
            << app.output().toStdString();
        // A bounded wait for a second upload, which must not come.
        EXPECT_FALSE(waitUntil([&] { return serviceItemCount(items) > run + 1; }, 3s));
        expectSoundStore(desktop, app);
        int onService = 0;
        for (const auto &item : items.items())
            onService += item.text == text;
        EXPECT_EQ(onService, 1);
        EXPECT_EQ(accepted.load() - acceptedBefore, 1);
        EXPECT_EQ(storedCount(desktop), run + 1);
        EXPECT_EQ(serviceIds(items), [&] {
            const QStringList ids = storedIds(desktop);
            return QSet<QString>(ids.begin(), ids.end());
        }());
        printFigures("new item", run,
                     QStringLiteral("%1 rows before the kill, %2 uploads refused or hanging before it, %3 after "
                                    "restart, %4 creations accepted after restart, %5 items at the service")
                         .arg(rowsBeforeKill)
                         .arg(refusedInRun)
                         .arg(storedCount(desktop))
                         .arg(accepted.load() - acceptedBefore)
                         .arg(serviceItemCount(items)));
        if (run == 2) {
            screenshotOfTheHistory(desktop, app, QStringLiteral("e2e-crash-recovery-new-items"));
        }
        EXPECT_TRUE(app.isRunning());
        app.stop();
    }

    // An edit of the newest item saved in the result window's editor while
    // the change hangs at the service: kept and sent once after the restart.
    const QString edited = QStringLiteral("x^{2}+1");
    const QString newestId = items.items().back().id;
    refusing = 1;
    const int refusedBefore = refused.load();
    const QString locallyChanged =
        QStringLiteral("SELECT count(*) FROM \"ManagedTrov\" WHERE \"updatedLocally\" = 1;");
    {
        AppProcess app(desktop, resources);
        launchSignedIn(desktop, app);
        const QRect popover = openTheHistory(desktop, app);
        ASSERT_FALSE(popover.isEmpty()) << app.output().toStdString();
        // The newest item in place of the history, then in the editor. The
        // item's view takes the Return once it is built, which under load
        // comes after the screen first changed: Return is pressed again
        // until the editor's Save button shows, and the keys wait for it.
        ASSERT_TRUE(desktop.waitForChangeAfter([&] { desktop.click(QPoint(popover.left() + 180, popover.top() + 250)); }));
        const bool editorShown = waitUntil(
            [&] {
                desktop.key(QStringLiteral("Return"));
                return waitUntil([&] { return showsColour(desktop, saveButtonOf(desktop, app, 69), kSaveEnabled); }, 5s);
            },
            60s);
        if (!editorShown)
            desktop.screenshot(QStringLiteral("e2e-crash-recovery-no-editor"));
        ASSERT_TRUE(editorShown) << "no editor\n" << app.output().toStdString();
        desktop.waitUntilQuiet(); // the text box takes the focus
        desktop.key(QStringLiteral("ctrl+a"));
        desktop.run(QStringLiteral("xdotool"),
                    {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("40"), edited});
        desktop.waitUntilQuiet();
        desktop.key(QStringLiteral("shift+Return"));
        // The typed text is what was saved, and waits for its upload.
        const QString editSaved = locallyChanged.chopped(1)
                                  + QStringLiteral(" AND instr(\"data\", CAST('%1' AS BLOB)) > 0;").arg(edited);
        const bool saved = waitUntil([&] { return countOf(desktop, storePath(desktop), editSaved) == 1; }, 20s);
        if (!saved)
            desktop.screenshot(QStringLiteral("e2e-crash-recovery-edit-not-saved"));
        ASSERT_TRUE(saved)
            << "rows changed locally " << countOf(desktop, storePath(desktop), locallyChanged) << "\n"
            << app.output().toStdString();
        killNow(app);
    }
    EXPECT_EQ(integrity(desktop, storePath(desktop)), QStringLiteral("ok"));
    EXPECT_EQ(countOf(desktop, storePath(desktop), locallyChanged), 1) << "the edit waits for its upload";
    const int refusedEdits = refused.load() - refusedBefore;
    refusing = 0;
    AppProcess app(desktop, resources);
    launchSignedIn(desktop, app);
    ASSERT_TRUE(waitUntil(
        [&] {
            const auto item = items.item(newestId);
            return item && item->text.contains(edited) && countOf(desktop, storePath(desktop), locallyChanged) == 0;
        },
        90s))
        << "changes accepted " << acceptedChanges.load() << ", refused " << refused.load() - refusedBefore
        << ", the service's text \"" << (items.item(newestId) ? items.item(newestId)->text.toStdString() : "(none)")
        << "\", rows changed locally " << countOf(desktop, storePath(desktop), locallyChanged) << "\n"
        << app.output().toStdString();
    // A bounded wait for a second change, which must not come.
    EXPECT_FALSE(waitUntil([&] { return acceptedChanges.load() > 1; }, 3s));
    expectSoundStore(desktop, app);
    EXPECT_EQ(acceptedChanges.load(), 1);
    EXPECT_EQ(storedCount(desktop), 3);
    EXPECT_EQ(serviceItemCount(items), 3);
    // The kept edit in the result window: the history's newest item.
    screenshotOfTheHistory(desktop, app, QStringLiteral("e2e-crash-recovery-history-after-edit"));
    const QRect popover = desktop.windowGeometry(app.visibleWindows().first());
    desktop.click(QPoint(popover.left() + 180, popover.top() + 250));
    EXPECT_FALSE(desktop.screenshot(QStringLiteral("e2e-crash-recovery-edit-kept")).isEmpty());
    printFigures("edited item", 3,
                 QStringLiteral("%1 changes hanging before the kill, %2 changes accepted after restart, %3 rows, "
                                "%4 items at the service")
                     .arg(refusedEdits)
                     .arg(acceptedChanges.load())
                     .arg(storedCount(desktop))
                     .arg(serviceItemCount(items)));
}

TEST_F(CrashRecoveryEndToEnd, AKillWhileAPreferenceIsWrittenLeavesSettingsThatParse)
{
    const QString key = QStringLiteral("enhancedDiagramDataKey");

    // The kill comes at once after the click, 40 ms later, or once the new
    // value is in place.
    for (int run = 0; run < 3; ++run) {
        const StoredSwitch before = storedSwitch(desktop, key);
        ASSERT_TRUE(before.parses);
        {
            AppProcess app(desktop, resources);
            launchSignedIn(desktop, app);
            const std::optional<quint64> window = openAdvancedPreferences(desktop, app);
            ASSERT_TRUE(window) << app.output().toStdString();
            const QRect client = desktop.windowGeometry(*window);
            if (run == 0) {
                EXPECT_FALSE(desktop.screenshot(QStringLiteral("e2e-crash-recovery-advanced-pane")).isEmpty());
            }
            // The first switch, at the right end of the pane's first row.
            desktop.click(QPoint(client.right() - 28 - 19, client.top() + 22 + 20));
            if (run < 2) {
                QThread::msleep(static_cast<unsigned long>(40 * run));
            } else {
                EXPECT_TRUE(waitUntil([&] { return storedSwitch(desktop, key).on != before.on; }, 10s));
            }
            killNow(app);
        }
        const StoredSwitch after = storedSwitch(desktop, key);
        ASSERT_TRUE(after.parses) << "the defaults file does not parse";
        const QStringList leftBeside = filesBesideTheDefaults(desktop);
        if (QFile::exists(formatSettingsPath(desktop))) {
            EXPECT_TRUE(PropertyList::readFile(formatSettingsPath(desktop)).isSuccess());
        }

        AppProcess app(desktop, resources);
        launchSignedIn(desktop, app);
        EXPECT_TRUE(app.isRunning());
        EXPECT_EQ(storedSwitch(desktop, key), after) << "the restart keeps what was written";
        printFigures("preference", run,
                     QStringLiteral("%1: the switch was %2, reads %3 after the kill and the restart; "
                                    "files left beside the defaults: %4")
                         .arg(run < 2 ? QStringLiteral("killed %1 ms after the click").arg(40 * run)
                                      : QStringLiteral("killed once the new value was written"))
                         .arg(before.on ? "on" : "off")
                         .arg(after.on ? "on" : "off")
                         .arg(leftBeside.isEmpty() ? QStringLiteral("none") : leftBeside.join(' ')));
        if (run == 2) {
            EXPECT_NE(after.on, before.on);
            // The pane after the restart shows the kept value.
            EXPECT_TRUE(openAdvancedPreferences(desktop, app).has_value());
            EXPECT_FALSE(desktop.screenshot(QStringLiteral("e2e-crash-recovery-preferences-restarted")).isEmpty());
        }
        app.stop();
    }
}
