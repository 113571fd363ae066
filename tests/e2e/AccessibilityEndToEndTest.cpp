// The real application as a screen reader and a keyboard user meet it: the
// accessibility bus (AT-SPI, read by support/atspi-tree.py through the
// desktop's own bus) lists the popover's controls with their names, and the
// status menu with its entries while it is open, reached by Tab and Space;
// in the LaTeX editor Tab types, Ctrl+Tab leaves the text and Save is
// reached and pressed by the keyboard alone.
#include <QRegularExpression>
#include <functional>
#include <iostream>

#include "support/AccessibilityBus.h"
#include "support/Fixture.h"

namespace {

bool isActionable(const BusNode &node)
{
    static const QStringList roles{QStringLiteral("push button"), QStringLiteral("check box"),
                                   QStringLiteral("toggle button"), QStringLiteral("radio button"),
                                   QStringLiteral("combo box"), QStringLiteral("text"), QStringLiteral("password text"),
                                   QStringLiteral("page tab"), QStringLiteral("menu item")};
    return roles.contains(node.role) && node.states.contains(QStringLiteral("focusable"));
}

// The name of the node that has the keyboard, empty when none says so.
QString focusedName(const QList<BusNode> &nodes)
{
    // The offscreen renderer's page says it is focused in its own window.
    for (const BusNode &node : nodes)
        if (node.states.contains(QStringLiteral("focused")) && node.states.contains(QStringLiteral("focusable")))
            return node.role + QLatin1Char(':') + node.name;
    return {};
}

// As with a screen reader running: Qt's bridge joins the bus.
template <typename Base>
class OnTheBus : public Base {
protected:
    void SetUp() override
    {
        qputenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
        Base::SetUp();
    }
    void TearDown() override
    {
        qunsetenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON");
        Base::TearDown();
    }

    // Presses Tab until the focused node is `wanted` ("push button:Settings").
    bool tabTo(const AppProcess &app, const QString &wanted, int most = 16)
    {
        for (int press = 0; press < most; ++press) {
            if (focusedName(busTree(this->desktop, app)) == wanted)
                return true;
            this->desktop.key(QStringLiteral("Tab"));
            this->desktop.waitUntilQuiet();
        }
        return focusedName(busTree(this->desktop, app)) == wanted;
    }

    // Every shown control a person acts on has a name; at least `least` of them.
    void expectNamedControls(const QList<BusNode> &tree, int least)
    {
        int actionable = 0;
        for (const BusNode &node : tree) {
            if (!isActionable(node))
                continue;
            ++actionable;
            EXPECT_FALSE(node.name.trimmed().isEmpty()) << "unnamed " << node.role.toStdString() << " at "
                                                        << node.extents.toStdString() << "\n" << printed(tree).toStdString();
        }
        EXPECT_GE(actionable, least) << printed(tree).toStdString();
    }

    // Starts the application signed in, opens a window with its hot key and
    // waits until the application's tree on the bus is `ready`.
    QList<BusNode> openOnTheBus(AppProcess &app, const QString &hotKey,
                                const std::function<bool(const QList<BusNode> &)> &ready)
    {
        launchSignedIn(this->desktop, app);
        EXPECT_TRUE(openWithHotKey(this->desktop, app, hotKey)) << app.output().toStdString();
        this->desktop.waitUntilQuiet();
        QList<BusNode> tree;
        EXPECT_TRUE(waitUntil([&] { tree = busTree(this->desktop, app); return ready(tree); }, 30s))
            << printed(tree).toStdString();
        return tree;
    }

    // The menu items of the open menu on the bus.
    static QStringList menuEntries(const QList<BusNode> &tree)
    {
        QStringList entries;
        for (const BusNode &node : tree)
            if (node.role == QStringLiteral("menu item") && !node.name.isEmpty())
                entries << node.name;
        return entries;
    }
};

using AccessibilityEndToEnd = OnTheBus<SignedInEndToEndTest>;
using SignedOutAccessibilityEndToEnd = OnTheBus<ServiceEndToEndTest>;

} // namespace

