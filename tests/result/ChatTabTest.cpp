// The chat tab driven as the result container drives it, on a manual clock
// and a manual image cache: the first message, questions and their answers,
// the controls while an answer is awaited, the conversation kept per item,
// clearing, a missing image, the arrow keys; and its message list with the
// three kinds of rows, reloads and the DOCX-export colouring.
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <gtest/gtest.h>

#include "export/TrovExportCoordinator.h"
#include "platform/NotificationCenter.h"
#include "platform/ScriptedWebView.h"
#include "rendering/WebViewController.h"
#include "result/ResultScenes.h"
#include "result/TrovContainerResultViewController.h"
#include "platform/Scheduler.h"
#include "result/tabs/TrovChatMessagesViewController.h"
#include "result/tabs/TrovChatResultViewController.h"
#include "ResultTabsTestSupport.h"
#include "ui/LayerView.h"

using namespace vtt;
using namespace vtt::test;

namespace {

using State = TrovChatResultViewController::TrovChatState;
using ChatType = TrovChatMessage::MessageType;

class ChatTabTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        tab.setDelegate(&container);
        tab.view()->resize(760, 520);
    }

    // Both the fixture's own tab and the extra tabs some tests build come from here, so they share
    // one image loader. The list factory captures this and reads exports when it is called, so the
    // fixture must outlive any use of it.
    TrovChatResultViewController::Services services()
    {
        TrovChatResultViewController::Services s;
        s.images = images;
        s.messagesList = [this] { return std::make_unique<TrovChatMessagesViewController>(exports); };
        return s;
    }

    // Presents the item and selects the tab, answering its image request.
    void open(const Trov &trov, const QImage &image = sampleOriginal())
    {
        // The order matters: the item has to be known before the tab is selected, and the image
        // can be answered only once a request is waiting. A failed ASSERT here leaves only this
        // helper, so the calling test goes on.
        tab.present(trov);
        tab.setContentView(nullptr);
        ASSERT_FALSE(images->requests.isEmpty());
        images->answer(image);
    }

    // Goes through the field and the Return key rather than calling the send method, so the key
    // wiring is exercised too. It does not move the clock, so the answer is still outstanding on
    // return.
    void ask(const QString &text)
    {
        tab.messageTextField()->setText(text);
        QTest::keyClick(tab.messageTextField(), Qt::Key_Return);
    }

    // Reduces the conversation to its kinds in order, which lets a test compare the whole sequence
    // at once.
    QList<ChatType> types() const
    {
        QList<ChatType> out;
        for (const TrovChatMessage &message : tab.chatMessages())
            out << message.messageType;
        return out;
    }

    // True only when all three controls are enabled. A false result therefore means at least one
    // is disabled, not that all are; a test that needs each one disabled has to check them singly.
    bool controlsEnabled()
    {
        return tab.messageTextField()->isEnabled() && tab.sendMessageButton()->isEnabled()
            && tab.clearChatButton()->isEnabled();
    }

    // Declaration order is significant. The tab's initializer calls services(), which copies
    // images, so the loader must be built first. Destruction runs in reverse, so the tab goes
    // before the container it points to and before the clock.
    ScopedManualClock clock;
    RecordingContainer container;
    std::shared_ptr<ManualImageLoader> images = std::make_shared<ManualImageLoader>();
    std::shared_ptr<RecordingExportCoordinator> exports = std::make_shared<RecordingExportCoordinator>();
    TrovChatResultViewController tab{services()};
};

