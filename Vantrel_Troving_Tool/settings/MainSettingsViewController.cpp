/*
 * Runs the settings pane for four global shortcuts, start at login and three widget checkboxes.
 * loadView builds the widgets and fills the row table, and viewDidLoad must follow it, since it
 * puts stored values into those widgets and registers the observers. Recording is a small state
 * machine around m_mode: setMode tells the active flow which row is being recorded, and
 * applyRecordingMode adjusts the buttons and the key monitor. Pressed keys collect in m_newKey and
 * m_newModifiers until Save hands them to the flow's install method for that row. Where the
 * desktop's shortcut service holds a shortcut, its trigger is shown and recording cannot replace
 * it.
 */
#include "settings/MainSettingsViewController.h"

#include <QGridLayout>
#include <QKeyEvent>
#include <QKeySequence>
#include <QVBoxLayout>

#include "capture/HotKey.h"
#include "foundation/ApplicationController.h"
#include "foundation/DefaultsKeys.h"
#include "foundation/VantrelLocalization.h"
#include "platform/Bundle.h"
#include "platform/CarbonKeys.h"
#include "platform/HotKeyCenter.h"
#include "platform/KeyboardLayout.h"
#include "platform/RouteCommands.h"
#include "platform/ToggleSwitch.h"
#include "platform/UserDefaults.h"
#include "platform/UserDefaultsNotifications.h"
#include "settings/PaneObservations.h"
#include "ui/Fonts.h"

namespace vtt {

namespace {

// Passed to paneText as the key of many different texts, which only their English fallbacks tell
// apart. Save and Cancel have keys of their own.
const QString kPlaceholder = QStringLiteral("placholder_value");

QString paneText(const QString &key, const QString &fallback)
{
    return ApplicationController::localization().localized(key, fallback);
}

// A text of the bundle's string table; the English text when it has none.
QString bundleText(const char *key, const char *english)
{
    const QString text = Bundle::main().localizedString(QString::fromLatin1(key));
    // A result equal to the key counts as a missing entry, so an entry whose text is the same as
    // its key also gives the English text.
    return text == QLatin1String(key) ? QString::fromUtf8(english) : text;
}

// The rows' routes, as the desktop's shortcut service and its keyboard
// settings know them.
struct Route {
    AppRoute route;
    const char *name;
};
// The order must match m_rows in the constructor: desktopTriggerOf takes a row index straight into
// this table. Index 2, for example, is the Markdown editor in both; reordering one alone would
// show and test another row's trigger.
constexpr Route kRoutes[] = {
    {AppRoute::capture, "Get LaTeX"},
    {AppRoute::latexEditor, "Open Editor (LaTeX)"},
    {AppRoute::markdownEditor, "Open Editor (Markdown)"},
    {AppRoute::openApp, "Open App"},
};

QString needsModifierText()
{
    return bundleText("preferences.shortcutNeedsModifier",
                      "A shortcut needs Ctrl, Alt or Super, so that typing in other programs is never taken. "
                      "The previous shortcut is kept.");
}

// The trigger the desktop's shortcut service holds for a row's route, when
// it holds the shortcuts and lists that one.
std::optional<QString> desktopTriggerOf(std::size_t row)
{
    // One snapshot serves the state test and the lookup below, so both judge the same moment.
    const DesktopShortcuts desktop = HotKeyCenter::current().desktopShortcuts();
    const QString id = RouteCommands::routeName(kRoutes[row].route);
    // Without a value the callers fall back to the stored shortcut. That covers the other service
    // states as well as a bound service that leaves this route out of its list.
    if (desktop.state != DesktopShortcuts::State::bound || !desktop.triggers.contains(id))
        return std::nullopt;
    const QString trigger = desktop.triggers.value(id);
    // A listed route without a key still returns a value, so its row counts as held by the
    // desktop: the label reads "no key yet" and saveShortcutClicked turns a recording down.
    return trigger.isEmpty() ? QStringLiteral("no key yet") : trigger;
}

// The physical key pressed, by the key code the window system gives it:
// stored shortcuts name key positions, which the grab and the label take as
// such, so what the layout makes the key type (an A on the US Q key of a
// French keyboard) must not choose another key. An event without a key code
// (a synthesised one) is taken by the key it names.
std::optional<std::uint32_t> recordedKeyCode(const QKeyEvent &event)
{
    // A nonzero scan code decides alone. If it has no Carbon key code the result is empty, and the
    // key named by the layout is not tried instead.
    if (event.nativeScanCode() != 0)
        return KeyboardLayout::carbonKeyCodeForScanCode(event.nativeScanCode());
    return CarbonKeys::carbonKeyCodeForQtKey(event.key(), event.modifiers());
}

// Qt reports the press of a modifier as a key event of its own, so pressing Ctrl and then L gives
// two events. The recorder uses this to drop the first; the lock keys and AltGr are dropped the
// same way.
bool isModifierKey(int key)
{
    switch (key) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Meta:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
    case Qt::Key_ScrollLock:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R:
        return true;
    default:
        return false;
    }
}

} // namespace

namespace {
// The argument may be one shortcut or several joined with commas, as showHeldElsewhere passes
// them.
QString heldElsewhereNowFormat()
{
    return bundleText("preferences.shortcutHeldElsewhereNow.format",
                      "%1 is used by another program right now, so this shortcut does nothing until "
                      "that program lets it go or you record another one.");
}
} // namespace

// Names the login item by the bundle identifier. The caller owns the result, and each call makes a
// new one.
std::unique_ptr<LoginItem> MainSettingsViewController::makeDefaultLoginItem()
{
    return std::make_unique<LoginItem>(Bundle::main().bundleIdentifier());
}

