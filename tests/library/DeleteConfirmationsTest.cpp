// The delete confirmations: what confirming and closing hand on, the
// delete-all states, clicks that must not reach below, presenting.
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include "HistoryTestSupport.h"
#include "library/RemoveTrovConfirmationView.h"
#include "platform/ProgressIndicator.h"
#include "support/QtPrinters.h"
#include "support/WaitUntil.h"
#include "ui/FocusRing.h"
#include "ui/RoundedColoredButton.h"

using namespace vtt;
using namespace vtt::test;

namespace {

// Presents the confirmation views over a host widget and answers them by mouse and keyboard, while
// recording delegates note what was handed on. The single-item delegate dismisses the view itself
// on either answer, so its host must be set before the view can be answered. The delete-all
// delegate keeps the completion instead, which lets a test hold the deletion open and end it with
// an error or with success. Counting hosts show whether a click or key got through to what lies
// below. Removed views go by deferred deletion, so tests send those events before looking for
// them.
class OneDelegate final : public RemoveTrovConfirmationViewDelegate {
public:
    std::vector<QString> confirmed;
    int closed = 0;
    QWidget *host = nullptr;
    void confirmRemoveTrov(const Trov &trov) override
    {
        confirmed.push_back(trov.id);
        dismissRemoveTrovConfirmation(host);
    }
    void closeRemoveTrovConfirmation() override
    {
        ++closed;
        dismissRemoveTrovConfirmation(host);
    }
};

// Stores each request with its completion unanswered, so the test chooses when the deletion ends
// and how. Closing is only counted; the view stays on its host.
class AllDelegate final : public RemoveAllTrovsConfirmationViewDelegate {
public:
    std::vector<NavigationAction> actions;
    int closed = 0;
    void confirmRemoveAllTrovs(NavigationAction::DeleteAllCompletion completion) override
    {
        actions.push_back(NavigationAction::deleteAll(std::move(completion)));
    }
    void closeRemoveAllTrovsConfirmation() override { ++closed; }
};

// Hears clicks that get through.
class ClickCounter final : public QWidget {
public:
    int presses = 0;
    using QWidget::QWidget;

protected:
    // Qt passes a mouse press that a child ignores on to its parent, so a click falling through
    // the view would be counted here.
    void mousePressEvent(QMouseEvent *) override { ++presses; }
};

TEST(RemoveTrovConfirmation, ConfirmHandsOnTheItemAndCloseDeletesNothing)
{
    ClickCounter host;
    host.resize(720, 500);
    OneDelegate delegate;
    delegate.host = &host;
    RemoveTrovConfirmationView *view = presentRemoveTrovConfirmation(&host, historyTrov("x", historyNow()), &delegate);
    EXPECT_EQ(view->geometry(), host.rect());
    EXPECT_EQ(view->label()->text(), "Are you sure you want to delete this Trov?");
    EXPECT_EQ(view->confirmButton()->text(), "Delete Trov");
    EXPECT_EQ(view->confirmButton()->size(), QSize(160, 35));
    EXPECT_EQ(view->confirmButton()->geometry().center(), host.rect().center());
    EXPECT_EQ(view->closeButton()->toolTip(), "Close");

    QTest::mouseClick(view, Qt::LeftButton, {}, QPoint(30, 400)); // outside its buttons
    EXPECT_EQ(host.presses, 0);

    // A second presentation replaces the first.
    RemoveTrovConfirmationView *second = presentRemoveTrovConfirmation(&host, historyTrov("y", historyNow()), &delegate);
    // No event loop runs between these lines, so the replaced view would still be among the host's
    // children without this.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(host.findChildren<RemoveTrovConfirmationView *>().size(), 1);
    second->confirmButton()->click();
    // Only "y" arrives: the replaced view for "x" was never answered and reports nothing.
    EXPECT_EQ(delegate.confirmed, std::vector<QString>{"y"});
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(host.findChildren<RemoveTrovConfirmationView *>().isEmpty());

    RemoveTrovConfirmationView *third = presentRemoveTrovConfirmation(&host, historyTrov("z", historyNow()), &delegate);
    third->closeButton()->click();
    EXPECT_EQ(delegate.closed, 1);
    EXPECT_EQ(delegate.confirmed.size(), 1u);
}

// A window whose list has the keyboard, as the result window's formats
// list has it; it counts the keys that reach it.
class KeyWindow final : public QWidget {
public:
    int keys = 0;
    QLineEdit *list = nullptr;
    // Showing and activating a window takes effect only after the window system answers, so tests
    // wait for the list to have the focus before presenting anything over it.
    KeyWindow()
    {
        resize(720, 500);
        list = new QLineEdit(this);
        list->setGeometry(10, 10, 200, 24);
        show();
        activateWindow();
        list->setFocus();
    }

protected:
    // Qt hands a key that the focused child ignores up to its parent, so a key the confirmation
    // lets through is counted here.
    void keyPressEvent(QKeyEvent *) override { ++keys; }
};

// Looks up the focus widget anew for each key, so a sequence of presses follows the focus as it
// moves. Some widget must have the focus.
void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QTest::keyClick(QApplication::focusWidget(), key, modifiers);
}

