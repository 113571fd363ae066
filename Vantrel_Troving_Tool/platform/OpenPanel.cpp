/*
 * Runs the modal open dialog, or an installed runner in its place, and remembers the folder of the
 * first choice for the next panel that names none. runModal fills in the start folder, gets the
 * answer and stores the folder, whichever of the two answered. The runner and the last folder are
 * function-local statics shared by the whole process without a lock, so calls belong on one
 * thread.
 */
#include "platform/OpenPanel.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QImageReader>
#include <algorithm>

#include "platform/ScreenPlaces.h"

namespace vtt {
namespace {

OpenPanel::Runner &installedRunner()
{
    static OpenPanel::Runner runner;
    return runner;
}

QString &lastFolder()
{
    static QString folder;
    return folder;
}

// File patterns of one content type. For images they follow the formats the image reader reports
// at run time, so they depend on the Qt plugins present.
QStringList patternsOf(ContentType type)
{
    switch (type) {
    case ContentType::png:
        return {QStringLiteral("*.png")};
    case ContentType::jpeg:
        return {QStringLiteral("*.jpg"), QStringLiteral("*.jpeg"), QStringLiteral("*.jpe")};
    case ContentType::tiff:
        return {QStringLiteral("*.tiff"), QStringLiteral("*.tif")};
    case ContentType::bmp:
        return {QStringLiteral("*.bmp")};
    case ContentType::pdf:
        return {QStringLiteral("*.pdf"), QStringLiteral("*.PDF")};
    case ContentType::image: {
        QStringList patterns;
        for (const QByteArray &format : QImageReader::supportedImageFormats())
            patterns.append(QStringLiteral("*.") + QString::fromLatin1(format).toLower());
        return patterns;
    }
    }
    return {};
}

OpenPanelResult runFileDialog(const OpenPanelOptions &options)
{
    QFileDialog dialog;
    // Kept within a screen when it shows and when the screens change.
    new ScreenKeeper(&dialog);
    // Directory mode is used only when files are ruled out; if both may be chosen, the dialog runs
    // in a file mode.
    if (options.canChooseDirectories && !options.canChooseFiles)
        dialog.setFileMode(QFileDialog::Directory);
    else
        dialog.setFileMode(options.allowsMultipleSelection ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    // With no types the filter is left unset, which shows any file; a filter built from an empty
    // list would have no patterns.
    if (!options.allowedContentTypes.isEmpty())
        dialog.setNameFilter(OpenPanel::nameFilter(options.allowedContentTypes));
    dialog.setDirectory(options.directory);
    OpenPanelResult result;
    if (dialog.exec() == QDialog::Accepted) {
        result.response = modalResponseOK;
        // Skipping folders can leave an OK answer with no URLs, which is why runModal checks for
        // both before it remembers a folder.
        for (const QUrl &url : dialog.selectedUrls()) {
            // Folders are offered for navigation only, unless they may be chosen.
            if (!options.canChooseDirectories && url.isLocalFile() && QFileInfo(url.toLocalFile()).isDir())
                continue;
            result.urls.append(url);
        }
    }
    return result;
}

} // namespace

OpenPanelResult OpenPanel::runModal(const OpenPanelOptions &options)
{
    // Works on a copy so that a runner sees the resolved start folder too, while the caller's
    // options stay as they were.
    OpenPanelOptions shown = options;
    if (shown.directory.isEmpty())
        shown.directory = startFolder();
    const Runner &runner = installedRunner();
    OpenPanelResult result = runner ? runner(shown) : runFileDialog(shown);
    if (result.response == modalResponseOK && !result.urls.isEmpty())
        rememberFolderOf(result.urls.first());
    return result;
}

QString OpenPanel::nameFilter(const QList<ContentType> &types)
{
    const bool pdf = types.contains(ContentType::pdf);
    // The check for pdf comes first because all_of is true for an empty list. For example, png and
    // pdf together give "Files (*.png *.pdf *.PDF)", and png alone gives "Images (*.png)".
    const bool pdfOnly = pdf && std::all_of(types.begin(), types.end(), [](ContentType t) { return t == ContentType::pdf; });
    const QString label = pdfOnly ? QFileDialog::tr("PDF documents") : pdf ? QFileDialog::tr("Files") : QFileDialog::tr("Images");
    return label + QStringLiteral(" (") + nameFilterPatterns(types).join(u' ') + QLatin1Char(')');
}

QString OpenPanel::startFolder()
{
    // The remembered folder is checked again on each call, as it may have been deleted or
    // unmounted since.
    const QString &folder = lastFolder();
    return !folder.isEmpty() && QFileInfo(folder).isDir() ? folder : QDir::homePath();
}

void OpenPanel::rememberFolderOf(const QUrl &chosen)
{
    if (!chosen.isLocalFile())
        return;
    const QFileInfo info(chosen.toLocalFile());
    // Choosing /a/b/c.png stores /a/b, while choosing the folder /a/b stores /a/b itself.
    lastFolder() = info.isDir() ? info.absoluteFilePath() : info.absolutePath();
}

void OpenPanel::forgetLastFolder()
{
    lastFolder().clear();
}

void OpenPanel::setRunner(Runner runner)
{
    installedRunner() = std::move(runner);
}

// Types may overlap: if the image formats have already given "*.png", a png type later in the list
// adds nothing, and the first position is kept.
QStringList OpenPanel::nameFilterPatterns(const QList<ContentType> &types)
{
    QStringList patterns;
    for (ContentType type : types)
        for (const QString &pattern : patternsOf(type))
            if (!patterns.contains(pattern))
                patterns.append(pattern);
    return patterns;
}

} // namespace vtt