// Ties each row to its recording mode, English title, enable flag, the getter of its stored hot
// key and the flow method that installs it. The trailing empty braces are the row's widgets, unset
// until loadView fills them. The row order is shared with kRoutes and with the widget arrays in
// loadView, so a new row has to go into the same position in all of them.
MainSettingsViewController::MainSettingsViewController(ActiveFlowProvider activeFlow, LoginItemMaker loginItem,
                                                       QObject *parent)
    : ViewController(parent), m_activeFlow(std::move(activeFlow)), m_makeLoginItem(std::move(loginItem)),
      m_rows{{
          {RecordingMode::getLatex, "Get LaTeX Shortcut:", "getLatexShortcutEnabledKey",
           &ApplicationController::getLatexHotKey, &HotKeyInstalling::installGetLatexHotKey, {}, {}, {}, {}, {}},
          {RecordingMode::latexEditor, "Open Editor (LaTeX) Shortcut:", "latexEditorShortcutEnabledKey",
           &ApplicationController::latexEditorHotKey, &HotKeyInstalling::installLatexEditorHotKey, {}, {}, {}, {}, {}},
          {RecordingMode::markdownEditor, "Open Editor (Markdown) Shortcut:", "markdownEditorShortcutEnabledKey",
           &ApplicationController::textEditorHotKey, &HotKeyInstalling::installMarkdownEditorHotKey, {}, {}, {}, {},
           {}},
          {RecordingMode::openApp, "Open App Shortcut:", "openAppShortcutEnabledKey",
           &ApplicationController::openAppHotKey, &HotKeyInstalling::installOpenAppHotKey, {}, {}, {}, {}, {}},
      }}
{
}

MainSettingsViewController::~MainSettingsViewController()
{
    // The monitor and the observers go first because their callbacks check a QPointer, which turns
    // null only in ~QObject, after this body and the members are gone.
    removeKeyMonitor();
    // A flow can outlive the pane, so it is told that no row is being recorded; otherwise it would
    // go on leaving that row's hot key alone. This calls the flow directly, since setMode would
    // also touch the widgets.
    if (m_mode != RecordingMode::none)
        if (const std::shared_ptr<HotKeyInstalling> installer = hotKeyInstaller())
            installer->setShortcutBeingRecorded({});
    if (m_languageObserver)
        NotificationCenter::defaultCenter().removeObserver(m_languageObserver);
    if (m_defaultsObserver)
        userDefaultsChangeCenter().removeObserver(m_defaultsObserver);
    if (m_desktopShortcutsObserver)
        NotificationCenter::defaultCenter().removeObserver(m_desktopShortcutsObserver);
    if (m_regainedObserver)
        NotificationCenter::defaultCenter().removeObserver(m_regainedObserver);
    if (m_layoutObserver)
        NotificationCenter::defaultCenter().removeObserver(m_layoutObserver);
}

// --- texts of shortcuts ---------------------------------------------------------------

QString MainSettingsViewController::modifierFlagsSymbols(ModifierFlags flags)
{
    return modifierNames(flags);
}

QString MainSettingsViewController::shortcutText(std::uint32_t carbonKeyCode, std::uint32_t carbonModifiers)
{
    return shortcutName(carbonKeyCode, carbonModifiers);
}

// Finds out by trying: it grabs the combination and releases it at once. The answer holds only for
// that moment, so callers ask again each time instead of keeping it.
bool MainSettingsViewController::isHeldByAnotherProgram(const KeyCombo &combo)
{
    // A combination this application holds already is shared, never refused.
    for (const auto &[id, box] : HotKeysController::hotKeys()) {
        // Only an entry with a live registration counts as held here. One that has a combination
        // but no carbonEventHotKey goes on to the trial grab.
        if (box && box->hotKey && box->hotKey->keyCombo == combo && box->carbonEventHotKey)
            return false;
    }
    HotKeyCenter &center = HotKeyCenter::current();
    // Only key grabs can be held by another program; a desktop's shortcut
    // service settles clashes itself.
    if (center.desktopShortcuts().state != DesktopShortcuts::State::keyGrabs)
        return false;
    // The trial grab has to be released before returning, or this test itself would keep the
    // combination taken.
    const Result<HotKeyCenter::GrabId> grabbed = center.grab(combo.carbonKeyCode, combo.carbonModifiers);
    if (grabbed) {
        center.ungrab(grabbed.value());
        return false;
    }
    // Only the "held elsewhere" error of the hot key centre means another program. A grab that
    // fails for a different reason returns false, so the caller carries on with installing.
    return grabbed.error().domain == HotKeyCenter::errorDomain
        && grabbed.error().code == HotKeyCenter::keyHeldElsewhere;
}

// --- view -------------------------------------------------------------------------------

