#pragma once

#include <QColor>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSpacerItem>
#include <functional>
#include <memory>
#include <optional>

#include "export/ImageExportPresetStorage.h"
#include "platform/NotificationCenter.h"
#include "platform/ViewController.h"
#include "ui/SettingsControls.h"

class QColorDialog;

namespace vtt {

class RoundedColoredButton;

// The "Image Export" pane of the preferences: the file type (PNG or TIFF),
// the preset for it, and custom presets derived from any preset by changing
// the font colour, the background or the resolution, then saved under a
// name, renamed or deleted. It keeps no preset state of its own: it shows
// the store's active preset and makes every change through the store. A
// change while a saved preset is active makes a new unsaved custom copy; a
// change while that copy is active changes it in place. Input that cannot
// be used is undone in place; nothing is ever shown as an error. Typed
// values take effect on Return only. Main thread only.
class ImageExportSettingsViewController : public ViewController {
    Q_OBJECT
public:
    // Over the shared store unless another is given.
    explicit ImageExportSettingsViewController(std::shared_ptr<ImageExportPresetStorage> presetStorage = nullptr,
                                               QObject *parent = nullptr);
    ~ImageExportSettingsViewController() override;

    static constexpr int minDPI = 72;
    static constexpr int maxDPI = 2000;
    static const QList<float> availableFontSizes;

    ImageExportPresetStorage &presetStorage() const { return *m_presetStorage; }

    // --- controls (created with the view)
    QPointer<QRadioButton> pngRadioButton, tiffRadioButton;
    QPointer<QLabel> fileTypeHeadLabel, settingsHeadLabel, imageOptimizedTitleLabel, fontColorTitleLabel,
        backgroundTitleLabel, fontColorHEXLabel, backgroundColorHEXLabel, fontSizeTitleLabel, dpiTitleLabel,
        proTipLabel;
    QPointer<QComboBox> presetsPopUpButton;
    QPointer<SegmentedControl> fontSizeSegmentedControl, fontColorSegmentedControl, backgroundColorSegmentedControl;
    QPointer<QLineEdit> backgroundColorValueTextField, fontColorValueTextField, dpiLabel, customPresetNameTextField;
    QPointer<QPushButton> selectFontColorButton, selectBackgroundColorButton, renameCustomPresetButton,
        deleteCustomPresetButton;
    QPointer<RoundedColoredButton> saveCustomPresetButton;
    QPointer<Stepper> dpiStepper;

    // --- actions
    void onChangeFileType(QObject *sender);
    void onSelectPreset();
    void onFontSizeValueChanged();
    void onBackgroundColorValueChanged();
    void onFontColorValueChanged();
    void onOpenColorPanel(QObject *sender);
    void onRenameCustomPreset();
    void onDeleteCustomPreset();
    void onDpiFineTuneValueChanged();
    void onSaveCustomPreset();
    // The colour panel's colour; a sender that is not the colour panel is ignored.
    void backgroundColorDidChange(QObject *sender);
    void fontColorDidChange(QObject *sender);
    // Return in a text field: applies the hex fields and the resolution
    // field; true when the key was handled (any text field of the pane).
    bool handleReturn(QLineEdit *field);

    void localize();
    // The shared colour panel (created on first use).
    static QColorDialog *colorPanel();

protected:
    QWidget *loadView() override;
    void viewDidLoad() override;
    void viewDidAppear() override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    enum class ColorTarget { none, font, background };

    void setupFonts();
    void setupFontSizeSegments();
    void showPreset(const std::optional<ImageExportPreset> &preset);
    void updateCustomPresetControls(const std::optional<ImageExportPreset> &preset);
    void updateProTip(const ImageExportPreset &preset);
    void updateBackgroundColorControls(const QColor &color);
    void updateFontColorControls(const QColor &color);
    void updateColorControls(SegmentedControl *segments, QLineEdit *field, int segment, const QColor &color);
    void applyPanelColor(QObject *sender, QColor ImageExportPreset::*field);
    void updateDPIControls(const ImageExportPreset &preset);
    void applyHexColor(QLineEdit *field);
    void applyDPIText(QLineEdit *field);
    void refillPresets();
    void endEditing();
    // The change rule shared by every editing action.
    void applyChange(const std::function<void(ImageExportPreset &)> &change, bool endsEditing = true);
    void detachColorPanel();
    static void setFieldColors(QLineEdit *field, const QColor &background, const QColor &text);

    std::shared_ptr<ImageExportPresetStorage> m_presetStorage;
    NotificationCenter::Token m_languageObserver;
    ColorTarget m_colorTarget = ColorTarget::none;
    QMetaObject::Connection m_colorConnection;
    QSpacerItem *m_presetToFontColorSpacer = nullptr;
    QSpacerItem *m_backgroundToBottomSpacer = nullptr;
};

} // namespace vtt
