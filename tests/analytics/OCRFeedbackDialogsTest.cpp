// The recognition-feedback report form and the help-improve dialog: what
// they hand their delegate, the comment limit, the don't-show choices and the
// consent request.
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QTest>
#include <QTextDocument>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <gtest/gtest.h>
#include "support/AccessibleTree.h"
#include "support/QtPrinters.h"

#include "feedback/OCRFeedbackDialogs.h"
#include "foundation/UserSession.h"
#include "platform/ProgressIndicator.h"
#include "platform/Scheduler.h"
#include "platform/Storyboard.h"
#include "platform/WindowController.h"
#include "session/SessionFakes.h"
#include "support/Pixels.h"
#include "support/WaitUntil.h"
#include "ui/Fonts.h"

using namespace vtt;
using Accuracy = OCRFeedback::Accuracy;
using Report = OCRFeedbackReportViewController;

namespace {

// Serves both dialogs with one object. The names in calls pile up in order, while feedback and
// trovId hold just the latest call's values, so a test checks them before it triggers the next
// answer.
struct RecordingDelegate final : OCRFeedbackReportViewControllerDelegate, HelpImproveVantrelViewControllerDelegate {
    void ocrFeedbackReportDidSend(const OCRFeedback &f, const Trov &t) override { record("send", f, t); }
    void ocrFeedbackReportDidCancel(const OCRFeedback &f, const Trov &t) override { record("cancel", f, t); }
    void helpImprovePromptDidAgree(const OCRFeedback &f, const Trov &t) override { record("agree", f, t); }
    void helpImprovePromptDidDisagree(const OCRFeedback &f, const Trov &t) override { record("disagree", f, t); }
    void record(const char *what, const OCRFeedback &f, const Trov &t)
    {
        calls.append(QString::fromLatin1(what));
        feedback = f;
        trovId = t.id;
    }
    QStringList calls;
    // Empty until the first callback, so a test has to know that a call arrived before it reads
    // through this.
    std::optional<OCRFeedback> feedback;
    QString trovId;
};

Trov dialogItem(const QString &id)
{
    Trov trov;
    trov.id = id;
    return trov;
}

// Tests start signed out and call signIn when they need a session. Storage and service belong to
// the fixture, so saves and requests can be counted from outside the session.
class FeedbackDialogs : public ::testing::Test {
protected:
    void TearDown() override { UserSession::setCurrent(nullptr); }

    // Default local settings leave both dialogs switched on, which the don't-show test relies on.
    // The session becomes the current one, so a caller may drop the returned pointer.
    std::shared_ptr<UserSession> signIn()
    {
        auto session = UserSession::create({QStringLiteral("ada@example.com"), QStringLiteral("tok")}, {}, {},
                                           std::nullopt, std::nullopt, std::nullopt, storage, api);
        UserSession::setCurrent(session);
        return session;
    }
    // The caller owns the returned controller, and the window with it. The pointer may be null
    // when the scene is not of the asked type, so callers check it first.
    static std::unique_ptr<WindowController> scene(const char *identifier)
    {
        OCRFeedbackScenes::registerScenes();
        return Storyboard::named(QString::fromLatin1(OCRFeedbackScenes::storyboardName))
            ->instantiateAs<WindowController>(QString::fromLatin1(identifier));
    }

    // Declared before the other members, so the manual clock is set up before they are built and
    // outlives them.
    ScopedManualClock manual;
    std::shared_ptr<test::CountingStorage> storage = std::make_shared<test::CountingStorage>();
    std::shared_ptr<test::FakeUserApi> api = std::make_shared<test::FakeUserApi>();
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
    const OCRFeedback thumbsDown{QStringLiteral("t1"), Accuracy::inaccurate, std::nullopt, std::nullopt, true};
};

} // namespace

