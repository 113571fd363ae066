// The advanced pane offscreen: its texts, its two switches over the user
// defaults, and what the next recognition request and PDF upload carry.
#include <QCoreApplication>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

#include "capture/TrovRecognitionApiService.h"
#include "foundation/ApplicationController.h"
#include "foundation/DefaultsKeys.h"
#include "pdf/PDFApiService.h"
#include "platform/HttpSession.h"
#include "platform/ToggleSwitch.h"
#include "platform/UserDefaults.h"
#include "settings/AdvancedSettingsViewController.h"
#include "support/LoopbackService.h"
#include "support/TestResources.h"
#include "support/WaitUntil.h"

using namespace vtt;
using namespace vtt::test;
using Response = LoopbackService::Response;

namespace {

// Runs the pane against a loopback HTTP service, so a flip of a switch can be followed into the
// JSON that is really sent. The pane and both request builders are not wired to each other here;
// what they share is the application-wide user defaults.
class AdvancedSettingsPane : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The defaults outlive a fixture, and a stored value wins over a registered one. Both keys
        // are cleared first so that the registered defaults show through.
        for (const auto key : {DefaultsKey::enhancedDiagramDataKey, DefaultsKey::itemizeListsKey})
            ApplicationController::userDefaults().removeObject(QString(key));
        ApplicationController::registerDefaults();
        service.route("POST", "/v1/trovs-multipart", Response::json(R"({"id":"a1","text":"x"})"));
    }

    // The configuration of the recognition request the service received last.
    QJsonObject sentConfig()
    {
        bool done = false;
        QImage image(40, 30, QImage::Format_RGB32);
        image.fill(Qt::white);
        // The count is compared after the call, so that a request left from an earlier step cannot
        // pass for this one.
        const std::size_t before = service.requests().size();
        api.recognize(image, TrovTimeline(), [&](auto, auto, auto) { done = true; });
        // The callback ignores its three arguments: this waits for the call to end, not for it to
        // succeed.
        EXPECT_TRUE(waitUntil([&] { return done; }));
        EXPECT_EQ(service.requests().size(), before + 1);
        const auto request = service.lastRequest();
        // An empty object makes the callers' checks fail rather than crash, because they read a
        // missing key as the wrong value.
        if (!request || request->parts.size() < 2)
            return {};
        return QJsonDocument::fromJson(QByteArray::fromStdString(request->parts[1].content))
            .object()
            .value("config")
            .toObject();
    }

    // The order of these members matters: the resources take the service's base URL, and the API
    // takes the address of the session.
    LoopbackService service;
    ScopedSettingsResources resources{QVariantMap{{QStringLiteral("ServerBaseURL"), service.baseUrl()}}};
    HttpSession session;
    TrovRecognitionApiService api{&session};
};

bool uploadDisablesItemize()
{
    // A missing key reads as false here, the same as lists being itemized.
    return QJsonDocument::fromJson(PDFApiService::uploadOptionsJson())
        .object()
        .value("config")
        .toObject()
        .value("disable_itemize")
        .toBool();
}

} // namespace

TEST_F(AdvancedSettingsPane, TextsAndFreshSwitches)
{
    AdvancedSettingsViewController pane;
    pane.view()->show();
    EXPECT_EQ(pane.enhancedDiagramDataTitle->text(), "Enhanced Diagram Data");
    EXPECT_EQ(pane.enhancedDiagramDataSubtitle->text(),
              "Extract additional information from diagrams, including chemical data (SMILES/SVG/MOL) and embedded "
              "text in charts and figures");
    EXPECT_EQ(pane.itemizeListsTitle->text(), "Itemize lists");
    EXPECT_EQ(pane.itemizeListsSubtitle->text(),
              "Format lists as LaTeX itemize environments. Turn off to return them as flat lines with inline markers.");
    EXPECT_TRUE(pane.enhancedDiagramDataSwitch->isChecked());
    EXPECT_TRUE(pane.itemizeListsSwitch->isChecked());
}

TEST_F(AdvancedSettingsPane, SwitchesReachTheNextRecognitionRequestAndPdfUpload)
{
    AdvancedSettingsViewController pane;
    pane.view()->show();
    struct Step {
        const char *name;
        ToggleSwitch *flip; // null: as it is
        bool diagrams, itemize;
    };
    // The steps build on each other over one pane: "diagrams off" still has itemize off from the
    // step before, and "itemize on" still has diagrams off.
    const Step steps[] = {
        {"fresh", nullptr, true, true},
        {"itemize off", pane.itemizeListsSwitch, true, false},
        {"diagrams off", pane.enhancedDiagramDataSwitch, false, false},
        {"itemize on", pane.itemizeListsSwitch, false, true},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        if (step.flip)
            step.flip->click();
        const QJsonObject config = sentConfig();
        // Each fallback is the opposite of what is expected, so an absent key fails. With diagrams
        // off, a missing include_diagrams would read as true against an expected false.
        EXPECT_EQ(config.value("include_diagrams").toBool(!step.diagrams), step.diagrams);
        EXPECT_EQ(config.value("include_diagram_text").toBool(!step.diagrams), step.diagrams);
        EXPECT_EQ(config.value("disable_itemize").toBool(step.itemize), !step.itemize);
        EXPECT_EQ(uploadDisablesItemize(), !step.itemize);
    }

    // A sign-out removes both values: the registered defaults show again.
    ApplicationController::resetUserDefaults();
    ApplicationController::registerDefaults();
    // The switches are read after the pending events have run, so a change of the defaults that is
    // delivered through the event loop has arrived.
    QCoreApplication::processEvents();
    EXPECT_TRUE(pane.enhancedDiagramDataSwitch->isChecked());
    EXPECT_TRUE(pane.itemizeListsSwitch->isChecked());
}
