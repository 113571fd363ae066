#pragma once

// A stand-in for the signed-in flow's hot-key side: each install keeps the
// row's hot key alive (or drops it when the row's flag is off) and stores the
// shortcut, as the flow does; every call is recorded.
#include <QList>
#include <QString>
#include <map>
#include <memory>

#include "capture/HotKey.h"
#include "contracts/AppFlow.h"
#include "contracts/HotKeyInstalling.h"
#include "foundation/ApplicationController.h"
#include "platform/RouteCommands.h"
#include "platform/UserDefaults.h"

namespace vtt::test {

struct FakeSignedInFlow final : AppFlow, HotKeyInstalling {
    struct Install {
        QString row;
        StoredHotKey combination;
        bool rebuildMenu;
    };
    QList<Install> installs;
    std::map<QString, std::unique_ptr<HotKey>> hotKeys;
    int refusedRetries = 0;       // retryRefusedHotKeys calls
    QString shortcutBeingRecorded; // as the pane last said

    void start() override {}
    void applicationDidBecomeActive() override {}
    void applicationWillResignActive() override {}
    void handleURL(const QUrl &) override {}

    void installGetLatexHotKey(const StoredHotKey &c, bool r) override
    {
        install("getLatex", AppRoute::capture, "getLatexShortcutEnabledKey", c, r, &ApplicationController::setGetLatexHotKey);
    }
    void installLatexEditorHotKey(const StoredHotKey &c, bool r) override
    {
        install("latexEditor", AppRoute::latexEditor, "latexEditorShortcutEnabledKey", c, r,
                &ApplicationController::setLatexEditorHotKey);
    }
    void installMarkdownEditorHotKey(const StoredHotKey &c, bool r) override
    {
        install("markdownEditor", AppRoute::markdownEditor, "markdownEditorShortcutEnabledKey", c, r,
                &ApplicationController::setTextEditorHotKey);
    }
    void installOpenAppHotKey(const StoredHotKey &c, bool r) override
    {
        install("openApp", AppRoute::openApp, "openAppShortcutEnabledKey", c, r, &ApplicationController::setOpenAppHotKey);
    }

    void retryRefusedHotKeys() override { ++refusedRetries; }
    void setShortcutBeingRecorded(const QString &enableKey) override { shortcutBeingRecorded = enableKey; }

    // The four stored shortcuts made live, as the flow does when it starts.
    void installStored()
    {
        installGetLatexHotKey(ApplicationController::getLatexHotKey(), false);
        installLatexEditorHotKey(ApplicationController::latexEditorHotKey(), false);
        installMarkdownEditorHotKey(ApplicationController::textEditorHotKey(), false);
        installOpenAppHotKey(ApplicationController::openAppHotKey(), false);
        installs.clear();
    }

private:
    // Named as the flow names them, so a desktop's shortcut service takes them.
    void install(const char *row, AppRoute route, const char *enableKey, const StoredHotKey &c, bool rebuild,
                 void (*store)(const StoredHotKey &))
    {
        installs.append({QString::fromLatin1(row), c, rebuild});
        std::unique_ptr<HotKey> &field = hotKeys[QString::fromLatin1(row)];
        field.reset();
        if (ApplicationController::userDefaults().boolean(QString::fromLatin1(enableKey)))
            field = std::make_unique<HotKey>(KeyCombo(c.carbonKeyCode, c.carbonModifiers),
                                             DesktopShortcut{RouteCommands::routeName(route), RouteCommands::title(route)});
        store(c);
    }
};

} // namespace vtt::test
