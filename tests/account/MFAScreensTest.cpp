// The multi-factor code screen (code entry, automatic continue, countdown,
// methods, outcomes) and the backup codes screen.
#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include "ScreenTestSupport.h"
#include "account/MFABackupCodesViewController.h"
#include "account/MFAViewController.h"
#include "foundation/UserSession.h"
#include "platform/Alerts.h"
#include "platform/MainQueue.h"
#include "platform/ProgressIndicator.h"
#include "platform/SavePanel.h"
#include "platform/Scheduler.h"
#include "session/SessionFakes.h"
#include "ui/LayerView.h"
#include "ui/RoundedColoredButton.h"

using namespace vtt;
using namespace vtt::test;
using State = MFAViewController::VerificationState;
using ErrorType = VantrelApiError::ErrorType;

namespace {

// Keeps the calls as texts in order. A verification becomes verify, the code and the method's
// number, so 123456 by email reads "verify:123456:0". The session does not fit in a text and is
// kept beside the list.
class RecordingVerificationDelegate final : public AuthVerificationDelegate {
public:
    void showLogin() override { calls << "login"; }
    void sendPasswordReset(const QString &email) override { calls << "reset:" + email; }
    void verifyMFACode(const QString &code, MFAMethod method, const std::shared_ptr<UserSession> &session) override
    {
        calls << "verify:" + code + ":" + QString::number(int(method));
        lastSession = session;
    }
    void resendMFACode() override { calls << "resend"; }
    void finishSignInAfterBackupCodes() override { calls << "finish"; }
    QStringList calls;
    std::shared_ptr<UserSession> lastSession;
};

// The sessions differ only in their method. Without one, the screen falls back to backup codes.
// Storage and user service are fakes, so no account is touched.
std::shared_ptr<UserSession> pendingSession(std::optional<MFAMethod> method)
{
    return UserSession::create({QStringLiteral("jane.doe@example.com"), QStringLiteral("tok")}, {}, {}, std::nullopt,
                               std::nullopt, method, std::make_shared<CountingStorage>(),
                               std::make_shared<FakeUserApi>());
}

class MFAViewControllerTest : public ::testing::Test {
protected:
    // startVerification() comes last: it works from the session's method, and the focus it sets
    // needs a view that is already active.
    void start(std::optional<MFAMethod> method)
    {
        screen.delegate = recorder;
        screen.session = pendingSession(method);
        ASSERT_TRUE(showActive(screen.view()));
        screen.startVerification();
    }
    InputReactableTextField *digit(int i) { return screen.digitFields[i]; }
    void typeInto(QLineEdit *field, const QString &text)
    {
        field->setFocus();
        QTest::keyClicks(field, text);
    }
    // Goes through the clipboard, so the field receives the whole text as one insertion and not
    // key by key. What the clipboard held before is overwritten.
    void paste(QLineEdit *field, const QString &text)
    {
        QGuiApplication::clipboard()->setText(text);
        field->setFocus();
        field->paste();
    }
    QStringList digits() const
    {
        QStringList texts;
        for (const auto *field : screen.digitFields)
            texts << field->text();
        return texts;
    }

    // Declared before the screen, so the screen's timers run on this clock from the start and the
    // clock outlives them. Time moves only when a test advances it.
    ScopedManualClock clock;
    std::shared_ptr<RecordingVerificationDelegate> recorder = std::make_shared<RecordingVerificationDelegate>();
    MFAViewController screen;
};

} // namespace

