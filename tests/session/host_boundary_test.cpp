// The boundary every host callback runs through: whatever the work throws
// stays on our side, and the host's log gets a static text for it.
#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <string>

#include "session/host_boundary.h"

namespace {

struct BoundaryCase {
    const char *name;
    void (*work)(int *steps);
    const char *expected;  // null: the work returned
    int steps;             // how far the work got before it stopped
};

const BoundaryCase kCases[] = {
    {"returns", [](int *steps) { *steps = 2; }, nullptr, 2},
    {"out of memory",
     [](int *steps) {
         *steps = 1;
         throw std::bad_alloc();
     },
     "out of memory", 1},
    {"library error",
     [](int *steps) {
         *steps = 1;
         std::string().at(3);
     },
     "an unexpected error", 1},
    {"not an exception class",
     [](int *steps) {
         *steps = 1;
         throw 7;
     },
     "an unexpected error", 1},
};

TEST(HostBoundary, NothingThrownCrossesAndEachFailureIsNamed) {
    for (const BoundaryCase &test : kCases) {
        int steps = 0;
        const char *failure = CatchAtHostBoundary([&] { test.work(&steps); });
        EXPECT_EQ(steps, test.steps) << test.name;
        if (test.expected == nullptr)
            EXPECT_EQ(failure, nullptr) << test.name;
        else
            EXPECT_STREQ(failure, test.expected) << test.name;
    }
}

}  // namespace
