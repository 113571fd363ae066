// The PDF panels and the PDF export settings pane as widgets: their texts,
// the choices they report, and what they look like (saved as PNG images
// beside the test binary, under screenshots/).
#include <QApplication>
#include <QDir>
#include <QMouseEvent>
#include <QTest>

#include "PdfTestSupport.h"
#include "pdf/PDFExportSettingsViewController.h"
#include "pdf/PDFPanels.h"
#include "pdf/PDFScenes.h"
#include "platform/Storyboard.h"
#include "platform/OpenPanel.h"
#include "platform/ToggleSwitch.h"
#include "ui/RoundedColoredButton.h"

using namespace vtt;
using namespace vtt::test;

namespace {

// Makes the widget's picture without needing it on screen, since grab() renders it directly.
// Failures are EXPECTs, so a folder that can't be written marks the test as failed but lets the
// remaining checks run.
void saveScreenshot(QWidget *widget, const QString &name)
{
    widget->ensurePolished();
    // isEmpty() is true when either side is zero or less. A widget with a size keeps it, so a view
    // laid out at 420 x 300 is saved at that size.
    if (widget->size().isEmpty())
        widget->resize(widget->sizeHint());
    const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
    QDir().mkpath(folder);
    const QImage image = widget->grab().toImage();
    EXPECT_FALSE(image.isNull());
    EXPECT_TRUE(image.save(folder + u'/' + name + QStringLiteral(".png")));
}

// Keeps a copy of the item from each confirm call, so a test can check both how many arrived and
// which ones.
struct ConfirmationDelegate : RemovePDFConfirmationViewDelegate {
    std::vector<PdfItem> confirmed;
    int closed = 0;
    void didConfirmRemove(const PdfItem &item) override { confirmed.push_back(item); }
    void didCloseConfirmation() override { ++closed; }
};

struct WarningDelegate : PDFWarningDelegate {
    // Both choices and the dismissal go into one list, so a single comparison covers their order,
    // their uid and any extra call.
    QStringList choices;
    void didChooseUploadAnyway(PDFWarningViewController &, const QUuid &uid) override
    {
        choices << "upload:" + uid.toString();
    }
    void didChooseUseExistingFile(PDFWarningViewController &, const QUuid &uid) override
    {
        choices << "existing:" + uid.toString();
    }
    void dismissWarningPanel(PDFWarningViewController &) override { choices << "dismiss"; }
};

struct ErrorDelegate : PDFErrorDelegate {
    int dismissed = 0;
    void dismissErrorPanel(PDFErrorViewController &) override { ++dismissed; }
};

// Sets just the state and the error that the error panel cases vary; the file name is the same for
// all of them.
PdfItem failedItem(PdfItemState state, ApiError error)
{
    PdfItem item;
    item.fileName = "Scan";
    item.state = state;
    item.error = error;
    return item;
}

} // namespace

TEST(PDFPanels, ConfirmationAsksOnceAndSwallowsClicks)
{
    // Declared first so that it is destroyed last: the widgets below go while the private home is
    // still in place.
    TempHome home;
    QWidget list;
    list.resize(420, 300);
    int listClicks = 0;
    // Counts presses that reach the list and returns false, so the events continue as if nobody
    // were watching.
    struct ClickCounter : QObject {
        int *count;
        explicit ClickCounter(int *c) : count(c) {}
        bool eventFilter(QObject *, QEvent *event) override
        {
            if (event->type() == QEvent::MouseButtonPress)
                ++*count;
            return false;
        }
    } counter(&listClicks);
    // Qt passes a mouse press that a child ignores on to its parent, and the parent's filters see
    // it then. A press leaking through the panel would therefore raise listClicks to 1.
    list.installEventFilter(&counter);

    // Owned by the list as its Qt parent, which deletes it; the test must not.
    auto *view = new RemovePDFConfirmationView(&list);
    // Covers the whole list, so the panel is 300 high and the click below lands at (10, 290), near
    // the bottom left corner.
    view->setGeometry(list.rect());
    ConfirmationDelegate delegate;
    view->setDelegate(&delegate);
    list.show();
    EXPECT_EQ(view->label->text(), "Are you sure you want to delete this file?");
    EXPECT_EQ(view->confirmButton->text(), "Delete File");
    EXPECT_EQ(view->confirmButton->size(), QSize(160, 35));
    EXPECT_EQ(view->closeButton->toolTip(), "Close");
    saveScreenshot(view, "RemovePDFConfirmationView");

    QTest::mouseClick(view, Qt::LeftButton, {}, QPoint(10, view->height() - 10));
    EXPECT_EQ(listClicks, 0); // a click beside the buttons stops at the panel
    EXPECT_TRUE(delegate.confirmed.empty());

    // Without an item the buttons disable and nothing is reported.
    view->confirmButton->click();
    EXPECT_FALSE(view->confirmButton->isEnabled());
    EXPECT_FALSE(view->closeButton->isEnabled());
    EXPECT_TRUE(delegate.confirmed.empty());

    // The click without an item left both buttons disabled, and click() on a disabled button does
    // nothing. Without these two lines the confirm click below would report nothing.
    view->confirmButton->setEnabled(true);
    view->closeButton->setEnabled(true);
    PdfItem item;
    item.pdfID = "p7";
    view->pdfItem = item;
    view->confirmButton->click();
    view->confirmButton->click(); // disabled: a second click deletes nothing
    // An ASSERT, because the next line reads element 0 and must not run on an empty vector.
    ASSERT_EQ(delegate.confirmed.size(), 1u);
    EXPECT_EQ(delegate.confirmed[0].pdfID, "p7");

    // Enabled by hand so that the click counts whatever state the confirm click left the button
    // in.
    view->closeButton->setEnabled(true);
    view->closeButton->click();
    EXPECT_EQ(delegate.closed, 1);
}