TEST_F(MFAViewControllerTest, TypingTheDigitsMovesFieldByFieldAndContinuesOnceByItself)
{
    start(MFAMethod::email);
    savePicture(screen.view(), QStringLiteral("mfa-email"));
    for (int i = 0; i < 6; ++i) {
        // Checked before each key, so it proves that the previous digit moved the focus on.
        EXPECT_TRUE(digit(i)->hasFocus()) << i;
        QTest::keyClicks(digit(i), QString::number(i + 1));
    }
    EXPECT_EQ(screen.state, State::ready);
    // The sixth digit makes the code ready but sends nothing yet. The automatic continue runs from
    // a timer, and 0.4 seconds on the manual clock are enough to reach it.
    EXPECT_TRUE(recorder->calls.isEmpty());
    clock.clock.advance(0.4);
    EXPECT_EQ(recorder->calls, QStringList{"verify:123456:0"});
    EXPECT_EQ(recorder->lastSession, screen.session);
    EXPECT_EQ(screen.state, State::checking);
    // The focus leaves the digit fields during the check, so further keys do not land in them.
    EXPECT_TRUE(screen.responderTxtField->hasFocus());
    savePicture(screen.view(), QStringLiteral("mfa-checking"));

    screen.setError(SignInError(VantrelApiError(QStringLiteral("invalid_2fa_code"), QStringLiteral("x"),
                                                ErrorType::invalid2faCode)));
    EXPECT_EQ(screen.state, State::invalidMFACode);
    // The service's own message "x" is not shown for this type; the screen has a fixed text. The
    // rate-limit error, in contrast, shows the message it came with.
    EXPECT_EQ(screen.incorrectMFACodeLabel->text(),
              QStringLiteral("The code didn\u2019t work, try typing it again or resend code."));
    // The two offsets move together: 78 - 34 = 44 here, and 96 - 52 = 44 for the rate-limit
    // message.
    EXPECT_EQ(screen.continueButtonTopConstraint, 78);
    EXPECT_EQ(screen.resendButtonTopConstraint, 34);
    EXPECT_EQ(digits(), (QStringList{"1", "2", "3", "4", "5", "6"}));
    savePicture(screen.view(), QStringLiteral("mfa-invalid-code"));

    digit(5)->clear();
    typeInto(digit(5), QStringLiteral("7"));
    EXPECT_TRUE(screen.continueButton->isEnabled());
    // The code is complete again, but the automatic continue works once. A full second passes
    // without a second call, and the corrected code goes out with Return.
    clock.clock.advance(1);
    EXPECT_EQ(recorder->calls.size(), 1);
    QTest::keyClick(digit(5), Qt::Key_Return);
    EXPECT_EQ(recorder->calls.last(), QStringLiteral("verify:123457:0"));
}

TEST_F(MFAViewControllerTest, PastingFillsTheFieldsOrKeepsTheLastDigit)
{
    start(MFAMethod::authenticatorApp);
    // Six digits pasted into the first field are spread over all the fields.
    paste(digit(0), QStringLiteral("123456"));
    EXPECT_EQ(digits(), (QStringList{"1", "2", "3", "4", "5", "6"}));
    EXPECT_FALSE(digit(0)->hasFocus());
    EXPECT_EQ(screen.state, State::ready);

    for (auto *field : screen.digitFields)
        field->clear();
    // Five digits do not make a code, so the field keeps just the last one, 5, and its neighbours
    // stay empty. With one digit present the state falls back from ready to initial.
    paste(digit(2), QStringLiteral("12345"));
    EXPECT_EQ(digits(), (QStringList{"", "", "5", "", "", ""}));
    EXPECT_FALSE(digit(2)->hasFocus());
    EXPECT_EQ(screen.state, State::initial);
}