QWidget *MainSettingsViewController::loadView()
{
    // Created without a parent, so ownership goes to the caller. The widgets made below are its
    // children and are deleted with it.
    auto *view = new QWidget;
    view->setObjectName(QStringLiteral("MainSettingsViewController"));
    const auto label = [view](const char *name) {
        auto *made = new QLabel(view);
        made->setObjectName(QString::fromLatin1(name));
        return made;
    };
    const auto button = [view](const char *name) {
        auto *made = new QPushButton(view);
        made->setObjectName(QString::fromLatin1(name));
        made->setCursor(Qt::PointingHandCursor);
        return made;
    };
    const auto toggle = [view](const char *name) {
        auto *made = new ToggleSwitch(view);
        made->setObjectName(QString::fromLatin1(name));
        return made;
    };
    getLatexShortcutTitle = label("getLatexShortcutTitle");
    openEditorLatexShortcutTitle = label("openEditorLatexShortcutTitle");
    openEditorMarkdownShortcutTitle = label("openEditorMarkdownShortcutTitle");
    openAppShortcutTitle = label("openAppShortcutTitle");
    startAtLoginTitle = label("startAtLoginTitle");
    behaviorHeadLabel = label("behaviorHeadLabel");
    getLatexShortcutLabel = label("getLatexShortcutLabel");
    latexEditorShortcutLabel = label("latexEditorShortcutLabel");
    markdownEditorShortcutLabel = label("markdownEditorShortcutLabel");
    openAppShortcutLabel = label("openAppShortcutLabel");
    recordGetLatexShortcutButton = button("recordGetLatexShortcutButton");
    recordLatexEditorShortcutButton = button("recordLatexEditorShortcutButton");
    recordMarkdownEditorShortcutButton = button("recordMarkdownEditorShortcutButton");
    recordOpenAppShortcutButton = button("recordOpenAppShortcutButton");
    saveGetLatexShortcutButton = button("saveGetLatexShortcutButton");
    saveLatexEditorShortcutButton = button("saveLatexEditorShortcutButton");
    saveMarkdownEditorShortcutButton = button("saveMarkdownEditorShortcutButton");
    saveOpenAppShortcutButton = button("saveOpenAppShortcutButton");
    getLatexEnabledSwitch = toggle("getLatexEnabledSwitch");
    openEditorLatexEnabledSwitch = toggle("openEditorLatexEnabledSwitch");
    openEditorMarkdownEnabledSwitch = toggle("openEditorMarkdownEnabledSwitch");
    openAppEnabledSwitch = toggle("openAppEnabledSwitch");
    startAtLoginSwitch = toggle("startAtLoginSwitch");
    // Each switch is named by its row's title for screen readers.
    getLatexShortcutTitle->setBuddy(getLatexEnabledSwitch);
    openEditorLatexShortcutTitle->setBuddy(openEditorLatexEnabledSwitch);
    openEditorMarkdownShortcutTitle->setBuddy(openEditorMarkdownEnabledSwitch);
    openAppShortcutTitle->setBuddy(openAppEnabledSwitch);
    startAtLoginTitle->setBuddy(startAtLoginSwitch);
    hideWindowOnScreenCaptureCheckbox = new QCheckBox(view);
    popUpWindowOnNewResultCheckbox = new QCheckBox(view);
    alwaysOnTopInDetachedModeCheckbox = new QCheckBox(view);
    messageLabel = label("messageLabel");
    messageLabel->setWordWrap(true);
    // palette() returns a reference to a constant, so a copy is changed and set back. WindowText
    // is the role a QLabel draws its text with.
    QPalette red = messageLabel->palette();
    red.setColor(QPalette::WindowText, QColor(0xD7, 0x26, 0x1E));
    messageLabel->setPalette(red);
    messageLabel->hide();
    recordingHintLabel = label("recordingHintLabel");
    recordingHintLabel->setWordWrap(true);
    recordingHintLabel->hide();
    desktopShortcutsLabel = label("desktopShortcutsLabel");
    desktopShortcutsLabel->setWordWrap(true);
    // This label can list commands to bind by hand, so its text can be selected and copied.
    desktopShortcutsLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    desktopShortcutsLabel->hide();

    // These five arrays follow the order of m_rows, and the loop below joins them by index.
    // Swapping two entries in one array would, for example, attach a Save button to another row's
    // recorder.
    const std::array<QLabel *, 4> titles{getLatexShortcutTitle, openEditorLatexShortcutTitle,
                                         openEditorMarkdownShortcutTitle, openAppShortcutTitle};
    const std::array<QLabel *, 4> shortcuts{getLatexShortcutLabel, latexEditorShortcutLabel,
                                            markdownEditorShortcutLabel, openAppShortcutLabel};
    const std::array<QPushButton *, 4> records{recordGetLatexShortcutButton, recordLatexEditorShortcutButton,
                                               recordMarkdownEditorShortcutButton, recordOpenAppShortcutButton};
    const std::array<QPushButton *, 4> saves{saveGetLatexShortcutButton, saveLatexEditorShortcutButton,
                                             saveMarkdownEditorShortcutButton, saveOpenAppShortcutButton};
    const std::array<ToggleSwitch *, 4> switches{getLatexEnabledSwitch, openEditorLatexEnabledSwitch,
                                                 openEditorMarkdownEnabledSwitch, openAppEnabledSwitch};

    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(12);
    for (std::size_t index = 0; index < m_rows.size(); ++index) {
        Row &row = m_rows[index];
        row.titleLabel = titles[index];
        row.shortcutLabel = shortcuts[index];
        row.recordButton = records[index];
        row.saveButton = saves[index];
        row.enabledSwitch = switches[index];
        const int line = int(index);
        row.shortcutLabel->setMinimumWidth(90);
        row.recordButton->setMinimumWidth(120);
        grid->addWidget(row.titleLabel, line, 0, Qt::AlignRight | Qt::AlignVCenter);
        grid->addWidget(row.shortcutLabel, line, 1);
        grid->addWidget(row.recordButton, line, 2);
        grid->addWidget(row.saveButton, line, 3);
        grid->addWidget(row.enabledSwitch, line, 4, Qt::AlignVCenter);
        // The button itself is captured as the sender, and the handler finds its row by comparing
        // pointers through rowOf. The lambda therefore does not depend on the loop's row
        // reference, which is gone by then.
        connect(row.recordButton, &QPushButton::clicked, this, [this, sender = row.recordButton.data()] {
            recordShortcutClicked(sender);
        });
        connect(row.saveButton, &QPushButton::clicked, this, [this, sender = row.saveButton.data()] {
            saveShortcutClicked(sender);
        });
        // The flag is written before the action runs.
        connect(row.enabledSwitch, &QAbstractButton::toggled, this,
                [this, sender = row.enabledSwitch.data(), key = row.enableKey](bool on) {
                    // The handler ends in an install call with the same arguments for on and off,
                    // so the stored flag is what carries the new position.
                    ApplicationController::userDefaults().setBool(QString::fromLatin1(key), on);
                    ApplicationController::userDefaults().synchronize();
                    onChangeEnableSwitch(sender);
                });
    }
    // The save buttons keep their place while hidden, so nothing moves when one shows.
    for (Row &row : m_rows) {
        QSizePolicy policy = row.saveButton->sizePolicy();
        policy.setRetainSizeWhenHidden(true);
        row.saveButton->setSizePolicy(policy);
    }
    // The grid lines of the shortcuts run from 0 to 3, so with four rows the login line is 4,
    // directly below them.
    const int loginLine = int(m_rows.size());
    grid->addWidget(startAtLoginTitle, loginLine, 0, Qt::AlignRight | Qt::AlignVCenter);
    grid->addWidget(startAtLoginSwitch, loginLine, 1, Qt::AlignLeft | Qt::AlignVCenter);
    connect(startAtLoginSwitch, &QAbstractButton::toggled, this, &MainSettingsViewController::onChangeStartAtLogin);

    auto *layout = new QVBoxLayout(view);
    layout->setContentsMargins(28, 22, 28, 22);
    layout->setSpacing(10);
    layout->addLayout(grid);
    layout->addWidget(recordingHintLabel);
    layout->addWidget(desktopShortcutsLabel);
    layout->addWidget(messageLabel);
    layout->addSpacing(8);
    layout->addWidget(behaviorHeadLabel);
    layout->addWidget(hideWindowOnScreenCaptureCheckbox);
    layout->addWidget(popUpWindowOnNewResultCheckbox);
    layout->addWidget(alwaysOnTopInDetachedModeCheckbox);
    layout->addStretch(1);

    connect(hideWindowOnScreenCaptureCheckbox, &QCheckBox::toggled, this,
            &MainSettingsViewController::onChangeHideWindowOnScreenCapture);
    connect(popUpWindowOnNewResultCheckbox, &QCheckBox::toggled, this,
            &MainSettingsViewController::onChangePopUpWindowOnNewResult);
    connect(alwaysOnTopInDetachedModeCheckbox, &QCheckBox::toggled, this,
            &MainSettingsViewController::onChangeAlwaysOnTopInDetachedMode);
    return view;
}