TEST(PDFPanels, WarningReportsTheChoiceForItsRow)
{
    TempHome home;
    PDFWarningViewController panel;
    WarningDelegate delegate;
    panel.setDelegate(&delegate);
    const QUuid uid = QUuid::createUuid();
    panel.pdfUID = uid;
    QWidget *view = panel.view();
    EXPECT_EQ(panel.warningTitleLabel->text(), "This PDF file already exists");
    EXPECT_EQ(panel.uploadAnywayButton->text(), "Upload anyway");
    EXPECT_EQ(panel.useExistingFileButton->text(), "Use existing file");
    view->show();
    saveScreenshot(view, "PDFWarningViewController");

    panel.closeButton->click(); // not presented: nothing
    EXPECT_TRUE(delegate.choices.isEmpty());
    panel.uploadAnywayButton->click();
    panel.useExistingFileButton->click();
    // A plain QObject is enough, as the close button's report depends just on a presenter being
    // set.
    QObject presenter;
    panel.presentingViewController = &presenter;
    panel.closeButton->click();
    // Compares the whole list: had the close click before presentation been reported, "dismiss"
    // would also stand first and the lists would differ.
    EXPECT_EQ(delegate.choices, (QStringList{"upload:" + uid.toString(), "existing:" + uid.toString(), "dismiss"}));

    PDFWarningViewController alone;
    alone.view();
    // With a presenter set, the close click gets past the check for one and meets the missing
    // delegate. There is nothing to expect here; the test passes by not crashing.
    alone.presentingViewController = &presenter;
    alone.uploadAnywayButton->click(); // no delegate: nothing happens
    alone.closeButton->click();
}

TEST(PDFPanels, ErrorPanelTexts)
{
    TempHome home;
    struct Case {
        std::optional<PdfItem> item;
        QString title;
        QString message;
    };
    const QString layoutTitle = "Something went wrong";
    const QString layoutMessage = "Please try again.";
    // Title and message vary separately. The state picks the title, and a warning state keeps the
    // layout's. The error picks the message: an API error without a text gives "Vantrel API
    // error", one with a text gives that text. Without an item both layout texts stay.
    const std::vector<Case> cases{
        {failedItem(PdfItemState::uploadError,
                    VantrelApiError(std::nullopt, std::nullopt, VantrelApiError::ErrorType::unexpectedServerError)),
         "Upload failed", "Vantrel API error"},
        {failedItem(PdfItemState::conversionError,
                    VantrelApiError(std::nullopt, QStringLiteral("missing pdf ID"),
                                    VantrelApiError::ErrorType::missingParameters)),
         "Conversion failed", "missing pdf ID"},
        {failedItem(PdfItemState::conversionError, NetworkError::notConnectedToInternet()), "Conversion failed",
         NetworkError::notConnectedToInternet().message()},
        {failedItem(PdfItemState::warning, NetworkError::connectionLost()), layoutTitle,
         NetworkError::connectionLost().message()},
        {std::nullopt, layoutTitle, layoutMessage},
    };
    int index = 0;
    for (const Case &c : cases) {
        // A new panel for each case, with its item set before view() is called, so no text carries
        // over from the case before.
        PDFErrorViewController panel;
        panel.pdfItem = c.item;
        panel.view();
        EXPECT_EQ(panel.errorTitleLabel->text(), c.title) << index;
        EXPECT_EQ(panel.errorLabel->text(), c.message) << index;
        // One case is enough for the picture: the file name is fixed, so saving more would
        // overwrite it.
        if (index == 2) {
            panel.view()->show();
            saveScreenshot(panel.view(), "PDFErrorViewController");
        }
        ++index;
    }
    PDFErrorViewController panel;
    ErrorDelegate delegate;
    panel.view();
    panel.closeButton->click(); // no delegate yet
    panel.setDelegate(&delegate);
    panel.closeButton->click();
    EXPECT_EQ(delegate.dismissed, 1);
}

