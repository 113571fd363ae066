#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>
#include <memory>

#include "../preferences/PreferencesTestSupport.h"
#include "capture/HotKey.h"
#include "platform/FakeScreenCapture.h"
#include "platform/PortalHotKeyCenter.h"
#include "platform/PictureBound.h"
#include "platform/PortalScreenCapture.h"
#include "platform/Scheduler.h"
#include "settings/MainSettingsViewController.h"
#include "support/WaitUntil.h"

using namespace vtt;

namespace {

// A private session bus whose activatable services are the real portal
// front end and permission store and the stand-in back end; the front end
// reads its portal files from a folder of our own (copies of the installed
// wlroots and GTK ones and the stand-in's) and, with its desktop named
// "vtt-test", takes the stand-in for screenshots and shortcuts.
class PortalBus {
public:
    explicit PortalBus(bool withPortal)
    {
        const QString root = dir.path();
        for (const char *sub : {"services", "portals", "data", "home", "run"})
            QDir(root).mkpath(QString::fromLatin1(sub));
        QFile::setPermissions(root + QStringLiteral("/run"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        write(QStringLiteral("bus.conf"),
              QStringLiteral("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
                             "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                             "<busconfig><type>session</type><listen>unix:dir=%1</listen>"
                             "<servicedir>%1/services</servicedir>"
                             "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                             "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n")
                  .arg(root));
        if (withPortal) {
            service(QStringLiteral("org.freedesktop.portal.Desktop"), QStringLiteral("/usr/libexec/xdg-desktop-portal"));
            service(QStringLiteral("org.freedesktop.impl.portal.PermissionStore"),
                    QStringLiteral("/usr/libexec/xdg-permission-store"));
            service(QStringLiteral("org.freedesktop.impl.portal.desktop.vtttest"), QStringLiteral(VTT_PORTAL_STANDIN));
            for (const char *name : {"wlr.portal", "gtk.portal"})
                QFile::copy(QStringLiteral(VTT_PORTAL_PORTALS_DIR "/") + QString::fromLatin1(name),
                            root + QStringLiteral("/portals/") + QString::fromLatin1(name));
            write(QStringLiteral("portals/vtttest.portal"),
                  QStringLiteral("[portal]\nDBusName=org.freedesktop.impl.portal.desktop.vtttest\n"
                                 "Interfaces=org.freedesktop.impl.portal.Screenshot;"
                                 "org.freedesktop.impl.portal.GlobalShortcuts;org.freedesktop.impl.portal.Access;\n"
                                 "UseIn=vtt-test\n"));
        }

        QProcessEnvironment environment;
        environment.insert(QStringLiteral("PATH"), qEnvironmentVariable("PATH"));
        environment.insert(QStringLiteral("HOME"), root + QStringLiteral("/home"));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), root + QStringLiteral("/data"));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), root + QStringLiteral("/run"));
        environment.insert(QStringLiteral("XDG_DESKTOP_PORTAL_DIR"), root + QStringLiteral("/portals"));
        environment.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), QStringLiteral("vtt-test"));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        daemon.setProcessEnvironment(environment);
        // The bus and the services it starts write their warnings here.
        daemon.setStandardErrorFile(root + QStringLiteral("/bus.log"));
        daemon.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--config-file=") + root + QStringLiteral("/bus.conf"),
                                                     QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        if (!daemon.waitForStarted(10000))
            return;
        test::waitUntil([this] { return daemon.canReadLine() || daemon.state() != QProcess::Running; });
        address = QString::fromUtf8(daemon.readLine()).trimmed();
        bus = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(address, name));
    }

    ~PortalBus()
    {
        bus.reset();
        QDBusConnection::disconnectFromBus(name);
        daemon.terminate(); // its activated services leave with their bus
        daemon.waitForFinished(5000);
    }

    bool connected() const { return bus && bus->isConnected(); }

    QVariant control(const QString &method, const QVariantList &arguments = {})
    {
        QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.impl.portal.desktop.vtttest"),
                                                           QStringLiteral("/control"),
                                                           QStringLiteral("com.vantrel.PortalStandIn"), method);
        call.setArguments(arguments);
        const QDBusMessage reply = bus->call(call, QDBus::Block, 20000);
        EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
        return reply.arguments().value(0);
    }

    // What a person does once in the desktop's settings: screenshots
    // without a dialog allowed to applications outside Flatpak.
    void grantScreenshots()
    {
        const QString store = QStringLiteral("org.freedesktop.impl.portal.PermissionStore");
        QDBusMessage call = QDBusMessage::createMethodCall(store, QStringLiteral("/org/freedesktop/impl/portal/PermissionStore"),
                                                           store, QStringLiteral("SetPermission"));
        call << QStringLiteral("screenshot") << true << QStringLiteral("screenshot") << QString()
             << QStringList{QStringLiteral("yes")};
        const QDBusMessage reply = bus->call(call, QDBus::Block, 20000);
        EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    }

    QJsonObject record() { return QJsonDocument::fromJson(control(QStringLiteral("Record")).toString().toUtf8()).object(); }

    QTemporaryDir dir;
    QProcess daemon;
    QString address;
    const QString name = QStringLiteral("vtt-portal-test");
    std::unique_ptr<QDBusConnection> bus;