// Fills the widgets from stored state before registering the observers, because the observer
// callbacks write to the same widgets. The login item comes first, as showStartAtLogin reads it.
void MainSettingsViewController::viewDidLoad()
{
    applyFonts();
    // The maker may be empty or return null. The pane then works without a login item, and
    // showStartAtLogin disables the switch.
    m_loginItemComponent = m_makeLoginItem ? m_makeLoginItem() : nullptr;
    // Start at login is switched on by default at the first launch only, so a later choice to turn
    // it off is kept. It runs before showStartAtLogin, which then reads the resulting state.
    if (m_loginItemComponent && ApplicationController::isFirstLaunch())
        m_loginItemComponent->setStartAtLogin(true);
    showStartAtLogin();
    showEnableSwitches();
    updateShortcutLabels();
    localize();
    for (auto [checkbox, on] : {std::pair{hideWindowOnScreenCaptureCheckbox.data(),
                                          ApplicationController::hideWindowOnScreenCapture()},
                                std::pair{popUpWindowOnNewResultCheckbox.data(),
                                          ApplicationController::popUpWindowOnNewResult()},
                                std::pair{alwaysOnTopInDetachedModeCheckbox.data(),
                                          ApplicationController::alwaysOnTopInDetachedState()}}) {
        // Without the blocker, setChecked would emit toggled and write the value just read back to
        // the defaults.
        const QSignalBlocker blocker(checkbox);
        checkbox->setChecked(on);
    }
    // Hidden but still created, filled and connected, so applyFonts and localize can use its
    // pointer without testing it.
    alwaysOnTopInDetachedModeCheckbox->hide();

    m_languageObserver = observeLanguageChange(this);
    // Flags changed elsewhere (a sign-out resets them) show on the switches.
    QStringList enableKeys;
    for (const Row &row : m_rows)
        enableKeys << QString::fromLatin1(row.enableKey);
    // showEnableSwitches blocks the switches' signals, so a flag changed elsewhere moves the
    // switch without being written again or installing a hot key from here.
    m_defaultsObserver = observeDefaultsKeys(this, enableKeys, &MainSettingsViewController::showEnableSwitches);
    showDesktopShortcuts();
    QPointer<MainSettingsViewController> self(this);
    // The callback holds a QPointer, not a bare this, and the token is kept so that the destructor
    // can unregister it.
    m_desktopShortcutsObserver = NotificationCenter::defaultCenter().addObserver(
        HotKeyCenter::didChangeDesktopShortcutsNotification, [self](const Notification &) {
            if (!self)
                return;
            self->showDesktopShortcuts();
            // While a row records, its label shows the keys just pressed. Refreshing the labels
            // then would replace them with the stored shortcut; leaving the mode refreshes them
            // anyway.
            if (self->m_mode == RecordingMode::none)
                self->updateShortcutLabels();
        });
    m_regainedObserver = NotificationCenter::defaultCenter().addObserver(
        HotKeyInstalling::didRegainRefusedHotKeyNotification, [self](const Notification &) {
            // Checks again only while the message on show is the one about refused shortcuts, so
            // an unrelated message, such as a failed login change, is not replaced.
            if (self && self->m_showsHeldElsewhere)
                self->showRefusedShortcuts();
        });
    // Keys are named as the current layout names them, also after a switch.
    KeyboardLayout::watchForChanges();
    m_layoutObserver = NotificationCenter::defaultCenter().addObserver(
        KeyboardLayout::didChangeNotification, [self](const Notification &) {
            if (self)
                self->showShortcutsInTheCurrentLayout();
        });
}

