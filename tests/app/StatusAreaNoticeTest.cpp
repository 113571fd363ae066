// The notice of a desktop without a status area: what it says for each way
// the session's shortcuts stand, and where it goes (a notification where a
// server takes it, else a window of its own).
#include <gtest/gtest.h>

#include "app/StatusAreaNotice.h"
#include "platform/Alerts.h"
#include "platform/UserNotifications.h"

using namespace vtt;

namespace {

// A notification server that takes the message or does not answer.
struct StatusAreaNoticeServer final : UserNotifying {
    explicit StatusAreaNoticeServer(bool takes) : takes(takes) {}
    // Records whatever comes, without looking at `takes`. With a server that takes nothing, a
    // notice sent this way would still be counted and break the test's expectation of zero.
    void deliver(const UserNotification &notification) override { delivered.push_back(notification); }
    void deliverConfirmed(const UserNotification &notification, Confirmation completion) override
    {
        // A refused message is not recorded, so `delivered` holds what a person would really have
        // seen.
        if (takes)
            delivered.push_back(notification);
        // Answers before returning, so a caller can check the outcome without running an event
        // loop. An id means the message was taken, an empty optional that it was not; the 7 is
        // arbitrary.
        completion(takes ? std::optional<quint32>(7) : std::nullopt);
    }
    bool takes;
    std::vector<UserNotification> delivered;
};

// Sets the state alone and leaves the other fields at their defaults, so differences between the
// cases come from the state and the desktop's name.
DesktopShortcuts statusAreaNoticeShortcuts(DesktopShortcuts::State state)
{
    DesktopShortcuts shortcuts;
    shortcuts.state = state;
    return shortcuts;
}

} // namespace

TEST(StatusAreaNotice, SaysHowTheShortcutsWorkOnThisSession)
{
    using State = DesktopShortcuts::State;
    // Serves both ways: a session that needs its own key bindings must list this command, and one
    // whose shortcuts already work must not mention it.
    const QString commands = QStringLiteral("vantrel-troving-tool --capture");
    struct Case {
        const char *name;
        State state;
        const char *desktop;
        QStringList says;
        QStringList never;
    };
    const Case cases[] = {
        {"X11 key grabs", State::keyGrabs, "openbox", {QStringLiteral("The hot keys work as usual.")}, {commands}},
        {"GNOME without a shortcuts portal", State::unavailable, "GNOME",
         {QStringLiteral("Settings, Keyboard, View and Customize Shortcuts, Custom Shortcuts"), commands,
          QStringLiteral("Open the LaTeX editor: vantrel-troving-tool --latex-editor"),
          QStringLiteral("Open the Markdown editor: vantrel-troving-tool --markdown-editor"),
          QStringLiteral("Bring the window back: vantrel-troving-tool --open-app")},
         {QStringLiteral("work as usual")}},
        {"a desktop still asked", State::binding, "sway", {QStringLiteral("keyboard shortcut settings"), commands},
         {QStringLiteral("work as usual")}},
        {"a portal that holds them", State::bound, "KDE", {QStringLiteral("The desktop holds the global shortcuts")},
         {commands, QStringLiteral("work as usual")}},
    };
    for (const Case &c : cases) {
        const QString body = StatusAreaNotice::body(statusAreaNoticeShortcuts(c.state), QString::fromLatin1(c.desktop));
        // Every notice says how to get the window back.
        EXPECT_TRUE(body.contains(QStringLiteral("run \"vantrel-troving-tool --open-app\""))) << c.name;
        for (const QString &text : c.says)
            EXPECT_TRUE(body.contains(text)) << c.name << ": " << text.toStdString() << "\n" << body.toStdString();
        for (const QString &text : c.never)
            EXPECT_FALSE(body.contains(text)) << c.name << ": " << text.toStdString();
    }
}

TEST(StatusAreaNotice, IsANotificationWhereAServerTakesItElseAWindow)
{
    for (const bool takes : {true, false}) {
        std::vector<Alert> windows;
        // Records each alert and answers 0 at once, so no window waits for a person. It is
        // declared after `windows`, which it refers to, and so is gone before it.
        ScopedAlertResponder responder([&](const Alert &alert) {
            windows.push_back(alert);
            return 0;
        });
        const auto server = std::make_shared<StatusAreaNoticeServer>(takes);
        // Starts empty so that a callback that never ran differs from one that reported false.
        std::optional<bool> asNotification;
        StatusAreaNotice::show(QStringLiteral("the text"), server, [&](bool shown) { asNotification = shown; });
        EXPECT_EQ(asNotification, std::optional<bool>(takes));
        EXPECT_EQ(server->delivered.size(), takes ? 1u : 0u);
        // Stops the test on a wrong count, because `front()` below must not be called on an empty
        // vector.
        ASSERT_EQ(windows.size(), takes ? 0u : 1u);
        if (!takes) {
            EXPECT_EQ(windows.front().messageText, StatusAreaNotice::summary);
            EXPECT_EQ(windows.front().informativeText, QStringLiteral("the text"));
        } else {
            EXPECT_EQ(server->delivered.front().summary, StatusAreaNotice::summary);
        }
    }
}
