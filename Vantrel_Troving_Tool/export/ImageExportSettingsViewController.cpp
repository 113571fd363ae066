/*
 * Builds and runs the panel in which a user picks an image export preset and changes its file
 * type, colors, resolution or name. loadView() creates and connects the widgets, and viewDidLoad()
 * then fills them from the preset store's active preset. Edits to colors and resolution meet in
 * applyChange(), which writes to the store and shows the result again, so the store holds the
 * state and the widgets mirror it. Selecting, saving, renaming and deleting go to the store
 * directly and then refresh the panel. The color dialog is a single instance shared by all
 * controllers, so each one manages its own connection to it.
 */
#include "export/ImageExportSettingsViewController.h"

#include <QApplication>
#include <algorithm>
#include <QButtonGroup>
#include <QColorDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QUrl>
#include <QVBoxLayout>

#include "export/DPIValueFormatter.h"
#include "foundation/ApplicationController.h"
#include "foundation/Color.h"
#include "platform/Workspace.h"
#include "ui/Fonts.h"
#include "ui/RoundedColoredButton.h"

namespace vtt {
namespace {

using FileType = ImageExportPreset::FileType;
using BuiltInType = ImageExportPreset::BuiltInType;

const QString kPlaceholderKey = QStringLiteral("placholder_value");

// Lookups made here share one key, so the English argument is what tells one text from another.
QString localizedText(const QString &english)
{
    return ApplicationController::localization().localized(kPlaceholderKey, english);
}

// Plain text format makes a label show characters such as < literally; QLabel would otherwise
// guess whether its text is HTML. The pro tip label is built without this helper because it needs
// rich text.
QLabel *makeLabel(QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

bool isBuiltIn(const ImageExportPreset &preset)
{
    return preset.builtInType != BuiltInType::custom;
}

// Needed for each piece of preset text that goes into the pro tip's HTML, where a raw <, & or
// quote would change the markup.
QString escaped(const QString &text)
{
    return text.toHtmlEscaped();
}

// A decimal integer with an optional sign; none for anything else or on overflow.
std::optional<int> parseInteger(const QString &text)
{
    if (text.isEmpty())
        return std::nullopt;
    // Skips one leading sign: "-5" is checked from index 1, while a lone "+" has start equal to
    // its size and gives none.
    qsizetype start = text.startsWith(QLatin1Char('+')) || text.startsWith(QLatin1Char('-')) ? 1 : 0;
    if (start == text.size())
        return std::nullopt;
    // Checked by hand because toInt() is more lenient: it ignores surrounding whitespace, so " 72"
    // would pass there but is refused here.
    for (qsizetype i = start; i < text.size(); ++i) {
        if (text.at(i) < QLatin1Char('0') || text.at(i) > QLatin1Char('9'))
            return std::nullopt;
    }
    bool ok = false;
    // Overflow is caught at this point: "2147483648" consists of digits only, but does not fit an
    // int, so ok becomes false.
    const int value = text.toInt(&ok, 10);
    return ok ? std::optional<int>(value) : std::nullopt;
}

} // namespace

// The position in this list is also the segment index in the font size control, so 14 is segment
// 2. Labels, selection and the change handler all rely on that order.
const QList<float> ImageExportSettingsViewController::availableFontSizes{12, 13, 14, 15, 16, 17, 18, 19, 20};

// A null store selects the shared one. The methods below use m_presetStorage without checking it.
ImageExportSettingsViewController::ImageExportSettingsViewController(
    std::shared_ptr<ImageExportPresetStorage> presetStorage, QObject *parent)
    : ViewController(parent),
      m_presetStorage(presetStorage ? std::move(presetStorage) : ImageExportPresetStorage::shared())
{
}

ImageExportSettingsViewController::~ImageExportSettingsViewController()
{
    // The observer is registered in viewDidLoad(), so it is still unset when the view was never
    // loaded.
    if (m_languageObserver)
        NotificationCenter::defaultCenter().removeObserver(m_languageObserver);
    // The shared dialog can outlive this controller, so the link to it is cut here.
    detachColorPanel();
}

QColorDialog *ImageExportSettingsViewController::colorPanel()
{
    // Created on first use and without a parent. The QPointer turns null if the dialog is ever
    // destroyed, and the next call then makes a new one instead of returning a dangling pointer.
    static QPointer<QColorDialog> panel;
    if (!panel) {
        panel = new QColorDialog;
        // No OK or Cancel is needed, since each color change is applied as it happens through
        // currentColorChanged.
        panel->setOption(QColorDialog::NoButtons, true);
        panel->setOption(QColorDialog::DontUseNativeDialog, true);
        panel->setWindowTitle(QStringLiteral("Colors"));
    }
    return panel;
}

// Creates the widget tree and the connections but reads nothing from the store. Several labels and
// buttons stay without text until localize() and showPreset() run, so the view is complete only
// after viewDidLoad().
QWidget *ImageExportSettingsViewController::loadView()
{
    auto *view = new QWidget;
    view->setObjectName(QStringLiteral("ImageExportSettings"));
    view->setAutoFillBackground(true);
    auto *outer = new QVBoxLayout(view);
    outer->setContentsMargins(24, 20, 24, 12);
    outer->setSpacing(10);

    // File type
    auto *fileTypeRow = new QHBoxLayout;
    fileTypeHeadLabel = makeLabel(view);
    pngRadioButton = new QRadioButton(QStringLiteral("PNG"), view);
    tiffRadioButton = new QRadioButton(QStringLiteral("TIFF"), view);
    // A button group is exclusive by default, so checking one radio button in code also unchecks
    // the other.
    auto *fileTypes = new QButtonGroup(view);
    fileTypes->addButton(pngRadioButton);
    fileTypes->addButton(tiffRadioButton);
    fileTypeRow->addWidget(fileTypeHeadLabel);
    fileTypeRow->addSpacing(12);
    fileTypeRow->addWidget(pngRadioButton);
    fileTypeRow->addWidget(tiffRadioButton);
    fileTypeRow->addStretch();
    outer->addLayout(fileTypeRow);

    settingsHeadLabel = makeLabel(view);
    outer->addSpacing(6);
    outer->addWidget(settingsHeadLabel);

    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(10);
    grid->setColumnMinimumWidth(0, 150);
    // Running grid row, also advanced inside the colorRow lambda. The rows come out as 0 presets,
    // 1 custom preset name, 2 font size, 3 spacer, 4 font color, 5 background and 6 DPI, so moving
    // a block moves its row.
    int row = 0;

    imageOptimizedTitleLabel = makeLabel(view);
    presetsPopUpButton = new QComboBox(view);
    presetsPopUpButton->setMinimumWidth(260);
    grid->addWidget(imageOptimizedTitleLabel, row, 0);
    grid->addWidget(presetsPopUpButton, row, 1, 1, 4);
    ++row;

    auto *customRow = new QHBoxLayout;
    customPresetNameTextField = new QLineEdit(view);
    customPresetNameTextField->setPlaceholderText(QStringLiteral("Preset name"));
    customPresetNameTextField->setAccessibleName(customPresetNameTextField->placeholderText());
    saveCustomPresetButton = new RoundedColoredButton(view);
    saveCustomPresetButton->bgColor = ColorPalette::vantrelMain();
    saveCustomPresetButton->foreColor = Qt::white;
    saveCustomPresetButton->disableColor = ColorPalette::vantrelDark2();
    saveCustomPresetButton->setMinimumSize(150, 28);
    saveCustomPresetButton->applyAppearance();
    renameCustomPresetButton = new QPushButton(QStringLiteral("Rename"), view);
    deleteCustomPresetButton = new QPushButton(QStringLiteral("Delete"), view);
    customRow->addWidget(customPresetNameTextField, 1);
    customRow->addWidget(saveCustomPresetButton);
    customRow->addWidget(renameCustomPresetButton);
    customRow->addWidget(deleteCustomPresetButton);
    grid->addLayout(customRow, row, 1, 1, 4);
    ++row;

    fontSizeTitleLabel = makeLabel(view);
    fontSizeSegmentedControl = new SegmentedControl(view);
    grid->addWidget(fontSizeTitleLabel, row, 0);
    grid->addWidget(fontSizeSegmentedControl, row, 1, 1, 4);
    ++row;

    // The grid owns the spacer once it is added. The member pointer is kept so that showPreset()
    // can resize it.
    m_presetToFontColorSpacer = new QSpacerItem(0, 16, QSizePolicy::Minimum, QSizePolicy::Fixed);
    grid->addItem(m_presetToFontColorSpacer, row, 0);
    ++row;

    // Builds one color row: title, segments, custom color button, HEX title and HEX field in
    // columns 0 to 4. The member pointers are passed by reference so that the lambda can fill them
    // in, and row is captured by reference so that each call moves on to the next row.
    const auto colorRow = [&](QPointer<QLabel> &title, QPointer<SegmentedControl> &segments,
                              const QStringList &labels, QPointer<QPushButton> &custom, QPointer<QLabel> &hexTitle,
                              QPointer<QLineEdit> &hexField) {
        title = makeLabel(view);
        segments = new SegmentedControl(view);
        segments->setSegments(labels);
        custom = new QPushButton(view);
        hexTitle = makeLabel(view);
        hexField = new QLineEdit(view);
        hexField->setFixedWidth(80);
        hexField->setMaxLength(16);
        hexTitle->setBuddy(hexField); // the field's name for screen readers
        grid->addWidget(title, row, 0);
        grid->addWidget(segments, row, 1);
        grid->addWidget(custom, row, 2);
        grid->addWidget(hexTitle, row, 3, Qt::AlignRight);
        grid->addWidget(hexField, row, 4);
        ++row;
    };
    // The label order is a contract: segment 0 is black and segment 1 is white in both
    // updateFontColorControls() and onFontColorValueChanged().
    colorRow(fontColorTitleLabel, fontColorSegmentedControl, {QStringLiteral("Black"), QStringLiteral("White")},
             selectFontColorButton, fontColorHEXLabel, fontColorValueTextField);
    // Segment 0 stands for transparent and 1 for white; updateBackgroundColorControls() and
    // onBackgroundColorValueChanged() depend on this order.
    colorRow(backgroundTitleLabel, backgroundColorSegmentedControl,
             {QStringLiteral("Transparent"), QStringLiteral("White")}, selectBackgroundColorButton,
             backgroundColorHEXLabel, backgroundColorValueTextField);

    dpiTitleLabel = makeLabel(view);
    dpiTitleLabel->setText(QStringLiteral("Resolution (DPI):"));
    auto *dpiRow = new QHBoxLayout;
    dpiRow->setSpacing(4);
    dpiLabel = new QLineEdit(view);
    dpiLabel->setFixedWidth(70);
    dpiTitleLabel->setBuddy(dpiLabel);
    dpiStepper = new Stepper(view);
    // The same limits are checked in applyDPIText(), so typed and stepped values share one range.
    dpiStepper->setRange(minDPI, maxDPI);
    dpiStepper->setIncrement(1);
    dpiRow->addWidget(dpiLabel);
    dpiRow->addWidget(dpiStepper);
    dpiRow->addStretch();
    grid->addWidget(dpiTitleLabel, row, 0);
    grid->addLayout(dpiRow, row, 1, 1, 4);
    ++row;
    // The empty column 5 takes up spare width, which keeps the controls together on the left.
    grid->setColumnStretch(5, 1);
    outer->addLayout(grid);

    proTipLabel = new QLabel(view);
    proTipLabel->setWordWrap(true);
    // updateProTip() hands this label HTML that it has built and escaped itself.
    proTipLabel->setTextFormat(Qt::RichText);
    proTipLabel->setTextInteractionFlags(Qt::TextBrowserInteraction);
    // With external links on, QLabel would open them by itself and not emit linkActivated, and the
    // scheme check in the handler below would be bypassed.
    proTipLabel->setOpenExternalLinks(false);
    outer->addSpacing(6);
    outer->addWidget(proTipLabel);
    m_backgroundToBottomSpacer = new QSpacerItem(0, 71, QSizePolicy::Minimum, QSizePolicy::Fixed);
    outer->addItem(m_backgroundToBottomSpacer);
    outer->addStretch();

    // Actions
    connect(pngRadioButton, &QRadioButton::clicked, this, [this] { onChangeFileType(pngRadioButton); });
    connect(tiffRadioButton, &QRadioButton::clicked, this, [this] { onChangeFileType(tiffRadioButton); });
    // activated fires for a user's choice only, not for setCurrentIndex(). That lets
    // refillPresets() rebuild the list without calling onSelectPreset() again. The radio buttons
    // use clicked for the same reason, as setChecked() does not emit it.
    connect(presetsPopUpButton, &QComboBox::activated, this, [this] { onSelectPreset(); });
    connect(fontSizeSegmentedControl, &SegmentedControl::activated, this, [this] { onFontSizeValueChanged(); });
    connect(fontColorSegmentedControl, &SegmentedControl::activated, this, [this] { onFontColorValueChanged(); });
    connect(backgroundColorSegmentedControl, &SegmentedControl::activated, this,
            [this] { onBackgroundColorValueChanged(); });
    connect(selectFontColorButton, &QPushButton::clicked, this, [this] { onOpenColorPanel(selectFontColorButton); });
    connect(selectBackgroundColorButton, &QPushButton::clicked, this,
            [this] { onOpenColorPanel(selectBackgroundColorButton); });
    connect(dpiStepper, &Stepper::valueChanged, this, [this] { onDpiFineTuneValueChanged(); });
    connect(saveCustomPresetButton, &QPushButton::clicked, this, [this] { onSaveCustomPreset(); });
    connect(renameCustomPresetButton, &QPushButton::clicked, this, [this] { onRenameCustomPreset(); });
    connect(deleteCustomPresetButton, &QPushButton::clicked, this, [this] { onDeleteCustomPreset(); });
    // Only http and https links are opened; a link with another scheme, such as file, is ignored.
    connect(proTipLabel, &QLabel::linkActivated, this, [](const QString &link) {
        const QUrl url(link);
        if (url.isValid() && (url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http")))
            Workspace::openUrl(url);
    });
    // Return in these fields is handled by eventFilter(), not by the line edits' own signals.
    for (QLineEdit *field : {fontColorValueTextField.data(), backgroundColorValueTextField.data(), dpiLabel.data(),
                             customPresetNameTextField.data()})
        field->installEventFilter(this);
    return view;
}

// The order matters: the font size segments must exist before showPreset() selects one of them,
// and the widgets made in loadView() must exist before all of this.
void ImageExportSettingsViewController::viewDidLoad()
{
    fontColorValueTextField->setFrame(false);
    backgroundColorValueTextField->setFrame(false);
    setupFonts();
    // The field is the validator's parent, so the validator is deleted along with it.
    dpiLabel->setValidator(new DPIValueFormatter(dpiLabel));
    setupFontSizeSegments();
    showPreset(m_presetStorage->activePreset());
    const auto active = m_presetStorage->activePreset();
    // PNG is also the choice when there is no active preset.
    if (active && active->fileType == FileType::tiff)
        tiffRadioButton->setChecked(true);
    else
        pngRadioButton->setChecked(true);
    refillPresets();
    localize();
    // The guard turns null once the controller is destroyed, so a notification delivered late does
    // nothing. The returned handle is kept for the destructor to unregister.
    m_languageObserver = NotificationCenter::defaultCenter().addObserver(
        VantrelLocalization::didChangeLanguageNotificationName,
        [guard = QPointer<ImageExportSettingsViewController>(this)](const Notification &) {
            if (guard)
                guard->localize();
        },
        {}, NotificationCenter::Delivery::MainQueue, this);
}

void ImageExportSettingsViewController::viewDidAppear()
{
    // Takes the focus off any control inside the view, so the panel does not open with a field in
    // editing state.
    endEditing();
}

bool ImageExportSettingsViewController::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        // Key_Enter is the key on the numeric keypad, Key_Return the main one. Once handled, the
        // event does not reach the line edit, so neither its returnPressed signal nor its
        // validator check on Return comes into play; applyDPIText() therefore tests the text
        // itself.
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            if (auto *field = qobject_cast<QLineEdit *>(watched))
                return handleReturn(field);
        }
    }
    return ViewController::eventFilter(watched, event);
}

// --- set-up -------------------------------------------------------------------

void ImageExportSettingsViewController::setupFonts()
{
    const QFont medium14 = namedFont(QStringLiteral("IBMPlexSans-Medium"), 14);
    const QFont regular13 = namedFont(QStringLiteral("IBMPlexSans-Regular"), 13);
    fileTypeHeadLabel->setFont(medium14);
    settingsHeadLabel->setFont(medium14);
    for (QLabel *label : {imageOptimizedTitleLabel.data(), fontSizeTitleLabel.data(), fontColorTitleLabel.data(),
                          backgroundTitleLabel.data(), dpiTitleLabel.data(), fontColorHEXLabel.data(),
                          backgroundColorHEXLabel.data()})
        label->setFont(regular13);
    dpiLabel->setFont(namedFont(QStringLiteral("IBMPlexSans-Regular"), 14));
    fontColorValueTextField->setFont(namedFont(QStringLiteral("IBMPlexSans-Regular"), 15));
    backgroundColorValueTextField->setFont(namedFont(QStringLiteral("IBMPlexSans-Regular"), 15));
    // The casts give the list one common element type, since an initializer list cannot mix
    // pointers to different widget classes.
    for (QWidget *widget : {static_cast<QWidget *>(customPresetNameTextField.data()),
                            static_cast<QWidget *>(pngRadioButton.data()), static_cast<QWidget *>(tiffRadioButton.data()),
                            static_cast<QWidget *>(selectFontColorButton.data()),
                            static_cast<QWidget *>(selectBackgroundColorButton.data()),
                            static_cast<QWidget *>(presetsPopUpButton.data())})
        widget->setFont(regular13);
    for (SegmentedControl *control : {fontSizeSegmentedControl.data(), fontColorSegmentedControl.data(),
                                      backgroundColorSegmentedControl.data()})
        control->setSegmentFont(regular13);
}

void ImageExportSettingsViewController::setupFontSizeSegments()
{
    QStringList labels;
    // Labels are added in list order, which ties segment n to availableFontSizes[n]; 12 becomes
    // "12pt" at index 0.
    for (const float size : availableFontSizes)
        labels.append(QString::number(static_cast<int>(size)) + QStringLiteral("pt"));
    fontSizeSegmentedControl->setSegments(labels);
    fontSizeSegmentedControl->setSegmentFont(namedFont(QStringLiteral("IBMPlexSans-Regular"), 13));
}

// Runs once from viewDidLoad() and again after each language change. The colons are appended
// outside the lookup, so the looked-up English texts carry none.
void ImageExportSettingsViewController::localize()
{
    if (!isViewLoaded())
        return;
    fileTypeHeadLabel->setText(localizedText(QStringLiteral("File type")) + QStringLiteral(":"));
    imageOptimizedTitleLabel->setText(localizedText(QStringLiteral("Image optimized for")) + QStringLiteral(":"));
    fontSizeTitleLabel->setText(localizedText(QStringLiteral("Font size")) + QStringLiteral(":"));
    fontColorTitleLabel->setText(localizedText(QStringLiteral("Font color")) + QStringLiteral(":"));
    backgroundTitleLabel->setText(localizedText(QStringLiteral("Background")) + QStringLiteral(":"));
    saveCustomPresetButton->setText(localizedText(QStringLiteral("Save Custom Preset")));
    saveCustomPresetButton->applyAppearance();
    selectFontColorButton->setText(localizedText(QStringLiteral("Custom Color...")));
    selectBackgroundColorButton->setText(localizedText(QStringLiteral("Custom Color...")));
    fontColorHEXLabel->setText(localizedText(QStringLiteral("HEX Color")) + QStringLiteral("#:"));
    backgroundColorHEXLabel->setText(localizedText(QStringLiteral("HEX Color")) + QStringLiteral("#:"));
}

// --- showing ------------------------------------------------------------------

void ImageExportSettingsViewController::endEditing()
{
    if (!isViewLoaded())
        return;
    // Only a widget inside this view loses the focus; a focused field in another window is left
    // alone.
    if (QWidget *focused = QApplication::focusWidget(); focused && view()->isAncestorOf(focused))
        focused->clearFocus();
}

// Copies a preset into the controls without writing to the store. It does not rebuild the popup
// list or set the radio buttons, so callers that change the list or the selected entry also call
// refillPresets(). With no preset, the setting controls keep their previous content.
void ImageExportSettingsViewController::showPreset(const std::optional<ImageExportPreset> &preset)
{
    endEditing();
    updateCustomPresetControls(preset);
    if (!preset)
        return;
    fontSizeTitleLabel->setHidden(true);
    fontSizeSegmentedControl->setHidden(true);
    settingsHeadLabel->setText((preset->fileType == FileType::tiff ? QStringLiteral("TIFF") : QStringLiteral("PNG")) +
                               QStringLiteral(" Settings"));
    const auto size = std::find(availableFontSizes.begin(), availableFontSizes.end(),
                                static_cast<float>(preset->fontSizeValue));
    // The iterator distance is the segment index: a size of 14 is found at position 2. A size
    // missing from the list leaves the selected segment as it was.
    if (size != availableFontSizes.end())
        fontSizeSegmentedControl->setSelectedSegment(int(size - availableFontSizes.begin()));
    updateBackgroundColorControls(preset->backgroundColor);
    updateFontColorControls(preset->fontColor);
    updateProTip(*preset);
    updateDPIControls(*preset);
    m_presetToFontColorSpacer->changeSize(0, 16, QSizePolicy::Minimum, QSizePolicy::Fixed);
    m_backgroundToBottomSpacer->changeSize(0, 71, QSizePolicy::Minimum, QSizePolicy::Fixed);
    // Qt picks up changeSize() on a spacer already in a layout only after that layout is
    // invalidated.
    view()->layout()->invalidate();
}

void ImageExportSettingsViewController::updateCustomPresetControls(const std::optional<ImageExportPreset> &preset)
{
    if (!preset) {
        customPresetNameTextField->setHidden(true);
        renameCustomPresetButton->setHidden(true);
        deleteCustomPresetButton->setHidden(true);
        return;
    }
    // A typed name is lost whenever a preset is shown, so the save and rename handlers read the
    // field before they refresh the panel.
    customPresetNameTextField->clear();
    // There are three cases. A built-in preset shows none of these controls, an unsaved custom one
    // shows the name field and Save, and a saved custom one shows the name field with Rename and
    // Delete.
    const bool custom = !isBuiltIn(*preset);
    const bool unsaved = custom && !preset->isSaved;
    const bool savedCustom = custom && preset->isSaved;
    customPresetNameTextField->setVisible(custom);
    saveCustomPresetButton->setVisible(unsaved);
    renameCustomPresetButton->setVisible(savedCustom);
    deleteCustomPresetButton->setVisible(savedCustom);
}

void ImageExportSettingsViewController::updateProTip(const ImageExportPreset &preset)
{
    proTipLabel->setHidden(!isBuiltIn(preset));
    // Clearing the label keeps the previous preset's tip from staying in it.
    if (!preset.proTip) {
        proTipLabel->clear();
        return;
    }
    const QString text = QStringLiteral("Pro tip: ") + *preset.proTip;
    // "Pro tip:" is 8 characters long and is set in bold. The space after it stays at the start of
    // rest, so it still separates the two parts.
    const QString prefix = text.left(8);
    QString rest = text.mid(8);
    const QUrl url(preset.proTipUrl.value_or(QString()));
    QString restHtml = escaped(rest);
    // A link is made only for an absolute URL whose button text occurs in the tip. Otherwise the
    // tip appears as plain escaped text.
    if (url.isValid() && !url.isEmpty() && !url.isRelative() && preset.proTipButtonText) {
        const qsizetype at = rest.indexOf(*preset.proTipButtonText);
        if (at >= 0) {
            // The pieces are escaped one by one because at counts characters of the unescaped
            // text. For the tip "See the guide now" with button text "guide", rest begins with a
            // space and at is 9, giving " See the ", the linked "guide", and " now" from position
            // 14.
            restHtml = escaped(rest.left(at)) + QStringLiteral("<a href=\"") +
                       escaped(QString::fromUtf8(url.toEncoded())) +
                       QStringLiteral("\" style=\"color:#0093FF; text-decoration: underline;\">") +
                       escaped(*preset.proTipButtonText) + QStringLiteral("</a>") +
                       escaped(rest.mid(at + preset.proTipButtonText->size()));
        }
    }
    const QFont regular = namedFont(QStringLiteral("IBMPlexSans-Regular"), 11);
    const QFont bold = namedFont(QStringLiteral("IBMPlexSans-Bold"), 11);
    proTipLabel->setFont(regular);
    // The three values go into one arg() call, which replaces the markers in a single pass. With
    // chained calls, a percent sequence inside the tip or its encoded URL, such as %20, could be
    // taken for a marker.
    proTipLabel->setText(QStringLiteral("<span style=\"color: rgb(70,70,71);\"><span style=\"font-family:'%1'; "
                                        "font-weight:bold;\">%2</span>%3</span>")
                             .arg(escaped(bold.family()), escaped(prefix), restHtml));
}

void ImageExportSettingsViewController::setFieldColors(QLineEdit *field, const QColor &background, const QColor &text)
{
    // Starts from the field's current palette so that only two roles change. Base is what a line
    // edit paints behind its text.
    QPalette palette = field->palette();
    palette.setColor(QPalette::Base, background);
    palette.setColor(QPalette::Text, text);
    field->setPalette(palette);
    field->setAutoFillBackground(true);
}

// Keeps segments and HEX field in exclusive roles. With a segment of 0 or more, the field is
// emptied and drawn black on white; with -1, meaning a color that has no segment, the field shows
// the HEX value on a background of that same color.
void ImageExportSettingsViewController::updateColorControls(SegmentedControl *segments, QLineEdit *field, int segment,
                                                            const QColor &color)
{
    segments->setSelectedSegment(segment);
    if (segment >= 0) {
        field->clear();
        setFieldColors(field, Qt::white, Qt::black);
    } else {
        field->setText(ColorPalette::hexString(color));
        setFieldColors(field, color, Qt::white);
    }
}

void ImageExportSettingsViewController::updateBackgroundColorControls(const QColor &color)
{
    const QColor clear(Qt::transparent);
    int segment = -1;
    // Qt::transparent is black with zero alpha. Alpha is compared along with the HEX text, so
    // opaque black cannot select Transparent; it keeps segment -1 and is shown as a custom color.
    if (ColorPalette::hexString(color) == ColorPalette::hexString(clear) && color.alphaF() == clear.alphaF())
        segment = 0;
    else if (ColorPalette::hexString(color) == ColorPalette::hexString(QColor(Qt::white)))
        segment = 1;
    updateColorControls(backgroundColorSegmentedControl, backgroundColorValueTextField, segment, color);
}

void ImageExportSettingsViewController::updateFontColorControls(const QColor &color)
{
    // Colors are compared by their HEX text because QColor's == also compares how the color is
    // specified, so the same black given as HSV would not match.
    int segment = -1;
    if (ColorPalette::hexString(color) == ColorPalette::hexString(QColor(Qt::black)))
        segment = 0;
    else if (ColorPalette::hexString(color) == ColorPalette::hexString(QColor(Qt::white)))
        segment = 1;
    updateColorControls(fontColorSegmentedControl, fontColorValueTextField, segment, color);
}

void ImageExportSettingsViewController::updateDPIControls(const ImageExportPreset &preset)
{
    // applyDPIText() uses the same cast, so it compares typed text with the number shown here.
    const int dpi = static_cast<int>(preset.dpiValue);
    dpiLabel->setText(QString::number(dpi));
    dpiStepper->setIntegerValue(dpi);
}

// Popup index i must match entry i of presetsForFileType() for the active file type, because
// onSelectPreset() maps the index back through the same list.
void ImageExportSettingsViewController::refillPresets()
{
    presetsPopUpButton->clear();
    const auto active = m_presetStorage->activePreset();
    if (!active)
        return;
    const QList<ImageExportPreset> presets = m_presetStorage->presetsForFileType(active->fileType);
    for (int i = 0; i < presets.size(); ++i) {
        presetsPopUpButton->addItem(presets.at(i).presetName);
        // Matched by uid, so two entries with equal names are still told apart. If none matches,
        // the first entry stays current, as it became when it was added to the empty box.
        if (presets.at(i).uid == active->uid)
            presetsPopUpButton->setCurrentIndex(i);
    }
}

// --- the change rule ----------------------------------------------------------

void ImageExportSettingsViewController::applyChange(const std::function<void(ImageExportPreset &)> &change,
                                                    bool endsEditing)
{
    // When this is false, the focus goes only later, in showPreset(), after the change has been
    // stored.
    if (endsEditing)
        endEditing();
    const auto active = m_presetStorage->activePreset();
    if (!active)
        return;
    // A saved preset is not edited in place. Changing one from 300 to 150 DPI leaves it at 300 and
    // adds a custom copy with 150, which becomes the active preset.
    if (active->isSaved) {
        ImageExportPreset base = ImageExportPreset::initCustomCopy(*active);
        change(base);
        // The entry returned by the store, not base, is selected and shown, so the panel follows
        // what was actually stored.
        const ImageExportPreset stored = m_presetStorage->addPreset(base);
        (void)m_presetStorage->selectPreset(stored);
        // The list has gained an entry, so the popup must be rebuilt. The other branch needs no
        // rebuild, as its edits change neither the names nor the number of entries.
        refillPresets();
        showPreset(stored);
    } else {
        // An unsaved preset is updated under its own uid, so a series of edits collects in one
        // entry instead of adding a copy each time.
        ImageExportPreset base = *active;
        change(base);
        (void)m_presetStorage->updatePreset(base);
        (void)m_presetStorage->selectPreset(base);
        showPreset(base);
    }
}

void ImageExportSettingsViewController::onFontColorValueChanged()
{
    const auto active = m_presetStorage->activePreset();
    if (!active)
        return;
    const QColor color = fontColorSegmentedControl->selectedSegment() == 0 ? QColor(Qt::black) : QColor(Qt::white);
    // Clicking the segment that is already in effect must stop here; otherwise applyChange() would
    // copy a saved preset without any real change.
    if (color == active->fontColor)
        return;
    applyChange([&](ImageExportPreset &preset) { preset.fontColor = color; });
}

void ImageExportSettingsViewController::onBackgroundColorValueChanged()
{
    const auto active = m_presetStorage->activePreset();
    if (!active)
        return;
    // Segment 0 gives transparent and any other value white, matching the label order set in
    // loadView().
    const QColor color =
        backgroundColorSegmentedControl->selectedSegment() == 0 ? QColor(Qt::transparent) : QColor(Qt::white);
    if (color == active->backgroundColor)
        return;
    applyChange([&](ImageExportPreset &preset) { preset.backgroundColor = color; });
}

void ImageExportSettingsViewController::onFontSizeValueChanged()
{
    const auto active = m_presetStorage->activePreset();
    const int segment = fontSizeSegmentedControl->selectedSegment();
    // Guards the at() call below, which requires a valid index; a control with nothing selected
    // may report a negative one.
    if (!active || segment < 0 || segment >= availableFontSizes.size())
        return;
    const float size = availableFontSizes.at(segment);
    // As with the colors, choosing the current size again must not create a copy of a saved
    // preset.
    if (static_cast<float>(active->fontSizeValue) == size)
        return;
    applyChange([&](ImageExportPreset &preset) { preset.fontSizeValue = size; });
}

void ImageExportSettingsViewController::onOpenColorPanel(QObject *sender)
{
    QColorDialog *panel = colorPanel();
    // Records which color the dialog edits. Pressing the other button while the dialog is open
    // redirects it to that color.
    if (sender == selectFontColorButton.data())
        m_colorTarget = ColorTarget::font;
    else if (sender == selectBackgroundColorButton.data())
        m_colorTarget = ColorTarget::background;
    // Drops the connection from an earlier opening. Without this, each press would add another one
    // and a single pick would be applied several times.
    QObject::disconnect(m_colorConnection);
    // The target is read when the signal arrives, not when the connection is made. Having this as
    // context object also ends the connection when the controller is destroyed.
    m_colorConnection = connect(panel, &QColorDialog::currentColorChanged, this, [this, panel] {
        if (m_colorTarget == ColorTarget::font)
            fontColorDidChange(panel);
        else if (m_colorTarget == ColorTarget::background)
            backgroundColorDidChange(panel);
    });
    panel->show();
    // show() does nothing for a dialog that is already visible, so it is also raised and activated
    // in case it lies behind another window.
    panel->raise();
    panel->activateWindow();
}

// Stops the dialog from changing presets but does not close it; onSelectPreset() does that
// separately.
void ImageExportSettingsViewController::detachColorPanel()
{
    m_colorTarget = ColorTarget::none;
    QObject::disconnect(m_colorConnection);
}

void ImageExportSettingsViewController::fontColorDidChange(QObject *sender)
{
    applyPanelColor(sender, &ImageExportPreset::fontColor);
}

void ImageExportSettingsViewController::backgroundColorDidChange(QObject *sender)
{
    applyPanelColor(sender, &ImageExportPreset::backgroundColor);
}

// The member pointer names the preset color to write, which lets font and background share this
// code. It runs for each color change the dialog reports, so picks are stored while the user is
// still choosing.
void ImageExportSettingsViewController::applyPanelColor(QObject *sender, QColor ImageExportPreset::*field)
{
    auto *panel = qobject_cast<QColorDialog *>(sender);
    if (!panel)
        return;
    const QColor color = panel->currentColor();
    applyChange([&](ImageExportPreset &preset) { preset.*field = color; });
}

void ImageExportSettingsViewController::applyHexColor(QLineEdit *field)
{
    endEditing();
    // Anything but the font field counts as background; handleReturn() passes only those two
    // fields.
    const bool isFont = field == fontColorValueTextField.data();
    // The 1.0 is the alpha, so a typed color is opaque.
    const std::optional<QColor> color = ColorPalette::initFromHexString(field->text(), 1.0);
    if (color) {
        applyChange([&](ImageExportPreset &preset) {
            (isFont ? preset.fontColor : preset.backgroundColor) = *color;
        });
        return;
    }
    SegmentedControl *segments = isFont ? fontColorSegmentedControl : backgroundColorSegmentedControl;
    const auto active = m_presetStorage->activePreset();
    // Unreadable input is replaced by what updateColorControls() would show: an empty field while
    // a segment is selected, otherwise the HEX value of the active preset's color.
    if (segments->selectedSegment() >= 0 || !active)
        field->clear();
    else
        field->setText(ColorPalette::hexString(isFont ? active->fontColor : active->backgroundColor));
}

void ImageExportSettingsViewController::applyDPIText(QLineEdit *field)
{
    const std::optional<int> value = parseInteger(field->text());
    const auto active = m_presetStorage->activePreset();
    // Text that is no integer, or equals the current value, changes nothing in the store, and the
    // field keeps what was typed.
    if (!value || !active || *value == static_cast<int>(active->dpiValue))
        return;
    // Both limits are allowed values. Outside them, the field and the stepper go back to the
    // stored DPI instead of being moved to the nearest limit.
    if (*value < minDPI || *value > maxDPI) {
        updateDPIControls(*active);
        return;
    }
    applyChange([&](ImageExportPreset &preset) { preset.dpiValue = *value; }, false);
}

void ImageExportSettingsViewController::onDpiFineTuneValueChanged()
{
    // No range check is needed as for typed text, since the stepper was given its limits in
    // loadView().
    const int value = dpiStepper->integerValue();
    applyChange([&](ImageExportPreset &preset) { preset.dpiValue = value; });
}

bool ImageExportSettingsViewController::handleReturn(QLineEdit *field)
{
    if (field == fontColorValueTextField.data() || field == backgroundColorValueTextField.data())
        applyHexColor(field);
    else if (field == dpiLabel.data())
        applyDPIText(field);
    // Return counts as handled in the name field too, where it does nothing; saving and renaming
    // happen through their buttons.
    return true;
}

// --- presets ------------------------------------------------------------------

void ImageExportSettingsViewController::onChangeFileType(QObject *sender)
{
    // Prefers the preset remembered for the file type. If none is remembered, or its uid is no
    // longer in the store, the first preset of that type is used; if there is none either, the
    // selection stays as it is.
    const auto pick = [&](const std::optional<QString> &selected, FileType fileType) {
        const ImageExportPreset *found = selected ? m_presetStorage->presetWithUid(*selected) : nullptr;
        // The pointer found in the store is copied into a value first, so selectPreset() does not
        // work on a reference into the store it may be changing.
        const std::optional<ImageExportPreset> preset =
            found ? std::optional<ImageExportPreset>(*found) : m_presetStorage->firstPreset(fileType);
        if (preset)
            (void)m_presetStorage->selectPreset(*preset);
    };
    if (sender == pngRadioButton.data())
        pick(m_presetStorage->selectedPresetUUIDForPNG, FileType::png);
    else if (sender == tiffRadioButton.data())
        pick(m_presetStorage->selectedPresetUUIDForTIFF, FileType::tiff);
    showPreset(m_presetStorage->activePreset());
    // The popup lists one file type at a time, so a switch of type needs a new list.
    refillPresets();
}

void ImageExportSettingsViewController::onSelectPreset()
{
    // Detached before anything else, so a color still being picked for the old preset cannot reach
    // the newly chosen one.
    detachColorPanel();
    if (QColorDialog *panel = colorPanel(); panel->isVisible())
        panel->close();
    const auto active = m_presetStorage->activePreset();
    if (!active)
        return;
    // Fetches the same list that refillPresets() used, so the popup index points to the matching
    // preset. The bounds check below covers an empty popup, whose index is -1.
    const QList<ImageExportPreset> presets = m_presetStorage->presetsForFileType(active->fileType);
    const int index = presetsPopUpButton->currentIndex();
    if (index < 0 || index >= presets.size())
        return;
    const ImageExportPreset chosen = presets.at(index);
    (void)m_presetStorage->selectPreset(chosen);
    showPreset(chosen);
    refillPresets();
}

void ImageExportSettingsViewController::onSaveCustomPreset()
{
    endEditing();
    // Must be read before showPreset() empties the field at the end. A blank name becomes
    // "Custom".
    QString name = customPresetNameTextField->text();
    if (name.isEmpty())
        name = QStringLiteral("Custom");
    customPresetNameTextField->clear();
    const auto active = m_presetStorage->activePreset();
    // Built-in presets cannot be saved under a new name directly; a change first has to produce a
    // custom copy through applyChange().
    if (!active || isBuiltIn(*active))
        return;
    ImageExportPreset saved = *active;
    saved.presetName = name;
    // Saving keeps the uid and turns the working copy into a saved entry. From then on,
    // applyChange() leaves it untouched and puts further edits into a new copy.
    saved.isSaved = true;
    (void)m_presetStorage->updatePreset(saved);
    // The entry as stored, under the name the store made unique.
    if (const ImageExportPreset *entry = m_presetStorage->presetWithUid(saved.uid))
        saved = *entry;
    (void)m_presetStorage->selectPreset(saved);
    refillPresets();
    showPreset(m_presetStorage->activePreset());
}

void ImageExportSettingsViewController::onRenameCustomPreset()
{
    endEditing();
    const QString name = customPresetNameTextField->text();
    customPresetNameTextField->clear();
    const auto active = m_presetStorage->activePreset();
    // Unlike saving, renaming has no default name: an empty field leaves the preset as it is.
    if (name.isEmpty() || !active || isBuiltIn(*active))
        return;
    ImageExportPreset renamed = *active;
    renamed.presetName = name;
    (void)m_presetStorage->updatePreset(renamed);
    // Read back so that the preset selected next carries the name the store holds, which may
    // differ from the typed one.
    if (const ImageExportPreset *entry = m_presetStorage->presetWithUid(renamed.uid))
        renamed = *entry;
    (void)m_presetStorage->selectPreset(renamed);
    // Only the popup displays the name, so the other controls need no refresh.
    refillPresets();
}

void ImageExportSettingsViewController::onDeleteCustomPreset()
{
    endEditing();
    const auto active = m_presetStorage->activePreset();
    // Built-in presets cannot be deleted.
    if (!active || isBuiltIn(*active))
        return;
    m_presetStorage->removePreset(active->uid);
    refillPresets();
    // The active preset is asked for again because the removed one was active. If the store has
    // none left, the popup is empty and showPreset() hides the name, Rename and Delete controls.
    showPreset(m_presetStorage->activePreset());
}

} // namespace vtt
