#pragma once

#include <functional>

namespace vtt {

// What the signed-in presenter needs of the preferences window controller:
// the tab to show when the window is made, and a call when the user closes
// the window (the presenter drops the controller then, so the next request
// makes a fresh window). Main thread only.
class PreferencesWindowing {
public:
    virtual ~PreferencesWindowing() = default;
    virtual void selectTab(int index) = 0;
    virtual int selectedTab() const = 0;
    // Runs after the window has closed; the handler may drop the controller
    // later on the main queue, never inside the call.
    virtual void setWindowDidCloseHandler(std::function<void()> handler) = 0;
};

} // namespace vtt