private:
    void write(const QString &file, const QString &text)
    {
        QFile out(dir.filePath(file));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(text.toUtf8());
    }
    void service(const QString &serviceName, const QString &exec)
    {
        write(QStringLiteral("services/") + serviceName + QStringLiteral(".service"),
              QStringLiteral("[D-BUS Service]\nName=%1\nExec=%2\n").arg(serviceName, exec));
    }
};

// Two screens side by side, the right one at twice the pixels.
QList<CaptureScreen> twoScreens()
{
    CaptureScreen left{QStringLiteral("left"), QRect(0, 0, 100, 50), 1, {}, true};
    CaptureScreen right{QStringLiteral("right"), QRect(100, 0, 100, 50), 2, {}, false};
    return {left, right};
}

// The picture a portal hands out for those screens: the whole desktop at
// the highest ratio, each screen in its own colour, one marked pixel.
QImage desktopPicture()
{
    QImage picture(400, 100, QImage::Format_RGB32);
    picture.fill(qRgb(200, 0, 0));
    for (int y = 0; y < 100; ++y)
        for (int x = 200; x < 400; ++x)
            picture.setPixel(x, y, qRgb(0, 0, 200));
    picture.setPixel(201, 3, qRgb(0, 255, 0));
    return picture;
}

struct ScreenshotFixture {
    PortalBus portal{true};
    FakeScreenCapture screens{twoScreens()};
    std::unique_ptr<PortalScreenCapture> capture;
    QString picture;

    ScreenshotFixture()
    {
        capture = std::make_unique<PortalScreenCapture>(*portal.bus, &screens);
        picture = portal.dir.filePath(QStringLiteral("desktop.png"));
        desktopPicture().save(picture);
    }

    // Runs one freeze() to its answer.
    std::optional<Error> freeze()
    {
        bool answered = false;
        std::optional<Error> outcome;
        capture->freeze([&](std::optional<Error> error) {
            answered = true;
            outcome = std::move(error);
        });
        EXPECT_TRUE(test::waitUntil([&] { return answered; }));
        return outcome;
    }
};

} // namespace

TEST(PortalScreenCaptureTest, SplitsTheDesktopPerScreenByTheRatioOfItsWidth)
{
    const QMap<QString, QImage> pieces = PortalScreenCapture::split(desktopPicture(), twoScreens());
    ASSERT_EQ(pieces.size(), 2);
    // Both pieces come at the picture's ratio (2), whatever the screen's own.
    EXPECT_EQ(pieces[QStringLiteral("left")].size(), QSize(200, 100));
    EXPECT_EQ(pieces[QStringLiteral("right")].size(), QSize(200, 100));
    EXPECT_EQ(pieces[QStringLiteral("left")].devicePixelRatio(), 2);
    EXPECT_EQ(pieces[QStringLiteral("left")].pixel(199, 99), qRgb(200, 0, 0));
    EXPECT_EQ(pieces[QStringLiteral("right")].pixel(0, 0), qRgb(0, 0, 200));
    EXPECT_EQ(pieces[QStringLiteral("right")].pixel(1, 3), qRgb(0, 255, 0));
}