// Stored shortcuts name key positions, so a layout switch changes no shortcut, only the text: the
// position that reads Q on a US layout reads A on a French one.
void MainSettingsViewController::showShortcutsInTheCurrentLayout()
{
    updateShortcutLabels();
    // A row that records keeps showing the keys pressed, named anew.
    const Row *row = rowOfMode(m_mode);
    // updateShortcutLabels has just put the stored shortcut into every row, so the pending one
    // must be written after it. A pending key without Ctrl, Alt or Super was never shown and is
    // left out here too.
    if (row && m_newKey && m_newModifiers && hasShortcutModifier(*m_newModifiers))
        showShortcut(row->shortcutLabel, m_newKey->carbonKeyCode(), carbonModifierMask(*m_newModifiers));
}

// Reads everything again on each showing, since the login item, the flags and the grabs can change
// while the pane is hidden. The retry has to come before showRefusedShortcuts: a shortcut regained
// by it counts as the application's own and drops out of the message.
void MainSettingsViewController::viewWillAppear()
{
    showStartAtLogin();
    showEnableSwitches();
    // A program that held a shortcut may have let it go since the last try.
    if (const std::shared_ptr<HotKeyInstalling> installer = hotKeyInstaller())
        installer->retryRefusedHotKeys();
    showRefusedShortcuts();
}

void MainSettingsViewController::viewWillDisappear()
{
    // The row stays in its mode; only the monitor goes.
    removeKeyMonitor();
}

void MainSettingsViewController::applyFonts()
{
    const QFont regular = namedFont(QStringLiteral("IBMPlexSans-Regular"), 13);
    for (Row &row : m_rows) {
        row.titleLabel->setFont(regular);
        row.shortcutLabel->setFont(regular);
        row.saveButton->setFont(namedFont(QStringLiteral("IBMPlexSans-Regular"), 12));
        row.recordButton->setFont(namedFont(QStringLiteral("IBMPlexSans-Bold"), 11));
    }
    startAtLoginTitle->setFont(regular);
    behaviorHeadLabel->setFont(namedFont(QStringLiteral("IBMPlexSans-Medium"), 14));
    for (QCheckBox *checkbox :
         {hideWindowOnScreenCaptureCheckbox.data(), popUpWindowOnNewResultCheckbox.data(),
          alwaysOnTopInDetachedModeCheckbox.data()})
        checkbox->setFont(regular);
    messageLabel->setFont(namedFont(QStringLiteral("IBMPlexSans-Regular"), 12));
    recordingHintLabel->setFont(namedFont(QStringLiteral("IBMPlexSans-Regular"), 12));
    desktopShortcutsLabel->setFont(namedFont(QStringLiteral("IBMPlexSans-Regular"), 12));
}

// Ends with applyRecordingMode because the text of a record button depends on the mode. During a
// recording that call keeps the pending keys, so setting the texts again does not cancel it.
void MainSettingsViewController::localize()
{
    for (Row &row : m_rows) {
        row.saveButton->setText(paneText(QStringLiteral("save"), QStringLiteral("Save")));
        row.titleLabel->setText(paneText(kPlaceholder, QString::fromLatin1(row.title)));
    }
    startAtLoginTitle->setText(paneText(kPlaceholder, QStringLiteral("Start at Login:")));
    behaviorHeadLabel->setText(paneText(kPlaceholder, QStringLiteral("Widget Behavior")));
    hideWindowOnScreenCaptureCheckbox->setText(paneText(kPlaceholder, QStringLiteral("Hide widget on screen capture")));
    popUpWindowOnNewResultCheckbox->setText(paneText(kPlaceholder, QStringLiteral("Pop up on new Trov result")));
    alwaysOnTopInDetachedModeCheckbox->setText(
        paneText(kPlaceholder, QStringLiteral("Always on Top in detached mode")));
    recordingHintLabel->setText(bundleText("preferences.recordingHint",
                                           "Nothing happens when you press it? Another program may be using that "
                                           "combination."));
    applyRecordingMode();
}

// --- recording ----------------------------------------------------------------------------

MainSettingsViewController::Row *MainSettingsViewController::rowOfMode(RecordingMode mode)
{
    for (Row &row : m_rows) {
        if (row.mode == mode)
            return &row;
    }
    // RecordingMode::none belongs to no row, so null is the normal answer when nothing is being
    // recorded, and callers use it as that test.
    return nullptr;
}

// The member pointer picks which button to compare, so one search serves both the record and the
// save buttons.
MainSettingsViewController::Row *MainSettingsViewController::rowOf(QObject *sender, QPointer<QPushButton> Row::*button)
{
    for (Row &row : m_rows) {
        // A null sender is ruled out first, because a row whose button pointer is empty would
        // otherwise match it.
        if (sender && (row.*button).data() == sender)
            return &row;
    }
    return nullptr;
}

// The one place where m_mode changes, which keeps the flow, the buttons and the key monitor in
// step. Assigning m_mode directly would leave the flow holding back the wrong hot key.
void MainSettingsViewController::setMode(RecordingMode mode)
{
    m_mode = mode;
    // The flow leaves the hot key of the row being recorded alone.
    if (const std::shared_ptr<HotKeyInstalling> installer = hotKeyInstaller()) {
        // The row is named to the flow by its enable key. An empty string says that no row is
        // being recorded, and so frees the previous one.
        const Row *row = rowOfMode(mode);
        installer->setShortcutBeingRecorded(row ? QString::fromLatin1(row->enableKey) : QString());
    }
    applyRecordingMode();
}

