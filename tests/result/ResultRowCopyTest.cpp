// The result window's copies on a real X server after another program
// (xclip) copied: a click on a row of the OCR tab, on that row's Copy
// button, Copy TSV and Copy MS Word each put their format on the clipboard,
// also when the row already says COPIED.
#include <QGuiApplication>
#include <QTest>
#include <gtest/gtest.h>

#include "ResultTabsTestSupport.h"
#include "ResultWindowTestSupport.h"
#include "platform/NotificationCenter.h"
#include "platform/Pasteboard.h"
#include "platform/UserDefaults.h"
#include "rendering/DataFormatsViewController.h"
#include "rendering/FormatSettingsStorage.h"
#include "result/tabs/TrovDataResultViewController.h"
#include "result/tabs/TrovOCRResultViewController.h"
#include "support/WaitUntil.h"
#include "support/XClipboard.h"
#include "ui/Fonts.h"
#include "ui/TitledButton.h"

using namespace vtt;
using namespace vtt::test;
using Kind = ContainerTabItemType;

namespace {

// Reads through a separate process, so the answer is what another program would get from the X
// server and not what the application believes it put there.
QString clipboardSeenElsewhere()
{
    return xclip({QStringLiteral("-o")});
}

// The text the application's clipboard writer puts there for a copy of a
// text format.
QString copiedText(const TrovResultAction &action)
{
    // The action must carry a format, as the format is taken from it without a check.
    const TrovOutputFormatV2 &format = *action.format();
    // The LaTeX formats fill their template from the item's LaTeX and the text format from the
    // item's text. The remaining types use the data stored in the format itself.
    switch (format.type) {
    case FormatType::latex:
    case FormatType::latexBlock:
    case FormatType::latexBlockNumbered: return format.applyTemplate(action.trov()->latex(), false);
    case FormatType::text: return format.applyTemplate(action.trov()->text(), false);
    default: return format.applyTemplate(format.data, false);
    }
}

// The ways to copy that the test runs through. The first two act on a list row and are expected to
// mark it COPIED; the other two are buttons of the OCR tab outside the list.
enum class Control { row, rowCopyButton, copyTSV, copyMSWord };

// Shows a container with real OCR and Data tabs in a window, with an item fully arrived and its
// preferred format already selected. Copy actions go to the real clipboard, and a counter notes
// when another program has changed it.
class CopyAfterACopyElsewhere : public ::testing::TestWithParam<Control> {
protected:
    void SetUp() override
    {
        // The checks depend on sharing a clipboard with xclip, which talks to the X server; under
        // another Qt platform the two would not meet.
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
        registerApplicationFonts();
        UserDefaults::resetStandardForTesting();
        FormatSettingsStore::resetForTesting();
        resetCarrier();
        // The factories below capture this by value, but the copies share the same loader and
        // export recorder through their shared pointers.
        ResultTabServices services;
        services.images = std::make_shared<ManualImageLoader>();
        services.exports = std::make_shared<RecordingExportCoordinator>();
        ResultContainerParts parts;
        parts.webController = scriptedWebController;
        parts.content = [services] { return std::make_unique<TrovOCRResultViewController>(services); };
        parts.data = [services] { return std::make_unique<TrovDataResultViewController>(nullptr, services); };
        parts.origin = [] { return std::make_unique<RecordingTab>(); };
        parts.empty = [] { return std::make_unique<RecordingTab>(false); };
        container = std::make_unique<TrovContainerResultViewController>(std::move(parts));
        // The signed-in flow's copy, on the real clipboard.
        container->setActionCompletion([](const TrovResultAction &action) {
            // Other actions the container sends, such as requests for data, are ignored here.
            if (action.kind() == TrovResultAction::Case::copyToClipboard)
                Pasteboard::general().writeString(copiedText(action));
        });
        QWidget *window = container->view();
        ocr = dynamic_cast<TrovOCRResultViewController *>(container->controllerForTab(Kind::result));
        ASSERT_NE(ocr, nullptr);
        window->resize(800, 700);
        window->show();
        // The mouse clicks need widgets that are laid out and on screen.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        // The callback captures the fixture, so the token is kept and TearDown removes the
        // observer before the fixture goes away.
        elsewhere = NotificationCenter::defaultCenter().addObserver(Pasteboard::didChangeElsewhereNotification,
                                                                     [this](const Notification &) { ++heardElsewhere; });

        const Trov trov = formulaWithData(QStringLiteral("row-copy"));
        container->presentTrov(trov, HistoryPosition{{Direction::forward, 0}, {Direction::backward, 2}}, {});
        container->updateTrov(withRenderedImage(trov));
        container->updateDataFormats(trov);
        // Lets the delayed selection of the preferred format run now, so that it cannot fall
        // between the presses of the test.
        time.clock.advance(TrovContainerResultViewController::kPreferredFormatDelay);
        ASSERT_EQ(container->selectedTabKind(), std::optional(Kind::result));
    }
    void TearDown() override
    {
        NotificationCenter::defaultCenter().removeObserver(elsewhere);
        // Taken back, so xclip's server ends.
        Pasteboard::general().writeString(QStringLiteral("done"));
        // Destroyed before the carrier is reset, so nothing it might store on its way out is
        // carried into the next test.
        container.reset();
        resetCarrier();
    }