TEST_F(ChatTabTest, QuestionIsAnsweredAfterTwoSecondsWithControlsDisabledMeanwhile)
{
    open(formulaWithData(QStringLiteral("item-a")));
    ASSERT_EQ(tab.state(), State::waitingForQuestion);
    ASSERT_EQ(types(), QList<ChatType>{ChatType::initial});
    EXPECT_EQ(tab.chatMessages().first().image, sampleOriginal());
    EXPECT_EQ(tab.chatMessages().first().trovID, QStringLiteral("item-a"));
    EXPECT_TRUE(controlsEnabled());
    EXPECT_EQ(tab.messageTextField()->placeholderText(), QStringLiteral("Ask anything..."));

    ask(QStringLiteral("What is x?"));
    // The first question has its own state; the follow-up further down gives asking instead. Both
    // return to waitingForQuestion when the answer arrives.
    EXPECT_EQ(tab.state(), State::askingFirstQuestion);
    EXPECT_EQ(types(), (QList<ChatType>{ChatType::initial, ChatType::question}));
    EXPECT_EQ(tab.chatMessages().last().text, QStringLiteral("What is x?"));
    EXPECT_TRUE(tab.messageTextField()->text().isEmpty());
    EXPECT_FALSE(tab.messageTextField()->isEnabled());
    EXPECT_FALSE(tab.sendMessageButton()->isEnabled());
    EXPECT_FALSE(tab.clearChatButton()->isEnabled());

    // Nothing more can be sent while the answer is awaited.
    clock.clock.advance(1.9);
    tab.messageTextField()->setText(QStringLiteral("again"));
    // Calls the send method directly, because the disabled field and button would otherwise hide
    // whether the method itself refuses. The count stays at 2: the first message and the pending
    // question.
    tab.onSendMessage();
    EXPECT_EQ(tab.chatMessages().size(), 2);
    EXPECT_FALSE(controlsEnabled());

    // Together with the 1.9 above this makes the full two seconds, so the pair of steps pins the
    // delay from both sides.
    clock.clock.advance(0.1);
    EXPECT_EQ(tab.state(), State::waitingForQuestion);
    EXPECT_EQ(types(), (QList<ChatType>{ChatType::initial, ChatType::question, ChatType::answer}));
    EXPECT_EQ(tab.chatMessages().last().trovID, QStringLiteral("item-a"));
    // The answer message has no text of its own; the answer row fills in the sample text when it
    // is shown.
    EXPECT_FALSE(tab.chatMessages().last().text.has_value());
    EXPECT_TRUE(controlsEnabled());
    EXPECT_EQ(tab.messageTextField()->placeholderText(), QStringLiteral("Ask follow-up questions..."));

    tab.messageTextField()->clear();
    ask(QStringLiteral("And y?"));
    EXPECT_EQ(tab.state(), State::asking);
    clock.clock.advance(2.0);
    // One first message plus two question and answer pairs: 1 + 2 * 2 = 5. The list must agree
    // with the tab's own messages.
    EXPECT_EQ(tab.chatMessages().size(), 5);
    EXPECT_EQ(tab.messagesViewController()->numberOfRows(), 5);
}

TEST_F(ChatTabTest, ConversationIsKeptForTheSameItemAndLoadedAgainAfterANewPresent)
{
    const Trov item = formulaWithData(QStringLiteral("item-a"));
    open(item);
    ask(QStringLiteral("first"));
    clock.clock.advance(2.0);
    ASSERT_EQ(tab.chatMessages().size(), 3);

    // Selected again without a new presentation: nothing is asked, nothing lost.
    tab.removeContentView();
    // Selected by hand and not with open(), which presents the item again and insists on an image
    // request; here the point is that no request is made.
    tab.setContentView(nullptr);
    EXPECT_TRUE(images->requests.isEmpty());
    EXPECT_EQ(tab.chatMessages().size(), 3);

    // Another item replaces the conversation once its image is in.
    open(formulaWithData(QStringLiteral("item-b")));
    EXPECT_EQ(types(), QList<ChatType>{ChatType::initial});
    EXPECT_EQ(tab.chatMessages().first().trovID, QStringLiteral("item-b"));
    EXPECT_EQ(tab.messagesViewController()->currentTrovID(), QStringLiteral("item-b"));

    // A new presentation of the same item loads it again.
    ask(QStringLiteral("second"));
    clock.clock.advance(2.0);
    open(formulaWithData(QStringLiteral("item-b")));
    // The second question and its answer had brought this conversation to three messages; only the
    // fresh first message is left, even though the id did not change.
    EXPECT_EQ(tab.chatMessages().size(), 1);
}

TEST_F(ChatTabTest, EmptyTextIsNotSentAndBlanksAre)
{
    open(formulaWithData());
    // The messages value is a running total for the same tab, not the number added by the case.
    struct Case {
        QString text;
        qsizetype messages;
    };
    // The blank case has to come last: it is accepted, and as the clock stands still its answer
    // never arrives, leaving the tab unable to send again. The empty case leaves the first message
    // alone, giving 1, and the blanks add a question, giving 2.
    for (const Case &c : {Case{QString(), 1}, Case{QStringLiteral("   "), 2}}) {
        ask(c.text);
        EXPECT_EQ(tab.chatMessages().size(), c.messages) << c.text.toStdString();
    }
    EXPECT_EQ(tab.chatMessages().last().text, QStringLiteral("   "));
}

