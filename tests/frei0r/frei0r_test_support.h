// What the filter's tests share: the tool's output for a frame (the filter
// must equal it byte for byte), the table of equivalent settings, and the
// built filter's folder for the real hosts; frames and program runs come
// from the shared test support.
#ifndef INNERGLOW_TESTS_FREI0R_FREI0R_TEST_SUPPORT_H
#define INNERGLOW_TESTS_FREI0R_FREI0R_TEST_SUPPORT_H

#include <cstdint>
#include <string>
#include <vector>

#include "tests/frei0r/frei0r_host.h"
#include "tests/support/process_run.h"
#include "tests/support/test_frames.h"
#include "tests/support/tool_harness.h"

// One setting of the filter three ways: frei0r values for our own host,
// ffmpeg's filter_params text, and the tool's options that mean the same.
struct SettingsCase {
    const char *name;
    FilterValues values;
    const char *ffmpegParams;  // "" for the filter's defaults
    std::vector<std::string> toolOptions;
};

const std::vector<SettingsCase> &SettingsCases();
void PrintTo(const SettingsCase &c, std::ostream *os);

// The tool's output for a packed RGBA frame: written as PNG in folder, run
// through the built tool with options, read back.
std::vector<uint8_t> ToolOutput(const std::string &folder, int width, int height,
                                const std::vector<uint8_t> &rgba,
                                const std::vector<std::string> &options);

// "FREI0R_PATH=<the built filter's folder>".
std::string FilterFolderVariable();

#endif
