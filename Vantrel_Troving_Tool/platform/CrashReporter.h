#pragma once

#include <QString>

#include "platform/Result.h"

namespace vtt {

// The crash and usage report client: custom keys, log lines and non-fatal
// errors, appended as JSON lines to <Application Support>/crash-reports.jsonl
// (mode 0600). Fire-and-forget: calls never block on I/O and never fail
// towards the caller. It takes plain texts and error values only, never
// requests or sessions, so no secret reaches it by construction; callers must
// still pass no password, token or response body.
namespace CrashReporter {

// The file keeps the newest lines only: once it passes `maxBytes` it is
// rewritten (atomically, on the writer's queue) with the newest whole lines
// that fill three quarters of it, so the rewrite is not repeated at every line.
constexpr qint64 kDefaultMaxReportBytes = 1024 * 1024;
void configure(const QString &reportFilePath = {}, // empty: the default file
               qint64 maxBytes = kDefaultMaxReportBytes);
void setCustomValue(const QString &key, const QString &value);
void log(const QString &line);
void recordError(const Error &error);
void flush(); // waits until everything queued is written (tests, shutdown, failures)
// How many times flush() has been called in this process (tests).
int flushCount();

} // namespace CrashReporter
} // namespace vtt