TEST(PortalScreenCaptureTest, TakesTheScreensWithoutADialogAndRemovesThePortalsFile)
{
    ScreenshotFixture f;
    ASSERT_TRUE(f.portal.connected());
    f.portal.grantScreenshots();
    f.portal.control(QStringLiteral("SetScreenshot"), {QStringLiteral("answer"), f.picture});

    EXPECT_FALSE(f.freeze().has_value());
    const QImage right = f.capture->grab(f.screens.screens()[1]);
    EXPECT_EQ(right.size(), QSize(200, 100));
    EXPECT_EQ(right.pixel(1, 3), qRgb(0, 255, 0));
    EXPECT_EQ(f.capture->grab(f.screens.screens()[0]).pixel(0, 0), qRgb(200, 0, 0));

    const QJsonObject record = f.portal.record();
    EXPECT_EQ(record[QStringLiteral("dialogs")].toInt(), 0);
    const QJsonArray asked = record[QStringLiteral("screenshots")].toArray();
    ASSERT_EQ(asked.size(), 1);
    EXPECT_FALSE(asked[0].toObject()[QStringLiteral("interactive")].toBool());
    // The portal's file is gone as soon as the picture is read.
    const QString file = asked[0].toObject()[QStringLiteral("file")].toString();
    ASSERT_FALSE(file.isEmpty());
    EXPECT_FALSE(QFile::exists(file));
}

TEST(PortalScreenCaptureTest, ARefusalIsReportedAndALaterGrantWorksInTheSameRun)
{
    ScreenshotFixture f;
    ASSERT_TRUE(f.portal.connected());
    f.portal.control(QStringLiteral("SetScreenshot"), {QStringLiteral("answer"), f.picture});
    f.portal.control(QStringLiteral("SetDialog"), {QStringLiteral("deny")});
    const std::optional<Error> refused = f.freeze();
    ASSERT_TRUE(refused.has_value());
    EXPECT_EQ(refused->domain, ScreenCapture::errorDomain);
    EXPECT_EQ(refused->code, ScreenCapture::accessRefused);
    EXPECT_TRUE(f.capture->grab(f.screens.screens()[0]).isNull());
    EXPECT_TRUE(f.capture->accessAdvice().contains(QStringLiteral("Allow")));
    EXPECT_EQ(f.portal.record()[QStringLiteral("dialogs")].toInt(), 1);

    // Refused once, the portal does not ask again; granted in the settings,
    // the next capture of the same run works.
    EXPECT_TRUE(f.freeze().has_value());
    f.portal.grantScreenshots();
    EXPECT_FALSE(f.freeze().has_value());
    EXPECT_FALSE(f.capture->grab(f.screens.screens()[0]).isNull());
    EXPECT_EQ(f.portal.record()[QStringLiteral("dialogs")].toInt(), 1);
}

TEST(PortalScreenCaptureTest, ThePortalsPermissionDialogIsWaitedForButASilentPortalTimesOut)
{
    ScreenshotFixture f;
    ASSERT_TRUE(f.portal.connected());
    f.portal.control(QStringLiteral("SetScreenshot"), {QStringLiteral("answer"), f.picture});
    f.portal.control(QStringLiteral("SetDialog"), {QStringLiteral("hold")});
    ScopedManualClock clock;
    bool answered = false;
    std::optional<Error> outcome;
    const auto freeze = [&] {
        answered = false;
        f.capture->freeze([&](std::optional<Error> error) {
            answered = true;
            outcome = std::move(error);
        });
    };

    // No grant yet: the portal shows its dialog, which takes its time.
    freeze();
    ASSERT_TRUE(test::waitUntil(
        [&] { return f.portal.record()[QStringLiteral("dialogs")].toInt() == 1 && !f.capture->isTimingAnswer(); }));
    clock.clock.advance(10 * PortalScreenCapture::answerTimeout);
    EXPECT_FALSE(answered);
    f.portal.control(QStringLiteral("AnswerDialogs"), {true});
    ASSERT_TRUE(test::waitUntil([&] { return answered; }));
    EXPECT_FALSE(outcome.has_value());

    // Granted now (the dialog stored it): a portal that never answers is
    // a failure, so the desktop is asked with its dialog, which is not timed.
    f.portal.control(QStringLiteral("SetScreenshot"), {QStringLiteral("silent"), f.picture});
    freeze();
    ASSERT_TRUE(test::waitUntil([&] { return f.portal.record()[QStringLiteral("screenshots")].toArray().size() == 2; }));
    EXPECT_TRUE(f.capture->isTimingAnswer());
    EXPECT_FALSE(answered);
    f.portal.control(QStringLiteral("SetScreenshot"), {QStringLiteral("answer"), f.picture});
    clock.clock.advance(PortalScreenCapture::answerTimeout);
    ASSERT_TRUE(test::waitUntil([&] { return answered; }));
    EXPECT_FALSE(outcome.has_value());
    const QJsonArray asked = f.portal.record()[QStringLiteral("screenshots")].toArray();
    ASSERT_EQ(asked.size(), 3);
    EXPECT_TRUE(asked[2].toObject()[QStringLiteral("interactive")].toBool());
    EXPECT_TRUE(f.capture->asksInteractively());
}

