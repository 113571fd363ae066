// The chat tab as the application's own scenes build it, on the X server,
// with the item repository fetching the original images from the loopback
// service: a recognised item's image opens the conversation, three
// questions are each answered in turn with the controls off meanwhile, the
// image is asked for once however often the tab is selected; a second item
// whose image takes 5 s leaves the window responsive while the user is on
// another tab, and the conversation is ready when they come back.
#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <gtest/gtest.h>
#include <iostream>

#include "foundation/Trov.h"
#include "platform/Scheduler.h"
#include "platform/Storyboard.h"
#include "result/ResultScenes.h"
#include "result/tabs/TrovChatMessagesViewController.h"
#include "result/tabs/TrovChatResultViewController.h"
#include "result/tabs/TrovOriginResultViewController.h"
#include "store/TrovRepository.h"
#include "ui/Fonts.h"
#include "support/LoopbackService.h"
#include "support/TempHome.h"
#include "support/WaitUntil.h"

using namespace vtt;
using namespace vtt::test;
using namespace std::chrono_literals;

namespace {

using Response = LoopbackService::Response;
using State = TrovChatResultViewController::TrovChatState;
using Type = TrovChatMessage::MessageType;

std::string png(const QColor &colour)
{
    QImage image(480, 120, QImage::Format_RGB32);
    image.fill(QColor(250, 250, 246));
    for (int y = 50; y < 70; ++y)
        for (int x = 40; x < 440; ++x)
            image.setPixelColor(x, y, colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.toStdString();
}

// An item as the recognition service answers it, its original image on the loopback service.
Trov recognisedItem(const LoopbackService &service, const QString &id)
{
    const QJsonObject fullsize{{"url", service.baseUrl() + QStringLiteral("/images/") + id + QStringLiteral(".png")},
                               {"width", 480},
                               {"height", 120}};
    const QJsonObject json{{"id", id},
                           {"is_pending", false},
                           {"confidence", 0.93},
                           {"latex", "x^{2}+y^{2}=z^{2}"},
                           {"text", "\\( x^{2}+y^{2}=z^{2} \\)"},
                           {"images", QJsonObject{{"original", QJsonObject{{"fullsize", fullsize}}}}}};
    return Trov::initFromDictionary(json).value_or(Trov());
}

std::size_t imageRequests(const LoopbackService &service, const std::string &id)
{
    std::size_t count = 0;
    for (const auto &request : service.requests())
        count += request.method == "GET" && request.path == "/images/" + id + ".png";
    return count;
}

QString screenshotPath(const QString &name)
{
    QString dir = qEnvironmentVariable("VTT_SCREENSHOT_DIR");
    if (dir.isEmpty())
        dir = QDir::currentPath() + QStringLiteral("/e2e-screenshots");
    QDir().mkpath(dir);
    return dir + QLatin1Char('/') + name + QStringLiteral(".png");
}

// Time passes for the chat's own waits only when the test says so; network
// answers still arrive through the event loop.
class ChatEndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        registerApplicationFonts();
        TrovRepository::setShared(TrovRepository::create());
        Response first;
        first.body = png(QColor(30, 80, 200));
        first.contentType = "image/png";
        service.route("GET", "/images/item-a.png", first);
        Response slow;
        slow.body = png(QColor(200, 60, 40));
        slow.contentType = "image/png";
        slow.delay = 5s;
        service.route("GET", "/images/item-b.png", slow);

        result::registerScenes();
        Storyboard *board = Storyboard::named(QStringLiteral("Result"));
        ASSERT_NE(board, nullptr);
        chat = board->instantiateAs<TrovChatResultViewController>(QStringLiteral("TrovChatResultController"));
        origin = board->instantiateAs<TrovOriginResultViewController>(QStringLiteral("TrovOriginResultViewController"));
        ASSERT_TRUE(chat && origin);

        window.setWindowTitle(QStringLiteral("Chat"));
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        stack = new QStackedWidget(&window);
        stack->addWidget(chat->view());
        stack->addWidget(origin->view());
        layout->addWidget(stack);
        window.resize(760, 640);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    void TearDown() override
    {
        chat.reset();
        origin.reset();
        TrovRepository::setShared(nullptr);
    }

    void present(const Trov &trov)
    {
        chat->present(trov);
        origin->present(trov);
    }
    void selectChat()
    {
        stack->setCurrentWidget(chat->view());
        chat->setContentView(nullptr);
    }
    void selectOrigin()
    {
        chat->removeContentView();
        stack->setCurrentWidget(origin->view());
        origin->setContentView(nullptr);
    }
    void ask(const QString &question)
    {
        QTest::keyClicks(chat->messageTextField(), question);
        QTest::keyClick(chat->messageTextField(), Qt::Key_Return);
    }

    TempHome home;
    ScopedManualClock clock;
    LoopbackService service;
    std::unique_ptr<TrovChatResultViewController> chat;
    std::unique_ptr<TrovOriginResultViewController> origin;
    QWidget window;
    QStackedWidget *stack = nullptr;
};

TEST_F(ChatEndToEnd, ThreeQuestionsOnOneItemAndASlowImageWhileOnAnotherTab)
{
    const Trov item = recognisedItem(service, QStringLiteral("item-a"));
    ASSERT_EQ(item.id, QStringLiteral("item-a"));
    present(item);
    selectChat();
    ASSERT_TRUE(waitUntil([&] { return chat->state() == State::waitingForQuestion; }, 30s));
    ASSERT_EQ(chat->chatMessages().size(), 1);
    EXPECT_EQ(chat->chatMessages().first().image.size(), QSize(480, 120));

    const QStringList questions{QStringLiteral("What does this formula say?"),
                                QStringLiteral("Is <b>z</b> the hypotenuse? <script>alert(1)</script>"),
                                QStringLiteral("Give an example with whole numbers.")};
    for (const QString &question : questions) {
        ask(question);
        EXPECT_FALSE(chat->messageTextField()->isEnabled());
        EXPECT_FALSE(chat->sendMessageButton()->isEnabled());
        clock.clock.advance(TrovChatResultViewController::kAnswerDelay);
        EXPECT_EQ(chat->chatMessages().last().messageType, Type::answer);
        EXPECT_TRUE(chat->messageTextField()->isEnabled());
        QApplication::processEvents();
    }
    ASSERT_EQ(chat->chatMessages().size(), 7);
    EXPECT_EQ(chat->chatMessages().at(3).text, questions.at(1));
    EXPECT_EQ(chat->messageTextField()->placeholderText(), QStringLiteral("Ask follow-up questions..."));
    waitUntil([] { return false; }, 300ms);
    const QString shot = screenshotPath(QStringLiteral("e2e-chat-three-messages"));
    ASSERT_TRUE(window.grab().save(shot));
    std::cout << "screenshot " << shot.toStdString() << std::endl;

    // Back from another tab: the conversation is still there and the image
    // was fetched once.
    selectOrigin();
    selectChat();
    EXPECT_EQ(chat->chatMessages().size(), 7);
    EXPECT_EQ(imageRequests(service, "item-a"), 1u);

    // An item whose image takes 5 s: the user moves to another tab meanwhile
    // and the window keeps answering.
    present(recognisedItem(service, QStringLiteral("item-b")));
    selectChat();
    EXPECT_EQ(chat->state(), State::initial);
    EXPECT_FALSE(chat->messageTextField()->isEnabled());
    ASSERT_TRUE(waitUntil([&] { return imageRequests(service, "item-b") == 1; }, 10s));
    selectOrigin();
    QElapsedTimer pending;
    pending.start();
    int turns = 0;
    while (pending.elapsed() < 2000) {
        bool ran = false;
        QTimer::singleShot(0, &window, [&] { ran = true; });
        QElapsedTimer turn;
        turn.start();
        ASSERT_TRUE(waitUntil([&] { return ran; }, 2s));
        // A load that blocked the window would stall a turn for the 5 s.
        EXPECT_LT(turn.elapsed(), 2500) << "the event loop stalled while the image was loading";
        ++turns;
    }
    EXPECT_GE(turns, 1);
    EXPECT_EQ(chat->state(), State::initial);
    ASSERT_TRUE(waitUntil([&] { return chat->state() == State::waitingForQuestion; }, 30s));
    selectChat();
    ASSERT_EQ(chat->chatMessages().size(), 1);
    EXPECT_EQ(chat->chatMessages().first().trovID, QStringLiteral("item-b"));
    EXPECT_EQ(imageRequests(service, "item-b"), 1u);
    ask(QStringLiteral("And this one?"));
    clock.clock.advance(TrovChatResultViewController::kAnswerDelay);
    EXPECT_EQ(chat->chatMessages().size(), 3);
    QApplication::processEvents();
    ASSERT_TRUE(window.grab().save(screenshotPath(QStringLiteral("e2e-chat-second-item"))));
}

} // namespace
