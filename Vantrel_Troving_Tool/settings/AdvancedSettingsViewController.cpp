/*
 * Lays out two titled switches and keeps them in step with two boolean user defaults, in both
 * directions. A switch toggled by the user writes its default at once, while showSwitches reads
 * the defaults back with the switches' signals blocked, so that showing a value never writes it.
 * loadView has to run before viewDidLoad, which uses the labels and switches without checking
 * them. The observers registered in viewDidLoad live until the destructor removes them.
 */
#include "settings/AdvancedSettingsViewController.h"

#include <QGridLayout>

#include "foundation/ApplicationController.h"
#include "foundation/DefaultsKeys.h"
#include "foundation/VantrelLocalization.h"
#include "platform/ToggleSwitch.h"
#include "platform/UserDefaults.h"
#include "platform/UserDefaultsNotifications.h"
#include "settings/PaneObservations.h"
#include "ui/Fonts.h"

namespace vtt {

namespace {

QString diagramsKey() { return QString(DefaultsKey::enhancedDiagramDataKey); }
QString itemizeKey() { return QString(DefaultsKey::itemizeListsKey); }

} // namespace

AdvancedSettingsViewController::AdvancedSettingsViewController(QObject *parent) : ViewController(parent) {}

// A token of 0 means that nothing was registered, as when the view was never loaded. The two
// observers sit in different notification centers, and each has to be removed from its own.
AdvancedSettingsViewController::~AdvancedSettingsViewController()
{
    if (m_languageObserver)
        NotificationCenter::defaultCenter().removeObserver(m_languageObserver);
    if (m_defaultsObserver)
        userDefaultsChangeCenter().removeObserver(m_defaultsObserver);
}

QWidget *AdvancedSettingsViewController::loadView()
{
    auto *view = new QWidget;
    view->setObjectName(QStringLiteral("AdvancedSettingsViewController"));
    enhancedDiagramDataTitle = new QLabel(view);
    enhancedDiagramDataSubtitle = new QLabel(view);
    itemizeListsTitle = new QLabel(view);
    itemizeListsSubtitle = new QLabel(view);
    // The minimum width keeps a wrapped subtitle from shrinking into a narrow, tall column. The
    // palette is changed on a copy, so it takes effect only when set back on the label.
    for (QLabel *subtitle : {enhancedDiagramDataSubtitle.data(), itemizeListsSubtitle.data()}) {
        subtitle->setWordWrap(true);
        subtitle->setMinimumWidth(380);
        QPalette grey = subtitle->palette();
        grey.setColor(QPalette::WindowText, QColor(0x6E, 0x6E, 0x73));
        subtitle->setPalette(grey);
    }
    enhancedDiagramDataSwitch = new ToggleSwitch(view);
    enhancedDiagramDataSwitch->setObjectName(QStringLiteral("enhancedDiagramDataSwitch"));
    itemizeListsSwitch = new ToggleSwitch(view);
    itemizeListsSwitch->setObjectName(QStringLiteral("itemizeListsSwitch"));
    // Each switch is named by its title for screen readers.
    enhancedDiagramDataTitle->setBuddy(enhancedDiagramDataSwitch);
    itemizeListsTitle->setBuddy(itemizeListsSwitch);

    auto *grid = new QGridLayout(view);
    grid->setContentsMargins(28, 22, 28, 22);
    grid->setHorizontalSpacing(24);
    grid->setVerticalSpacing(4);
    grid->addWidget(enhancedDiagramDataTitle, 0, 0);
    grid->addWidget(enhancedDiagramDataSubtitle, 1, 0);
    // The switch spans rows 0 and 1 in column 1, so it is centered against its title and subtitle
    // together; the second switch does the same over rows 3 and 4.
    grid->addWidget(enhancedDiagramDataSwitch, 0, 1, 2, 1, Qt::AlignRight | Qt::AlignVCenter);
    // Row 2 holds no widget and serves as the gap between the two settings.
    grid->setRowMinimumHeight(2, 16);
    grid->addWidget(itemizeListsTitle, 3, 0);
    grid->addWidget(itemizeListsSubtitle, 4, 0);
    grid->addWidget(itemizeListsSwitch, 3, 1, 2, 1, Qt::AlignRight | Qt::AlignVCenter);
    // Spare width goes to the text column, which pushes the switches to the right edge. Spare
    // height goes to the empty row 5, which keeps the settings at the top.
    grid->setColumnStretch(0, 1);
    grid->setRowStretch(5, 1);

    // Each switch writes its key at once: the next request reads it.
    for (auto [toggle, key] : {std::pair{enhancedDiagramDataSwitch.data(), diagramsKey()},
                               std::pair{itemizeListsSwitch.data(), itemizeKey()}}) {
        // The lambda holds its own copy of the key, because the pair it comes from is gone once
        // the loop ends. With this as the context object, the connection ends with the pane. The
        // signal also fires when code calls setChecked, hence the blocker in showSwitches.
        connect(toggle, &QAbstractButton::toggled, this, [key = key](bool on) {
            ApplicationController::userDefaults().setBool(key, on);
            ApplicationController::userDefaults().synchronize();
        });
    }
    return view;
}

void AdvancedSettingsViewController::viewDidLoad()
{
    const QFont title = namedFont(QStringLiteral("IBMPlexSans-Regular"), 13);
    const QFont subtitle = namedFont(QStringLiteral("IBMPlexSans-Regular"), 9);
    enhancedDiagramDataTitle->setFont(title);
    itemizeListsTitle->setFont(title);
    enhancedDiagramDataSubtitle->setFont(subtitle);
    itemizeListsSubtitle->setFont(subtitle);
    localize();
    showSwitches();
    m_languageObserver = observeLanguageChange(this);
    // A reset of the defaults (sign-out) shows on the switches.
    m_defaultsObserver = observeDefaultsKeys(this, {diagramsKey(), itemizeKey()}, &AdvancedSettingsViewController::showSwitches);
}

void AdvancedSettingsViewController::viewWillAppear()
{
    showSwitches();
}

void AdvancedSettingsViewController::showSwitches()
{
    const UserDefaults &defaults = ApplicationController::userDefaults();
    // The pairing of switch and key has to match the one in loadView, or a switch would show one
    // setting and write another.
    for (auto [toggle, key] : {std::pair{enhancedDiagramDataSwitch.data(), diagramsKey()},
                               std::pair{itemizeListsSwitch.data(), itemizeKey()}}) {
        // Without the blocker, setChecked would emit toggled for a changed value and the handler
        // would write and synchronize it again. The blocker lasts for one pass of the loop, after
        // which the switch reports the user's clicks again.
        const QSignalBlocker blocker(toggle);
        toggle->setChecked(defaults.boolean(key));
        toggle->update();
    }
}

// The localization is fetched anew on each call, so calling this again after a language change
// replaces the four texts. The view has to be loaded first.
void AdvancedSettingsViewController::localize()
{
    const VantrelLocalization localization = ApplicationController::localization();
    enhancedDiagramDataTitle->setText(
        localization.localized(QStringLiteral("include_diagrams"), QStringLiteral("Enhanced Diagram Data")));
    enhancedDiagramDataSubtitle->setText(localization.localized(
        QStringLiteral("include_diagrams_description_mockup"),
        QStringLiteral("Extract additional information from diagrams, including chemical data (SMILES/SVG/MOL) and "
                       "embedded text in charts and figures")));
    itemizeListsTitle->setText(localization.localized(QStringLiteral("itemize_lists"), QStringLiteral("Itemize lists")));
    itemizeListsSubtitle->setText(localization.localized(
        QStringLiteral("itemize_lists_description"),
        QStringLiteral("Format lists as LaTeX itemize environments. Turn off to return them as flat lines with "
                       "inline markers.")));
}

} // namespace vtt
