// The uploads a signed-in user starts from a form, against a service that
// drops the connection: a PDF's upload for its conversion and the support
// form's message. Each meets both faults: dropped before the service acts
// on it (nothing made: the user tries again) and acted on with the answer
// lost (made once, and nothing follows that makes it twice). The failure is
// shown as a failure, nothing is sent again by itself, and the figures of
// each are printed.
#include <QDir>
#include <QFile>
#include <algorithm>
#include <iostream>

#include "platform/UserDefaults.h"
#include "support/Faults.h"
#include "support/FeedbackForm.h"
#include "support/Fixture.h"
#include "support/PdfConversionService.h"
#include "support/PdfConversionScreen.h"

namespace {

// What one row did over the user's tries; items is -1 where the request
// makes none.
struct Figures {
    std::string request, fault;
    std::size_t tries, sent;
    int applied, items;
    // Requests beyond one per try, and items beyond one.
    int duplicates() const { return std::max({0, int(sent) - int(tries), items - 1}); }
};

std::string faultName(bool applied)
{
    return applied ? "applied, answer dropped" : "dropped before applied";
}

void print(const std::vector<Figures> &figures)
{
    std::cout << "[figures] request | fault | tries of the user | sent | applied | items made | duplicates" << std::endl;
    for (const Figures &f : figures)
        std::cout << "[figures] " << f.request << " | " << f.fault << " | " << f.tries << " | " << f.sent << " | "
                  << f.applied << " | " << (f.items < 0 ? std::string("-") : std::to_string(f.items)) << " | "
                  << f.duplicates() << std::endl;
}

} // namespace

// A signed-in user's desktop and service (the fixture's), with the faults
// of each row.
class FaultsFormsEndToEnd : public SignedInEndToEndTest {
protected:
    // One PDF dropped on the conversion screen and converted; its upload
    // meets the fault. The row fails where the user sees it and no second
    // upload follows by itself. The row's retry is the user's new action: it
    // looks the file up first, so after a lost answer the file the service
    // kept is converted without a second upload, and after a drop it is
    // uploaded again.
    void convertAPdfWhoseUploadMeets(bool applied)
    {
        const std::string kind = applied ? "applied" : "before";
        PdfConversionService pdfs(service);
        FaultyEndpoint upload(service, "/v1/pdfs", [&pdfs](const LoopbackService::Request &r) { return pdfs.acceptUpload(r); });
        const QString folder = desktop.home() + QStringLiteral("/Converted");
        ASSERT_TRUE(QDir().mkpath(folder));
        ASSERT_NO_FATAL_FAILURE(writeExportSettings(desktop, folder));
        const QStringList paths = writePdfs(desktop.home() + QStringLiteral("/Papers"), {QStringLiteral("paper")});
        const auto sent = [&] { return service.requestsTo("POST", "/v1/pdfs").size(); };
        const auto lookups = [&] { return service.requestsTo("GET", "/v1/pdfs/").size(); };

        AppProcess app(desktop, resources);
        const std::optional<QRect> shown = openPopover(desktop, app);
        ASSERT_TRUE(shown) << app.output().toStdString();
        const ScreenPoints points(*shown);
        openConversion(desktop, points);
        ASSERT_TRUE(waitUntil([&] { return colourAt(desktop, QStringLiteral("e2e-faults-pdf-empty"), points.zoneProbe) == kDropZone; }, 10s))
            << app.output().toStdString();
        const std::size_t lookupsBefore = lookups();
        ASSERT_NO_FATAL_FAILURE(dragOnto(desktop, paths, points.dropZone));
        ASSERT_TRUE(waitUntil([&] { return lookups() > lookupsBefore; }, 15s)) << app.output().toStdString();
        desktop.waitUntilQuiet();

        upload.inject(droppedConnection(applied));
        desktop.click(points.convertButtonOver(1));
        ASSERT_TRUE(waitUntil([&] { return sent() >= 1; }, 20s)) << app.output().toStdString();
        // The row has taken its failure once the screen is still again.
        ASSERT_TRUE(desktop.waitUntilQuiet());
        EXPECT_FALSE(desktop.screenshot(QString::fromStdString("e2e-faults-pdf-upload-" + kind)).isEmpty());
        EXPECT_EQ(sent(), 1u) << "sent once, not again by itself";
        EXPECT_TRUE(service.requestsTo("POST", "/v1/conversions").empty()) << "no conversion of a failed upload";
        EXPECT_TRUE(QDir(folder).entryList(QDir::Files).isEmpty()) << "nothing saved as if converted";

        const std::size_t lookupsAtRetry = lookups();
        desktop.click(points.retryButton(0));
        ASSERT_TRUE(waitUntil([&] { return lookups() > lookupsAtRetry; }, 15s))
            << desktop.screenshot(QString::fromStdString("e2e-faults-pdf-retry-" + kind)).toStdString();
        ASSERT_TRUE(waitUntil([&] { return QFile::exists(folder + QStringLiteral("/paper.docx")); }, 60s))
            << app.output().toStdString() << desktop.screenshot(QString::fromStdString("e2e-faults-pdf-retried-" + kind)).toStdString();
        EXPECT_FALSE(desktop.screenshot(QString::fromStdString("e2e-faults-pdf-converted-" + kind)).isEmpty());
        const Figures figures{"PDF upload (POST /v1/pdfs)", faultName(applied), 2, sent(), upload.applied(),
                              upload.applied()};
        EXPECT_EQ(figures.sent, applied ? 1u : 2u) << "one upload per try, none when the service kept the file";
        EXPECT_EQ(figures.applied, 1);
        EXPECT_EQ(figures.duplicates(), 0);
        print({figures});
        EXPECT_TRUE(app.isRunning());
    }
};

