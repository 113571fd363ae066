#pragma once

#include <QLabel>
#include <QPointer>

#include "platform/NotificationCenter.h"
#include "platform/ViewController.h"

namespace vtt {

class ToggleSwitch;

// The "Advanced Settings" pane of the preferences: two switches over the
// user defaults that change what recognition requests ask for (enhanced
// diagram data, itemized lists). The requests read the values when they are
// built; the pane stores nothing else. Main thread only.
class AdvancedSettingsViewController : public ViewController {
    Q_OBJECT
public:
    explicit AdvancedSettingsViewController(QObject *parent = nullptr);
    ~AdvancedSettingsViewController() override;

    QPointer<QLabel> enhancedDiagramDataTitle, enhancedDiagramDataSubtitle;
    QPointer<ToggleSwitch> enhancedDiagramDataSwitch;
    QPointer<QLabel> itemizeListsTitle, itemizeListsSubtitle;
    QPointer<ToggleSwitch> itemizeListsSwitch;

    void localize();

protected:
    QWidget *loadView() override;
    void viewDidLoad() override;
    void viewWillAppear() override;

private:
    void showSwitches();

    NotificationCenter::Token m_languageObserver = 0;
    NotificationCenter::Token m_defaultsObserver = 0;
};

} // namespace vtt
