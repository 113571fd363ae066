/*
 * Asks for a file to save to, through a Qt dialog or an installed runner, and hands the answer to
 * the completion. The runner's answer goes through the main queue, the dialog's comes with its
 * finished signal. OpenPanel supplies the folder when the options name none and is told of each
 * accepted choice.
 */
#include "platform/SavePanel.h"

#include <QFileDialog>

#include "platform/MainQueue.h"
#include "platform/ScreenPlaces.h"

namespace vtt {
namespace {

SavePanel::Runner &installedSavePanelRunner()
{
    static SavePanel::Runner runner;
    return runner;
}

} // namespace

void SavePanel::begin(const SavePanelOptions &requested, Completion completion)
{
    SavePanelOptions options = requested;
    if (options.directory.isEmpty())
        options.directory = OpenPanel::startFolder();
    // The runner sees the options with the start folder already filled in.
    if (const Runner &runner = installedSavePanelRunner()) {
        const SavePanelResult result = runner(options);
        if (result.response == modalResponseOK)
            OpenPanel::rememberFolderOf(result.url);
        MainQueue::async([completion, result] {
            if (completion)
                completion(result);
        });
        return;
    }
    auto *dialog = new QFileDialog;
    // Kept within a screen when it shows and when the screens change.
    new ScreenKeeper(dialog);
    // The dialog has no parent to delete it, so it frees itself on closing.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setOption(QFileDialog::ReadOnly, !options.canCreateDirectories);
    if (options.aboveOtherWindows)
        dialog->setWindowFlag(Qt::WindowStaysOnTopHint);
    dialog->setDirectory(options.directory);
    if (!options.allowedFileTypes.isEmpty()) {
        QStringList patterns;
        for (const QString &type : options.allowedFileTypes)
            patterns << QStringLiteral("*.") + type;
        dialog->setNameFilter(patterns.join(u' '));
        // With "zip" and "tar" allowed, a typed "notes" becomes "notes.zip".
        dialog->setDefaultSuffix(options.allowedFileTypes.first());
    }
    dialog->selectFile(options.nameFieldStringValue);
    QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, completion](int code) {
        SavePanelResult result;
        const QList<QUrl> urls = dialog->selectedUrls();
        // Otherwise the result keeps its defaults, a cancel response and an empty URL, and the
        // completion still runs.
        if (code == QDialog::Accepted && !urls.isEmpty()) {
            result.response = modalResponseOK;
            result.url = urls.first();
            OpenPanel::rememberFolderOf(result.url);
        }
        if (completion)
            completion(result);
    });
    dialog->open();
}

void SavePanel::setRunner(Runner runner)
{
    installedSavePanelRunner() = std::move(runner);
}

} // namespace vtt