TEST(PDFExportSettingsPane, ShowsAndStoresTheThreeChoices)
{
    TempHome home;
    // Stored values are removed before the defaults are registered, so the checks below see the
    // defaults and not an earlier choice.
    auto &defaults = ApplicationController::userDefaults();
    for (const auto key : {DefaultsKey::pdfExportLocationKey, DefaultsKey::shouldAskSaveEachFileKey,
                           DefaultsKey::shouldShowDownloadsKey})
        defaults.removeObject(QString(key));
    ApplicationController::registerDefaults();

    PDFExportSettingsViewController pane;
    QWidget *view = pane.view();
    view->show();
    EXPECT_EQ(pane.locationTitle->text(), "Location");
    EXPECT_EQ(pane.askSaveEachFileTitle->text(), "Ask where to save each file before downloading");
    EXPECT_EQ(pane.showDownloadsTitle->text(), "Open folder when download is done");
    EXPECT_EQ(pane.changeLocationButton->text(), "Change");
    EXPECT_TRUE(pane.askSaveEachFileSwitch->isChecked());
    EXPECT_TRUE(pane.showDownloadsSwitch->isChecked());
    EXPECT_EQ(pane.locationSubTitle->text(), pane.defaultDownloadsDirectory());
    EXPECT_FALSE(pane.preferredContentSize().isEmpty());
    saveScreenshot(view, "PDFExportSettingsViewController");

    // A flip is stored at once; a change elsewhere shows on the switch.
    pane.askSaveEachFileSwitch->click();
    // The fallback passed is true, so false can't come from a missing value: the flip must have
    // been stored.
    EXPECT_FALSE(defaults.boolean(QString(DefaultsKey::shouldAskSaveEachFileKey), true));
    defaults.setBool(QString(DefaultsKey::shouldShowDownloadsKey), false);
    // Gives a change notice that waits in the event loop the chance to reach the pane before the
    // switch is read.
    QCoreApplication::processEvents();
    EXPECT_FALSE(pane.showDownloadsSwitch->isChecked());

    QTemporaryDir chosen;
    {
        // Answers in place of a real dialog while in scope. The default result carries no folder,
        // and the location must stay as it was.
        ScopedOpenPanelRunner runner([](const OpenPanelOptions &) { return OpenPanelResult{}; });
        pane.changeLocationButton->click();
    }
    EXPECT_EQ(pane.locationSubTitle->text(), pane.defaultDownloadsDirectory());
    // Empty until the panel is asked for, which tells "not asked" from "asked with wrong options".
    // The ASSERT below guards the dereferences.
    std::optional<OpenPanelOptions> asked;
    {
        ScopedOpenPanelRunner runner([&](const OpenPanelOptions &options) {
            asked = options;
            // The answer is a file URL, while the checks below compare plain paths, so the
            // conversion is tested as well.
            return OpenPanelResult{modalResponseOK, {QUrl::fromLocalFile(chosen.path())}};
        });
        pane.changeLocationButton->click();
    }
    ASSERT_TRUE(asked);
    EXPECT_TRUE(asked->canChooseDirectories);
    EXPECT_FALSE(asked->canChooseFiles);
    EXPECT_FALSE(asked->allowsMultipleSelection);
    EXPECT_EQ(ApplicationController::pdfExportLocation(), chosen.path());
    EXPECT_EQ(pane.locationSubTitle->text(), chosen.path());
    saveScreenshot(view, "PDFExportSettingsViewController-changed");

    // Sign-out removes the choices: the pane shows the defaults again.
    ApplicationController::resetUserDefaults();
    // The reset comes first and the defaults are registered again after it, as at the start of the
    // test; the events are then processed so the open pane can follow.
    ApplicationController::registerDefaults();
    QCoreApplication::processEvents();
    EXPECT_TRUE(pane.askSaveEachFileSwitch->isChecked());
    EXPECT_TRUE(pane.showDownloadsSwitch->isChecked());
    EXPECT_EQ(pane.locationSubTitle->text(), pane.defaultDownloadsDirectory());
}

TEST(PDFPanels, ScenesAreRegistered)
{
    // Must come before the lookups by name below, which are expected to find what it registers.
    pdf::registerScenes();
    const Storyboard *conversion = Storyboard::named("PDFConversion");
    ASSERT_TRUE(conversion);
    EXPECT_TRUE(conversion->instantiateAs<PDFWarningViewController>("PDFWarningViewController"));
    EXPECT_TRUE(conversion->instantiateAs<PDFErrorViewController>("PDFErrorViewController"));
    // Stops the test if the storyboard isn't found, since the next line dereferences the same
    // lookup.
    ASSERT_TRUE(Storyboard::named("Preferences"));
    EXPECT_TRUE(Storyboard::named("Preferences")->instantiateAs<PDFExportSettingsViewController>(
        "PDFExportSettingsViewController"));
}