TEST(PortalScreenCaptureTest, ASlowAnswerWithoutTheDialogIsStillTakenAndAFailedDialogLeavesTheRunAsItWas)
{
    // wlr's portal behind a busy compositor: the answer without the dialog
    // comes late, and its dialog gives no picture (it has no chooser).
    ScreenshotFixture f;
    ASSERT_TRUE(f.portal.connected());
    f.portal.grantScreenshots();
    f.portal.control(QStringLiteral("SetScreenshot"), {QStringLiteral("slow"), f.picture});
    ScopedManualClock clock;
    bool answered = false;
    std::optional<Error> outcome;
    const auto freeze = [&] {
        answered = false;
        outcome.reset();
        f.capture->freeze([&](std::optional<Error> error) {
            answered = true;
            outcome = std::move(error);
        });
    };
    const auto asked = [&] { return f.portal.record()[QStringLiteral("screenshots")].toArray(); };

    // Past the time-out the desktop's dialog is asked beside the request;
    // it fails, and the late answer is the capture.
    freeze();
    ASSERT_TRUE(test::waitUntil([&] { return asked().size() == 1 && f.capture->isTimingAnswer(); }));
    clock.clock.advance(PortalScreenCapture::answerTimeout);
    ASSERT_TRUE(test::waitUntil([&] { return asked().size() == 2; }));
    EXPECT_TRUE(asked()[1].toObject()[QStringLiteral("interactive")].toBool());
    EXPECT_EQ(f.portal.control(QStringLiteral("AnswerHeld")).toInt(), 1);
    ASSERT_TRUE(test::waitUntil([&] { return answered; }));
    EXPECT_FALSE(outcome.has_value()) << outcome->description.toStdString();
    EXPECT_EQ(f.capture->grab(f.screens.screens()[1]).pixel(1, 3), qRgb(0, 255, 0));

    // The dialog never worked here: the next capture asks without it again.
    EXPECT_FALSE(f.capture->asksInteractively());
    freeze();
    ASSERT_TRUE(test::waitUntil([&] { return asked().size() == 3; }));
    EXPECT_FALSE(asked()[2].toObject()[QStringLiteral("interactive")].toBool());
    EXPECT_EQ(f.portal.control(QStringLiteral("AnswerHeld")).toInt(), 1);
    ASSERT_TRUE(test::waitUntil([&] { return answered; }));
    EXPECT_FALSE(outcome.has_value());

    // A back end that never answers ends the capture at the last limit.
    freeze();
    ASSERT_TRUE(test::waitUntil([&] { return asked().size() == 4; }));
    clock.clock.advance(PortalScreenCapture::answerTimeout);
    ASSERT_TRUE(test::waitUntil([&] { return asked().size() == 5; }));
    EXPECT_FALSE(answered);
    clock.clock.advance(PortalScreenCapture::answerLimit - PortalScreenCapture::answerTimeout);
    ASSERT_TRUE(test::waitUntil([&] { return answered; }));
    ASSERT_TRUE(outcome.has_value());
    EXPECT_EQ(outcome->code, ScreenCapture::captureFailed);
    EXPECT_FALSE(f.capture->asksInteractively());
}

TEST(PortalScreenCaptureTest, AFailureWithoutTheDialogIsNoRefusal)
{
    // What each answer of the back end comes to, with the screenshot
    // permission granted, what was asked of it, and whether the rest of the
    // run asks with the dialog alone (only where the dialog worked).
    struct Case {
        const char *mode;
        std::optional<int> error; // the freeze's error code; none: pixels
        QList<bool> interactive;  // the requests, in order
        bool dialogFromNowOn;
    };
    const Case cases[] = {
        {"needs-dialog", std::nullopt, {false, true}, true},              // KDE Plasma here
        {"cancel-dialog", ScreenCapture::cancelled, {false, true}, true}, // the person closes it
        {"refuse", ScreenCapture::cancelled, {false, true}, true},        // 1 without a dialog is a failure
        {"fail", ScreenCapture::captureFailed, {false, true}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mode);
        ScreenshotFixture f;
        ASSERT_TRUE(f.portal.connected());
        f.portal.grantScreenshots();
        f.portal.control(QStringLiteral("SetScreenshot"), {QString::fromLatin1(c.mode), f.picture});
        const std::optional<Error> outcome = f.freeze();
        EXPECT_EQ(outcome ? std::optional<int>(outcome->code) : std::nullopt, c.error);
        QList<bool> interactive;
        for (const QJsonValue &asked : f.portal.record()[QStringLiteral("screenshots")].toArray())
            interactive << asked[QStringLiteral("interactive")].toBool();
        EXPECT_EQ(interactive, c.interactive);
        EXPECT_EQ(f.capture->asksInteractively(), c.dialogFromNowOn);
        if (!c.error) {
            EXPECT_EQ(f.capture->grab(f.screens.screens()[1]).pixel(1, 3), qRgb(0, 255, 0));
        } else if (c.error == ScreenCapture::captureFailed) {
            EXPECT_TRUE(outcome->description.contains(QStringLiteral("answered 2"))) << outcome->description.toStdString();
        }
    }
}