// Brings the widgets and the monitor in line with m_mode and can be run repeatedly in the same
// mode. Idle means no monitor, labels with the shortcuts in force and no pending keys; recording
// leaves one row usable, with Cancel and Save.
void MainSettingsViewController::applyRecordingMode()
{
    // Before the view is loaded the widget pointers are still empty. viewDidLoad reaches this
    // method through localize, so a mode set earlier is applied then.
    if (!isViewLoaded())
        return;
    Row *active = rowOfMode(m_mode);
    // What another program holds never reaches the recorder.
    recordingHintLabel->setVisible(active != nullptr);
    if (!active) {
        removeKeyMonitor();
        updateShortcutLabels();
        for (Row &row : m_rows) {
            row.recordButton->setText(paneText(kPlaceholder, QStringLiteral("Record Shortcut")));
            row.recordButton->setEnabled(true);
            row.saveButton->hide();
        }
        // Drops the pending combination, so the next recording starts empty and its Save cannot
        // install keys pressed for another row. Callers that still need the combination have to
        // copy it before leaving the mode.
        m_newKey.reset();
        m_newModifiers.reset();
        return;
    }
    // When this runs again during a recording, the old monitor must go first. Otherwise its token
    // would be overwritten and each key press would be handled twice.
    removeKeyMonitor();
    QPointer<MainSettingsViewController> self(this);
    m_monitor = EventMonitor::addLocalKeyDownMonitor(view(), [self](QKeyEvent *event) -> QKeyEvent * {
        return self ? self->handleRecordingKeyDown(event) : event;
    });
    // The other rows' record buttons are disabled, so one row at a time can record.
    for (Row &row : m_rows) {
        const bool isActive = &row == active;
        if (isActive)
            row.recordButton->setText(paneText(QStringLiteral("cancel"), QStringLiteral("Cancel")));
        row.recordButton->setEnabled(isActive);
        row.saveButton->setVisible(isActive);
    }
}

// Does nothing when no monitor is set, so callers need not know whether one is running. Resetting
// the token keeps the same monitor from being removed twice.
void MainSettingsViewController::removeKeyMonitor()
{
    if (!m_monitor)
        return;
    EventMonitor::removeMonitor(*m_monitor);
    m_monitor.reset();
}

// The same button starts and cancels. When idle it begins recording its row; during a recording
// only the recording row's button has an effect, and it leaves the mode without saving.
void MainSettingsViewController::recordShortcutClicked(QObject *sender)
{
    Row *row = rowOf(sender, &Row::recordButton);
    if (m_mode == RecordingMode::none) {
        if (!row)
            return;
        // A message left from an earlier attempt would otherwise seem to be about the new
        // recording.
        showMessage({});
        setMode(row->mode);
        return;
    }
    if (row && row->mode == m_mode)
        setMode(RecordingMode::none);
}

// Turns a key press into the pending combination and shows it, or says why it cannot be used.
// Nothing is stored here; that waits for saveShortcutClicked. Each path returns null instead of
// handing the event back, so a pressed key is kept by the recorder whether or not it was accepted.
QKeyEvent *MainSettingsViewController::handleRecordingKeyDown(QKeyEvent *event)
{
    // Modifier keys alone are no key-down of a shortcut; they only change the flags.
    if (isModifierKey(event->key()))
        return nullptr;
    const std::optional<std::uint32_t> code = recordedKeyCode(*event);
    // Overwrites the pending key even when the new one is unusable. A Save after such a press
    // finds no key and leaves the mode without installing anything.
    m_newKey = code ? Key::initFromCarbonKeyCode(*code) : std::nullopt;
    const ModifierFlags flags = modifierFlagsFromQt(event->modifiers());
    m_newModifiers = flags;
    // Escape and Return end the recording without saving. The test looks at the key alone and
    // comes before the modifier check, so Ctrl+Return ends it as well and neither key can be
    // recorded.
    if (m_newKey && (*m_newKey == Key(Key::escape) || *m_newKey == Key(Key::return_))) {
        setMode(RecordingMode::none);
        return nullptr;
    }
    if (!m_newKey) {
        // No other key stands in for it: the stored shortcut is shown again.
        updateShortcutLabels();
        QString key = QKeySequence(event->key()).toString(QKeySequence::NativeText);
        // Some keys have no name in QKeySequence, so the typed text is tried next. If modifiers
        // and key are both empty, the message says "This combination" instead.
        if (key.isEmpty())
            key = event->text().trimmed().toUpper();
        const QString modifiers = modifierNames(flags);
        const QString combination = modifiers.isEmpty() ? key : modifiers + QLatin1Char('+') + key;
        showMessage(bundleText("preferences.shortcutKeyUnusable.format",
                               "%1 uses a key that shortcuts cannot use, so it cannot be this shortcut. "
                               "The previous shortcut is kept.")
                        .arg(combination.isEmpty() ? QStringLiteral("This combination") : combination));
        return nullptr;
    }
    // A key without Ctrl, Alt or Super would take that key from every program.
    if (!hasShortcutModifier(flags)) {
        showMessage(needsModifierText());
        return nullptr;
    }
    showMessage({});
    // code has a value here, because m_newKey could only be set from it and the case without a key
    // has already returned.
    if (Row *row = rowOfMode(m_mode))
        showShortcut(row->shortcutLabel, *code, carbonModifierMask(flags));
    return nullptr;
}

