// Uploads a 1 GiB sparse PDF through the PDF service client to a local sink
// and reports how far the process's resident memory grew while it was sent.
// The sink runs in a child process, so only the client's memory is measured.
// Usage: bench_PdfUploadMemoryBench [size in MiB, default 1024]
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <QVariantMap>

#include <httplib.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "foundation/AppSettings.h"
#include "pdf/PDFApiService.h"
#include "platform/Bundle.h"
#include "platform/HttpSession.h"
#include "platform/PropertyList.h"
#include "ProcessStatus.h"

namespace {

// The child: accepts uploads and throws their bytes away.
[[noreturn]] void runSink(int portPipe)
{
    httplib::Server server;
    server.Post("/v1/pdfs", [](const httplib::Request &request, httplib::Response &response,
                               const httplib::ContentReader &reader) {
        size_t total = 0;
        // Returning true keeps the reader going. Each piece is counted and dropped, so the child
        // never holds the body.
        auto count = [&](const char *, size_t length) {
            total += length;
            return true;
        };
        // A multipart body needs the reader's two-callback form. The first callback accepts each
        // part, and the total then counts the parts' contents without boundaries or part headers.
        if (request.is_multipart_form_data())
            reader([](const httplib::MultipartFormData &) { return true; }, count);
        else
            reader(count);
        response.set_content("{\"pdf\":{\"id\":\"sink-" + std::to_string(total) + "\"}}", "application/json");
    });
    // The system picks a free port, so the number must go through the pipe before the parent can
    // build its URL. A failed bind gives a negative port, which the parent refuses.
    const int port = server.bind_to_any_port("127.0.0.1");
    (void)!write(portPipe, &port, sizeof port);
    close(portPipe);
    server.listen_after_bind();
    // Leaves without running the exit handlers or flushing the stdio buffers copied from the
    // parent by the fork.
    _exit(0);
}

} // namespace

int main(int argc, char **argv)
{
    const qint64 mebibytes = argc > 1 ? std::atoll(argv[1]) : 1024;
    int fds[2];
    if (pipe(fds) != 0)
        return 2;
    // Forks before the QApplication exists, so the child inherits no Qt application state or
    // threads.
    const pid_t sink = fork();
    if (sink == 0) {
        close(fds[0]);
        runSink(fds[1]);
    }
    // With the parent's write end closed, a child that dies early makes the read below return 0
    // instead of blocking for good.
    close(fds[1]);
    int port = 0;
    if (read(fds[0], &port, sizeof port) != sizeof port || port <= 0)
        return 2;

    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir resources;
    QTemporaryDir files;
    // Both settings files name the same sink, so either one leads the client there.
    vtt::PropertyList::writeFile(resources.filePath("Vantrel-Settings.plist"),
                                 QVariantMap{{"AppSettings", QVariantMap{{"ServerBaseURL", QStringLiteral("http://127.0.0.1:%1").arg(port)}}}});
    vtt::PropertyList::writeFile(resources.filePath("Vantrel-StagingSettings.plist"),
                                 QVariantMap{{"AppSettings", QVariantMap{{"ServerBaseURL", QStringLiteral("http://127.0.0.1:%1").arg(port)}}}});
    vtt::Bundle::setMainBundlePath(resources.path());
    vtt::AppSettings::resetForTesting();

    const QString path = files.filePath("Sparse.pdf");
    {
        QFile file(path);
        // Extends the file without writing data: 1024 << 20 gives 1,073,741,824 bytes. The
        // enclosing block closes it before the upload.
        if (!file.open(QIODevice::WriteOnly) || !file.resize(mebibytes << 20))
            return 2;
    }
    vtt::HttpSession session;
    vtt::PDFApiService api(session);
    const vtt::PdfItem item = vtt::PdfItem::initFromFileURL(QUrl::fromLocalFile(path));

    // Taken once the application, session and item exist, so their memory does not count as
    // growth.
    const long before = vtt::bench::processStatusKiB("VmRSS:");
    long peak = before;
    QTimer sampler;
    QObject::connect(&sampler, &QTimer::timeout, [&] { peak = std::max(peak, vtt::bench::processStatusKiB("VmRSS:")); });
    // The samples need the main thread's event loop, so a rise that falls again between two turns
    // can be missed.
    sampler.start(20);
    bool done = false;
    bool ok = false;
    qint64 sent = 0;
    QString id;
    QElapsedTimer stopwatch;
    stopwatch.start();
    api.uploadPdf(
        item,
        [&](const vtt::PdfItem &result, const std::optional<vtt::ApiError> &error) {
            done = true;
            ok = !error;
            id = error ? QStringLiteral("error: ") + vtt::localizedDescription(*error) : result.pdfID.value_or(QString());
            app.quit();
        },
        [&](const vtt::PdfTransferProgress &progress) { sent = progress.completedUnitCount; });
    // A quit() before exec() has no effect, so entering the loop after an immediate answer would
    // hang.
    if (!done)
        app.exec();
    peak = std::max(peak, vtt::bench::processStatusKiB("VmRSS:"));
    // The sink serves until it is killed; waitpid then reaps it.
    kill(sink, SIGTERM);
    waitpid(sink, nullptr, 0);

    std::printf("upload of %lld MiB: %s in %.1f s, %lld bytes sent, server answered %s\n", static_cast<long long>(mebibytes),
                ok ? "ok" : "FAILED", stopwatch.elapsed() / 1000.0, static_cast<long long>(sent), qPrintable(id));
    std::printf("resident memory: before %.1f MB, peak %.1f MB, growth %.1f MB\n", before / 1024.0, peak / 1024.0,
                (peak - before) / 1024.0);
    // The figures are in KiB, so growth must stay below 65,536 KiB, or 64 MiB.
    return ok && (peak - before) < 64 * 1024 ? 0 : 1;
}