// Checks the rule by itself, without a widget: an edit is judged by the length the comment would
// have afterwards, counted in characters as a reader sees them, with a limit of 1000.
TEST(ReportComment, EditsAreMeasuredInPerceivedCharacters)
{
    const QString full(999, QLatin1Char('a'));
    struct Case {
        const char *why;
        QString comment;
        // The range that the edit replaces, as in a text view: length 0 inserts at the position,
        // and a range beyond the end is refused.
        qsizetype position, length;
        // No value means that just the attributes change, which is refused. An empty string is a
        // real edit that deletes the range.
        std::optional<QString> replacement;
        bool accepted;
    } cases[] = {
        {"up to exactly the limit", full, 999, 0, QStringLiteral("b"), true},
        {"one beyond", full, 999, 0, QStringLiteral("bc"), false},
        {"a replacement that keeps the length", full + "b", 0, 2, QStringLiteral("xy"), true},
        {"a combining accent adds nothing", full, 998, 1, QStringLiteral("e\u0301e\u0301"), true},
        {"an emoji family is one", full, 999, 0, QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467"), true},
        {"attributes only", QStringLiteral("abc"), 0, 1, std::nullopt, false},
        {"outside the comment", QStringLiteral("abc"), 2, 2, QStringLiteral("x"), false},
        {"negative position", QStringLiteral("abc"), -1, 0, QStringLiteral("x"), false},
        {"deleting is fine", full + "bb", 0, 3, QString(), true},
    };
    // The accent row removes one letter and adds two accented ones, so 999 - 1 + 2 = 1000 is
    // accepted although the new text has four code units. The emoji row adds eight code units but
    // one character. The last row starts above the limit at 1001 and is accepted because deleting
    // three leaves 998.
    for (const Case &c : cases)
        EXPECT_EQ(Report::acceptsEdit(c.comment, c.position, c.length, c.replacement), c.accepted) << c.why;
    // A letter and its combining accent are two code units but one perceived character.
    EXPECT_EQ(Report::perceivedLength(QStringLiteral("e\u0301")), 1);
}

TEST_F(FeedbackDialogs, AnEditBeyondTheLimitIsRefusedAsAWhole)
{
    Report report;
    report.view();
    report.textView->setPlainText(QString(999, QLatin1Char('a')));
    // setPlainText leaves the caret at the start, so it is moved to the end before text is
    // inserted there.
    report.textView->moveCursor(QTextCursor::End);
    report.textView->insertPlainText(QStringLiteral("bc"));
    // Adding two letters would give 1001. Neither is kept: the edit is not cut down to the one
    // letter that would still fit.
    EXPECT_EQ(report.textView->toPlainText().size(), 999);
    report.textView->insertPlainText(QStringLiteral("b"));
    EXPECT_EQ(report.textView->toPlainText().size(), 1000);
    // The form is not shown in this test, so isVisible would be false either way. isHidden reads
    // the label's own state and works without a window.
    EXPECT_TRUE(report.placeholderLabel->isHidden());
    report.textView->clear();
    EXPECT_FALSE(report.placeholderLabel->isHidden());
}

// Goes through the ways text can enter: keys, paste, input method and code. In each case a refused
// edit must leave neither text nor a redo step, and the accepted typing must stay undoable.
TEST_F(FeedbackDialogs, RefusedEditsLeaveTheUndoHistoryAlone)
{
    Report report;
    report.view()->show();
    auto *editor = qobject_cast<OCRFeedbackCommentView *>(report.textView.data());
    ASSERT_TRUE(editor);
    // Setting the text starts a new undo history. The 997 letters are thus the state that undo can
    // go back to, and the two keys typed next bring the length to 999.
    report.textView->setPlainText(QString(997, QLatin1Char('a')));
    report.textView->moveCursor(QTextCursor::End);
    QTest::keyClicks(report.textView, QStringLiteral("bc"));
    ASSERT_EQ(report.textView->toPlainText().size(), 999);

    // Typing, pasting and an input method's commit beyond the limit are
    // refused before they reach the document.
    QGuiApplication::clipboard()->setText(QStringLiteral("xy"));
    // Two pasted letters would make 1001 and are refused as a whole, so the single D that follows
    // still fits and makes exactly 1000.
    report.textView->paste();
    QTest::keyClick(report.textView, Qt::Key_D);
    EXPECT_EQ(report.textView->toPlainText().size(), 1000);
    QTest::keyClick(report.textView, Qt::Key_E);
    // Return would add a line break, which counts as a character too, so it is refused at the
    // limit like the letter before it.
    QTest::keyClick(report.textView, Qt::Key_Return);
    // An input method delivers its text in an event of its own, not as key presses, so it needs
    // its own check.
    QInputMethodEvent commit(QString(), {});
    commit.setCommitString(QStringLiteral("zz"));
    QCoreApplication::sendEvent(report.textView, &commit);
    EXPECT_EQ(report.textView->toPlainText(), QString(997, QLatin1Char('a')) + QStringLiteral("bcd"));
    // Had a refused edit been applied and then undone, it would remain as a redo step, and the
    // user could bring the text back over the limit.
    EXPECT_FALSE(report.textView->document()->isRedoAvailable());

    // The accepted typing can still be undone.
    ASSERT_TRUE(report.textView->document()->isUndoAvailable());
    // One undo takes back b, c and d together, since the refused input between them did not split
    // the typing into separate steps.
    report.textView->undo();
    EXPECT_EQ(report.textView->toPlainText(), QString(997, QLatin1Char('a')));

    // An edit made in code is taken back through the history as well.
    report.textView->setPlainText(QString(999, QLatin1Char('a')));
    report.textView->moveCursor(QTextCursor::End);
    report.textView->insertPlainText(QStringLiteral("b"));
    // Text inserted in code does not pass through key or paste handling, so this edit is withdrawn
    // after it was applied. 1000 + 2 is over the limit, and the text returns to 1000 letters.
    report.textView->insertPlainText(QStringLiteral("cd"));
    EXPECT_EQ(report.textView->toPlainText(), QString(999, QLatin1Char('a')) + QStringLiteral("b"));
    EXPECT_TRUE(report.textView->document()->isUndoAvailable());
    // Even the edit that was withdrawn through the history leaves no redo step behind.
    EXPECT_FALSE(report.textView->document()->isRedoAvailable());
    // Replacing a selection by text of the same length is fine at the limit.
    QTextCursor cursor = report.textView->textCursor();
    cursor.setPosition(0);
    cursor.setPosition(1, QTextCursor::KeepAnchor);
    // textCursor() returns a copy, so the selection takes effect only once the cursor is set back
    // on the editor.
    report.textView->setTextCursor(cursor);
    QTest::keyClick(report.textView, Qt::Key_Z);
    EXPECT_TRUE(report.textView->toPlainText().startsWith(QLatin1Char('z')));
    // One letter out and one in keeps the length at 1000. A check that ignored the selection would
    // count 1001 and refuse the key.
    EXPECT_EQ(report.textView->toPlainText().size(), 1000);
}

TEST_F(FeedbackDialogs, TheCaretIsDrawnInTheAccentColour)
{
    auto controller = scene(OCRFeedbackScenes::reportWindowControllerIdentifier);
    ASSERT_TRUE(controller);
    auto *report = qobject_cast<Report *>(controller->contentViewController());
    controller->showWindow();
    auto *editor = qobject_cast<OCRFeedbackCommentView *>(report->textView.data());
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->insertionPointColor(), QColor(0, 147, 255));
    EXPECT_EQ(editor->palette().color(QPalette::Text), QColor(70, 70, 71));
    // A widget gets keyboard focus only in the active window, so the window is activated before
    // setFocus.
    QApplication::setActiveWindow(controller->window());
    editor->setFocus();
    // Focus can arrive a little later through the event loop, so the test waits for it before
    // typing.
    ASSERT_TRUE(test::waitUntil([&] { return editor->hasFocus(); }));
    QTest::keyClicks(editor, QStringLiteral("ab"));
    const QRect caret = editor->insertionPointRect();
    ASSERT_TRUE(caret.isValid());
    // The viewport is grabbed, not the whole editor, because the caret's rectangle is in viewport
    // coordinates and the frame would shift it.
    const QImage image = editor->viewport()->grab().toImage();
    const QPoint middle(caret.left(), caret.center().y());
    // The image is in device pixels. At a ratio of 2 the point 10, 8 is found at 20, 16, so the
    // position is scaled before the colour is read.
    EXPECT_EQ(image.pixelColor(middle * image.devicePixelRatio()), QColor(0, 147, 255));
    controller->close();
}