TEST_F(ChatTabTest, ClearChatLeavesTheFirstMessageAndEnablesTheControls)
{
    open(formulaWithData());
    for (const QString &question : {QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three")}) {
        ask(question);
        // Each answer must arrive before the next question, since sending is refused in between.
        // Three rounds give 1 + 3 * 2 = 7 messages.
        clock.clock.advance(2.0);
    }
    ASSERT_EQ(tab.chatMessages().size(), 7);
    QTest::mouseClick(tab.clearChatButton(), Qt::LeftButton);
    EXPECT_EQ(types(), QList<ChatType>{ChatType::initial});
    EXPECT_EQ(tab.state(), State::waitingForQuestion);
    EXPECT_TRUE(controlsEnabled());
    // The placeholder goes back from the follow-up wording to the opening one, so a cleared chat
    // looks like a newly opened one.
    EXPECT_EQ(tab.messageTextField()->placeholderText(), QStringLiteral("Ask anything..."));
}

TEST_F(ChatTabTest, MissingImageGivesErrorWithUsableControlsAndKeepsThePreviousConversation)
{
    open(formulaWithData(QStringLiteral("item-a")));
    ask(QStringLiteral("kept"));
    clock.clock.advance(2.0);

    tab.present(formulaWithData(QStringLiteral("item-b")));
    tab.setContentView(nullptr);
    // While the image is outstanding the tab is in its initial state with the controls disabled,
    // yet the messages of item-a have not been dropped. They are replaced only when an image
    // arrives.
    EXPECT_EQ(tab.state(), State::initial);
    EXPECT_FALSE(controlsEnabled());
    // A null image stands for a failed load. It ends in the error state but still releases the
    // controls, so the user is not locked out.
    images->answer(QImage());
    EXPECT_EQ(tab.state(), State::error);
    EXPECT_TRUE(controlsEnabled());
    EXPECT_EQ(tab.chatMessages().size(), 3);
    EXPECT_EQ(tab.chatMessages().first().trovID, QStringLiteral("item-a"));

    // Questions are still sent and answered, for the item now shown.
    ask(QStringLiteral("still"));
    // The state is asking and not askingFirstQuestion, as the kept conversation already holds a
    // question. The result mixes items: the earlier messages carry item-a and the new answer
    // item-b.
    EXPECT_EQ(tab.state(), State::asking);
    clock.clock.advance(2.0);
    EXPECT_EQ(tab.chatMessages().last().trovID, QStringLiteral("item-b"));
}

TEST_F(ChatTabTest, LateImageForAnItemNoLongerShownChangesNothing)
{
    tab.present(formulaWithData(QStringLiteral("item-a")));
    tab.setContentView(nullptr);
    // The item changes while the image asked for item-a is still outstanding. When that image
    // comes in, it must neither start a conversation nor move the tab out of its initial state.
    tab.present(formulaWithData(QStringLiteral("item-b")));
    images->answer(sampleOriginal());
    EXPECT_EQ(tab.state(), State::initial);
    EXPECT_TRUE(tab.chatMessages().isEmpty());
}

TEST_F(ChatTabTest, AnswerCarriesTheIdOfTheItemShownWhenItArrives)
{
    open(formulaWithData(QStringLiteral("item-a")));
    ask(QStringLiteral("question"));
    // The question was asked under item-a. Changing the item before the two seconds are up shows
    // that the id is read when the answer is made, not when the question is sent.
    tab.present(formulaWithData(QStringLiteral("item-b")));
    clock.clock.advance(2.0);
    EXPECT_EQ(tab.chatMessages().last().messageType, ChatType::answer);
    EXPECT_EQ(tab.chatMessages().last().trovID, QStringLiteral("item-b"));

    // Without an item shown the answer carries an empty id.
    tab.reset();
    ask(QStringLiteral("another"));
    EXPECT_EQ(tab.chatMessages().size(), 3) << "no item: nothing is sent";
    tab.present(formulaWithData(QStringLiteral("item-b")));
    ask(QStringLiteral("another"));
    tab.reset();
    clock.clock.advance(2.0);
    // The last message before this round was an answer with the id item-b, so an empty id can
    // belong only to a newer message. It also shows that resetting the tab does not cancel an
    // answer already due.
    EXPECT_TRUE(tab.chatMessages().last().trovID.isEmpty());
}

TEST_F(ChatTabTest, AnswerDueAfterTheTabIsGoneDoesNothing)
{
    // Held by pointer so that it can be destroyed in the middle of the test, while the fixture's
    // clock and loader live on.
    auto other = std::make_unique<TrovChatResultViewController>(services());
    other->present(formulaWithData());
    other->setContentView(nullptr);
    images->answer(sampleOriginal());
    other->messageTextField()->setText(QStringLiteral("bye"));
    other->onSendMessage();
    ASSERT_EQ(other->chatMessages().size(), 2) << "the question is shown";
    // Makes sure there really is a scheduled answer before the tab is destroyed; without it the
    // test could pass with nothing left to run.
    ASSERT_EQ(clock.clock.pendingCount(), 1u) << "its answer is due";
    other.reset();
    // The answer's time comes with the tab gone: it runs and touches nothing
    // (the sanitized run reports any use of the freed tab).
    clock.clock.advance(2.0);
    EXPECT_EQ(clock.clock.pendingCount(), 0u);
    EXPECT_TRUE(tab.chatMessages().isEmpty()) << "no other tab receives it";
}

TEST_F(ChatTabTest, ArrowKeysMoveToTheNeighbouringTabAndAreConsumed)
{
    open(formulaWithData());
    tab.selectFirstRow();
    // Selecting a row starts the key monitor, and handling an arrow key stops it, so each key
    // below needs a new selection first.
    ASSERT_TRUE(tab.isKeyMonitorRunning());
    QKeyEvent up(QEvent::KeyPress, Qt::Key_Up, Qt::NoModifier);
    // A null return means the event was consumed and is not passed on. Up asks the container for
    // the previous tab, down for the next.
    EXPECT_EQ(tab.upArrowDidPressWithEvent(&up), nullptr);
    EXPECT_FALSE(tab.isKeyMonitorRunning());
    tab.selectLastRow();
    QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
    EXPECT_EQ(tab.downArrowDidPressWithEvent(&down), nullptr);
    EXPECT_EQ(container.moves, (QStringList{QStringLiteral("previous"), QStringLiteral("next")}));

    // Without a container the key only stops the monitor.
    tab.setDelegate(nullptr);
    tab.selectFirstRow();
    EXPECT_EQ(tab.upArrowDidPressWithEvent(&up), nullptr);
    EXPECT_FALSE(tab.isKeyMonitorRunning());
    EXPECT_EQ(container.moves.size(), 2);
}

TEST_F(ChatTabTest, WidthIsRestingUntilARenderedCopyOfTheShownItemArrives)
{
    TrovChatResultViewController::Services s = services();
    // Gives a fixed width of 880 whatever the item, so a change from the resting 700 can come only
    // from the tab deciding to use the layout.
    s.contentLayout = [](const Trov &, double) { return QSizeF(880, 100); };
    TrovChatResultViewController sized(s);
    const Trov item = formulaWithData(QStringLiteral("item-a"));
    sized.present(item);
    EXPECT_EQ(sized.contentWidth(), 700);
    // A rendered copy is matched by item: one with another id is ignored and the width stays at
    // 700.
    sized.updateRenderedImage(formulaWithData(QStringLiteral("other")));
    EXPECT_EQ(sized.contentWidth(), 700);
    sized.updateRenderedImage(item);
    EXPECT_EQ(sized.contentWidth(), 880);
    sized.reset();
    EXPECT_EQ(sized.contentWidth(), 700);
}

// --- the message list --------------------------------------------------------------------------

TEST_F(ChatTabTest, RowsShowTheImageTheQuestionAsPlainTextAndTheSampleAnswer)
{
    open(formulaWithData(QStringLiteral("item-a")));
    // Tags and a link in a question must show up literally. The checks below cover the unchanged
    // text, the plain text format and links that do not open.
    const QString markup = QStringLiteral("<script>alert(1)</script><b>bold</b> <a href=\"https://x.example\">x</a>");
    ask(markup);
    clock.clock.advance(2.0);
    TrovChatMessagesViewController *list = tab.messagesViewController();
    ASSERT_EQ(list->numberOfRows(), 3);

    auto *first = qobject_cast<TrovChatInitMessageCell *>(list->viewForRow(0));
    ASSERT_NE(first, nullptr);
    EXPECT_FALSE(first->trovImageView()->isHidden());
    auto *question = qobject_cast<TrovChatUserMessageCell *>(list->viewForRow(1));
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(question->label()->text(), markup);
    EXPECT_EQ(question->label()->textFormat(), Qt::PlainText);
    EXPECT_FALSE(question->label()->openExternalLinks());
    EXPECT_EQ(question->labelBackgroundView()->cornerRadius(), 16);
    auto *answer = qobject_cast<TrovChatAIMessageCell *>(list->viewForRow(2));
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer->label()->text(), TrovChatAIMessageCell::sampleText());
    EXPECT_EQ(answer->label()->textFormat(), Qt::PlainText);
    // Rows run from 0 to 2 here, and asking for one past the end yields null instead of a cell.
    EXPECT_EQ(list->viewForRow(3), nullptr);
}