TEST_F(FaultsFormsEndToEnd, APdfUploadDroppedBeforeTheServiceActsIsSentAgainOnlyByTheUsersRetry)
{
    convertAPdfWhoseUploadMeets(false);
}

TEST_F(FaultsFormsEndToEnd, APdfUploadWhoseAnswerWasLostIsNeverSentTwice)
{
    convertAPdfWhoseUploadMeets(true);
}

// The signed-in support form: a support type and a category chosen from
// its drop-downs, a description typed, Send pressed. The message meets the
// fault; the failure sheet says so, the form stays as it was, nothing is
// sent again by itself, and the user's second press of Send goes through.
TEST_F(FaultsFormsEndToEnd, TheSignedInSupportFormGoesOutOncePerPressOfSend)
{
    FaultyEndpoint form(service, "/v1/user/feedback", Response::json(R"({"status":"ok"})"));
    {
        // The address an earlier sign-in kept.
        QDir().mkpath(desktop.configHome() + u'/' + kBundle);
        UserDefaults defaults(desktop.configHome() + u'/' + kBundle + u'/' + kBundle + QStringLiteral(".plist"));
        defaults.setString(QStringLiteral("userEmailKey"), QStringLiteral("ada@example.com"));
        ASSERT_TRUE(defaults.synchronize());
    }
    const QString title = QStringLiteral("Trov Support and Feedback");
    const auto sent = [&] { return service.requestsTo("POST", "/v1/user/feedback").size(); };
    AppProcess app(desktop, resources);
    std::optional<QRect> popover = openPopover(desktop, app);
    ASSERT_TRUE(popover) << app.output().toStdString();

    std::vector<Figures> figures;
    for (const bool applied : {false, true}) {
        SCOPED_TRACE(faultName(applied));
        const std::string kind = applied ? "applied" : "before";
        const std::size_t sentBefore = sent();
        const int appliedBefore = form.applied();
        if (!largestWindow(desktop, app) || desktop.windowGeometry(*largestWindow(desktop, app)).width() < 700) {
            desktop.click(desktop.windowGeometry(desktop.trayIconsOf(app.pid()).first()).center());
            ASSERT_TRUE(waitUntil([&] { return largestWindow(desktop, app).has_value(); }, 15s));
            desktop.waitUntilQuiet();
            popover = desktop.windowGeometry(*largestWindow(desktop, app));
        }
        // The navigation bar's menu button, then Support (the second entry).
        desktop.click(QPoint(popover->right() - 26, popover->top() + 36));
        desktop.waitUntilQuiet();
        desktop.key(QStringLiteral("Down"));
        desktop.key(QStringLiteral("Down"));
        desktop.key(QStringLiteral("Return"));
        std::optional<quint64> formWindow;
        ASSERT_TRUE(waitUntil([&] { return (formWindow = windowNamed(desktop, app, title)).has_value(); }, 15s))
            << app.output().toStdString();
        desktop.waitUntilQuiet();

        // The support type's box (the form's first white box) opens its
        // menu: "Report a bug" is its second entry and brings the category
        // box, whose first entry brings the description.
        QRect frame = desktop.windowGeometry(*formWindow);
        QString shot = desktop.screenshot(QString::fromStdString("e2e-faults-support-signed-in-form-" + kind));
        QList<QRect> bands = whiteBands(shot, frame);
        ASSERT_FALSE(bands.isEmpty()) << shot.toStdString();
        desktop.click(bands.first().center());
        desktop.waitUntilQuiet();
        desktop.key(QStringLiteral("Down"));
        desktop.key(QStringLiteral("Down"));
        desktop.key(QStringLiteral("Return"));
        const auto fieldsShown = [&](int count) {
            return waitUntil([&] {
                frame = desktop.windowGeometry(*formWindow);
                shot = desktop.screenshot(QString::fromStdString("e2e-faults-support-signed-in-fields-" + kind));
                bands = whiteBands(shot, frame);
                return bands.size() >= count;
            }, 10s);
        };
        ASSERT_TRUE(fieldsShown(2)) << shot.toStdString();
        desktop.click(bands.at(1).center());
        desktop.waitUntilQuiet();
        desktop.key(QStringLiteral("Down"));
        desktop.key(QStringLiteral("Return"));
        ASSERT_TRUE(fieldsShown(4)) << shot.toStdString();
        desktop.click(bands.at(2).center());
        desktop.waitUntilQuiet();
        desktop.type(QStringLiteral("Sent once, please."));
        desktop.waitUntilQuiet();
        shot = desktop.screenshot(QString::fromStdString("e2e-faults-support-signed-in-filled-" + kind));
        const std::optional<QPoint> send = sendButton(shot, frame);
        ASSERT_TRUE(send.has_value()) << shot.toStdString();

        form.inject(droppedConnection(applied));
        desktop.click(*send);
        ASSERT_TRUE(waitUntil([&] { return sent() > sentBefore; }, 15s)) << app.output().toStdString();
        // The result sheet over the form: the try has ended.
        ASSERT_TRUE(waitUntil([&] { return windowsNamed(desktop, app, title) == 2; }, 30s))
            << desktop.screenshot(QString::fromStdString("e2e-faults-support-signed-in-no-sheet-" + kind)).toStdString();
        desktop.waitUntilQuiet();
        EXPECT_FALSE(desktop.screenshot(QString::fromStdString("e2e-faults-support-signed-in-failed-" + kind)).isEmpty());
        EXPECT_EQ(sent(), sentBefore + 1) << "sent once, not again by itself";
        // The failure's Ok; the form stays for another try, and Send again.
        desktop.key(QStringLiteral("Return"));
        ASSERT_TRUE(waitUntil([&] { return windowsNamed(desktop, app, title) == 1; }, 10s)) << "the form stays";
        desktop.waitUntilQuiet();
        EXPECT_EQ(desktop.windowGeometry(*formWindow), frame) << "the form as it was";
        desktop.click(*send);
        ASSERT_TRUE(waitUntil([&] { return sent() > sentBefore + 1; }, 15s))
            << desktop.screenshot(QString::fromStdString("e2e-faults-support-signed-in-again-" + kind)).toStdString();
        ASSERT_TRUE(waitUntil([&] { return windowsNamed(desktop, app, title) == 2; }, 30s));
        desktop.waitUntilQuiet();
        EXPECT_FALSE(desktop.screenshot(QString::fromStdString("e2e-faults-support-signed-in-sent-" + kind)).isEmpty());
        // The success's Ok closes the form.
        desktop.key(QStringLiteral("Return"));
        EXPECT_TRUE(waitUntil([&] { return windowsNamed(desktop, app, title) == 0; }, 10s));
        const auto request = service.requestsTo("POST", "/v1/user/feedback").back();
        ASSERT_NE(request.part("text"), nullptr);
        EXPECT_EQ(request.part("text")->content, "Sent once, please.");
        ASSERT_NE(request.part("support_type"), nullptr);
        EXPECT_FALSE(request.part("support_type")->content.empty());
        figures.push_back({"support form, signed in (POST /v1/user/feedback)", faultName(applied), 2,
                           sent() - sentBefore, form.applied() - appliedBefore, -1});
        EXPECT_EQ(figures.back().sent, 2u) << "one request per press of Send";
        EXPECT_EQ(figures.back().applied, applied ? 2 : 1);
        EXPECT_EQ(figures.back().duplicates(), 0);
    }
    print(figures);
    EXPECT_TRUE(app.isRunning());
}