    DataFormatsViewController *list() { return ocr->formatsViewController(); }
    // The OCR tab's second LaTeX row: not the one its preferred format chose.
    int row()
    {
        // Entries that hold no format take up an index but are not counted. With a heading at 0
        // and formats at 1 and 2, the answer is 2. Fewer than two formats give -1, which the
        // test's first assertion catches.
        int formats = 0;
        const auto &rows = list()->contentController()->contentRows;
        for (int index = 0; index < rows.size(); ++index)
            if (std::holds_alternative<TrovOutputFormatV2>(rows.at(index)) && ++formats == 2)
                return index;
        return -1;
    }
    // Looked up at each use instead of being kept, so a cell view that the table has replaced is
    // not touched. It is null when the row has no such cell.
    ActionableFormatCell *cell() { return dynamic_cast<ActionableFormatCell *>(list()->tableView()->viewAtRow(row())); }
    // A row without a cell counts as not copied.
    bool rowSaysCopied() { return cell() && !cell()->copiedLabel()->isHidden(); }

    // Sends a real left click to the widget behind the control. For the two row controls the cell
    // must exist, which the test asserts before the first press.
    void press(Control control)
    {
        switch (control) {
        case Control::row: QTest::mouseClick(cell()->label(), Qt::LeftButton); return;
        case Control::rowCopyButton: QTest::mouseClick(cell()->copyButton(), Qt::LeftButton); return;
        case Control::copyTSV: QTest::mouseClick(ocr->copyTSVButton(), Qt::LeftButton); return;
        case Control::copyMSWord: QTest::mouseClick(ocr->copyMathMLWordButton(), Qt::LeftButton); return;
        }
    }
    bool onTheRow(Control control) { return control == Control::row || control == Control::rowCopyButton; }

    ScopedManualClock time;
    std::unique_ptr<TrovContainerResultViewController> container;
    TrovOCRResultViewController *ocr = nullptr;
    NotificationCenter::Token elsewhere;
    int heardElsewhere = 0;
};

} // namespace

// Presses a control, lets xclip take the clipboard over, and presses the same control again. The
// second press must bring back exactly the text of the first, although nothing about the selection
// has changed in between.
TEST_P(CopyAfterACopyElsewhere, TheControlPutsItsFormatOnTheClipboardAgain)
{
    const Control control = GetParam();
    ASSERT_GE(row(), 0);
    ASSERT_NE(cell(), nullptr);
    // What the clipboard holds once the item is shown. The first press counts as done when a
    // reading differs from this, and the wait leaves that reading in copied.
    const QString before = clipboardSeenElsewhere();
    press(control);
    QString copied;
    ASSERT_TRUE(waitUntil([&] { return (copied = clipboardSeenElsewhere()) != before; }, std::chrono::seconds(10)))
        << "the first press copied nothing";
    // An empty clipboard would also differ from the earlier text and end the wait, so it is ruled
    // out separately.
    ASSERT_FALSE(copied.isEmpty());
    if (onTheRow(control)) {
        EXPECT_TRUE(rowSaysCopied());
    }

    xclip({QStringLiteral("-i")}, "copied elsewhere");
    // The application learns of the foreign copy through the event loop. Without this wait the
    // second press could come before the row has dropped its COPIED mark.
    ASSERT_TRUE(waitUntil([&] { return heardElsewhere > 0; }));
    EXPECT_EQ(clipboardSeenElsewhere(), QStringLiteral("copied elsewhere"));
    EXPECT_FALSE(rowSaysCopied()) << "the row still says COPIED";

    press(control);
    // Polled, because the text comes back through the X server and a fresh xclip process each
    // time.
    EXPECT_TRUE(waitUntil([&] { return clipboardSeenElsewhere() == copied; }, std::chrono::seconds(10)))
        << "the clipboard holds \"" << clipboardSeenElsewhere().toStdString() << "\", not \"" << copied.toStdString()
        << "\"";
    if (onTheRow(control)) {
        EXPECT_TRUE(rowSaysCopied());
    }
}

// Runs the test once for each control and gives each run a readable name in place of an index.
INSTANTIATE_TEST_SUITE_P(Controls, CopyAfterACopyElsewhere,
                         ::testing::Values(Control::row, Control::rowCopyButton, Control::copyTSV, Control::copyMSWord),
                         [](const ::testing::TestParamInfo<Control> &info) {
                             switch (info.param) {
                             case Control::row: return std::string("RowClick");
                             case Control::rowCopyButton: return std::string("RowCopyButton");
                             case Control::copyTSV: return std::string("CopyTSV");
                             case Control::copyMSWord: return std::string("CopyMSWord");
                             }
                             // Reached only for a value outside the enum; it gives the function a
                             // result on every path.
                             return std::string("?");
                         });