// The portal's picture is read by the size its header gives: over the
// pixel bound it is a failed capture that says the size (not a desktop
// failure to ask its dialog about); at the bound it is taken. Either way
// the portal's file is gone.
TEST(PortalScreenCaptureTest, APictureOverThePixelBoundIsAFailedCaptureAndOneAtItIsTaken)
{
    const auto restore = qScopeGuard([] { PictureBound::allowPicturesOf(); });
    for (const bool over : {false, true}) {
        SCOPED_TRACE(over ? "one pixel over" : "at the bound");
        ScreenshotFixture f;
        ASSERT_TRUE(f.portal.connected());
        f.portal.grantScreenshots();
        f.portal.control(QStringLiteral("SetScreenshot"), {QStringLiteral("answer"), f.picture});
        PictureBound::allowPicturesOf(400 * 100 - (over ? 1 : 0));
        const std::optional<Error> outcome = f.freeze();
        ASSERT_EQ(outcome.has_value(), over);
        if (over) {
            EXPECT_EQ(outcome->code, ScreenCapture::captureFailed);
            EXPECT_TRUE(outcome->description.contains(QStringLiteral("400 x 100 pixels")))
                << outcome->description.toStdString();
            EXPECT_TRUE(f.capture->grab(f.screens.screens()[1]).isNull());
        } else {
            EXPECT_EQ(f.capture->grab(f.screens.screens()[1]).pixel(1, 3), qRgb(0, 255, 0));
        }
        const QJsonArray asked = f.portal.record()[QStringLiteral("screenshots")].toArray();
        ASSERT_EQ(asked.size(), 1);
        const QString file = asked[0].toObject()[QStringLiteral("file")].toString();
        EXPECT_TRUE(test::waitUntil([&] { return !QFile::exists(file); }));
    }
}

TEST(PortalScreenCaptureTest, TheRunRemembersThatOnlyTheDialogWorksAndTakesWhatThePersonChoseAsTheCapture)
{
    ScreenshotFixture f;
    ASSERT_TRUE(f.portal.connected());
    f.portal.grantScreenshots();
    // The person picks one window in the desktop's dialog: not the desktop.
    const QString window = f.portal.dir.filePath(QStringLiteral("window.png"));
    QImage picture(120, 40, QImage::Format_RGB32);
    picture.fill(qRgb(10, 20, 30));
    picture.save(window);
    f.portal.control(QStringLiteral("SetScreenshot"), {QStringLiteral("needs-dialog"), window});
    EXPECT_FALSE(f.freeze().has_value());
    EXPECT_EQ(f.capture->frozenCapture().size(), QSize(120, 40));
    EXPECT_TRUE(f.capture->grab(f.screens.screens()[0]).isNull());

    // The next capture of this run goes to the dialog at once; with the
    // whole desktop chosen it is cut per screen as usual.
    f.portal.control(QStringLiteral("SetScreenshot"), {QStringLiteral("needs-dialog"), f.picture});
    EXPECT_FALSE(f.freeze().has_value());
    EXPECT_TRUE(f.capture->frozenCapture().isNull());
    EXPECT_EQ(f.capture->grab(f.screens.screens()[1]).pixel(1, 3), qRgb(0, 255, 0));
    const QJsonArray asked = f.portal.record()[QStringLiteral("screenshots")].toArray();
    ASSERT_EQ(asked.size(), 3);
    EXPECT_TRUE(asked[2].toObject()[QStringLiteral("interactive")].toBool());
}

namespace {

struct ShortcutsFixture {
    PortalBus portal{true};
    std::unique_ptr<PortalHotKeyCenter> center;
    std::map<QString, int> presses;