TEST(ChatAnswerCell, SampleTextIsTenAlternatingLinesIndentedFromTheFourth)
{
    const QString text = TrovChatAIMessageCell::sampleText();
    // Five lines of 9 characters and five of 12 make 105, seven indents of 16 make 112, and ten
    // line breaks bring the total to 227.
    EXPECT_EQ(text.size(), 227);
    const QStringList lines = text.split(QLatin1Char('\n'));
    // Ten lines each end in a line break, so splitting gives an eleventh, empty piece.
    ASSERT_EQ(lines.size(), 11);
    EXPECT_TRUE(lines.last().isEmpty());
    for (int i = 0; i < 10; ++i) {
        const QString indent = i >= 3 ? QString(16, QLatin1Char(' ')) : QString();
        EXPECT_EQ(lines.at(i), indent + (i % 2 == 0 ? QStringLiteral("Ai Answer") : QStringLiteral("Test message")));
    }
}

TEST(ChatMessageList, SameTrovIdReloadsOnceAndAChangeReloadsAgain)
{
    TrovChatMessagesViewController list(std::make_shared<RecordingExportCoordinator>());
    // Creates the view before the count is taken, so that any reload this causes is not counted
    // below.
    list.view();
    const int before = list.reloadCount();
    list.setCurrentTrovID(QStringLiteral("a"));
    list.setCurrentTrovID(QStringLiteral("a"));
    EXPECT_EQ(list.reloadCount(), before + 1);
    list.setCurrentTrovID(std::nullopt);
    list.setCurrentTrovID(std::nullopt);
    list.setCurrentTrovID(QStringLiteral("b"));
    // Of the five calls, three change the id: nothing to a, a to no id, and no id to b. The two
    // repeats add nothing, and having no id counts as a value like any other.
    EXPECT_EQ(list.reloadCount(), before + 3);
}

