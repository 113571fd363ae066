/*
 * Lists backup codes in a fixed-size panel, one selectable row each, and offers to write them to a
 * text file or to confirm them. The view hook builds the widgets, and once loaded they are styled,
 * connected and filled from backupCodes; a later change of that list shows only after
 * showBackupCodes runs again. Saving takes the codes as they are when the button is clicked and
 * deals with the write's outcome in the panel's callback. The confirmation does not look at
 * whether a file was saved.
 */
#include "account/MFABackupCodesViewController.h"

#include <QPushButton>

#include "foundation/AppLogger.h"
#include "platform/Alerts.h"
#include "platform/AtomicFile.h"
#include "platform/Bundle.h"
#include "platform/SavePanel.h"
#include "account/SignInViews.h"
#include "ui/LayerView.h"
#include "ui/RoundedColoredButton.h"
#include "ui/Fonts.h"

namespace vtt {
namespace {

const QColor kBox(0xF2, 0xF2, 0xF2);

QString backupCodesText(const char *key, const char *english)
{
    return Bundle::main().localizedString(key, english);
}

// The codes are the way back into the account: a file that was not written
// is told, so nobody leaves believing them saved.
void tellCodesNotSaved(const QString &reason)
{
    Alert alert;
    alert.style = Alert::Style::warning;
    alert.messageText = backupCodesText("alert.backupCodes.notSaved.message", "The backup codes could not be saved.");
    const QString advice =
        backupCodesText("alert.backupCodes.notSaved.informative", "Choose another folder and try again.");
    // The reason comes first and the advice follows after a blank line; without a reason the
    // advice stands alone, so the text does not open with empty lines.
    alert.informativeText = reason.isEmpty() ? advice : reason + QStringLiteral("\n\n") + advice;
    alert.buttons = {backupCodesText("alert.backupCodes.notSaved.buttons.ok", "OK")};
    Alerts::runModal(alert);
}

} // namespace

MFABackupCodesViewController::MFABackupCodesViewController(QObject *parent) : ViewController(parent) {}

MFABackupCodesViewController::~MFABackupCodesViewController()
{
    AppLogger::log(QStringLiteral("MFABackupCodesViewController deinitialized"), AppLogger::LIFECYCLE);
}

QWidget *MFABackupCodesViewController::loadView()
{
    // The widgets below are parented to this root, directly or through a container, so deleting it
    // deletes them too.
    auto *root = new QWidget;
    root->setFixedSize(360, 440);
    root->setAutoFillBackground(true);
    auto *rootLayout = new QVBoxLayout(root);
    rootLayout->setContentsMargins(0, 0, 0, 0);
    mainContainerView = new QWidget(root);
    rootLayout->addWidget(mainContainerView);

    auto *column = new QVBoxLayout(mainContainerView);
    column->setContentsMargins(28, 28, 28, 24);
    column->setSpacing(12);
    headLabel = new QLabel(QStringLiteral("Save your new backup codes"), mainContainerView);
    headLabel->setWordWrap(true);
    column->addWidget(headLabel);
    auto *note = new QLabel(QStringLiteral("Each code signs you in once. Keep them somewhere safe."), mainContainerView);
    note->setWordWrap(true);
    note->setFont(namedFont(QStringLiteral("IBMPlexSans-Regular"), 14));
    column->addWidget(note);

    backupCodesContainerView = new LayerView(mainContainerView);
    backupCodesStackView = new QVBoxLayout(backupCodesContainerView);
    backupCodesStackView->setContentsMargins(12, 12, 12, 12);
    backupCodesStackView->setSpacing(4);
    column->addWidget(backupCodesContainerView);
    // The stretch takes the height left over, which keeps the two buttons at the bottom however
    // many codes are listed.
    column->addStretch();

    downloadButton = new RoundedColoredButton(mainContainerView);
    downloadButton->setFixedHeight(40);
    column->addWidget(downloadButton);
    completeButton = new RoundedColoredButton(mainContainerView);
    completeButton->setFixedHeight(40);
    column->addWidget(completeButton);
    return root;
}

void MFABackupCodesViewController::viewDidLoad()
{
    QPalette palette = view()->palette();
    palette.setColor(QPalette::Window, Qt::white);
    view()->setPalette(palette);
    backupCodesContainerView->setBackgroundColor(kBox);
    backupCodesContainerView->setCornerRadius(6);
    headLabel->setFont(namedFont(QStringLiteral("IBMPlexSans-SemiBold"), 20));

    setUpAccentButton(completeButton, QStringLiteral("I've saved them"));
    downloadButton->bgColor = kBox;
    downloadButton->foreColor = Qt::black;
    downloadButton->setText(QStringLiteral("Download as text file"));

    connect(completeButton, &QPushButton::clicked, this, &MFABackupCodesViewController::onComplete);
    connect(downloadButton, &QPushButton::clicked, this, &MFABackupCodesViewController::onSaveAsTextFile);
    showBackupCodes();
}

void MFABackupCodesViewController::showBackupCodes()
{
    // The outlets are null until the view has been made, so it is asked for before the stack is
    // touched.
    view();
    // Taking an item out of a layout deletes neither the item nor its widget, so both are deleted
    // here, the widget first because the item is needed to reach it.
    while (QLayoutItem *item = backupCodesStackView->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const QString &code : backupCodes) {
        auto *row = new QLabel(code, backupCodesContainerView);
        row->setAlignment(Qt::AlignCenter);
        row->setFont(namedFont(QStringLiteral("IBMPlexSans-Regular"), 14));
        row->setTextInteractionFlags(Qt::TextSelectableByMouse);
        QPalette palette = row->palette();
        palette.setColor(QPalette::WindowText, QColor(0x7D, 0x82, 0x9C));
        row->setPalette(palette);
        backupCodesStackView->addWidget(row);
    }
}

// Two codes of nine ASCII characters give 19 bytes, 9 + 1 + 9; an empty list gives an empty array.
QByteArray MFABackupCodesViewController::fileContents(const QStringList &codes)
{
    return codes.join(QLatin1Char('\n')).toUtf8();
}

void MFABackupCodesViewController::onComplete()
{
    // The delegate is held weakly, so a click after it has gone does nothing.
    if (const auto target = delegate.lock())
        target->finishSignInAfterBackupCodes();
}

void MFABackupCodesViewController::onSaveAsTextFile()
{
    SavePanelOptions options;
    options.canCreateDirectories = true;
    options.showsTagField = false;
    options.isExtensionHidden = true;
    options.nameFieldStringValue = QStringLiteral("vantrel_backup_code");
    options.aboveOtherWindows = true;
    // The callback gets its own copy of the text and does not use the controller, so it still
    // works if this object is gone or backupCodes has changed by the time the panel closes.
    const QByteArray contents = fileContents(backupCodes);
    SavePanel::begin(options, [contents](const SavePanelResult &result) {
        // A cancelled panel, or a destination that is not a local file, ends here without a file
        // and without an alert.
        if (result.response != modalResponseOK || !result.url.isLocalFile())
            return;
        // The suggested name has no extension, so it is added here: vantrel_backup_code becomes
        // vantrel_backup_code.txt.
        const QString path = result.url.toLocalFile() + QStringLiteral(".txt");
        // Only the owner may read the codes; a failed write leaves nothing half written.
        const auto written = AtomicFile::write(path, contents, AtomicFile::Access::Private);
        // The log records only that the save failed; the reason goes to the user in the alert.
        if (!written) {
            AppLogger::log(QStringLiteral("Backup codes could not be saved"), AppLogger::ACCOUNT);
            tellCodesNotSaved(written.error().description);
        }
    });
}

} // namespace vtt