TEST_F(MFAViewControllerTest, OneDigitPerFieldAndBackspaceAcrossFields)
{
    start(MFAMethod::authenticatorApp);
    // A letter is refused: the field stays empty and the focus does not move on.
    typeInto(digit(0), QStringLiteral("a"));
    EXPECT_EQ(digit(0)->text(), QString());
    EXPECT_TRUE(digit(0)->hasFocus());
    QTest::keyClicks(digit(0), QStringLiteral("4"));
    EXPECT_TRUE(digit(1)->hasFocus());
    digit(0)->setFocus();
    // With the cursor behind the 4, the typed 9 would make "49". The field holds one digit and
    // keeps the newer one.
    digit(0)->setCursorPosition(1);
    QTest::keyClicks(digit(0), QStringLiteral("9"));
    EXPECT_EQ(digit(0)->text(), QStringLiteral("9"));
    EXPECT_TRUE(digit(1)->hasFocus());

    // Filled directly, so the focus does not move by itself; the next line puts it in the empty
    // field that follows.
    digit(2)->setText(QStringLiteral("3"));
    digit(3)->setFocus();
    // In an empty field one Backspace does two things: it moves to the previous field and clears
    // that one.
    QTest::keyClick(digit(3), Qt::Key_Backspace);
    EXPECT_TRUE(digit(2)->hasFocus());
    EXPECT_EQ(digit(2)->text(), QString());

    digit(0)->clear();
    digit(0)->setFocus();
    // The first field has no previous one, so the focus has to stay.
    QTest::keyClick(digit(0), Qt::Key_Backspace);
    EXPECT_TRUE(digit(0)->hasFocus());
}

TEST_F(MFAViewControllerTest, TheBackupCodeIsFormattedWhileTyped)
{
    start(std::nullopt);
    EXPECT_EQ(screen.currentMFAMethod, MFAMethod::backupCodes);
    EXPECT_TRUE(screen.separatedCodeContainer->isHidden());
    EXPECT_FALSE(screen.combinedCodeContainer->isHidden());
    EXPECT_EQ(screen.tryAnotherMethodButton->text(), QStringLiteral("Use backup codes instead"));
    EXPECT_EQ(screen.descriptionLabel->text(), QStringLiteral("Enter an unused one-time backup code."));

    InputReactableTextField *field = screen.txtCombined;
    // The letters become capitals and the hyphen appears with the fourth character, without
    // waiting for the fifth.
    typeInto(field, QStringLiteral("abcd"));
    EXPECT_EQ(field->text(), QStringLiteral("ABCD-"));
    // One Backspace empties the field.
    QTest::keyClick(field, Qt::Key_Backspace);
    EXPECT_EQ(field->text(), QString());
    typeInto(field, QStringLiteral("abcd"));
    // Nine characters are typed in total but a code has eight, so the last one, 5, is dropped.
    QTest::keyClicks(field, QStringLiteral("12345"));
    EXPECT_EQ(field->text(), QStringLiteral("ABCD-1234"));
    EXPECT_EQ(screen.state, State::ready);
    savePicture(screen.view(), QStringLiteral("mfa-backup-code"));

    // Selecting the method that is already in use still empties the field, so the paste below
    // starts from nothing.
    screen.selectMethod(MFAMethod::backupCodes);
    EXPECT_TRUE(field->text().isEmpty());
    // The pasted text brings its own hyphen, which must not be doubled, and small letters, which
    // become capitals.
    paste(field, QStringLiteral("abcd-1234"));
    EXPECT_EQ(field->text(), QStringLiteral("ABCD-1234"));
    EXPECT_EQ(screen.enteredCode(), QStringLiteral("ABCD-1234"));
    EXPECT_EQ(screen.state, State::ready);
}

TEST_F(MFAViewControllerTest, TheResendCountdownRunsForEmailedCodesOnly)
{
    start(MFAMethod::email);
    EXPECT_FALSE(screen.resendCodeButton->isEnabled());
    // The first tick comes after one second and shows the full two minutes. After 120 seconds the
    // label reads 00:01, and the tick at 121 enables the button, empties the label and removes the
    // timer.
    clock.clock.advance(1);
    EXPECT_EQ(screen.countdownLabel->text(), QStringLiteral("02:00"));
    clock.clock.advance(119);
    EXPECT_EQ(screen.countdownLabel->text(), QStringLiteral("00:01"));
    EXPECT_FALSE(screen.resendCodeButton->isEnabled());
    clock.clock.advance(1);
    EXPECT_TRUE(screen.resendCodeButton->isEnabled());
    EXPECT_TRUE(screen.countdownLabel->text().isEmpty());
    EXPECT_FALSE(screen.resendTimer);

    // A second screen that is never shown and has no delegate: starting the verification needs
    // neither.
    MFAViewController other;
    other.session = pendingSession(MFAMethod::authenticatorApp);
    other.startVerification();
    EXPECT_FALSE(other.resendTimer);
    EXPECT_TRUE(other.resendCodeButton->isHidden());
}

