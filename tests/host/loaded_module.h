// Test fixture: a Host with the built module loaded, and small helpers the
// end-to-end tests share.
#ifndef INNERGLOW_TESTS_HOST_LOADED_MODULE_H
#define INNERGLOW_TESTS_HOST_LOADED_MODULE_H

#include <gtest/gtest.h>

#include <string>

#include "minihost/inspection.h"

class LoadedModule : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(minihost::LoadModule(host, INNERGLOW_MODULE_PATH, &error)) << error;
    }

    // The problems the host found, one per line, for failure messages.
    std::string Problems() const {
        std::string all;
        for (const std::string &problem : host.record.problems) all += problem + "\n";
        return all;
    }

    minihost::Host host;
};

// Row 11 of the string table with its two "%ld" printed as 1 and 2 begins and
// ends like this; the copyright line between is the module's own wording.
constexpr const char AboutTitle[] = "Orvane Inner Glow, v1.2#{cr}#{cr}";
constexpr const char AboutDescription[] =
    "#{cr}#{cr}Recreates Orvane#{rsquo}s Inner Glow layer effect.";

inline bool StartsWith(const std::string &text, const std::string &prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

inline bool EndsWith(const std::string &text, const std::string &suffix) {
    return text.size() >= suffix.size() &&
           text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

#endif
