/*
 * Hands a file to the desktop and, when that does not work, builds an error, logs it and gives it
 * to one replaceable reporter. The builders only compose errors and open nothing.
 */
#include "export/OpenedFiles.h"

#include <QDir>
#include <QFileInfo>

#include "foundation/AppLogger.h"

namespace vtt::OpenedFiles {

namespace {

FailureReporter &reporter()
{
    // Built on first use, so it can be set during start-up whatever the order of static
    // initialisation; it starts empty.
    static FailureReporter instance;
    return instance;
}

} // namespace

void open(const QString &path)
{
    Workspace::openFile(path, [path](Workspace::FileOpening outcome) {
        if (outcome == Workspace::FileOpening::opened)
            return;
        const Error error = failure(path, outcome);
        AppLogger::log(QStringLiteral("file not opened: ") + error.description, AppLogger::SHARING);
        // An empty function tests false, so with no reporter set the failure stops at the log.
        if (const FailureReporter &report = reporter())
            report(error);
    });
}

void setFailureReporter(FailureReporter replacement)
{
    reporter() = std::move(replacement);
}

Error failure(const QString &path, Workspace::FileOpening outcome)
{
    const QFileInfo info(path);
    // The outcome's numeric value doubles as the error code.
    return Error{errorDomain, int(outcome), Workspace::openingFailureText(outcome),
                 {{QStringLiteral("fileName"), info.fileName()},
                  {QStringLiteral("folder"), QDir::toNativeSeparators(info.absolutePath())}}};
}

Error pageFailure(const QUrl &url, Workspace::FileOpening outcome)
{
    const QString address = Workspace::shownAddress(url);
    return Error{pageErrorDomain, int(outcome),
                 Workspace::pageOpeningFailureText(outcome) + QStringLiteral(" Open ") + address +
                     QStringLiteral(" in your browser."),
                 {{QStringLiteral("address"), address}, {QStringLiteral("host"), url.host()}}};
}

} // namespace vtt::OpenedFiles
