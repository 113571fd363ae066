#pragma once

namespace vtt::test {

// Every ctest entry of a suite (vtt_add_suite in tests/CMakeLists.txt), also
// when several suites share one test executable, names its suite's files with
// --suite_sources=<file>,<file> (paths below tests/). Only the tests defined
// in those files run, within whatever --gtest_filter also asks for. Removes
// the option from argv; call after ::testing::InitGoogleTest. Answers false,
// having said why, when the named files define no test at all.
bool selectSuiteSources(int &argc, char **argv);

} // namespace vtt::test
