// Running the built innerglow tool from tests, and the PNG files they use:
// fixtures of every colour type written with libpng, and outputs read back
// with libpng's own simplified reader (not the tool's reader).
#ifndef INNERGLOW_TESTS_SUPPORT_TOOL_HARNESS_H
#define INNERGLOW_TESTS_SUPPORT_TOOL_HARNESS_H

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

struct ToolRun {
    int exitCode = -1;  // 128 + signal when the tool was killed
    std::string out;
    std::string err;
};

// Runs the tool with args (without the program name) in folder.
ToolRun RunTool(const std::vector<std::string> &args, const std::string &folder);

// Runs another program, words[0] a path, in folder, as RunTool runs the tool
// (RunProgram in process_run.h searches PATH and reports the peak memory).
ToolRun RunCommand(const std::vector<std::string> &words, const std::string &folder);

// The same through a launcher that runs the command after its own words
// ({"runuser", "-u", "nobody", "--"}); launcher[0] is a path.
ToolRun RunToolThrough(const std::vector<std::string> &launcher,
                       const std::vector<std::string> &args, const std::string &folder);

// The same with standard error on a pseudo-terminal, as a user's shell has it.
ToolRun RunToolOnTerminal(const std::vector<std::string> &args, const std::string &folder);

// Limits set on the tool's process (0: inherited).
struct ToolLimits {
    uint64_t addressSpaceKiB = 0;  // ulimit -v
    int openFiles = 0;             // ulimit -n
};

// Runs a /bin/sh script in folder, with the tool's path as "$1": for
// pipes into the tool and limits on it alone.
ToolRun RunToolInShell(const std::string &script, const std::string &folder);

// Runs the tool under the limits, through /bin/sh's ulimit.
ToolRun RunToolWithLimits(const std::vector<std::string> &args, const std::string &folder,
                          const ToolLimits &limits);

// The lines of text, without their line ends.
std::vector<std::string> Lines(const std::string &text);

// A PNG to write: samples are row by row, channels per pixel as the colour
// type has them, one value per sample (0 to 2^depth - 1).
struct PngFixture {
    int width = 0;
    int height = 0;
    int bitDepth = 8;
    int colorType = 0;  // PNG_COLOR_TYPE_*
    bool interlaced = false;
    std::vector<uint16_t> samples;
    std::vector<uint8_t> palette;       // red, green, blue per entry
    std::vector<uint8_t> paletteAlpha;  // tRNS for a palette, may be shorter
    bool hasKeyColor = false;           // tRNS for gray or RGB
    uint16_t keyColor[3] = {0, 0, 0};   // gray in [0], or red, green, blue
};

void WriteFixture(const std::string &path, const PngFixture &fixture);

// An opaque RGBA fixture from 8-bit red, green, blue, alpha bytes.
PngFixture RgbaFixture(int width, int height, const std::vector<uint8_t> &rgba);

// Just the signature and an IHDR chunk claiming width x height, 8-bit RGBA.
void WriteHeaderOnly(const std::string &path, uint32_t width, uint32_t height);

struct Picture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba;  // straight alpha
    const uint8_t *At(int x, int y) const { return &rgba[(size_t(y) * width + x) * 4]; }
};

// Reads an 8-bit PNG as RGBA; fails the test when it cannot.
Picture ReadPicture(const std::string &path);

// A 16-bit PNG's samples as stored, row by row, and its channels per pixel;
// fails the test when the file is not a 16-bit PNG.
struct Samples16 {
    int width = 0;
    int height = 0;
    int channels = 0;
    std::vector<uint16_t> samples;
};
Samples16 ReadSamples16(const std::string &path);

std::string ReadBytes(const std::string &path);
void WriteBytes(const std::string &path, const std::string &bytes);

// A fresh folder per test, removed afterwards.
class ToolTest : public testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;
    std::string Path(const std::string &name) const { return folder_ + "/" + name; }
    ToolRun Run(const std::vector<std::string> &args) { return RunTool(args, folder_); }
    // Names in the folder, hidden ones included.
    std::vector<std::string> FolderEntries(const std::string &relative = "") const;

    std::string folder_;
};

#endif