TEST(ChatMessageList, DocxExportOfTheCurrentItemGreysTheAnswers)
{
    auto exports = std::make_shared<RecordingExportCoordinator>();
    TrovChatMessagesViewController list(exports);
    list.setCurrentTrovID(QStringLiteral("item-a"));
    list.setMessages({TrovChatMessage{QStringLiteral("item-a"), ChatType::question, QStringLiteral("q"), QImage()},
                      TrovChatMessage{QStringLiteral("item-a"), ChatType::answer, std::nullopt, QImage()}});
    // Fetches the cell anew on each call, since a reload may have replaced it. If row 1 is not an
    // answer cell the colour is invalid and matches none of the expected ones.
    auto answerColour = [&] {
        auto *cell = qobject_cast<TrovChatAIMessageCell *>(list.viewForRow(1));
        return cell ? cell->label()->palette().color(QPalette::WindowText) : QColor();
    };
    ASSERT_EQ(answerColour(), QColor(15, 15, 15));

    NotificationCenter &center = NotificationCenter::defaultCenter();
    const QString start = TrovExportCoordinator::didStartExportDocxOperationNotificationName;
    const QString finish = TrovExportCoordinator::didFinishExportDocxOperationNotificationName;
    // Both items count as exporting from the start, so the item-b case below is ignored because
    // its id is not the current one, not because it has no export.
    exports->exportingDocx = {QStringLiteral("item-a"), QStringLiteral("item-b")};
    struct Case {
        QVariantMap userInfo;
        bool reloads;
    };
    // Only a userInfo whose trovID equals the current id may cause a reload. Another id, a number,
    // a different key and an empty map must all be tolerated. The matching case is last, so the
    // grey colour is checked after its reload.
    const Case cases[] = {
        {{{QStringLiteral("trovID"), QStringLiteral("item-b")}}, false},
        {{{QStringLiteral("trovID"), 42}}, false},
        {{{QStringLiteral("other"), QStringLiteral("item-a")}}, false},
        {{}, false},
        {{{QStringLiteral("trovID"), QStringLiteral("item-a")}}, true},
    };
    for (const Case &c : cases) {
        const int before = list.reloadCount();
        center.post(start, {}, c.userInfo);
        EXPECT_EQ(list.reloadCount() - before, c.reloads ? 1 : 0) << c.userInfo.keys().join(',').toStdString();
    }
    EXPECT_EQ(answerColour(), QColor(154, 154, 157));
    // Emptied before the finish notification is posted, so that rows rebuilt in response find the
    // item no longer exporting.
    exports->exportingDocx.clear();
    center.post(finish, {}, {{QStringLiteral("trovID"), QStringLiteral("item-a")}});
    EXPECT_EQ(answerColour(), QColor(15, 15, 15));
}