TEST_F(FeedbackDialogs, SendingGivesACompleteVerdict)
{
    Report report;
    report.view();
    report.delegate = delegate;
    // The delegate is set but the form has neither item nor verdict, and sending must then do
    // nothing at all.
    report.sendReport();
    EXPECT_TRUE(delegate->calls.isEmpty()); // no dialogItem, no verdict

    report.trov = dialogItem(QStringLiteral("t1"));
    OCRFeedback earlier = thumbsDown;
    earlier.comment = QStringLiteral("earlier words");
    report.feedback = earlier;
    report.sendButton->click();
    ASSERT_EQ(delegate->calls, QStringList{"send"});
    // Nothing was written in this test, yet the earlier comment is sent along. The category
    // changes from none to three false values: the form was sent with no box ticked.
    EXPECT_EQ(delegate->feedback, (OCRFeedback{QStringLiteral("t1"), Accuracy::inaccurate,
                                               OCRFeedback::MistakeCategory{false, false, false},
                                               QStringLiteral("earlier words"), true}));

    report.formattingCategoryCheckbox->setChecked(true);
    report.otherCategoryCheckbox->setChecked(true);
    report.textView->setPlainText(QStringLiteral("the exponent is missing"));
    report.sendReport();
    // Formatting and other are the second and third flags. The words now in the field take the
    // place of the earlier comment.
    EXPECT_EQ(delegate->feedback, (OCRFeedback{QStringLiteral("t1"), Accuracy::inaccurate,
                                               OCRFeedback::MistakeCategory{false, true, true},
                                               QStringLiteral("the exponent is missing"), true}));
    EXPECT_EQ(delegate->trovId, "t1");

    report.feedback = thumbsDown;
    // Both sources of a comment are now empty, the field and the stored verdict, so the result has
    // no comment instead of an empty string.
    report.textView->clear();
    report.sendReport();
    EXPECT_FALSE(delegate->feedback->comment);
}

