#include "pdf/PDFFileStorage.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

#include "foundation/AppLogger.h"
#include "foundation/ApplicationController.h"
#include "foundation/DefaultsKeys.h"
#include "pdf/PdfFiles.h"
#include "platform/AtomicFile.h"
#include "platform/FileLocations.h"
#include "platform/MainQueue.h"
#include "platform/SavePanel.h"
#include "platform/UserDefaults.h"
#include "platform/ZipWriter.h"

namespace vtt {

namespace {

void logPdf(const QString &line) { AppLogger::log(line, AppLogger::PDF); }

bool occupied(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

// "<base>.<type>", then "<base> (n).<type>", the first name that is in
// neither `taken` nor (when a folder is given) that folder.
QString firstFreeName(const QString &folder, const QString &base, const QString &type, const QSet<QString> &taken = {})
{
    const QDir dir(folder);
    auto busy = [&](const QString &name) {
        return taken.contains(name) || (!folder.isEmpty() && occupied(dir.filePath(name)));
    };
    QString name = base + u'.' + type;
    for (int n = 1; busy(name); ++n)
        name = base + QStringLiteral(" (%1).").arg(n) + type;
    return name;
}

QString firstFree(const QString &folder, const QString &base, const QString &type)
{
    return QDir(folder).filePath(firstFreeName(folder, base, type));
}

} // namespace

PDFFileStorage::PDFFileStorage() { clearTempDirectory(); }

PDFFileStorage::~PDFFileStorage() = default;

QString PDFFileStorage::tempRoot()
{
    return FileLocations::applicationSupportDirectory() + QStringLiteral("/PDF_ZIP");
}

void PDFFileStorage::clearTempRoot()
{
    QString error;
    if (!PdfFiles::removeTree(tempRoot(), &error))
        logPdf(QStringLiteral("Error clearing PDF temp root: ") + error);
}

QString PDFFileStorage::defaultDownloadsDirectory()
{
    if (!m_defaultDownloadsDirectory)
        m_defaultDownloadsDirectory = FileLocations::downloadsDirectory();
    return *m_defaultDownloadsDirectory;
}

QString PDFFileStorage::tempDirectory()
{
    if (!m_tempDirectory)
        m_tempDirectory = tempRoot() + u'/' + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    return *m_tempDirectory;
}

QString PDFFileStorage::fileName(const PdfItem &item, ConversionFormat format)
{
    return PdfFiles::safeBaseName(item.fileName) + u'.' + ConversionFormats::savedFileType(format);
}

QString PDFFileStorage::uniqueFileURL(const QString &folder, const PdfItem &item, ConversionFormat format)
{
    return firstFree(folder, PdfFiles::safeBaseName(item.fileName), ConversionFormats::savedFileType(format));
}

QString PDFFileStorage::uniqueZipURL(const QString &folder)
{
    return firstFree(folder, QStringLiteral("PDF_Export_") + exportDateString(), QStringLiteral("zip"));
}

QString PDFFileStorage::exportDateString(const QDate &date)
{
    // The week that holds 1 January (weeks from Sunday) is the first week of
    // that year, so the last days of December may already count as next year.
    int year = date.year();
    const QDate nextJanuary(year + 1, 1, 1);
    const QDate weekStart = nextJanuary.addDays(-(nextJanuary.dayOfWeek() % 7));
    if (date >= weekStart)
        ++year;
    return date.toString(QStringLiteral("ddMM")) + QString::number(year).rightJustified(4, u'0');
}

void PDFFileStorage::storeConvertedItem(const PdfItem &item, ConversionFormat format)
{
    const QString folder = tempDirectory();
    if (!FileLocations::makePrivateDirectory(tempRoot()) || !FileLocations::makePrivateDirectory(folder))
        logPdf(QStringLiteral("Error pdf temp directory: cannot create ") + folder);
    // Each item has its own temporary file; its archive entry name is made
    // unique within the batch so that equal names all survive.
    QSet<QString> takenEntries;
    for (auto it = m_stored.cbegin(); it != m_stored.cend(); ++it)
        if (it.key() != item.uid)
            takenEntries.insert(it->entryName);
    const QString entry = firstFreeName(QString(), PdfFiles::safeBaseName(item.fileName),
                                        ConversionFormats::savedFileType(format), takenEntries);
    const QString path = QDir(folder).filePath(item.uid.toString(QUuid::WithoutBraces) + u'-' + entry);
    const auto written = AtomicFile::write(path, item.convertedData.value_or(QByteArray()), AtomicFile::Access::Private);
    if (!written)
        logPdf(QStringLiteral("Error pdf temp file: ") + written.error().description);
    m_stored.insert(item.uid, Stored{path, entry});
}

void PDFFileStorage::clearTempDirectory()
{
    m_stored.clear();
    if (!m_tempDirectory)
        return;
    QString error;
    if (!PdfFiles::removeTree(*m_tempDirectory, &error))
        logPdf(QStringLiteral("Error deleting pdf temp directory: ") + error);
}

void PDFFileStorage::saveToDisk(const std::optional<QString> &destination, ConversionFormat format,
                                std::function<void(const std::optional<QString> &folder)> completion)
{
    if (m_pdfItems.isEmpty())
        return;
    // A chosen folder that has gone away falls back to Downloads.
    QString folder = destination.value_or(defaultDownloadsDirectory());
    if (!QFileInfo(folder).isDir())
        folder = defaultDownloadsDirectory();
    QDir().mkpath(folder);

    const bool ask = ApplicationController::userDefaults().boolean(QString(DefaultsKey::shouldAskSaveEachFileKey));
    if (!ask) {
        const bool saved = writeFiles(format, folder, std::nullopt);
        if (completion)
            completion(saved ? std::optional<QString>(folder) : std::nullopt);
        return;
    }

    SavePanelOptions options;
    options.directory = folder;
    const bool single = m_pdfItems.size() == 1;
    const QString suggested = single ? uniqueFileURL(folder, m_pdfItems.first(), format) : uniqueZipURL(folder);
    options.nameFieldStringValue = QFileInfo(suggested).fileName();
    options.allowedFileTypes = {single ? ConversionFormats::savedFileType(format) : QStringLiteral("zip")};
    options.aboveOtherWindows = true;
    SavePanel::begin(options, [this, format, folder, completion](const SavePanelResult &result) {
        if (result.response != modalResponseOK) {
            m_pdfItems.clear();
            clearTempDirectory();
            if (completion)
                completion(std::nullopt);
            return;
        }
        if (!result.url.isLocalFile() || result.url.toLocalFile().isEmpty())
            return; // confirmed without a file: nothing further
        const QString chosen = result.url.toLocalFile();
        const bool saved = writeFiles(format, folder, chosen);
        if (completion)
            completion(saved ? std::optional<QString>(QFileInfo(chosen).absolutePath()) : std::nullopt);
    });
}

bool PDFFileStorage::writeFiles(ConversionFormat format, const QString &folder, const std::optional<QString> &target)
{
    bool saved = false;
    if (m_pdfItems.size() == 1) {
        const PdfItem &item = m_pdfItems.first();
        const QString path = target.value_or(uniqueFileURL(folder, item, format));
        const auto written = AtomicFile::write(path, item.convertedData.value_or(QByteArray()));
        if (!written)
            logPdf(QStringLiteral("Error saving pdf export: ") + written.error().description);
        saved = static_cast<bool>(written);
    } else if (m_pdfItems.size() > 1) {
        saved = makeZipArchive(format, folder, target);
    }
    m_pdfItems.clear();
    clearTempDirectory();
    return saved;
}

bool PDFFileStorage::makeZipArchive(ConversionFormat format, const QString &folder, const std::optional<QString> &target)
{
    // A chosen target was confirmed by the user (replacing a file of that
    // name); a name of our own never replaces anything.
    const QString path = target.value_or(uniqueZipURL(folder));
    auto created = ZipWriter::create(path, target.has_value());
    if (!created) {
        printf("Erro create ZIP archive: %s\n", qUtf8Printable(created.error().description));
        return false;
    }
    auto &writer = *created.value();
    for (const PdfItem &item : m_pdfItems) {
        if (!m_stored.contains(item.uid))
            storeConvertedItem(item, format);
        const Stored stored = m_stored.value(item.uid);
        auto added = writer.addFile(stored.entryName, stored.path);
        if (!added) {
            printf("Erro create ZIP archive: %s\n", qUtf8Printable(added.error().description));
            writer.discard(); // a partial archive is never left behind
            return false;
        }
    }
    auto closed = writer.close();
    if (!closed) {
        printf("Erro create ZIP archive: %s\n", qUtf8Printable(closed.error().description));
        return false;
    }
    return true;
}

} // namespace vtt