TEST(ChatMessageList, NewMessagesScrollTheLastRowIntoView)
{
    TrovChatMessagesViewController list(std::make_shared<RecordingExportCoordinator>());
    list.view()->resize(600, 300);
    // The list is given a small size and shown so that its 24 rows get laid out and overflow the
    // 300 pixels.
    list.view()->show();
    QList<TrovChatMessage> messages;
    for (int i = 0; i < 12; ++i) {
        messages.append(TrovChatMessage{QStringLiteral("a"), ChatType::question, QStringLiteral("q%1").arg(i), QImage()});
        messages.append(TrovChatMessage{QStringLiteral("a"), ChatType::answer, std::nullopt, QImage()});
    }
    list.setMessages(messages);
    QScrollBar *bar = list.scrollView()->verticalScrollBar();
    // Without this check the next one would mean nothing: in a list that does not scroll, value
    // and maximum are both 0.
    ASSERT_GT(bar->maximum(), 0);
    EXPECT_EQ(bar->value(), bar->maximum());
    list.setMessages({});
    EXPECT_EQ(list.numberOfRows(), 0);
}

// --- wiring ----------------------------------------------------------------------------------

TEST(ChatTabWiring, TheResultContainerMakesTheChatTabFromItsSceneAndPresentsItems)
{
    // The scenes have to be registered before the container is built, as it makes its tabs from
    // them.
    result::registerScenes();
    ResultContainerParts parts;
    parts.webController = [] {
        return std::make_unique<WebViewController>([] { return std::make_unique<ScriptedWebView>(); },
                                                   QStringLiteral("/nonexistent/renderer/bundle.html"));
    };
    TrovContainerResultViewController container(std::move(parts));
    container.view();
    auto *chat = dynamic_cast<TrovChatResultViewController *>(container.controllerForTab(ContainerTabItemType::trovChat));
    ASSERT_NE(chat, nullptr);
    // The sixth of the six tab controllers (the search-result tab follows them).
    ASSERT_GE(container.presentables().size(), 6);
    // The cast to the base type makes both sides the same pointer type, so the comparison holds
    // even if that base is not at the start of the object.
    EXPECT_EQ(container.presentables().at(5), static_cast<TrovPresentable *>(chat));
    EXPECT_NE(chat->messagesViewController(), nullptr);

    const Trov item = formulaWithData(QStringLiteral("item-w"));
    container.presentTrov(item, std::nullopt, TrovTimeline());
    ASSERT_TRUE(chat->trov().has_value());
    EXPECT_EQ(chat->trov()->id, QStringLiteral("item-w"));
    // The id reaches the message list on presentation alone; no image has been answered and the
    // test has not selected the chat tab.
    EXPECT_EQ(chat->messagesViewController()->currentTrovID(), QStringLiteral("item-w"));
}

} // namespace
