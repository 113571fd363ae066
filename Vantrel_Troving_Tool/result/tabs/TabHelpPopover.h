#pragma once

#include <QPointer>
#include <memory>

#include "platform/Popover.h"
#include "platform/ViewController.h"

class QWidget;

namespace vtt {

// A help page of a result tab in a popover under the button that opened it.
// It closes on a press elsewhere in the tab's window (the button itself
// excepted) and stays while the user works in other windows. The popover
// and its page are released after the press that closed it has been
// handled. Main thread only.
class TabHelpPopover {
public:
    TabHelpPopover();
    ~TabHelpPopover();
    TabHelpPopover(const TabHelpPopover &) = delete;
    TabHelpPopover &operator=(const TabHelpPopover &) = delete;

    // Shows the page (closing an earlier one); its view gets a white ground.
    void show(std::unique_ptr<ViewController> page, QWidget *button);
    void close();
    // The popover while it is shown.
    Popover *popover() const;
    ViewController *page() const { return m_page.get(); }

private:
    class PressWatcher;
    std::unique_ptr<ViewController> m_page;
    std::unique_ptr<Popover> m_popover;
    std::unique_ptr<PressWatcher> m_closer;
    QPointer<QWidget> m_button;
    std::shared_ptr<TabHelpPopover *> m_self = std::make_shared<TabHelpPopover *>(this);
};

} // namespace vtt