TEST_F(MFAViewControllerTest, ARateLimitRestartsTheCountdownAndShowsTheMessage)
{
    start(MFAMethod::email);
    // Lets the countdown run well below its start. Without a restart the label at the end would
    // read 01:10; the expected 02:00 can only come from a new countdown.
    clock.clock.advance(50);
    paste(digit(0), QStringLiteral("123456"));
    clock.clock.advance(0.4);
    ASSERT_EQ(screen.state, State::checking);
    screen.setError(SignInError(VantrelApiError(QStringLiteral("too_many_requests_minute"), QStringLiteral("Slow down"),
                                                ErrorType::tooManyRequestsMinute)));
    EXPECT_EQ(screen.state, State::apiError);
    EXPECT_FALSE(screen.incorrectMFACodeLabel->isHidden());
    EXPECT_EQ(screen.incorrectMFACodeLabel->text(), QStringLiteral("Slow down"));
    EXPECT_FALSE(screen.resendCodeButton->isEnabled());
    EXPECT_EQ(screen.continueButtonTopConstraint, 96);
    EXPECT_EQ(screen.resendButtonTopConstraint, 52);
    clock.clock.advance(1);
    EXPECT_EQ(screen.countdownLabel->text(), QStringLiteral("02:00"));
}

TEST_F(MFAViewControllerTest, ReturnOutsideReadyDoesNothingAndCheckingSwallowsEverything)
{
    start(MFAMethod::authenticatorApp);
    // One digit out of six leaves the code incomplete, so Return must not send it.
    typeInto(digit(0), QStringLiteral("1"));
    QTest::keyClick(digit(1), Qt::Key_Return);
    EXPECT_TRUE(recorder->calls.isEmpty());

    // Called directly, because the resend button is hidden for the authenticator app. It also
    // empties the digit fields and starts the checking state.
    screen.onResendCode();
    EXPECT_EQ(recorder->calls, QStringList{"resend"});
    EXPECT_EQ(screen.state, State::checking);
    EXPECT_TRUE(digit(0)->text().isEmpty());
    // True means that the command has been dealt with, so the field does not carry it out itself.
    EXPECT_TRUE(screen.doCommand(digit(0), TextCommand::deleteBackward));
    // The text is set and the change reported by hand, as the screen would be told of an edit.
    // During the check the screen neither moves the digit nor leaves the checking state.
    digit(2)->setText(QStringLiteral("5"));
    screen.controlTextDidChange(digit(2));
    EXPECT_EQ(digit(2)->text(), QStringLiteral("5"));
    EXPECT_EQ(screen.state, State::checking);
}

TEST_F(MFAViewControllerTest, ATransportErrorOffersGoingBackWithTheCodeKept)
{
    start(MFAMethod::authenticatorApp);
    paste(digit(0), QStringLiteral("654321"));
    clock.clock.advance(0.4);
    screen.setError(SignInError(NetworkError::connectionLost()));
    // A connection error leaves the state at checking and the loading view up. Only the spinner
    // gives way to a message and the way back.
    EXPECT_EQ(screen.state, State::checking);
    EXPECT_FALSE(screen.loadingView->isHidden());
    EXPECT_TRUE(screen.spinner->isHidden());
    EXPECT_EQ(screen.genericIssueLabel->text(),
              QStringLiteral("There seems to be a connection issue. Please go back and try again."));
    savePicture(screen.view(), QStringLiteral("mfa-network-issue"));
    QTest::mouseClick(screen.goBackButton, Qt::LeftButton);
    // Going back returns to ready, not to initial, because the code is kept and can be sent again
    // without retyping.
    EXPECT_EQ(screen.state, State::ready);
    EXPECT_TRUE(screen.loadingView->isHidden());
    EXPECT_TRUE(screen.continueButton->isEnabled());
    EXPECT_EQ(screen.enteredCode(), QStringLiteral("654321"));
}