    ShortcutsFixture()
    {
        center = std::make_unique<PortalHotKeyCenter>(*portal.bus);
        HotKeyCenter::setCurrent(center.get());
    }
    ~ShortcutsFixture() { HotKeyCenter::setCurrent(nullptr); }

    std::unique_ptr<HotKey> hotKey(const QString &id, std::uint32_t keyCode, const QString &description)
    {
        return std::make_unique<HotKey>(KeyCombo(keyCode, 4352), DesktopShortcut{id, description},
                                        [this, id] { ++presses[id]; });
    }

    QJsonArray binds() { return portal.record()[QStringLiteral("binds")].toArray(); }
    bool bound() { return center->desktopShortcuts().state == DesktopShortcuts::State::bound; }
    static QString preferred(const QJsonValue &bind, const QString &id)
    {
        for (const QJsonValue &shortcut : bind[QStringLiteral("shortcuts")].toArray())
            if (shortcut[QStringLiteral("id")].toString() == id)
                return shortcut[QStringLiteral("preferred")].toString();
        return {};
    }
    // The ids of a bind, in order.
    static QStringList ids(const QJsonValue &bind)
    {
        QStringList list;
        for (const QJsonValue &shortcut : bind[QStringLiteral("shortcuts")].toArray())
            list << shortcut[QStringLiteral("id")].toString();
        return list;
    }
};

} // namespace

TEST(PortalHotKeyCenterTest, BindsTheShortcutsInOneSessionAndRunsThemWhenTheDesktopSaysSo)
{
    ShortcutsFixture f;
    ASSERT_TRUE(f.portal.connected());
    auto capture = f.hotKey(QStringLiteral("capture"), 46, QStringLiteral("Get LaTeX"));
    auto openApp = f.hotKey(QStringLiteral("open-app"), 31, QStringLiteral("Open App"));
    ASSERT_TRUE(test::waitUntil([&] { return f.bound() && f.binds().size() == 1; }));

    const QJsonObject record = f.portal.record();
    EXPECT_EQ(record[QStringLiteral("sessions")].toArray().size(), 1);
    const QJsonArray shortcuts = f.binds()[0][QStringLiteral("shortcuts")].toArray();
    ASSERT_EQ(shortcuts.size(), 2);
    EXPECT_EQ(shortcuts[0][QStringLiteral("id")].toString(), QStringLiteral("capture"));
    EXPECT_EQ(shortcuts[0][QStringLiteral("description")].toString(), QStringLiteral("Get LaTeX"));
    EXPECT_EQ(shortcuts[0][QStringLiteral("preferred")].toString(), QStringLiteral("CTRL+LOGO+m"));
    EXPECT_EQ(shortcuts[1][QStringLiteral("preferred")].toString(), QStringLiteral("CTRL+LOGO+o"));
    EXPECT_EQ(f.center->desktopShortcuts().triggers.value(QStringLiteral("capture")),
              QStringLiteral("Desktop: CTRL+LOGO+m"));

    EXPECT_TRUE(f.portal.control(QStringLiteral("Press"), {QStringLiteral("capture")}).toBool());
    ASSERT_TRUE(test::waitUntil([&] { return f.presses[QStringLiteral("capture")] == 1; }));
    EXPECT_EQ(f.presses[QStringLiteral("open-app")], 0);

    // The person changes the trigger in the desktop's settings.
    f.portal.control(QStringLiteral("Retrigger"), {QStringLiteral("capture"), QStringLiteral("Alt+C")});
    ASSERT_TRUE(test::waitUntil(
        [&] { return f.center->desktopShortcuts().triggers.value(QStringLiteral("capture")) == QStringLiteral("Alt+C"); }));

    // Escape while selecting is no desktop shortcut.
    EXPECT_FALSE(f.center->grab(53, 0));
}

