#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QVariantMap>

#include <functional>
#include <map>
#include <string>
#include <zip.h>
#include <memory>
#include <optional>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "foundation/ApplicationController.h"
#include "foundation/DefaultsKeys.h"
#include "pdf/PDFApiService.h"
#include "pdf/PDFApiServicing.h"
#include "pdf/PDFFileStorage.h"
#include "platform/HttpSession.h"
#include "platform/Scheduler.h"
#include "platform/UserDefaults.h"
#include "support/LoopbackService.h"
#include "support/TempHome.h"
#include "support/TestResources.h"
#include "support/WaitUntil.h"

namespace vtt::test {

inline std::string jsonText(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString();
}

inline QJsonObject jsonObjectOf(const std::string &text)
{
    return QJsonDocument::fromJson(QByteArray::fromStdString(text)).object();
}

// A file holding `bytes` where the service client leaves a download.
inline QString downloadedFile(const QByteArray &bytes)
{
    const QString path = PDFFileStorage::newDownloadFile();
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return path;
}

// A new folder on another file system than `near` (the shared memory's,
// /dev/shm), or none where the machine has no such place.
inline std::unique_ptr<QTemporaryDir> folderOnAnotherFileSystem(const QString &near)
{
    struct stat here {}, there {};
    if (::stat(QFile::encodeName(near).constData(), &here) != 0 || ::stat("/dev/shm", &there) != 0 ||
        here.st_dev == there.st_dev || ::access("/dev/shm", W_OK) != 0)
        return nullptr;
    auto folder = std::make_unique<QTemporaryDir>(QStringLiteral("/dev/shm/vtt-other-XXXXXX"));
    return folder->isValid() ? std::move(folder) : nullptr;
}

// Every entry of a folder by name, hidden ones included.
inline QStringList folderEntries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// The bytes of a file (empty when it cannot be read).
inline QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A private home, a settings list pointing at a loopback service and a plain
// session (no token, no retries) for the PDF service's requests.
struct PdfServiceFixture {
    TempHome home;
    LoopbackService service;
    ScopedSettingsResources resources{QVariantMap{{QStringLiteral("ServerBaseURL"), service.baseUrl()},
                                                  {QStringLiteral("TrovHomeURL"), QStringLiteral("https://web.example/")}}};
    HttpSession session;

    PdfServiceFixture()
    {
        ApplicationController::userDefaults().removeObject(QString(DefaultsKey::shouldAskSaveEachFileKey));
        ApplicationController::registerDefaults();
    }
};

// Counts the look-ups in flight, so the test clock moves only while none is.
class CountingLookups final : public PDFApiServicing {
public:
    explicit CountingLookups(HttpSession &session) : m_service(session) {}
    int inFlight = 0;
    int started = 0;

    void fetchPdfList(const std::optional<PDFListPagination> &pagination, PdfListCompletion completion) override
    {
        m_service.fetchPdfList(pagination, std::move(completion));
    }
    void deletePdf(const PdfItem &item, PdfErrorCompletion completion) override
    {
        m_service.deletePdf(item, std::move(completion));
    }
    PdfRequestHandle fetchPdfStatus(const PdfItem &item, PdfItemCompletion completion) override
    {
        ++inFlight;
        ++started;
        return m_service.fetchPdfStatus(item, [this, completion](const PdfItem &result, const std::optional<ApiError> &error) {
            --inFlight;
            completion(result, error);
        });
    }

private:
    PDFApiService m_service;
};

// Spins the event loop until the predicate holds, moving a manual clock on
// in steps (at most `seconds` of virtual time) only while `mayAdvance` says
// so: tests let time pass only while nothing real is on its way, so virtual
// time never overtakes a real answer.
template <typename Predicate, typename MayAdvance>
bool pumpUntil(ManualClock &clock, Predicate &&predicate, MayAdvance &&mayAdvance, double seconds = 600,
               double step = 0.25)
{
    QElapsedTimer real;
    real.start();
    double moved = 0;
    while (!predicate()) {
        if (moved >= seconds || real.elapsed() > 60000)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (predicate())
            break;
        if (mayAdvance()) {
            clock.advance(step);
            moved += step;
        } else {
            QThread::usleep(300);
        }
    }
    return true;
}

// Every entry of a ZIP archive by name, read with libzip; each entry must be
// stored without compression when `stored` is set.
inline std::map<std::string, std::string> zipEntries(const QString &path, bool stored = false)
{
    std::map<std::string, std::string> entries;
    int error = 0;
    zip_t *archive = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
    EXPECT_NE(archive, nullptr) << "cannot open " << path.toStdString();
    if (!archive)
        return entries;
    for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
        zip_stat_t st;
        zip_stat_index(archive, i, 0, &st);
        if (stored) {
            EXPECT_EQ(st.comp_method, ZIP_CM_STORE);
        }
        std::string content(st.size, '\0');
        zip_file_t *file = zip_fopen_index(archive, i, 0);
        zip_fread(file, content.data(), st.size);
        zip_fclose(file);
        entries[st.name] = content;
    }
    zip_close(archive);
    return entries;
}