TEST_F(FeedbackDialogs, CancellingHandsBackTheVerdictAsItWas)
{
    Report report;
    report.view();
    report.trov = dialogItem(QStringLiteral("t1"));
    report.feedback = thumbsDown;
    // Called before the delegate is set; the single "cancel" below shows that nothing of this call
    // was kept for later.
    report.cancelReport(); // no delegate: nothing
    report.delegate = delegate;
    // A box ticked before cancelling must not reach the delegate: the verdict that comes back
    // still has no category.
    report.recognitionCategoryCheckbox->setChecked(true);
    report.cancelButton->click();
    EXPECT_EQ(delegate->calls, QStringList{"cancel"});
    EXPECT_EQ(delegate->feedback, thumbsDown);
}

TEST_F(FeedbackDialogs, ReopeningTheFormShowsItEmpty)
{
    auto controller = scene(OCRFeedbackScenes::reportWindowControllerIdentifier);
    ASSERT_TRUE(controller);
    auto *report = qobject_cast<Report *>(controller->contentViewController());
    ASSERT_TRUE(report);
    controller->showWindow();
    report->textView->setPlainText(QStringLiteral("words"));
    report->recognitionCategoryCheckbox->setChecked(true);
    report->dontShowCheckbox->setChecked(true);
    // The window is hidden and shown again with the same controller, so the form's widgets are
    // reused and its contents have to be reset by the form itself.
    controller->window()->hide();
    controller->window()->show();
    EXPECT_TRUE(report->textView->toPlainText().isEmpty());
    EXPECT_FALSE(report->recognitionCategoryCheckbox->isChecked());
    EXPECT_FALSE(report->dontShowCheckbox->isChecked());
    EXPECT_FALSE(report->placeholderLabel->isHidden());
    controller->close();
}

