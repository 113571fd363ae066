/*
 * Builds the pane's widgets and keeps them in step with the user defaults, which hold the values
 * shown. loadView creates the widgets and connects them, viewDidLoad fills them and starts two
 * observers, one for language changes and one for changed defaults. A flipped switch or a chosen
 * folder is written to the defaults at once. The way back goes through showSwitches and
 * showLocation, which read the defaults again and are shared by the observer, viewDidLoad and
 * viewWillAppear.
 */
#include "pdf/PDFExportSettingsViewController.h"

#include <QDir>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "foundation/ApplicationController.h"
#include "foundation/DefaultsKeys.h"
#include "foundation/VantrelLocalization.h"
#include "pdf/PDFPanels.h"
#include "platform/FileLocations.h"
#include "platform/OpenPanel.h"
#include "platform/ToggleSwitch.h"
#include "platform/UserDefaults.h"
#include "platform/UserDefaultsNotifications.h"
#include "ui/Fonts.h"

namespace vtt {

namespace {

// Writing, reading and filtering notifications go through these two helpers, so the three places
// cannot drift apart on a key.
QString askKey() { return QString(DefaultsKey::shouldAskSaveEachFileKey); }
QString showKey() { return QString(DefaultsKey::shouldShowDownloadsKey); }

} // namespace

PDFExportSettingsViewController::PDFExportSettingsViewController(QObject *parent) : ViewController(parent) {}

PDFExportSettingsViewController::~PDFExportSettingsViewController()
{
    // The two tokens come from different centres, and each has to be given back to the one that
    // issued it. A token is unset when viewDidLoad never ran.
    if (m_languageObserver)
        NotificationCenter::defaultCenter().removeObserver(m_languageObserver);
    if (m_defaultsObserver)
        userDefaultsChangeCenter().removeObserver(m_defaultsObserver);
}

QString PDFExportSettingsViewController::defaultDownloadsDirectory()
{
    // Looked up once and then kept, so a Downloads folder moved while this controller lives is not
    // noticed.
    if (!m_defaultDownloadsDirectory)
        m_defaultDownloadsDirectory = FileLocations::downloadsDirectory();
    return *m_defaultDownloadsDirectory;
}

QWidget *PDFExportSettingsViewController::loadView()
{
    auto *view = new QWidget;
    view->setObjectName(QStringLiteral("PDFExportSettingsViewController"));
    // The widgets are children of the view and are deleted with it; the QPointer members then read
    // as null instead of dangling.
    locationTitle = new QLabel(view);
    locationSubTitle = new QLabel(view);
    locationSubTitle->setTextInteractionFlags(Qt::TextSelectableByMouse);
    locationSubTitle->setWordWrap(true);
    QPalette grey = locationSubTitle->palette();
    grey.setColor(QPalette::WindowText, QColor(0x6E, 0x6E, 0x73));
    locationSubTitle->setPalette(grey);
    askSaveEachFileTitle = new QLabel(view);
    showDownloadsTitle = new QLabel(view);
    askSaveEachFileSwitch = new ToggleSwitch(view);
    showDownloadsSwitch = new ToggleSwitch(view);
    // Each switch is named by its title for screen readers.
    askSaveEachFileTitle->setBuddy(askSaveEachFileSwitch);
    showDownloadsTitle->setBuddy(showDownloadsSwitch);
    changeLocationButton = new QPushButton(view);
    changeLocationButton->setCursor(Qt::PointingHandCursor);

    auto *location = new QVBoxLayout;
    location->setSpacing(2);
    location->addWidget(locationTitle);
    location->addWidget(locationSubTitle);
    auto *grid = new QGridLayout(view);
    grid->setContentsMargins(24, 20, 24, 20);
    grid->setHorizontalSpacing(16);
    grid->setVerticalSpacing(14);
    grid->addLayout(location, 0, 0);
    grid->addWidget(changeLocationButton, 0, 1, Qt::AlignRight | Qt::AlignVCenter);
    grid->addWidget(askSaveEachFileTitle, 1, 0);
    grid->addWidget(askSaveEachFileSwitch, 1, 1, Qt::AlignRight);
    grid->addWidget(showDownloadsTitle, 2, 0);
    grid->addWidget(showDownloadsSwitch, 2, 1, Qt::AlignRight);
    grid->setColumnStretch(0, 1);
    // The location text wraps, so this column gets a minimum width to keep a long path from being
    // squeezed into many short lines.
    grid->setColumnMinimumWidth(0, 320);
    // Row 3 holds no widget. It takes the spare height, which keeps the three real rows together
    // at the top.
    grid->setRowStretch(3, 1);

    connect(changeLocationButton, &QPushButton::clicked, this, &PDFExportSettingsViewController::onChangeLocation);
    // Each flip is stored at once.
    connect(askSaveEachFileSwitch, &QAbstractButton::toggled, this, [](bool on) {
        ApplicationController::userDefaults().setBool(askKey(), on);
        ApplicationController::userDefaults().synchronize();
    });
    connect(showDownloadsSwitch, &QAbstractButton::toggled, this, [](bool on) {
        ApplicationController::userDefaults().setBool(showKey(), on);
        ApplicationController::userDefaults().synchronize();
    });
    return view;
}

void PDFExportSettingsViewController::viewDidLoad()
{
    applyFonts();
    showLocation();
    applyTexts();
    showSwitches();
    auto &center = NotificationCenter::defaultCenter();
    // Delivery goes through the main queue, so a block may run after the controller is gone. The
    // guarded pointer is null by then and the block does nothing.
    QPointer<PDFExportSettingsViewController> self(this);
    m_languageObserver = center.addObserver(
        VantrelLocalization::didChangeLanguageNotificationName,
        [self](const Notification &) {
            if (self)
                self->localize();
        },
        {}, NotificationCenter::Delivery::MainQueue, this);
    // A change of either key elsewhere shows on its switch.
    m_defaultsObserver = userDefaultsChangeCenter().addObserver(
        userDefaultsDidChangeNotificationName,
        [self](const Notification &notification) {
            const QString key = notification.userInfo.value(QStringLiteral("key")).toString();
            if (self && (key == askKey() || key == showKey() || key == QString(DefaultsKey::pdfExportLocationKey))) {
                // Both parts are refreshed whichever of the three keys changed; reading the
                // defaults again is harmless because showSwitches blocks the switches' signals.
                self->showSwitches();
                self->showLocation();
            }
        },
        {}, NotificationCenter::Delivery::MainQueue, this);
}

void PDFExportSettingsViewController::viewWillAppear()
{
    showSwitches();
    showLocation();
    // Measured after the folder text is set, because the path's length affects the size. Until the
    // view first appears the size is an invalid QSize.
    m_preferredContentSize = view()->sizeHint();
}

void PDFExportSettingsViewController::applyFonts()
{
    const QFont regular = namedFont(QStringLiteral("IBMPlexSans-Regular"), 13);
    locationTitle->setFont(regular);
    askSaveEachFileTitle->setFont(regular);
    showDownloadsTitle->setFont(regular);
    locationSubTitle->setFont(namedFont(QStringLiteral("IBMPlexSans-Regular"), 11));
}

void PDFExportSettingsViewController::applyTexts()
{
    locationTitle->setText(pdfLocalized({}, QStringLiteral("Location")));
    askSaveEachFileTitle->setText(pdfLocalized({}, QStringLiteral("Ask where to save each file before downloading")));
    showDownloadsTitle->setText(pdfLocalized({}, QStringLiteral("Open folder when download is done")));
    changeLocationButton->setText(pdfLocalized({}, QStringLiteral("Change")));
}

// Only the titles and the button depend on the language. The preferred size is not measured again
// here, but on the next viewWillAppear.
void PDFExportSettingsViewController::localize() { applyTexts(); }

void PDFExportSettingsViewController::showLocation()
{
    const auto stored = ApplicationController::pdfExportLocation();
    // Without a stored folder the Downloads folder is shown, though nothing is written to the
    // defaults. The argument of value_or is evaluated in either case, so the cached Downloads path
    // is filled even when a folder is stored. Native separators are for display only.
    locationSubTitle->setText(QDir::toNativeSeparators(stored.value_or(defaultDownloadsDirectory())));
}

void PDFExportSettingsViewController::showSwitches()
{
    const UserDefaults &defaults = ApplicationController::userDefaults();
    for (auto [toggle, key] : {std::pair{askSaveEachFileSwitch.data(), askKey()}, std::pair{showDownloadsSwitch.data(), showKey()}}) {
        // Without the blocker setChecked would emit toggled, and the handler from loadView would
        // write the value just read back to the defaults. It is released at the end of each pass,
        // so the user's next flip is stored again.
        const QSignalBlocker blocker(toggle);
        toggle->setChecked(defaults.boolean(key));
        toggle->update();
    }
}

void PDFExportSettingsViewController::onChangeLocation() { chooseLocation(); }

void PDFExportSettingsViewController::chooseLocation()
{
    OpenPanelOptions options;
    options.canChooseDirectories = true;
    options.canChooseFiles = false;
    options.allowsMultipleSelection = false;
    const OpenPanelResult result = OpenPanel::runModal(options);
    // A closed panel, an empty choice or a URL that is not a local path leaves the stored folder
    // as it was. The emptiness test must come before first(), which needs a non-empty list.
    if (result.response != modalResponseOK || result.urls.isEmpty() || !result.urls.first().isLocalFile())
        return;
    const QString folder = result.urls.first().toLocalFile();
    ApplicationController::userDefaults().setString(QString(DefaultsKey::pdfExportLocationKey), folder);
    ApplicationController::userDefaults().synchronize();
    // Shown directly, so the label does not depend on the observer's queued delivery.
    showLocation();
}

} // namespace vtt