inline std::map<std::string, std::string> zipEntriesChecked(const QString &path) { return zipEntries(path, true); }

// A request handle the fake service hands out.
struct FakeHandle final : HttpTask {
    bool cancelled = false;
    void cancel() override { cancelled = true; }
    bool isFinished() const override { return cancelled; }
};

// A scripted export service: every call is recorded with its completion,
// which the test answers when it likes.
class FakeExportService final : public PDFExportApiServicing {
public:
    struct Call {
        QString operation;
        PdfItem item;
        ConversionFormat format = ConversionFormat::unknown;
        PdfItemCompletion itemCompletion;
        PdfConversionCompletion conversionCompletion;
        PdfProgressCallback progress;
        std::shared_ptr<FakeHandle> handle;
    };
    std::vector<Call> calls;
    // Answers given at once instead of waiting for the test (by operation).
    std::function<bool(Call &)> autoAnswer;

    QStringList operations() const
    {
        QStringList names;
        for (const Call &call : calls)
            names << call.operation;
        return names;
    }
    Call &last() { return calls.back(); }

    PdfRequestHandle uploadPdf(const PdfItem &item, PdfItemCompletion completion, PdfProgressCallback) override
    {
        return record({QStringLiteral("uploadPdf"), item, ConversionFormat::unknown, std::move(completion), {}, {}, {}});
    }
    PdfRequestHandle fetchPdfStatus(const PdfItem &item, PdfItemCompletion completion) override
    {
        return record({QStringLiteral("fetchPdfStatus"), item, ConversionFormat::unknown, std::move(completion), {}, {}, {}});
    }
    PdfRequestHandle findConversion(const PdfItem &item, PdfConversionCompletion completion) override
    {
        return record({QStringLiteral("findConversion"), item, ConversionFormat::unknown, {}, std::move(completion), {}, {}});
    }
    PdfRequestHandle createConversion(const PdfItem &item, ConversionFormat format, PdfItemCompletion completion) override
    {
        return record({QStringLiteral("createConversion"), item, format, std::move(completion), {}, {}, {}});
    }
    PdfRequestHandle fetchConversionStatus(const PdfItem &item, PdfItemCompletion completion) override
    {
        return record({QStringLiteral("fetchConversionStatus"), item, ConversionFormat::unknown, std::move(completion), {}, {}, {}});
    }
    PdfRequestHandle downloadConversion(const PdfItem &item, ConversionFormat format, PdfProgressCallback progress,
                                        PdfItemCompletion completion) override
    {
        return record({QStringLiteral("downloadConversion"), item, format, std::move(completion), {}, std::move(progress), {}});
    }
    PdfRequestHandle downloadPdf(const PdfItem &item, ConversionFormat format, PdfProgressCallback progress,
                                 PdfItemCompletion completion) override
    {
        return record({QStringLiteral("downloadPdf"), item, format, std::move(completion), {}, std::move(progress), {}});
    }

private:
    PdfRequestHandle record(Call call)
    {
        call.handle = std::make_shared<FakeHandle>();
        calls.push_back(call);
        Call &stored = calls.back();
        auto handle = stored.handle;
        if (autoAnswer) {
            Call copy = stored; // the answer may add calls
            autoAnswer(copy);
        }
        return handle;
    }
};

// A conversion whose output for `format` has the given status.
inline Conversion conversionWith(ConversionFormat format, ConversionStatus status, const QString &id = "c1")
{
    Conversion conversion;
    conversion.id = id;
    conversion.outputFormats.append(
        OutputConversionFormat{format, QStringLiteral("/v1/conversions/") + id + u'/' + ConversionFormats::apiKey(format), status});
    return conversion;
}

} // namespace vtt::test
