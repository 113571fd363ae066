// The OCR tab on a real X server: its buttons at rest and under the
// pointer, the original-image area closed, open and open again for the
// next item, and a DOCX export through the export coordinator against the
// loopback conversion service, with the buttons disabled while it runs and
// the file landing in Downloads. Each step is saved as a screen image
// (VTT_SNAPSHOT_DIR, else the temporary folder) for a person to look at.
#include <QCursor>
#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QTest>
#include <QVBoxLayout>
#include <cstdio>
#include <gtest/gtest.h>

#include "ResultTabsTestSupport.h"
#include "export/DocumentDelivery.h"
#include "export/ExportTestSupport.h"
#include "export/ImageActions.h"
#include "export/TrovExportApiService.h"
#include "export/TrovExportCoordinator.h"
#include "foundation/ApplicationController.h"
#include "foundation/ContainerTabsCarrier.h"
#include "foundation/DefaultsKeys.h"
#include "platform/Bundle.h"
#include "platform/HttpSession.h"
#include "platform/Images.h"
#include "platform/Storyboard.h"
#include "platform/UserDefaults.h"
#include "rendering/FormatSettingsStorage.h"
#include "result/ResultScenes.h"
#include "result/tabs/TrovOCRResultViewController.h"
#include "support/LoopbackService.h"
#include "support/TestResources.h"
#include "ui/Fonts.h"
#include "ui/TitledButton.h"

using namespace vtt;
using namespace vtt::test;

namespace {

using Response = LoopbackService::Response;

bool showsImage(QPushButton *button, const QString &name)
{
    return button->icon().pixmap(QSize(16, 16)).toImage() == Images::named(name).pixmap(QSize(16, 16)).toImage();
}

// Hands the tab's exports to the coordinator, as the signed-in flow does.
struct ExportingContainer final : TrovPresentableDelegate {
    std::shared_ptr<TrovExportCoordinator> exports;
    QList<TrovResultAction> actions;
    void sendAction(const TrovResultAction &action) override
    {
        actions << action;
        if (action.kind() == TrovResultAction::Case::export_)
            exports->exportTrov(*action.format(), *action.trov());
    }
    void openLink(const QString &) override {}
    void selectNextTab() override {}
    void selectPreviousTab() override {}
    void didCopyResultFormat(TrovOutputFormatV2::FormatType) override {}
    void openEditorMode(const TrovOutputFormatV2 &, const Trov &, bool) override {}
};

// A formula whose formats offer MS Word but no table.
Trov formulaWithoutTable(const QString &id)
{
    Trov trov = formulaWithData(id);
    trov.dataFormats.formats.removeIf([](const TrovOutputFormatV2 &f) {
        return f.type == FormatType::csv || f.type == FormatType::tsv;
    });
    return trov;
}

// Presents the item in the tab with the stand-in for the rendered result,
// its rendered image and its formats.
void showItem(TrovOCRResultViewController &tab, const Trov &trov)
{
    tab.present(trov);
    tab.setContentView(renderedStandIn());
    Trov rendered = trov;
    rendered.renderedResultImage = sampleOriginal(300, 80);
    rendered.renderedResultImageSize = QSizeF(300, 80);
    tab.updateRenderedImage(rendered);
    tab.updateDataFormats(trov);
}

QStringList downloadedDocx()
{
    return QDir(downloadsDirectoryURL()).entryList({QStringLiteral("*.docx")}, QDir::Files);
}

} // namespace

