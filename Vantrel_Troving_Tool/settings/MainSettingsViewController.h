#pragma once

#include <QCheckBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <array>
#include <functional>
#include <memory>
#include <optional>

#include "contracts/AppFlow.h"
#include "contracts/HotKeyInstalling.h"
#include "foundation/Keys.h"
#include "foundation/StoredHotKey.h"
#include "platform/EventMonitor.h"
#include "platform/LoginItem.h"
#include "platform/NotificationCenter.h"
#include "platform/ViewController.h"

class QKeyEvent;

namespace vtt {

class ToggleSwitch;

// The "General" pane of the preferences: records the four global shortcuts
// (a row's record button starts a key-down monitor, the row's label shows
// the pressed combination, its save button hands the shortcut to the
// signed-in flow), switches each shortcut on or off, starts the application
// at login, and sets the result window's behaviours. A shortcut that another
// program holds is refused: the pane says so and the old one stays in place.
// Main thread only.
class MainSettingsViewController : public ViewController {
    Q_OBJECT
public:
    enum class RecordingMode { none, getLatex, latexEditor, markdownEditor, openApp, reload };
    using ActiveFlowProvider = std::function<std::shared_ptr<AppFlow>()>;
    using LoginItemMaker = std::function<std::unique_ptr<LoginItem>()>;

    // The autostart entry's name: the bundle identifier.
    static std::unique_ptr<LoginItem> makeDefaultLoginItem();

    explicit MainSettingsViewController(ActiveFlowProvider activeFlow, LoginItemMaker loginItem = makeDefaultLoginItem,
                                        QObject *parent = nullptr);
    ~MainSettingsViewController() override;

    // --- interface elements (made with the view)
    QPointer<QLabel> getLatexShortcutTitle, openEditorLatexShortcutTitle, openEditorMarkdownShortcutTitle,
        openAppShortcutTitle, startAtLoginTitle, behaviorHeadLabel;
    QPointer<QLabel> getLatexShortcutLabel, latexEditorShortcutLabel, markdownEditorShortcutLabel, openAppShortcutLabel;
    QPointer<QPushButton> recordGetLatexShortcutButton, recordLatexEditorShortcutButton,
        recordMarkdownEditorShortcutButton, recordOpenAppShortcutButton;
    QPointer<QPushButton> saveGetLatexShortcutButton, saveLatexEditorShortcutButton, saveMarkdownEditorShortcutButton,
        saveOpenAppShortcutButton;
    QPointer<QCheckBox> hideWindowOnScreenCaptureCheckbox, popUpWindowOnNewResultCheckbox,
        alwaysOnTopInDetachedModeCheckbox;
    QPointer<ToggleSwitch> startAtLoginSwitch;
    QPointer<ToggleSwitch> getLatexEnabledSwitch, openEditorLatexEnabledSwitch, openEditorMarkdownEnabledSwitch,
        openAppEnabledSwitch;
    // Why the last change could not be made (a shortcut held elsewhere, the
    // autostart entry not written); hidden when there is nothing to say.
    QPointer<QLabel> messageLabel;
    // While a row records: a combination another program holds never
    // reaches the recorder, so nothing happens when it is pressed.
    QPointer<QLabel> recordingHintLabel;
    // Where the desktop's own shortcut service holds the shortcuts: the keys
    // it chose, or, where it offers none or refused, the commands to bind in
    // its keyboard settings. Hidden where keys are grabbed directly.
    QPointer<QLabel> desktopShortcutsLabel;

    // --- actions
    void recordShortcutClicked(QObject *sender);
    void saveShortcutClicked(QObject *sender);
    void onChangeEnableSwitch(QObject *sender);
    void onChangeHideWindowOnScreenCapture();
    void onChangePopUpWindowOnNewResult();
    void onChangeAlwaysOnTopInDetachedMode();
    void onChangeStartAtLogin();
    void localize();

    // The key-down monitor's handler; swallows every key (returns null).
    QKeyEvent *handleRecordingKeyDown(QKeyEvent *event);

    RecordingMode mode() const { return m_mode; }
    bool hasKeyMonitor() const { return m_monitor.has_value(); }
    LoginItem *loginItemComponent() const { return m_loginItemComponent.get(); }

    // The desktop's names of the flags present ("Shift+Ctrl+Alt+Super").
    static QString modifierFlagsSymbols(ModifierFlags flags);
    // The names of the mask's four modifiers and the key's character in upper
    // case, joined by "+": "Ctrl+Super+M".
    static QString shortcutText(std::uint32_t carbonKeyCode, std::uint32_t carbonModifiers);
    // True when another program holds the combination, so a grab of it fails.
    static bool isHeldByAnotherProgram(const KeyCombo &combo);

protected:
    QWidget *loadView() override;
    void viewDidLoad() override;
    void viewWillAppear() override;
    void viewWillDisappear() override;

private:
    struct Row {
        RecordingMode mode;
        const char *title;
        const char *enableKey;
        StoredHotKey (*stored)();
        void (HotKeyInstalling::*install)(const StoredHotKey &, bool);
        QPointer<QLabel> titleLabel, shortcutLabel;
        QPointer<QPushButton> recordButton, saveButton;
        QPointer<ToggleSwitch> enabledSwitch;
    };

    Row *rowOfMode(RecordingMode mode);
    Row *rowOf(QObject *sender, QPointer<QPushButton> Row::*button);
    std::shared_ptr<HotKeyInstalling> hotKeyInstaller() const;
    void setMode(RecordingMode mode);
    void applyRecordingMode();
    void removeKeyMonitor();
    void updateShortcutLabels();
    // The labels again after a keyboard layout change.
    void showShortcutsInTheCurrentLayout();
    void showShortcut(QLabel *label, std::uint32_t carbonKeyCode, std::uint32_t carbonModifiers);
    void showEnableSwitches();
    void showStartAtLogin();
    // Enabled shortcuts that another program holds now: said in the message.
    void showRefusedShortcuts();
    // That the shortcuts named do nothing while another program holds them;
    // said again, or no more, once a retry got one back.
    void showHeldElsewhere(const QStringList &shortcuts);
    void showMessage(const QString &text);
    void showDesktopShortcuts();
    void applyFonts();
    void storeCheckbox(QCheckBox *checkbox, const char *key);

    ActiveFlowProvider m_activeFlow;
    LoginItemMaker m_makeLoginItem;
    std::array<Row, 4> m_rows;

    std::optional<EventMonitor::Token> m_monitor;
    std::optional<Key> m_newKey;
    std::optional<ModifierFlags> m_newModifiers;
    RecordingMode m_mode = RecordingMode::none;
    std::unique_ptr<LoginItem> m_loginItemComponent;

    NotificationCenter::Token m_languageObserver = 0;
    NotificationCenter::Token m_defaultsObserver = 0;
    NotificationCenter::Token m_desktopShortcutsObserver = 0;
    NotificationCenter::Token m_regainedObserver = 0;
    NotificationCenter::Token m_layoutObserver = 0;
    bool m_showsHeldElsewhere = false;
};

} // namespace vtt