TEST_F(AccessibilityEndToEnd, ThePopoversControlsAreNamedAndTheOpenStatusMenuIsOnTheBus)
{
    AppProcess app(desktop, resources);
    QList<BusNode> tree =
        openOnTheBus(app, QStringLiteral("ctrl+super+o"), [](const QList<BusNode> &nodes) { return nodes.size() > 10; });
    ASSERT_FALSE(HasFailure()) << "the application is not on the accessibility bus";
    expectNamedControls(tree, 8);

    // The "..." button (its tooltip, "Settings") by Tab; Space opens the menu.
    ASSERT_TRUE(tabTo(app, QStringLiteral("push button:Settings"))) << printed(busTree(desktop, app)).toStdString();
    desktop.key(QStringLiteral("space"));
    desktop.waitUntilQuiet();
    desktop.screenshot(QStringLiteral("e2e-a11y-status-menu"));
    tree = busTree(desktop, app);
    const QStringList entries = menuEntries(tree);
    EXPECT_GE(entries.size(), 9) << printed(tree).toStdString();
    EXPECT_EQ(entries.filter(QStringLiteral("Quit")).size(), 1) << entries.join(QStringLiteral(" | ")).toStdString();
    std::cout << "The open status menu on the bus:\n" << printed(tree).toStdString() << std::flush;
    desktop.key(QStringLiteral("Escape"));
    desktop.waitUntilQuiet();
    EXPECT_TRUE(app.isRunning());
}

TEST_F(AccessibilityEndToEnd, InTheLatexEditorTabTypesAndCtrlTabLeavesTheTextForSave)
{
    AppProcess app(desktop, resources);
    openOnTheBus(app, QStringLiteral("ctrl+super+l"), [](const QList<BusNode> &nodes) {
        return focusedName(nodes).startsWith(QStringLiteral("text:"));
    });
    ASSERT_FALSE(HasFailure()) << "the editor's text does not have the keyboard";
    desktop.type(QStringLiteral("x^2"));
    desktop.key(QStringLiteral("Tab"));
    desktop.type(QStringLiteral("y"));
    desktop.waitUntilQuiet();
    EXPECT_TRUE(focusedName(busTree(desktop, app)).startsWith(QStringLiteral("text:"))) << "Tab typed in the text";

    desktop.key(QStringLiteral("ctrl+Tab"));
    desktop.waitUntilQuiet();
    EXPECT_FALSE(focusedName(busTree(desktop, app)).startsWith(QStringLiteral("text:")));
    ASSERT_TRUE(tabTo(app, QStringLiteral("push button:Save"), 6)) << printed(busTree(desktop, app)).toStdString();
    desktop.screenshot(QStringLiteral("e2e-a11y-editor-save-focused"));
    EXPECT_EQ(storedCount(desktop), 0);
    desktop.key(QStringLiteral("space"));
    ASSERT_TRUE(waitUntil([&] { return storedCount(desktop) == 1; }, 15s)) << app.output().toStdString();
}

TEST_F(SignedOutAccessibilityEndToEnd, TheSignInScreensControlsAreNamedAndItsStatusMenuIsOnTheBus)
{
    AppProcess app(desktop, resources);
    ASSERT_TRUE(app.start());
    ASSERT_TRUE(waitUntil([&] { return largestWindow(desktop, app).has_value(); }, 30s)) << app.output().toStdString();
    desktop.waitUntilQuiet();
    QList<BusNode> tree;
    ASSERT_TRUE(waitUntil([&] { tree = busTree(desktop, app); return focusedName(tree).startsWith(QStringLiteral("text:")); }, 30s))
        << printed(tree).toStdString();
    expectNamedControls(tree, 4);
    std::cout << "The sign-in screen on the bus:\n" << printed(tree).toStdString() << std::flush;

    ASSERT_TRUE(tabTo(app, QStringLiteral("push button:Settings"))) << printed(busTree(desktop, app)).toStdString();
    desktop.key(QStringLiteral("space"));
    desktop.waitUntilQuiet();
    desktop.screenshot(QStringLiteral("e2e-a11y-signed-out-menu"));
    tree = busTree(desktop, app);
    EXPECT_EQ(menuEntries(tree).size(), 5) << printed(tree).toStdString();
    desktop.key(QStringLiteral("Escape"));
    desktop.waitUntilQuiet();
    EXPECT_TRUE(app.isRunning());
}