TEST_F(MFAViewControllerTest, AcceptedCodesStopTheCountdownAndGoingToLoginStopsIt)
{
    start(MFAMethod::email);
    // Sets the state directly, as no service answers in this test.
    screen.state = State::success;
    screen.finishVerification();
    EXPECT_FALSE(screen.resendTimer);
    EXPECT_FALSE(screen.resendCodeButton->isEnabled());
    EXPECT_FALSE(screen.continueButton->isEnabled());

    // Starts the countdown afresh on the same screen, so that leaving for the login has a running
    // timer to stop.
    screen.startVerification();
    ASSERT_TRUE(screen.resendTimer);
    screen.onGoToLogin();
    EXPECT_FALSE(screen.resendTimer);
    EXPECT_EQ(recorder->calls, QStringList{"login"});
}

TEST_F(MFAViewControllerTest, SwitchingMethodsRelaysOutTheFieldsAndTheButton)
{
    start(MFAMethod::email);
    // The list is set first and the current method is selected again, so that the button can name
    // the other method on offer.
    screen.availableMFAMethods = {MFAMethod::email, MFAMethod::authenticatorApp};
    screen.selectMethod(MFAMethod::email);
    EXPECT_EQ(screen.tryAnotherMethodButton->text(), QStringLiteral("Enter TOTP code"));
    // The address is masked in the same form as in the log: first letter, six asterisks, last
    // letter, then the domain.
    EXPECT_EQ(screen.descriptionLabel->text(), QStringLiteral("Enter the code sent to j******e@example.com."));
    QTest::mouseClick(screen.tryAnotherMethodButton, Qt::LeftButton);
    EXPECT_EQ(screen.currentMFAMethod, MFAMethod::authenticatorApp);
    EXPECT_EQ(screen.tryAnotherMethodButton->text(), QStringLiteral("Enter Email code"));
    EXPECT_TRUE(screen.resendCodeButton->isHidden());
    EXPECT_TRUE(screen.resendTimer); // switching leaves the countdown alone
}

TEST(MFABackupCodesScreenTest, ACodesFileThatCannotBeWrittenIsToldAndTheScreenStays)
{
    MFABackupCodesViewController screen;
    screen.backupCodes = {QStringLiteral("AAAA-1111")};
    screen.showBackupCodes();
    ASSERT_TRUE(showActive(screen.view()));
    QTemporaryDir dir;
    QFile blocker(dir.filePath(QStringLiteral("not-a-folder")));
    // Opened and closed again just to create an empty file that stands in the place of the folder.
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    QList<Alert> alerts;
    // Answers each alert with 0 and keeps it for the checks below, so no dialog waits for a click.
    ScopedAlertResponder responder([&](const Alert &alert) {
        alerts.append(alert);
        return 0;
    });
    ScopedSavePanelRunner runner([&](const SavePanelOptions &) {
        // A folder that is a file: nothing can be written there.
        return SavePanelResult{modalResponseOK, QUrl::fromLocalFile(blocker.fileName() + QStringLiteral("/codes"))};
    });
    screen.onSaveAsTextFile();
    // The panel's answer is handled after onSaveAsTextFile() has returned, so the alert has to be
    // waited for.
    ASSERT_TRUE(waitUntil([&] { return !alerts.isEmpty(); }, std::chrono::seconds(5)));
    EXPECT_EQ(alerts.first().messageText, QStringLiteral("The backup codes could not be saved."));
    EXPECT_TRUE(alerts.first().informativeText.contains(QStringLiteral("Choose another folder and try again.")))
        << alerts.first().informativeText.toStdString();
    // The screen adds .txt to the chosen name, so that is the path where a file would have
    // appeared.
    EXPECT_FALSE(QFile::exists(blocker.fileName() + QStringLiteral("/codes.txt")));
    EXPECT_TRUE(screen.view()->isVisible());
}