// Checks the pending combination in turn for presence, a modifier, the desktop's hold and other
// programs, and installs it only if all of them pass. Every path ends the recording, also the
// refusals, so another try starts with the record button.
void MainSettingsViewController::saveShortcutClicked(QObject *sender)
{
    Row *row = rowOf(sender, &Row::saveButton);
    // Covers a Save before any key press, after an unusable key, or from a row that is not the one
    // recording. Recording ends and the stored shortcut stays.
    if (!row || row->mode != m_mode || !m_newKey || !m_newModifiers) {
        setMode(RecordingMode::none);
        return;
    }
    // The test is repeated because handleRecordingKeyDown keeps a key pressed without Ctrl, Alt or
    // Super as pending, although it shows a message about it.
    if (!hasShortcutModifier(*m_newModifiers)) {
        setMode(RecordingMode::none);
        showMessage(needsModifierText());
        return;
    }
    // The distance from the start of m_rows gives the row's index, for example 3 for the Open App
    // row, which is also its index in kRoutes.
    if (desktopTriggerOf(std::size_t(row - m_rows.data()))) {
        // The desktop keeps its own trigger whatever is asked of it: the
        // person changes it there, and nothing here claims otherwise.
        setMode(RecordingMode::none);
        showMessage(bundleText("preferences.shortcutHeldByDesktop.format",
                               "The desktop holds this shortcut, so it keeps its own keys. Change them in %1.")
                        .arg(HotKeyCenter::current().desktopShortcuts().settingsPlace));
        return;
    }
    // Copies the pending key into a combination of its own, since each setMode(none) below clears
    // m_newKey and m_newModifiers.
    const KeyCombo combo = KeyCombo::initWithKey(*m_newKey, *m_newModifiers);
    if (const std::shared_ptr<HotKeyInstalling> installer = hotKeyInstaller()) {
        // The installer is called only after this test, so a refused combination leaves the stored
        // shortcut untouched.
        if (isHeldByAnotherProgram(combo)) {
            const QString text = shortcutText(combo.carbonKeyCode, combo.carbonModifiers);
            setMode(RecordingMode::none);
            showMessage(bundleText("preferences.shortcutHeldElsewhere.format",
                                   "%1 is already used by another program, so it cannot be this shortcut. "
                                   "The previous shortcut is kept.")
                            .arg(text));
            return;
        }
        ((*installer).*(row->install))(StoredHotKey{combo.carbonKeyCode, combo.carbonModifiers}, true);
    }
    // Comes after the install call because leaving the mode reads the labels from the stored
    // shortcuts again. Without an installer nothing was stored, and the row returns to its
    // previous shortcut.
    setMode(RecordingMode::none);
}

// Asks for the flow at each use, as the active one can change while the pane is open. The result
// is null when there is no provider, no active flow or a flow that does not install hot keys, so
// each caller tests it. The shared pointer keeps the flow alive for the duration of the call.
std::shared_ptr<HotKeyInstalling> MainSettingsViewController::hotKeyInstaller() const
{
    return m_activeFlow ? std::dynamic_pointer_cast<HotKeyInstalling>(m_activeFlow()) : nullptr;
}

// Runs after the switch's new position is stored, and hands the row's unchanged shortcut to the
// flow so that the new flag takes effect.
void MainSettingsViewController::onChangeEnableSwitch(QObject *sender)
{
    Row *row = nullptr;
    for (Row &candidate : m_rows) {
        if (candidate.enabledSwitch.data() == sender)
            row = &candidate;
    }
    const std::shared_ptr<HotKeyInstalling> installer = hotKeyInstaller();
    if (!row || !installer)
        return;
    const StoredHotKey stored = row->stored();
    showMessage({});
    // The trial grab belongs before the install call, since afterwards the application may hold
    // the combination itself. Switching off skips it, as nothing is about to be taken. A held
    // shortcut is still passed on to the flow; the message only explains why it does nothing for
    // now.
    if (row->enabledSwitch->isChecked() && isHeldByAnotherProgram(KeyCombo(stored.carbonKeyCode, stored.carbonModifiers)))
        showHeldElsewhere({shortcutText(stored.carbonKeyCode, stored.carbonModifiers)});
    ((*installer).*(row->install))(stored, true);
}

// --- shown values ---------------------------------------------------------------------------

void MainSettingsViewController::updateShortcutLabels()
{
    // Shows for each row the shortcut in force: the desktop's trigger where it holds one,
    // otherwise the stored combination. It covers a recording row too, so callers that must keep
    // the pressed keys visible write them again afterwards.
    for (std::size_t index = 0; index < m_rows.size(); ++index) {
        Row &row = m_rows[index];
        // Where the desktop holds a shortcut, its trigger is the one in force.
        if (const std::optional<QString> trigger = desktopTriggerOf(index)) {
            if (row.shortcutLabel)
                row.shortcutLabel->setText(*trigger);
            continue;
        }
        const StoredHotKey stored = row.stored();
        showShortcut(row.shortcutLabel, stored.carbonKeyCode, stored.carbonModifiers);
    }
}

void MainSettingsViewController::showShortcut(QLabel *label, std::uint32_t carbonKeyCode,
                                              std::uint32_t carbonModifiers)
{
    if (label)
        label->setText(shortcutText(carbonKeyCode, carbonModifiers));
}

void MainSettingsViewController::showEnableSwitches()
{
    const UserDefaults &defaults = ApplicationController::userDefaults();
    for (Row &row : m_rows) {
        // A toggled signal from here would run the user's path: write the flag just read and
        // install the hot key again.
        const QSignalBlocker blocker(row.enabledSwitch.data());
        row.enabledSwitch->setChecked(defaults.boolean(QString::fromLatin1(row.enableKey)));
        row.enabledSwitch->update();
    }
}

void MainSettingsViewController::showStartAtLogin()
{
    // Blocks onChangeStartAtLogin, which would otherwise answer a mere refresh by changing the
    // login item.
    const QSignalBlocker blocker(startAtLoginSwitch.data());
    startAtLoginSwitch->setChecked(m_loginItemComponent && m_loginItemComponent->startAtLogin());
    startAtLoginSwitch->setEnabled(m_loginItemComponent != nullptr);
    startAtLoginSwitch->update();
}

