#pragma once

#include <QString>
#include <functional>

#include "platform/Result.h"
#include "platform/Workspace.h"

namespace vtt {

// The files the application wrote for the person (an image to open, a DOCX
// or XLSX export), handed to the desktop's application for them. When the
// desktop does not open one, the reporter set at wiring (the signed-in
// flow's error handler) hears it on the main queue: an error of
// `errorDomain` whose description says why and whose user info names the
// file ("fileName") and its folder ("folder"). Main thread only.
namespace OpenedFiles {

inline const QString errorDomain = QStringLiteral("vtt.file-opening");

// Opens the file; a failure goes to the reporter.
void open(const QString &path);

using FailureReporter = std::function<void(const Error &error)>;
// Replaces the reporter (an empty one: failures are only logged).
void setFailureReporter(FailureReporter reporter);

// The error told for the file and the outcome.
Error failure(const QString &path, Workspace::FileOpening outcome);

// A web page the desktop did not open (no browser): its description says
// why and names the address without its query ("address"), so the person
// can open it by hand; "host" names its site.
inline const QString pageErrorDomain = QStringLiteral("vtt.page-opening");
Error pageFailure(const QUrl &url, Workspace::FileOpening outcome);

} // namespace OpenedFiles
} // namespace vtt
