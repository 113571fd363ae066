#pragma once

namespace vtt::test {

// Several suites can share one test executable (vtt_add_suite in
// tests/CMakeLists.txt); each ctest entry then names its suite's files with
// --suite_sources=<file>,<file> (paths below tests/). Only the tests defined
// in those files run, within whatever --gtest_filter also asks for. Removes
// the option from argv; call after ::testing::InitGoogleTest.
void selectSuiteSources(int &argc, char **argv);

} // namespace vtt::test