TEST(RemoveTrovConfirmation, TheKeyboardAnswersItAndNoKeyReachesTheWindow)
{
    KeyWindow window;
    ASSERT_TRUE(waitUntil([&] { return window.list->hasFocus(); }));
    OneDelegate delegate;
    delegate.host = &window;

    // It starts on the close button; Tab and Shift+Tab go round its two
    // buttons only; Escape answers as the close button does.
    RemoveTrovConfirmationView *view = presentRemoveTrovConfirmation(&window, historyTrov("a", historyNow()), &delegate);
    EXPECT_TRUE(view->closeButton()->hasFocus());
    press(Qt::Key_Tab);
    EXPECT_TRUE(view->confirmButton()->hasFocus());
    press(Qt::Key_Tab);
    EXPECT_TRUE(view->closeButton()->hasFocus());
    // Qt reports Shift+Tab as its own key, Backtab, with the Shift modifier still set.
    press(Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_TRUE(view->confirmButton()->hasFocus());
    press(Qt::Key_Left); // the arrows stay among its buttons too
    EXPECT_TRUE(view->closeButton()->hasFocus());
    // None of these keys may answer the question, and the window's count further down shows that
    // they don't leak out either.
    for (const Qt::Key other : {Qt::Key_Backspace, Qt::Key_Down, Qt::Key_A})
        press(other);
    EXPECT_EQ(delegate.closed, 0);
    press(Qt::Key_Escape);
    EXPECT_EQ(delegate.closed, 1);
    EXPECT_TRUE(delegate.confirmed.empty());
    EXPECT_EQ(window.keys, 0);
    // The keyboard is back where it was.
    EXPECT_TRUE(window.list->hasFocus());

    // Return and Space press the focused button.
    struct Case {
        Qt::Key key;
        bool onConfirm;
        // Both numbers are running totals over the whole test, not per case. The Escape above
        // already made closed 1, so the first row expects 2, and the confirm rows leave it at 3
        // while confirmed goes to 1 and 2.
        int closed;
        std::size_t confirmed;
    };
    for (const Case &c : {Case{Qt::Key_Return, false, 2, 0}, Case{Qt::Key_Space, false, 3, 0},
                          Case{Qt::Key_Return, true, 3, 1}, Case{Qt::Key_Space, true, 3, 2}}) {
        view = presentRemoveTrovConfirmation(&window, historyTrov("b", historyNow()), &delegate);
        // Each new presentation starts on the close button again, so a hasty Return or Space
        // deletes nothing, and one Tab is needed to reach confirm.
        EXPECT_TRUE(view->closeButton()->hasFocus());
        if (c.onConfirm)
            press(Qt::Key_Tab);
        press(c.key);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(delegate.closed, c.closed) << c.key;
        EXPECT_EQ(delegate.confirmed.size(), c.confirmed) << c.key;
        EXPECT_TRUE(window.list->hasFocus()) << c.key;
    }
    EXPECT_EQ(window.keys, 0);
}

TEST(RemoveAllTrovsConfirmation, WhileTheDeletionRunsItKeepsTheKeyboardAndEscapeWaits)
{
    KeyWindow window;
    ASSERT_TRUE(waitUntil([&] { return window.list->hasFocus(); }));
    AllDelegate delegate;
    RemoveAllTrovsConfirmationView *view = presentRemoveAllTrovsConfirmation(&window, &delegate);
    EXPECT_TRUE(view->closeButton()->hasFocus());
    press(Qt::Key_Tab);
    press(Qt::Key_Space);
    // The delegate has not called the completion, so from here on the deletion counts as running.
    ASSERT_EQ(delegate.actions.size(), 1u);
    // Both answers are off: the view holds the keyboard, Escape closes nothing.
    EXPECT_TRUE(view->hasFocus());
    press(Qt::Key_Tab);
    EXPECT_TRUE(view->hasFocus());
    press(Qt::Key_Escape);
    EXPECT_EQ(delegate.closed, 0);
    EXPECT_EQ(window.keys, 0);
    // An error ends the attempt and turns the buttons on again, so Tab can leave the view for the
    // close button and Escape works once more.
    delegate.actions[0].deleteAllCompletion()(Error{QStringLiteral("test"), 1, {}, {}});
    press(Qt::Key_Tab);
    EXPECT_TRUE(view->closeButton()->hasFocus());
    press(Qt::Key_Escape);
    EXPECT_EQ(delegate.closed, 1);
    EXPECT_EQ(window.keys, 0);
}

// The completion takes an optional error: a value means failure and keeps the view open for
// another try, and no value means success and closes it through the delegate.
TEST(RemoveAllTrovsConfirmation, AFailureStaysOpenWithItsTextAndASecondTryClearsIt)
{
    QWidget host;
    host.resize(720, 500);
    AllDelegate delegate;
    RemoveAllTrovsConfirmationView *view = presentRemoveAllTrovsConfirmation(&host, &delegate);
    EXPECT_EQ(view->label()->text(), "Are your sure you want to delete all of your Trovs?");
    EXPECT_EQ(view->confirmButton()->text(), "Delete All Trovs");

    view->confirmButton()->click();
    ASSERT_EQ(delegate.actions.size(), 1u);
    EXPECT_EQ(delegate.actions[0].kind(), NavigationAction::Case::deleteAll);
    EXPECT_TRUE(view->spinner()->isAnimating());
    EXPECT_FALSE(view->confirmButton()->isEnabled());
    EXPECT_FALSE(view->closeButton()->isEnabled());

    delegate.actions[0].deleteAllCompletion()(Error{QStringLiteral("test"), 1, {}, {}});
    EXPECT_EQ(view->errorLabel()->text(), "Something wrong, please, try again later");
    EXPECT_FALSE(view->spinner()->isAnimating());
    EXPECT_TRUE(view->confirmButton()->isEnabled());
    EXPECT_EQ(delegate.closed, 0);

    view->confirmButton()->click();
    EXPECT_EQ(view->errorLabel()->text(), ""); // cleared while the new attempt runs
    // The second click hands over a completion of its own; the first one is used up and is not
    // called again.
    ASSERT_EQ(delegate.actions.size(), 2u);
    delegate.actions[1].deleteAllCompletion()(std::nullopt);
    EXPECT_EQ(delegate.closed, 1);
}

// With nobody to take the request the completion would not be called, so the view has to end the
// attempt itself, within the click.
TEST(RemoveAllTrovsConfirmation, WithoutADelegateItReportsAFailureInsteadOfSpinning)
{
    QWidget host;
    host.resize(720, 500);
    RemoveAllTrovsConfirmationView *view = presentRemoveAllTrovsConfirmation(&host, nullptr);
    view->confirmButton()->click();
    EXPECT_FALSE(view->spinner()->isAnimating());
    EXPECT_TRUE(view->confirmButton()->isEnabled());
    EXPECT_EQ(view->errorLabel()->text(), RemoveAllTrovsConfirmationView::failureText);
}

TEST(RemoveAllTrovsConfirmation, ALateAnswerAfterTheViewIsGoneDoesNothing)
{
    QWidget host;
    AllDelegate delegate;
    RemoveAllTrovsConfirmationView *view = presentRemoveAllTrovsConfirmation(&host, &delegate);
    view->confirmButton()->click();
    // The completion lives on in the delegate's list after the view is destroyed. Calling it must
    // neither touch the view nor report a close.
    delete view;
    ASSERT_EQ(delegate.actions.size(), 1u);
    delegate.actions[0].deleteAllCompletion()(std::nullopt);
    EXPECT_EQ(delegate.closed, 0);
}

} // namespace
