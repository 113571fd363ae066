/*
 * Holds the process-wide list of fuzz targets, the name of the running one and the handler for
 * failed checks, which aborts until another is set.
 */
#include "FuzzTarget.h"

#include <cstdio>
#include <cstdlib>

namespace vtt::fuzz {

namespace {
FailureHandler g_handler = &abortingFailureHandler;
const char *g_current = "";
} // namespace

std::vector<Target> &targets()
{
    // A local static is built on first use, so targets can register from static initialisers in
    // whatever order their source files are initialised.
    static std::vector<Target> all;
    return all;
}

bool registerTarget(const char *name, TargetFunction run)
{
    targets().push_back(Target{name, run});
    // The result only lets a registration initialise a static variable.
    return true;
}

void setFailureHandler(FailureHandler handler) { g_handler = handler; }

void abortingFailureHandler(const char *target, const char *condition, const char *file, int line)
{
    std::fprintf(stderr, "fuzz target %s: check failed: %s (%s:%d)\n", target, condition, file, line);
    std::abort();
}

void reportFailure(const char *target, const char *condition, const char *file, int line)
{
    g_handler(target, condition, file, line);
}

const char *currentTarget() { return g_current; }
void setCurrentTarget(const char *name) { g_current = name; }

} // namespace vtt::fuzz