// Applies the switch to the login item and then reads the state back. If the change fails, the
// message gives the reason and the switch returns to the actual state; a success clears any
// message on show.
void MainSettingsViewController::onChangeStartAtLogin()
{
    if (!m_loginItemComponent)
        return;
    const Result<void> changed = m_loginItemComponent->setStartAtLogin(startAtLoginSwitch->isChecked());
    showMessage(changed ? QString()
                        : bundleText("preferences.startAtLoginFailed.format",
                                     "Start at login could not be changed: %1")
                              .arg(changed.error().description));
    // The switch shows what the desktop will really do.
    showStartAtLogin();
}

// Collects the enabled shortcuts that another program holds at this moment and reports them in one
// message.
void MainSettingsViewController::showRefusedShortcuts()
{
    QStringList refused;
    const UserDefaults &defaults = ApplicationController::userDefaults();
    for (const Row &row : m_rows) {
        const StoredHotKey stored = row.stored();
        // The flag is tested first, so a disabled row is neither reported nor grabbed for a trial.
        if (defaults.boolean(QString::fromLatin1(row.enableKey))
            && isHeldByAnotherProgram(KeyCombo(stored.carbonKeyCode, stored.carbonModifiers)))
            refused << shortcutText(stored.carbonKeyCode, stored.carbonModifiers);
    }
    showHeldElsewhere(refused);
}

void MainSettingsViewController::showHeldElsewhere(const QStringList &shortcuts)
{
    // With nothing held, only this method's own message is cleared. A message of another kind
    // stays, because m_showsHeldElsewhere is false for it.
    if (shortcuts.isEmpty()) {
        if (m_showsHeldElsewhere)
            showMessage({});
        return;
    }
    showMessage(heldElsewhereNowFormat().arg(shortcuts.join(QStringLiteral(", "))));
    // Has to follow showMessage, which resets the flag for every text. Set before it, the flag
    // would be lost and the message would not be cleared once the shortcut is regained.
    m_showsHeldElsewhere = true;
}

// The one way to the message label: each text replaces the last, and an empty one hides the label.
// It also marks the message as not being about held shortcuts, which showHeldElsewhere corrects
// afterwards.
void MainSettingsViewController::showMessage(const QString &text)
{
    m_showsHeldElsewhere = false;
    if (!messageLabel)
        return;
    messageLabel->setText(text);
    messageLabel->setVisible(!text.isEmpty());
}

// Rebuilds the whole text from the service's current state at each call, so the notification
// handler can simply call it again.
void MainSettingsViewController::showDesktopShortcuts()
{
    if (!desktopShortcutsLabel)
        return;
    const DesktopShortcuts desktop = HotKeyCenter::current().desktopShortcuts();
    QStringList lines;
    switch (desktop.state) {
    // With key grabs the stored shortcuts apply and the row labels already show them, so no lines
    // are added and the label is hidden.
    case DesktopShortcuts::State::keyGrabs:
        break;
    case DesktopShortcuts::State::binding:
        lines << QStringLiteral("Asking the desktop for the global shortcuts…");
        break;
    case DesktopShortcuts::State::bound: {
        lines << QStringLiteral("The desktop holds the global shortcuts; these are the keys it chose (change them "
                                "in %1):")
                     .arg(desktop.settingsPlace);
        QStringList unbound;
        // Listed routes become lines at once, while the others are collected to follow under a
        // heading of their own. With two of the four routes listed, the text has six lines: the
        // heading, two triggers, the second heading and two commands.
        for (const Route &route : kRoutes) {
            const QString id = RouteCommands::routeName(route.route);
            if (!desktop.triggers.contains(id)) {
                unbound << QString::fromLatin1(route.name) + QStringLiteral(": ") +
                               RouteCommands::commandLine(route.route);
                continue;
            }
            const QString trigger = desktop.triggers.value(id);
            lines << QString::fromLatin1(route.name) + QStringLiteral(": ") +
                         (trigger.isEmpty() ? QStringLiteral("no key yet") : trigger);
        }
        // A shortcut the desktop does not list is not bound.
        if (!unbound.isEmpty())
            lines << QStringLiteral("Not bound by the desktop; bind these commands in its keyboard settings:")
                  << unbound;
        break;
    }
    // Without the service no route can be bound from here, so the reason is followed by the
    // command for each of the four routes, ready to be bound by hand.
    case DesktopShortcuts::State::unavailable:
        lines << desktop.reason + QStringLiteral(" Bind these commands in the desktop's keyboard settings:");
        for (const Route &route : kRoutes)
            lines << QString::fromLatin1(route.name) + QStringLiteral(": ") + RouteCommands::commandLine(route.route);
        break;
    }
    desktopShortcutsLabel->setText(lines.join(QLatin1Char('\n')));
    desktopShortcutsLabel->setVisible(!lines.isEmpty());
}

// The checkbox handlers run on toggled, which Qt emits after the change, so isChecked() is already
// the new value. synchronize() follows at once, so the choice does not wait for a later write.
void MainSettingsViewController::storeCheckbox(QCheckBox *checkbox, const char *key)
{
    ApplicationController::userDefaults().setBool(QString::fromLatin1(key), checkbox->isChecked());
    ApplicationController::userDefaults().synchronize();
}

void MainSettingsViewController::onChangeHideWindowOnScreenCapture()
{
    storeCheckbox(hideWindowOnScreenCaptureCheckbox, "hideWindowOnScreenCaptureKey");
}

void MainSettingsViewController::onChangePopUpWindowOnNewResult()
{
    storeCheckbox(popUpWindowOnNewResultCheckbox, "popUpWindowOnNewResultKey");
}

void MainSettingsViewController::onChangeAlwaysOnTopInDetachedMode()
{
    storeCheckbox(alwaysOnTopInDetachedModeCheckbox, "alwaysOnTopInDetachedStateKey");
}

} // namespace vtt
