#pragma once

// One fuzz target per reader of outside data. A target is a function of the
// input bytes that must return normally for every input; the properties it
// checks on the way (a value read back after writing, an accepted route that
// stays relative...) go through VTT_FUZZ_CHECK.
//
// The same target files are built two ways: with libFuzzer (FuzzMain.cpp,
// one executable per target, clang with the address and undefined-behaviour
// sanitizers) and, in the normal build, into the replay suite
// (ReplayTest.cpp), which feeds each target its seed corpus and every saved
// finding.

#include <QByteArray>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vtt::fuzz {

using TargetFunction = void (*)(const QByteArray &input);

struct Target {
    const char *name; // the folder of its corpus, dictionary and findings
    TargetFunction run;
};

// Every target linked into the executable, in registration order.
std::vector<Target> &targets();
bool registerTarget(const char *name, TargetFunction run);

// A broken property. The libFuzzer build aborts (the input becomes a
// finding); the replay suite records a test failure and goes on.
using FailureHandler = void (*)(const char *target, const char *condition, const char *file, int line);
void setFailureHandler(FailureHandler handler);
[[noreturn]] void abortingFailureHandler(const char *target, const char *condition, const char *file, int line);
void reportFailure(const char *target, const char *condition, const char *file, int line);

// The name of the target that is running, for the failure messages.
const char *currentTarget();
void setCurrentTarget(const char *name);

} // namespace vtt::fuzz

#define VTT_FUZZ_CHECK(condition)                                                                   \
    do {                                                                                            \
        if (!(condition))                                                                           \
            ::vtt::fuzz::reportFailure(::vtt::fuzz::currentTarget(), #condition, __FILE__, __LINE__); \
    } while (false)

// VTT_FUZZ_TARGET(name) { ... uses `input` (a QByteArray) ... }
#define VTT_FUZZ_TARGET(name)                                                                       \
    static void vttFuzzTarget_##name(const QByteArray &input);                                      \
    [[maybe_unused]] static const bool vttFuzzRegistered_##name =                                   \
        ::vtt::fuzz::registerTarget(#name, &vttFuzzTarget_##name);                                  \
    static void vttFuzzTarget_##name(const QByteArray &input)
