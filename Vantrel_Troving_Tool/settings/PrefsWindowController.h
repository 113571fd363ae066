#pragma once

#include <QPointer>
#include <QString>
#include <QTabWidget>
#include <array>
#include <functional>
#include <memory>
#include <vector>

#include "contracts/PreferencesWindowing.h"
#include "platform/NotificationCenter.h"
#include "platform/ViewController.h"
#include "platform/WindowController.h"

namespace vtt {

// The preferences window's content: one tab per settings pane, each pane
// made from its scene of the "Preferences" storyboard (a plain notice pane
// stands in for a scene nobody registered). The window takes the selected
// tab's label as its title and the selected pane's size. Main thread only.
class ResizableTabViewController : public ViewController {
    Q_OBJECT
public:
    struct TabItem {
        const char *labelKey;
        const char *defaultLabel;
        const char *sceneIdentifier;
    };
    // In this order; the index is the one the presenter selects.
    static const std::array<TabItem, 6> &tabItems();
    static constexpr const char *storyboardName = "Preferences";

    explicit ResizableTabViewController(QObject *parent = nullptr);
    ~ResizableTabViewController() override;

    QTabWidget *tabView() { return qobject_cast<QTabWidget *>(view()); }
    int selectedTabViewItemIndex();
    void setSelectedTabViewItemIndex(int index);
    // The pane controller of a tab (the notice pane for a missing scene).
    ViewController *paneAt(int index) const;

    // Sets each tab's label in the current language.
    void localize();
    // The window's title from the selected tab's label; nothing without a window.
    void updateWindowTitle();

protected:
    QWidget *loadView() override;
    void viewDidLoad() override;
    void viewWillAppear() override;

    // A selected pane that needs more room (a message shown) grows the window.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void tabViewDidSelectTabViewItem(int index);
    void fitWindowToSelectedPane(bool growOnly = false);

    std::vector<std::unique_ptr<QObject>> m_owners;
    std::vector<ViewController *> m_panes;
    NotificationCenter::Token m_languageObserver = 0;
};

// The pane shown for a settings scene that is not there.
class UnavailableSettingsPane : public ViewController {
    Q_OBJECT
public:
    explicit UnavailableSettingsPane(QString what, QObject *parent = nullptr);
    QString text() const;

protected:
    QWidget *loadView() override;

private:
    QString m_what;
};

// The preferences window (scene "PrefsWindowController" of "Preferences").
class PrefsWindowController : public WindowController, public PreferencesWindowing {
    Q_OBJECT
public:
    explicit PrefsWindowController(QObject *parent = nullptr);
    ~PrefsWindowController() override;

    ResizableTabViewController *tabViewController() const;

    void selectTab(int index) override;
    int selectedTab() const override;
    void setWindowDidCloseHandler(std::function<void()> handler) override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    std::function<void()> m_didClose;
};

} // namespace vtt
