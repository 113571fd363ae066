/*
 * Holds two separate parts: the JSON form of a flat settings record, and a settings pane built
 * from Qt widgets. Decoding checks one member after another and returns at the first that fails,
 * so a caller gets a whole record or an error. In the pane, loadView must have made the controls
 * before setUpControls fills them; after that the segments and the stepper each pass their value
 * on to the read-only field.
 */
#include "export/ExportImageSettings.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QLabel>

namespace vtt {
namespace {

constexpr const char *kDomain = "com.vantrel.exportImageSettings";

// Every decoding failure carries the same domain and code 1, so only the member text tells them
// apart.
Error exportImageSettingsDecodingError(const QString &member)
{
    return Error{QString::fromLatin1(kDomain), 1, member, {}};
}

} // namespace

// The pane makes one segment per entry, in this order. 72 has to stay first, because setUpControls
// selects segment 0 and writes 72 beside it.
const QList<float> ExportImageSettings::dpiValues{72, 100, 150, 200, 300, 600};

QJsonObject ExportImageSettings::encode() const
{
    QJsonObject object;
    object.insert(QStringLiteral("fileType"), static_cast<int>(fileType));
    object.insert(QStringLiteral("dpi"), static_cast<double>(dpi));
    object.insert(QStringLiteral("isResizeReqired"), isResizeReqired);
    return object;
}

Result<ExportImageSettings> ExportImageSettings::decode(const QJsonValue &value)
{
    using R = Result<ExportImageSettings>;
    if (!value.isObject())
        return R::failure(exportImageSettingsDecodingError(QStringLiteral("not an object")));
    const QJsonObject object = value.toObject();
    ExportImageSettings settings;
    const QJsonValue fileType = object.value(QStringLiteral("fileType"));
    const double raw = fileType.toDouble(-1);
    // Only the whole numbers 0, 1 and 2 pass: 1.5 is cut to 1 and no longer matches, 3 is above
    // the range, and a missing member is no number.
    if (!fileType.isDouble() || raw != static_cast<double>(static_cast<int>(raw)) || raw < 0 || raw > 2)
        return R::failure(exportImageSettingsDecodingError(QStringLiteral("fileType")));
    settings.fileType = static_cast<FileType>(static_cast<int>(raw));
    const QJsonValue dpi = object.value(QStringLiteral("dpi"));
    if (!dpi.isDouble())
        return R::failure(exportImageSettingsDecodingError(QStringLiteral("dpi")));
    settings.dpi = static_cast<float>(dpi.toDouble());
    const QJsonValue resize = object.value(QStringLiteral("isResizeReqired"));
    if (!resize.isBool())
        return R::failure(exportImageSettingsDecodingError(QStringLiteral("isResizeReqired")));
    settings.isResizeReqired = resize.toBool();
    return R::success(settings);
}

QWidget *ExportImageSettingsViewController::loadView()
{
    // The widgets and the button group are children of this view and are deleted with it; the
    // QPointer members then turn null.
    auto *view = new QWidget;
    auto *grid = new QGridLayout(view);
    pngRadioButton = new QRadioButton(QStringLiteral("PNG"), view);
    tiffRadioButton = new QRadioButton(QStringLiteral("TIFF"), view);
    auto *group = new QButtonGroup(view);
    group->addButton(pngRadioButton);
    group->addButton(tiffRadioButton);
    resizeImageCheckbox = new QCheckBox(QStringLiteral("Resize image"), view);
    dpiLabel = new QLineEdit(view);
    dpiLabel->setReadOnly(true);
    dpiLabel->setFixedWidth(60);
    dpiSegmentedControl = new SegmentedControl(view);
    dpiStepper = new Stepper(view);
    // The range has to contain the fixed values, 72 to 600, since choosing a segment sets the
    // stepper to it.
    dpiStepper->setRange(1, 2000);
    grid->addWidget(new QLabel(QStringLiteral("File type:"), view), 0, 0);
    grid->addWidget(pngRadioButton, 0, 1);
    grid->addWidget(tiffRadioButton, 0, 2);
    grid->addWidget(resizeImageCheckbox, 1, 1, 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("DPI:"), view), 2, 0);
    grid->addWidget(dpiSegmentedControl, 2, 1, 1, 3);
    grid->addWidget(dpiLabel, 3, 1);
    grid->addWidget(dpiStepper, 3, 2, Qt::AlignLeft);
    // Unlike toggled, clicked is not emitted by setChecked, so the default set in setUpControls
    // does not run this handler.
    connect(pngRadioButton, &QRadioButton::clicked, this, [this] { onChangeFileType(); });
    connect(tiffRadioButton, &QRadioButton::clicked, this, [this] { onChangeFileType(); });
    connect(dpiSegmentedControl, &SegmentedControl::activated, this, [this] { onDpiValueChanged(); });
    connect(dpiStepper, &Stepper::valueChanged, this, [this] { onDpiFineTuneValueChanged(); });
    connect(resizeImageCheckbox, &QCheckBox::toggled, this, [this] { onResizeImageValueChanged(); });
    return view;
}

void ExportImageSettingsViewController::setUpControls()
{
    pngRadioButton->setChecked(true);
    QStringList labels;
    for (const float dpi : ExportImageSettings::dpiValues)
        labels.append(QString::number(static_cast<int>(dpi)));
    dpiSegmentedControl->setSegments(labels);
    dpiSegmentedControl->setSelectedSegment(0);
    dpiLabel->setText(QStringLiteral("72"));
    dpiStepper->setIntegerValue(72);
    dpiStepper->setEnabled(true);
    dpiSegmentedControl->setEnabled(true);
    resizeImageCheckbox->setChecked(false);
}

void ExportImageSettingsViewController::onChangeFileType()
{
    dpiStepper->setEnabled(true);
    dpiSegmentedControl->setEnabled(true);
}

void ExportImageSettingsViewController::onDpiValueChanged()
{
    bool ok = false;
    // The number is read back from the segment's text: "150" gives 150 in both the field and the
    // stepper. Text that is no number falls back to the first fixed value, 72.
    float value = dpiSegmentedControl->label(dpiSegmentedControl->selectedSegment()).toFloat(&ok);
    if (!ok)
        value = ExportImageSettings::dpiValues.first();
    dpiLabel->setText(QString::number(static_cast<int>(value)));
    dpiStepper->setIntegerValue(static_cast<int>(value));
}

void ExportImageSettingsViewController::onDpiFineTuneValueChanged()
{
    // A fine-tuned value such as 155 has no segment of its own, so the selection is taken off the
    // fixed values.
    dpiSegmentedControl->setSelectedSegment(-1);
    dpiLabel->setText(QString::number(dpiStepper->integerValue()));
}

} // namespace vtt