TEST_F(FeedbackDialogs, TheDontShowBoxesWriteTheSessionsLocalSettings)
{
    Report report;
    report.view();
    // The click still ticks the box although nothing can be saved, which is why the box is
    // unticked again after signing in.
    report.dontShowCheckbox->click(); // signed out: nothing
    EXPECT_EQ(storage->saves, 0);

    const auto session = signIn();
    // Creating the session may save something itself, so the counts below are taken relative to
    // this one.
    const int before = storage->saves;
    // setChecked does not emit clicked, unlike click(), so the box can be put back without
    // standing for a user's choice.
    report.dontShowCheckbox->setChecked(false);
    // An unticked box means "show again", which is already the session's setting, so there is
    // nothing to write.
    report.applyShowAgainChoice(); // unchanged: nothing saved
    EXPECT_EQ(storage->saves, before);
    report.dontShowCheckbox->click();
    EXPECT_FALSE(session->localSettings().isShowOCRFeedbackReport);
    // Each dialog's box writes its own switch and leaves the other one as it was.
    EXPECT_TRUE(session->localSettings().isShowHelpImproveDialog);
    report.dontShowCheckbox->click();
    EXPECT_TRUE(session->localSettings().isShowOCRFeedbackReport);
    // Two clicks, off and on again, are two changes with one save each.
    EXPECT_EQ(storage->saves, before + 2);

    HelpImproveVantrelViewController prompt;
    prompt.view();
    prompt.dontShowCheckbox->click();
    EXPECT_FALSE(session->localSettings().isShowHelpImproveDialog);
    EXPECT_TRUE(session->localSettings().isShowOCRFeedbackReport);
    EXPECT_EQ(storage->saves, before + 3);
}

namespace {

// Counts the errors instead of opening a message box, so the failure path can run without a
// window.
class RecordingPrompt final : public HelpImproveVantrelViewController {
public:
    void showError(const std::optional<SessionError> &error) override
    {
        ++errors;
        lastError = error;
    }
    int errors = 0;
    std::optional<SessionError> lastError;
};

} // namespace

// The delegate hears "agree" only after the service has confirmed. A failed request shows an error
// and leaves the dialog usable, so the same prompt can ask again.
TEST_F(FeedbackDialogs, YesAsksTheServiceAndAnswersOnceItAgreed)
{
    RecordingPrompt prompt;
    prompt.view();
    prompt.delegate = delegate;
    prompt.trov = dialogItem(QStringLiteral("t1"));
    prompt.feedback = thumbsDown;
    prompt.yesButton->click(); // signed out: nothing
    EXPECT_TRUE(delegate->calls.isEmpty());

    const auto session = signIn();
    // Drops requests made while the session was set up, so the count below covers the press alone.
    api->calls.clear();
    prompt.agree();
    ASSERT_EQ(api->count(QStringLiteral("updateSettings")), 1);
    EXPECT_TRUE(prompt.networkActivitySpinner->isAnimating());
    // The prompt's view is not shown here, so the spinner's own hidden state is read instead of
    // its visibility.
    EXPECT_FALSE(prompt.networkActivitySpinner->isHidden());
    auto call = api->take(QStringLiteral("updateSettings"));
    // The whole body is compared: the request carries this one setting and no other.
    EXPECT_EQ(call.body, (QJsonObject{{"improve_vantrel", true}}));
    EXPECT_EQ(call.token, "tok");

    // The completion runs within this call, so the spinner and the error can be checked straight
    // after it.
    call.jsonCompletion(std::nullopt, ApiError(NetworkError::notConnectedToInternet()));
    EXPECT_FALSE(prompt.networkActivitySpinner->isAnimating());
    EXPECT_TRUE(prompt.networkActivitySpinner->isHidden());
    EXPECT_EQ(prompt.errors, 1);
    EXPECT_TRUE(delegate->calls.isEmpty());

    // The first request was taken and failed, and a second press must send a new one, or take
    // below would find nothing to answer.
    prompt.agree();
    api->take(QStringLiteral("updateSettings")).jsonCompletion(QJsonObject{{"improve_vantrel", true}}, std::nullopt);
    EXPECT_EQ(delegate->calls, QStringList{"agree"});
    EXPECT_EQ(delegate->feedback, thumbsDown);
    // The confirmed value also lands in the session's remote settings, where code that asks for
    // the consent later will find it.
    EXPECT_TRUE(session->remoteSettings().isImproveVantrel);
}

