#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QPointer>
#include <QLineEdit>
#include <QPushButton>
#include <QCheckBox>
#include <QRadioButton>
#include <optional>

#include "platform/Result.h"
#include "platform/ViewController.h"
#include "ui/SettingsControls.h"

namespace vtt {

// The older, flat record of image-export settings. Nothing reads or writes
// one any more: rendering uses the active image-export preset alone.
struct ExportImageSettings {
    enum class FileType { jpg = 0, png = 1, tiff = 2 };

    FileType fileType = FileType::png;
    float dpi = 72;
    bool isResizeReqired = false;

    static const QList<float> dpiValues; // 72, 100, 150, 200, 300, 600

    // {"fileType", "dpi", "isResizeReqired"} in that order.
    QJsonObject encode() const;
    // All three members required, of their types; a file type outside 0...2 fails.
    static Result<ExportImageSettings> decode(const QJsonValue &value);

    bool operator==(const ExportImageSettings &) const = default;
};

// The older settings pane: PNG or TIFF, a resize switch and a resolution
// chosen from the fixed values or fine-tuned with the stepper. It only keeps
// its own controls consistent with each other; it stores nothing.
class ExportImageSettingsViewController : public ViewController {
    Q_OBJECT
public:
    explicit ExportImageSettingsViewController(QObject *parent = nullptr) : ViewController(parent) {}

    QPointer<QRadioButton> pngRadioButton, tiffRadioButton;
    QPointer<QCheckBox> resizeImageCheckbox;
    QPointer<QLineEdit> dpiLabel;
    QPointer<SegmentedControl> dpiSegmentedControl;
    QPointer<Stepper> dpiStepper;

    void setUpControls();
    void onChangeFileType();
    void onDpiValueChanged();
    void onDpiFineTuneValueChanged();
    void onResizeImageValueChanged() {}

protected:
    QWidget *loadView() override;
    void viewDidLoad() override { setUpControls(); }
};

} // namespace vtt
