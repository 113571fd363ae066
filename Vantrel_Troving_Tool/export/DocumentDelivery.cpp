/*
 * Writes exported bytes to disk and reports the outcome through an optional completion. One
 * deliverer picks a free name in its fixed directory, the other asks with a save panel; both then
 * go through writeFile(). The panel deliverer also remembers the last folder written to, for the
 * next panel.
 */
#include "export/DocumentDelivery.h"

#include <QDir>
#include <QFileInfo>

#include "export/OpenedFiles.h"
#include "foundation/AppLogger.h"
#include "platform/AtomicFile.h"
#include "platform/FileLocations.h"
#include "platform/MainQueue.h"
#include "platform/SavePanel.h"

namespace vtt {
namespace {

// Writes and, when asked, opens; reports the outcome.
DeliveryOutcome writeFile(const QString &path, const QByteArray &data, bool opensAfterWrite)
{
    const Result<void> written = AtomicFile::write(path, data);
    // A failed write returns here, so the file is opened only after a successful one.
    if (!written) {
        AppLogger::log(QStringLiteral("export not written: ") + written.error().description, AppLogger::PDF);
        return DeliveryOutcome{DeliveryOutcome::Kind::failed, path, written.error().description};
    }
    if (opensAfterWrite)
        OpenedFiles::open(path);
    return DeliveryOutcome{DeliveryOutcome::Kind::written, path, {}};
}

QString fileNameFor(const QString &baseName, const QString &extension)
{
    return FileLocations::safeFileName(baseName + QLatin1Char('.') + extension);
}

} // namespace

QString freeFilePath(const QString &directory, const QString &fileName)
{
    const QDir dir(directory);
    QString candidate = dir.filePath(fileName);
    if (!QFileInfo::exists(candidate))
        return candidate;
    const QFileInfo info(fileName);
    // Only the last suffix is split off: "a.tar.gz" gives the stem "a.tar" and the suffix ".gz". A
    // name without a suffix is all stem.
    const QString suffix = info.completeSuffix().isEmpty() ? QString() : QLatin1Char('.') + info.suffix();
    const QString stem = suffix.isEmpty() ? fileName : fileName.left(fileName.size() - suffix.size());
    // Numbering starts at 2: with "report.pdf" taken it tries "report (2).pdf", then "report
    // (3).pdf", until a name is free.
    for (int n = 2;; ++n) {
        candidate = dir.filePath(stem + QStringLiteral(" (") + QString::number(n) + QLatin1Char(')') + suffix);
        if (!QFileInfo::exists(candidate))
            return candidate;
    }
}

void FixedPathDeliverer::deliver(const QByteArray &data, const QString &baseName, const QString &extension,
                                 Completion completion)
{
    // A name already in use gets a number, so an earlier export stays beside the new one.
    const QString path = freeFilePath(directory, fileNameFor(baseName, extension));
    const DeliveryOutcome outcome = writeFile(path, data, opensAfterWrite);
    if (completion)
        completion(outcome);
}

void SavePanelDeliverer::deliver(const QByteArray &data, const QString &baseName, const QString &extension,
                                 Completion completion)
{
    SavePanelOptions options;
    options.canCreateDirectories = true;
    options.showsTagField = false;
    options.isExtensionHidden = true;
    options.nameFieldStringValue = fileNameFor(baseName, extension);
    options.aboveOtherWindows = true;
    options.directory = m_lastFolder->isEmpty() ? FileLocations::downloadsDirectory() : *m_lastFolder;
    // Copied to a local so that the callback captures values and not this; it does not need the
    // deliverer itself when the panel is answered.
    const bool opens = opensAfterWrite;
    SavePanel::begin(options, [data, extension, opens, completion, lastFolder = m_lastFolder](const SavePanelResult &result) {
        // An accepted URL that is not a local file is reported as cancelled too, and nothing is
        // written.
        if (result.response != modalResponseOK || !result.url.isLocalFile()) {
            if (completion)
                completion(DeliveryOutcome{DeliveryOutcome::Kind::cancelled, {}, {}});
            return;
        }
        QString path = result.url.toLocalFile();
        const QString dotted = QLatin1Char('.') + extension;
        // With the extension "pdf", "notes.PDF" is kept as chosen, while "notes" becomes
        // "notes.pdf", or "notes (2).pdf" if that exists.
        if (!path.endsWith(dotted, Qt::CaseInsensitive)) {
            // The panel confirmed the name without the extension only.
            const QFileInfo chosen(path);
            path = freeFilePath(chosen.absolutePath(), chosen.fileName() + dotted);
        }
        const DeliveryOutcome outcome = writeFile(path, data, opens);
        // A cancelled panel or failed write leaves the remembered folder as it was.
        if (outcome.kind == DeliveryOutcome::Kind::written)
            *lastFolder = QFileInfo(path).absolutePath();
        if (completion)
            completion(outcome);
    });
}

} // namespace vtt