TEST_F(FeedbackDialogs, AnAnswerAfterTheDialogIsGoneIsIgnored)
{
    signIn();
    // Held by pointer so that the prompt can be destroyed in the middle of the test, while its
    // request is still open.
    auto prompt = std::make_unique<RecordingPrompt>();
    prompt->view();
    prompt->delegate = delegate;
    prompt->trov = dialogItem(QStringLiteral("t1"));
    prompt->feedback = thumbsDown;
    api->calls.clear();
    prompt->agree();
    auto call = api->take(QStringLiteral("updateSettings"));
    // The call taken above keeps its completion beyond the prompt's life. Answering it must
    // neither reach the delegate nor touch the destroyed prompt.
    prompt.reset();
    call.jsonCompletion(QJsonObject{{"improve_vantrel", true}}, std::nullopt);
    EXPECT_TRUE(delegate->calls.isEmpty());
}

TEST_F(FeedbackDialogs, NoLeavesTheServiceSettingAlone)
{
    signIn();
    api->calls.clear();
    HelpImproveVantrelViewController prompt;
    prompt.view();
    prompt.trov = dialogItem(QStringLiteral("t1"));
    prompt.feedback = thumbsDown;
    // Without a delegate the answer goes nowhere; the single "disagree" below comes from the
    // button.
    prompt.disagree(); // no delegate
    prompt.delegate = delegate;
    prompt.noButton->click();
    EXPECT_EQ(delegate->calls, QStringList{"disagree"});
    // Declining is passed to the delegate alone. No false value is sent to the service.
    EXPECT_EQ(api->count(QStringLiteral("updateSettings")), 0);
}

TEST_F(FeedbackDialogs, TheErrorSheetNamesTheConnectionForTransportErrors)
{
    EXPECT_EQ(HelpImproveVantrelViewController::errorText(std::nullopt), "");
    // A timeout gets the general connection text, while a decoding error shows its own message. No
    // error gives an empty string.
    EXPECT_EQ(HelpImproveVantrelViewController::errorText(SessionError(NetworkError::requestTimeout())),
              "Check internet connection");
    EXPECT_EQ(HelpImproveVantrelViewController::errorText(SessionError(DecodingError{QStringLiteral("bad answer")})),
              "bad answer");

    auto controller = scene(OCRFeedbackScenes::helpImproveWindowControllerIdentifier);
    ASSERT_TRUE(controller);
    auto *prompt = qobject_cast<HelpImproveVantrelViewController *>(controller->contentViewController());
    ASSERT_TRUE(prompt);
    // The count of one box further down covers this call as well: had it made a box on the hidden
    // window, there would be two.
    prompt->showError(SessionError(NetworkError::connectionLost())); // window not shown: no sheet
    controller->showWindow();
    prompt->showError(SessionError(NetworkError::connectionLost()));
    // The box is looked up among the window's children by its object name, so both the parent and
    // the name are part of what is checked.
    auto *alert = controller->window()->findChild<QMessageBox *>(QStringLiteral("ocrFeedbackErrorAlert"));
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->text(), "Error with OCR Feedback");
    EXPECT_EQ(alert->informativeText(), "Check internet connection");
    EXPECT_EQ(alert->icon(), QMessageBox::Critical);
    EXPECT_EQ(controller->window()->findChildren<QMessageBox *>().size(), 1);
    alert->accept();
    controller->close();
}