TEST(PortalHotKeyCenterTest, AnotherKeyForABoundShortcutIsTheDesktopsAndOneSwitchedOffMakesTheSessionAgain)
{
    ShortcutsFixture f;
    ASSERT_TRUE(f.portal.connected());
    auto capture = f.hotKey(QStringLiteral("capture"), 46, QStringLiteral("Get LaTeX"));
    auto openApp = f.hotKey(QStringLiteral("open-app"), 31, QStringLiteral("Open App"));
    ASSERT_TRUE(test::waitUntil([&] { return f.bound() && f.binds().size() == 1; }));
    const QString session = f.center->sessionHandle();
    EXPECT_TRUE(session.endsWith(QStringLiteral("/com_vantrel_troving_tool"))) << session.toStdString();

    // Recording K for the capture: the desktop holds that shortcut and
    // keeps its own trigger, so nothing is asked of it.
    capture.reset();
    capture = f.hotKey(QStringLiteral("capture"), 40, QStringLiteral("Get LaTeX"));
    auto openAppAgain = std::move(openApp);
    // Switching Open App off: a portal cannot unbind, so the session is
    // made again with the rest, under the same token, once the old one's
    // Close has finished.
    openAppAgain.reset();
    ASSERT_TRUE(test::waitUntil([&] { return f.bound() && f.binds().size() == 2; }));
    const QJsonObject record = f.portal.record();
    EXPECT_EQ(record[QStringLiteral("closes")].toInt(), 1);
    const QJsonArray events = record[QStringLiteral("events")].toArray();
    QStringList creates;
    int closedAt = -1, secondCreateAt = -1;
    for (int i = 0; i < events.size(); ++i) {
        const QString event = events[i].toString();
        if (event.startsWith(QStringLiteral("close ")))
            closedAt = i;
        if (event.startsWith(QStringLiteral("create "))) {
            creates << event.mid(7);
            if (creates.size() == 2)
                secondCreateAt = i;
        }
    }
    EXPECT_EQ(creates, (QStringList{session, session}));
    EXPECT_LT(closedAt, secondCreateAt);
    EXPECT_EQ(ShortcutsFixture::ids(f.binds()[1]), QStringList{QStringLiteral("capture")});
    EXPECT_EQ(ShortcutsFixture::preferred(f.binds()[1], QStringLiteral("capture")), QStringLiteral("CTRL+LOGO+k"));
    EXPECT_FALSE(f.center->desktopShortcuts().triggers.contains(QStringLiteral("open-app")));
}

TEST(PortalHotKeyCenterTest, ABindThePersonCancelsBindsNothing)
{
    ShortcutsFixture f;
    ASSERT_TRUE(f.portal.connected());
    f.portal.control(QStringLiteral("SetShortcuts"), {QStringLiteral("cancel")});
    auto capture = f.hotKey(QStringLiteral("capture"), 46, QStringLiteral("Get LaTeX"));
    ASSERT_TRUE(test::waitUntil(
        [&] { return f.center->desktopShortcuts().state == DesktopShortcuts::State::unavailable; }));
    EXPECT_TRUE(f.center->desktopShortcuts().triggers.isEmpty());
    EXPECT_FALSE(f.center->desktopShortcuts().reason.isEmpty());
    EXPECT_EQ(f.binds().size(), 1);
}

TEST(PortalHotKeyCenterTest, ASessionTheDesktopClosesIsMadeAgain)
{
    ShortcutsFixture f;
    ASSERT_TRUE(f.portal.connected());
    auto capture = f.hotKey(QStringLiteral("capture"), 46, QStringLiteral("Get LaTeX"));
    ASSERT_TRUE(test::waitUntil([&] { return f.bound() && f.binds().size() == 1; }));
    const QString first = f.center->sessionHandle();

    EXPECT_TRUE(f.portal.control(QStringLiteral("EndSession")).toBool());
    ASSERT_TRUE(test::waitUntil([&] { return f.bound() && f.binds().size() == 2; }));
    EXPECT_EQ(f.center->sessionHandle(), first); // the same token
    EXPECT_EQ(ShortcutsFixture::ids(f.binds()[1]), QStringList{QStringLiteral("capture")});

    EXPECT_TRUE(f.portal.control(QStringLiteral("Press"), {QStringLiteral("capture")}).toBool());
    EXPECT_TRUE(test::waitUntil([&] { return f.presses[QStringLiteral("capture")] == 1; }));
}

TEST(PortalHotKeyCenterTest, WithoutThePortalTheShortcutsAreLeftToTheDesktopsSettings)
{
    PortalBus bare(false);
    ASSERT_TRUE(bare.connected());
    PortalHotKeyCenter center(*bare.bus);
    HotKeyCenter::setCurrent(&center);
    {
        HotKey capture(KeyCombo(46, 4352), DesktopShortcut{QStringLiteral("capture"), QStringLiteral("Get LaTeX")});
        EXPECT_TRUE(test::waitUntil(
            [&] { return center.desktopShortcuts().state == DesktopShortcuts::State::unavailable; }));
        EXPECT_FALSE(center.desktopShortcuts().reason.isEmpty());
    }
    HotKeyCenter::setCurrent(nullptr);
}