TEST(MFABackupCodesScreenTest, ListsTheCodesAndSavesThemAsText)
{
    auto recorder = std::make_shared<RecordingVerificationDelegate>();
    MFABackupCodesViewController screen;
    screen.delegate = recorder;
    screen.backupCodes = {QStringLiteral("AAAA-1111"), QStringLiteral("BBBB-2222"), QStringLiteral("CCCC-3333")};
    screen.showBackupCodes();
    ASSERT_TRUE(showActive(screen.view()));
    savePicture(screen.view(), QStringLiteral("backup-codes"));
    EXPECT_EQ(screen.backupCodesStackView->count(), 3);

    QTemporaryDir dir;
    // Kept outside the block, because the options are checked after the runner is gone.
    SavePanelOptions seen;
    {
        // Each runner lives in a block of its own, so its answer serves one save. The wait belongs
        // inside the block, because the panel's work may finish after the call returns.
        ScopedSavePanelRunner runner([&](const SavePanelOptions &options) {
            seen = options;
            return SavePanelResult{modalResponseOK, QUrl::fromLocalFile(dir.filePath(options.nameFieldStringValue))};
        });
        screen.onSaveAsTextFile();
        ASSERT_TRUE(waitUntil([&] { return QFile::exists(dir.filePath("vantrel_backup_code.txt")); }));
    }
    EXPECT_TRUE(seen.canCreateDirectories);
    EXPECT_TRUE(seen.aboveOtherWindows);
    QFile file(dir.filePath("vantrel_backup_code.txt"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // A line break stands between the codes but not after the last one.
    EXPECT_EQ(file.readAll(), QByteArray("AAAA-1111\nBBBB-2222\nCCCC-3333"));
    // The mask leaves the read bits of group and others, and neither may be set: the codes are for
    // the owner of the file.
    EXPECT_EQ(file.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), QFileDevice::Permissions());

    {
        ScopedSavePanelRunner runner([&](const SavePanelOptions &) {
            return SavePanelResult{modalResponseOK, QUrl::fromLocalFile(dir.filePath("codes.txt"))};
        });
        screen.onSaveAsTextFile();
        // The ending is added even when the chosen name already has it, so codes.txt becomes
        // codes.txt.txt.
        ASSERT_TRUE(waitUntil([&] { return QFile::exists(dir.filePath("codes.txt.txt")); }));
    }
    {
        bool asked = false;
        ScopedSavePanelRunner runner([&](const SavePanelOptions &) {
            asked = true;
            // A default result brings no chosen file, so nothing may be written. The flag asked
            // proves that the panel really ran.
            return SavePanelResult{};
        });
        screen.onSaveAsTextFile();
        bool drained = false; // the panel's completion is queued before this block
        MainQueue::async([&] { drained = true; });
        ASSERT_TRUE(waitUntil([&] { return drained; }));
        EXPECT_TRUE(asked);
    }
    // Still the two files from the earlier saves, vantrel_backup_code.txt and codes.txt.txt.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 2);

    screen.backupCodes = {QStringLiteral("DDDD-4444")};
    screen.showBackupCodes();
    // One row and not four: showing the codes again replaces the old rows.
    EXPECT_EQ(screen.backupCodesStackView->count(), 1);
    // No codes give empty contents, without a stray line break.
    EXPECT_EQ(MFABackupCodesViewController::fileContents({}), QByteArray());

    screen.onComplete();
    EXPECT_EQ(recorder->calls, QStringList{"finish"});
}