TEST(OcrTabOnScreen, ButtonsOriginalAreaAndADocxExport)
{
    const QString buildResources = qEnvironmentVariable("VTT_RESOURCES_DIR");
    Bundle::setMainBundlePath(buildResources);
    registerApplicationFonts();
    UserDefaults::resetStandardForTesting();
    FormatSettingsStore::resetForTesting();
    ContainerTabsCarrier::shared().formatsPriority.clear();
    result::registerScenes();

    ScopedManualClock time;
    LoopbackService service;
    ScopedSettingsResources resources{QVariantMap{{QStringLiteral("ServerBaseURL"), service.baseUrl()}}};
    // The buttons' images from the build's resources.
    QFile::link(buildResources + QStringLiteral("/images"), Bundle::main().resourcePath() + QStringLiteral("/images"));
    QDir().mkpath(downloadsDirectoryURL());
    service.route("POST", "/v1/conversions", Response::json(conversionBody("c-ocr", "docx", "processing")));
    service.route("GET", "/v1/conversions/c-ocr",
                  std::vector<Response>{Response::json(conversionBody("c-ocr", "docx", "processing")),
                                        Response::json(conversionBody("c-ocr", "docx", "completed",
                                                                      "/v1/files/c-ocr.docx"))});
    Response file = Response::text(std::string("PK\x03\x04 word document", 18));
    file.contentType = "application/octet-stream";
    service.route("GET", "/v1/files/c-ocr.docx", file);

    HttpSession session;
    TrovExportCoordinator::Dependencies deps;
    deps.trovExportService = std::make_shared<TrovExportApiService>(&session);
    // No existence check: the items shown here are in no store (the export
    // suite tests the check).
    const auto downloads = std::make_shared<FixedPathDeliverer>(downloadsDirectoryURL(), false);
    deps.docxDelivery = {downloads, downloads};
    deps.xlsxDelivery = {downloads, downloads};
    deps.csvDelivery = {downloads, downloads};
    deps.exportTimestampProvider = [] { return QStringLiteral("20261217-120000"); };
    ExportingContainer container;
    container.exports = TrovExportCoordinator::make(deps);

    auto images = std::make_shared<ManualImageLoader>();
    ResultTabServices services;
    services.images = images;
    services.exports = container.exports;
    TrovOCRResultViewController tab(services);
    tab.setDelegate(&container);

    QWidget window;
    window.setWindowTitle(QStringLiteral("OCR tab"));
    auto *layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(tab.tabView());
    window.setGeometry(30, 30, 800, 640);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    // A formula with its formats and rendered image; the original closed.
    showItem(tab, formulaWithoutTable(QStringLiteral("ocr-1")));
    tab.selectPreferredFormat();
    EXPECT_TRUE(tab.isOriginalHidden());
    saveScreen(QStringLiteral("ocr_tab.png"));

    // The pointer over "Copy PNG": its hover image and colour.
    TitledButton *copy = tab.copyRenderedButton();
    QCursor::setPos(copy->mapToGlobal(copy->rect().center()));
    QTest::qWait(300);
    const bool byPointer = showsImage(copy, QStringLiteral("copy_hover"));
    std::printf("hover by the X pointer: %s\n", byPointer ? "yes" : "no");
    if (!byPointer) // no pointer events from this server
        tab.mouseEntered(QVariantMap{{QStringLiteral("btnName"), QStringLiteral("copyRenderedButtonName")}});
    EXPECT_TRUE(showsImage(copy, QStringLiteral("copy_hover")));
    EXPECT_EQ(copy->attributedTitle().color, kTabHoverTitleColor);
    saveScreen(QStringLiteral("ocr_tab_hover.png"));
    QCursor::setPos(window.mapToGlobal(QPoint(780, 620)));
    QTest::qWait(300);
    tab.mouseExited(QVariantMap{{QStringLiteral("btnName"), QStringLiteral("copyRenderedButtonName")}});

    // The original opened, and open again for the next item.
    tab.showOriginalButton()->click();
    ASSERT_EQ(images->requests.size(), 1);
    images->answer(sampleOriginal(320, 90));
    EXPECT_FALSE(tab.isOriginalHidden());
    saveScreen(QStringLiteral("ocr_tab_original_open.png"));
    showItem(tab, formulaWithoutTable(QStringLiteral("ocr-2")));
    EXPECT_FALSE(tab.isOriginalHidden());
    ASSERT_EQ(images->requests.size(), 1);
    images->answer(sampleOriginal(200, 90));
    saveScreen(QStringLiteral("ocr_tab_next_item_original.png"));
    tab.showOriginalButton()->click();
    EXPECT_TRUE(tab.isOriginalHidden());
    EXPECT_FALSE(ApplicationController::userDefaults().boolean(QString(DefaultsKey::showOriginalImageOCRTabKey)));
    saveScreen(QStringLiteral("ocr_tab_original_closed.png"));

    // DOCX: the export runs through the service; the button waits for it.
    ASSERT_TRUE(tab.exportDocxButton()->isEnabled());
    tab.exportDocxButton()->click();
    ASSERT_TRUE(pumpUntil(time.clock, [&] { return !tab.exportDocxButton()->isEnabled(); }));
    EXPECT_TRUE(container.exports->isExportingDocx(QStringLiteral("ocr-2")));
    saveScreen(QStringLiteral("ocr_tab_exporting_docx.png"));
    ASSERT_TRUE(pumpUntil(time.clock, [&] { return !downloadedDocx().isEmpty(); }));
    ASSERT_TRUE(pumpUntil(time.clock, [&] { return tab.exportDocxButton()->isEnabled(); }));
    EXPECT_FALSE(container.exports->isExportingDocx(QStringLiteral("ocr-2")));
    const QStringList files = downloadedDocx();
    ASSERT_EQ(files.size(), 1);
    EXPECT_TRUE(files.first().startsWith(QStringLiteral("Doc-ocr-2-")));
    QFile written(QDir(downloadsDirectoryURL()).filePath(files.first()));
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_TRUE(written.readAll().startsWith("PK\x03\x04"));
    bool created = false;
    for (const auto &request : service.requests())
        created = created || (request.method == "POST" && request.path == "/v1/conversions");
    EXPECT_TRUE(created);
    saveScreen(QStringLiteral("ocr_tab_exported_docx.png"));

    // The help beside the DOCX button.
    tab.helpExportDocxButton()->click();
    ASSERT_NE(tab.helpPopover(), nullptr);
    saveScreen(QStringLiteral("ocr_tab_docx_help.png"));
}