namespace {

// A key press as it reaches a window.
void pressIn(QWidget *view, int key, Qt::KeyboardModifiers modifiers)
{
    QWindow *window = view->window()->windowHandle();
    ASSERT_TRUE(window);
    QTest::keyPress(window, Qt::Key(key), modifiers);
}

} // namespace

TEST(PortalHotKeyCenterTest, OnPlasmaTheFourAreBoundWhenTheSessionIsMadeAndThePaneShowsTheDesktopsKeys)
{
    qputenv("XDG_CURRENT_DESKTOP", "KDE");
    ShortcutsFixture f;
    ASSERT_TRUE(f.portal.connected());
    f.portal.control(QStringLiteral("SetShortcuts"), {QStringLiteral("plasma")});
    ApplicationController::registerDefaults();
    auto flow = std::make_shared<test::FakeSignedInFlow>();
    flow->installStored();
    const auto fourListed = [&] { return f.bound() && f.center->desktopShortcuts().triggers.size() == 4; };
    ASSERT_TRUE(test::waitUntil(fourListed));
    const DesktopShortcuts desktop = f.center->desktopShortcuts();
    EXPECT_EQ(desktop.triggers.value(QStringLiteral("capture")), QStringLiteral("Desktop: CTRL+LOGO+m"));
    EXPECT_EQ(desktop.triggers.value(QStringLiteral("latex-editor")), QStringLiteral("Desktop: CTRL+LOGO+l"));
    EXPECT_EQ(desktop.triggers.value(QStringLiteral("markdown-editor")), QStringLiteral("Desktop: CTRL+LOGO+n"));
    EXPECT_EQ(desktop.triggers.value(QStringLiteral("open-app")), QStringLiteral("Desktop: CTRL+LOGO+o"));
    EXPECT_TRUE(desktop.settingsPlace.contains(QStringLiteral("System Settings"))) << desktop.settingsPlace.toStdString();
    // Bound where the session was made and read from the list: the bind
    // call, which opens Plasma's settings, is never made.
    EXPECT_TRUE(f.binds().isEmpty());
    const QString session = f.center->sessionHandle();

    std::shared_ptr<AppFlow> active = flow;
    auto pane = std::make_unique<MainSettingsViewController>([&active] { return active; });
    pane->view()->show();
    EXPECT_EQ(pane->getLatexShortcutLabel->text(), QStringLiteral("Desktop: CTRL+LOGO+m"));

    // The person gives the capture another trigger in the desktop's settings.
    f.portal.control(QStringLiteral("Retrigger"), {QStringLiteral("capture"), QStringLiteral("Alt+C")});
    ASSERT_TRUE(test::waitUntil([&] { return pane->getLatexShortcutLabel->text() == QStringLiteral("Alt+C"); }));
    EXPECT_TRUE(pane->desktopShortcutsLabel->text().contains(QStringLiteral("Get LaTeX: Alt+C")));

    // Recorded in the pane, the capture's shortcut stays the desktop's: no
    // claim that it changed, and the pane says where it is changed.
    pane->recordGetLatexShortcutButton->click();
    pressIn(pane->view(), Qt::Key_K, Qt::ControlModifier | Qt::MetaModifier);
    pane->saveGetLatexShortcutButton->click();
    EXPECT_TRUE(flow->installs.isEmpty());
    EXPECT_EQ(pane->getLatexShortcutLabel->text(), QStringLiteral("Alt+C"));
    EXPECT_TRUE(pane->messageLabel->text().contains(desktop.settingsPlace)) << pane->messageLabel->text().toStdString();

    // A restart: the same session token, so the desktop's own trigger stays.
    pane.reset();
    active.reset();
    flow.reset();
    f.center.reset();
    f.center = std::make_unique<PortalHotKeyCenter>(*f.portal.bus);
    HotKeyCenter::setCurrent(f.center.get());
    flow = std::make_shared<test::FakeSignedInFlow>();
    flow->installStored();
    ASSERT_TRUE(test::waitUntil(fourListed));
    EXPECT_EQ(f.center->sessionHandle(), session);
    EXPECT_EQ(f.center->desktopShortcuts().triggers.value(QStringLiteral("capture")), QStringLiteral("Alt+C"));
    EXPECT_TRUE(f.binds().isEmpty());
    flow.reset();
    qunsetenv("XDG_CURRENT_DESKTOP");
}