// What a person sees of the two dialogs: every label, box and button shows
// its whole text inside the window, none over another, in the faces and
// sizes the dialogs use; the comment field is white and writes in 70, 70,
// 71, its placeholder shown only while it is empty; the help dialog shows
// no spinner while nothing is asked. With VTT_SCREENSHOT_DIR set, the
// pictures are kept there.
TEST_F(FeedbackDialogs, TheDialogsLookRight)
{
    // The fonts must be registered before the dialogs are measured; otherwise Qt would substitute
    // another family and the face and width checks would fail.
    registerApplicationFonts();
    const QString dir = qEnvironmentVariable("VTT_SCREENSHOT_DIR");
    const auto keep = [&](const QImage &image, const QString &name) {
        if (!dir.isEmpty())
            image.save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
    };
    struct Text {
        QWidget *widget;
        const char *face;
        int pixels;
    };
    // Each text whole, inside the window, drawn, and apart from the others.
    const auto expectReadable = [](QWidget *window, const QImage &picture, const QList<Text> &texts) {
        // The ASSERTs in this loop leave the lambda, not the test, so a hidden widget ends the
        // check for its dialog and the test goes on.
        for (qsizetype i = 0; i < texts.size(); ++i) {
            QWidget *widget = texts[i].widget;
            const QString name = widget->objectName();
            SCOPED_TRACE(name.toStdString());
            ASSERT_TRUE(widget->isVisible());
            const QRect area = test::areaIn(window, widget);
            EXPECT_TRUE(window->rect().contains(area));
            // A wrapped label has no single natural width, so it is checked by the height its text
            // needs at the present width. Other widgets must be at least as wide as their size
            // hint.
            const auto *label = qobject_cast<QLabel *>(widget);
            if (label && label->wordWrap())
                EXPECT_LE(label->heightForWidth(label->width()), label->height());
            else
                EXPECT_LE(widget->sizeHint().width(), widget->width());
            // The area's top left pixel serves as its background colour. More than 20 pixels that
            // differ from it show that something was really drawn.
            EXPECT_GT(test::inkPixels(picture, area, picture.pixelColor(area.topLeft())), 20);
            // QFontInfo describes the font in actual use, not the one requested, so a substituted
            // family is noticed.
            const QFontInfo face(widget->font());
            EXPECT_EQ(face.family(), QStringLiteral("IBM Plex Sans"));
            EXPECT_EQ(face.pixelSize(), texts[i].pixels);
            // Wrapped in a QByteArray so that the characters are compared; two plain char pointers
            // would compare addresses.
            EXPECT_EQ(face.bold(), QByteArray(texts[i].face) == "Bold");
            // Starting at i + 1 compares each pair once; the 11 texts of the report form make 55
            // pairs.
            for (qsizetype j = i + 1; j < texts.size(); ++j)
                EXPECT_FALSE(area.intersects(test::areaIn(window, texts[j].widget)))
                    << "over " << texts[j].widget->objectName().toStdString();
        }
    };

    auto reportWindow = scene(OCRFeedbackScenes::reportWindowControllerIdentifier);
    ASSERT_TRUE(reportWindow);
    auto *report = qobject_cast<Report *>(reportWindow->contentViewController());
    ASSERT_TRUE(report);
    reportWindow->showWindow();
    QWidget *window = reportWindow->window();
    QImage picture = window->grab().toImage();
    keep(picture, QString::fromLatin1(OCRFeedbackScenes::reportWindowControllerIdentifier));
    expectReadable(window, picture,
                   {{report->categoriesHeadLabel, "Bold", 13},
                    {report->categoriesHeadLabelOptional, "Regular", 11},
                    {report->recognitionCategoryCheckbox, "Regular", 13},
                    {report->formattingCategoryCheckbox, "Regular", 13},
                    {report->otherCategoryCheckbox, "Regular", 13},
                    {report->textHeadLabel, "Bold", 13},
                    {report->textHeadLabelOptional, "Regular", 11},
                    {report->scrollView, "Regular", 14},
                    {report->dontShowCheckbox, "Regular", 13},
                    {report->cancelButton, "Regular", 13},
                    {report->sendButton, "Regular", 13}});
    // The placeholder lies inside the comment field and would fail the overlap check, so it is
    // left out of the list and checked separately.
    EXPECT_EQ(QFontInfo(report->placeholderLabel->font()).pixelSize(), 14);
    // The empty comment shows its placeholder on white.
    const QRect comment = test::areaIn(window, report->textView->viewport());
    const QRect placeholder = test::areaIn(window, report->placeholderLabel);
    EXPECT_TRUE(comment.contains(placeholder));
    // Sampled 40 pixels below the middle of the field, to read bare background and not the
    // placeholder's letters.
    EXPECT_EQ(picture.pixelColor(comment.center() + QPoint(0, 40)), QColor(Qt::white));
    EXPECT_GT(test::inkPixels(picture, placeholder, Qt::white), 20);
    // Written words: in 70, 70, 71, and the placeholder gone.
    report->textView->setPlainText(QStringLiteral("Mmm"));
    // The earlier picture still shows the empty form, so a new one is taken after the text is set.
    picture = window->grab().toImage();
    keep(picture, QStringLiteral("OCRFeedbackReportWritten"));
    const QRect words = test::inkBounds(picture, comment, Qt::white);
    ASSERT_FALSE(words.isEmpty());
    // The font is 14 pixels high, so a single line stays under 20. A second line of ink elsewhere
    // in the field would stretch the bounds.
    EXPECT_LT(words.height(), 20) << "one line of text, nothing else";
    // Smoothing blends the edges of the letters with the white ground, so a tolerance of 10 is
    // allowed and more than five matching pixels are enough.
    EXPECT_GT(test::pixelsNear(picture, words, QColor(70, 70, 71), 10), 5);
    EXPECT_TRUE(report->placeholderLabel->isHidden());
    reportWindow->close();

    auto helpWindow = scene(OCRFeedbackScenes::helpImproveWindowControllerIdentifier);
    ASSERT_TRUE(helpWindow);
    auto *help = qobject_cast<HelpImproveVantrelViewController *>(helpWindow->contentViewController());
    ASSERT_TRUE(help);
    helpWindow->showWindow();
    // window and picture are reused for the second dialog, so the checks from here on concern the
    // help prompt.
    window = helpWindow->window();
    picture = window->grab().toImage();
    keep(picture, QString::fromLatin1(OCRFeedbackScenes::helpImproveWindowControllerIdentifier));
    expectReadable(window, picture,
                   {{help->label1, "Regular", 13},
                    {help->label2, "Regular", 13},
                    {help->dontShowCheckbox, "Regular", 13},
                    {help->noButton, "Regular", 13},
                    {help->yesButton, "Regular", 13}});
    EXPECT_FALSE(help->networkActivitySpinner->isVisible());
    helpWindow->close();
}

// A screen reader finds every control of the report dialog by its name.
TEST_F(FeedbackDialogs, EveryControlOfTheReportHasANameOnTheAccessibilityTree)
{
    Report report;
    // The form is shown first, so that its controls are visible when the tree is searched.
    report.view()->show();
    // Compared with an empty list instead of counted, so a failure prints the controls that lack a
    // name.
    EXPECT_EQ(vtt::test::unnamedControls(report.view()), QStringList());
}
