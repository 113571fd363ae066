/*
 * Narrows GoogleTest's filter to tests defined in the files that --suite_sources names. The option
 * is taken out of argv, and each registered test is then checked twice: its source path against
 * the named files, its full name against the current --gtest_filter. Names that pass both are
 * joined with ':' and become the new filter, so RUN_ALL_TESTS has to come later. The current
 * filter is read from GoogleTest's flag, which is why InitGoogleTest has to parse the command line
 * first.
 */
#include "support/SuiteSources.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace vtt::test {
namespace {

constexpr std::string_view kOption = "--suite_sources=";

// Empty pieces are dropped: "a,,b" gives "a" and "b", and an empty text gives no pieces.
std::vector<std::string> splitAt(std::string_view text, char separator)
{
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= text.size()) {
        const size_t end = std::min(text.find(separator, start), text.size());
        if (end > start)
            parts.emplace_back(text.substr(start, end - start));
        // Steps over the separator. After the last piece this is size() + 1, which ends the loop.
        start = end + 1;
    }
    return parts;
}

// GoogleTest's wildcards: '*' any run of characters, '?' one character.
bool matchesPattern(const char *pattern, const char *name)
{
    if (*pattern == '\0')
        return *name == '\0';
    // A '*' either matches nothing, or takes one character and stays in place to try for more.
    if (*pattern == '*')
        return matchesPattern(pattern + 1, name) || (*name != '\0' && matchesPattern(pattern, name + 1));
    return *name != '\0' && (*pattern == '?' || *pattern == *name) && matchesPattern(pattern + 1, name + 1);
}

bool matchesAny(const std::vector<std::string> &patterns, const std::string &name)
{
    for (const std::string &pattern : patterns) {
        if (matchesPattern(pattern.c_str(), name.c_str()))
            return true;
    }
    return false;
}

// --gtest_filter's form: positive patterns, then optionally '-' and negative ones.
bool matchesFilter(const std::string &filter, const std::string &name)
{
    // Without a dash this is npos, so the whole filter counts as positive.
    const size_t dash = filter.find('-');
    std::vector<std::string> positive = splitAt(std::string_view(filter).substr(0, dash), ':');
    // A filter such as "-A.b" names only exclusions, so everything else has to match.
    if (positive.empty())
        positive.emplace_back("*");
    const std::vector<std::string> negative =
        dash == std::string::npos ? std::vector<std::string>() : splitAt(std::string_view(filter).substr(dash + 1), ':');
    return matchesAny(positive, name) && !matchesAny(negative, name);
}

bool definedIn(const std::vector<std::string> &sources, std::string_view file)
{
    for (const std::string &source : sources) {
        // The leading slash keeps matches to whole path parts: "ui/ColorTest.cpp" fits
        // "/src/tests/ui/ColorTest.cpp" but not "/src/tests/gui/ColorTest.cpp".
        const std::string suffix = "/" + source;
        if (file == source || (file.size() > suffix.size() && file.substr(file.size() - suffix.size()) == suffix))
            return true;
    }
    return false;
}

} // namespace

bool selectSuiteSources(int &argc, char **argv)
{
    std::vector<std::string> sources;
    std::string given;
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument(argv[i]);
        if (argument.substr(0, kOption.size()) == kOption) {
            given += (given.empty() ? "" : ",") + std::string(argument.substr(kOption.size()));
            for (std::string &source : splitAt(argument.substr(kOption.size()), ','))
                sources.push_back(std::move(source));
        } else {
            // Compacts argv in place; kept never passes i, so no unread argument is overwritten.
            argv[kept++] = argv[i];
        }
    }
    argc = kept;
    // argv has to stay null-terminated at its new, possibly shorter length.
    argv[argc] = nullptr;
    if (given.empty())
        return true;

    const std::string filter = GTEST_FLAG_GET(filter);
    std::string selected;
    int defined = 0;
    const ::testing::UnitTest &unitTest = *::testing::UnitTest::GetInstance();
    for (int i = 0; i < unitTest.total_test_suite_count(); ++i) {
        const ::testing::TestSuite &suite = *unitTest.GetTestSuite(i);
        for (int j = 0; j < suite.total_test_count(); ++j) {
            const ::testing::TestInfo &test = *suite.GetTestInfo(j);
            if (!definedIn(sources, test.file()))
                continue;
            ++defined;
            const std::string name = std::string(suite.name()) + "." + test.name();
            if (matchesFilter(filter, name))
                selected += (selected.empty() ? "" : ":") + name;
        }
    }
    // A suite whose files hold no test at all has lost them (a file moved or
    // renamed): that fails, whatever the filter. A filter that matches none
    // of the suite's tests is the caller's choice and runs nothing.
    if (defined == 0) {
        std::fprintf(stderr, "no test is defined in the suite's files: %s\n", given.c_str());
        return false;
    }
    // "-*" excludes every name, so an empty selection runs nothing.
    GTEST_FLAG_SET(filter, selected.empty() ? std::string("-*") : selected);
    return true;
}

} // namespace vtt::test
