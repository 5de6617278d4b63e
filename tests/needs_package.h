// The line a test prints when it skips for want of a Debian package, as in
// GTEST_SKIP() << NeedsPackage("ffmpeg"): the test command's closing report
// lists such tests by package, and CI fails on them (cmake/OptionalParts.cmake).
#ifndef INNERGLOW_TESTS_NEEDS_PACKAGE_H
#define INNERGLOW_TESTS_NEEDS_PACKAGE_H

#include <string>

inline std::string NeedsPackage(const std::string &package) {
    return INNERGLOW_NEEDS_PACKAGE " " + package;
}

#endif
