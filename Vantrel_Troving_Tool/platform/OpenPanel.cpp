#include "platform/OpenPanel.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QImageReader>

namespace vtt {
namespace {

OpenPanel::Runner &installedRunner()
{
    static OpenPanel::Runner runner;
    return runner;
}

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
    if (options.canChooseDirectories && !options.canChooseFiles)
        dialog.setFileMode(QFileDialog::Directory);
    else
        dialog.setFileMode(options.allowsMultipleSelection ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    if (!options.allowedContentTypes.isEmpty())
        dialog.setNameFilter(QFileDialog::tr("Images (%1)")
                                 .arg(OpenPanel::nameFilterPatterns(options.allowedContentTypes).join(u' ')));
    OpenPanelResult result;
    if (dialog.exec() == QDialog::Accepted) {
        result.response = modalResponseOK;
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
    if (const Runner &runner = installedRunner())
        return runner(options);
    return runFileDialog(options);
}

void OpenPanel::setRunner(Runner runner)
{
    installedRunner() = std::move(runner);
}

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
