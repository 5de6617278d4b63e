// What the tests through real melt share: a scratch MLT_REPOSITORY and
// MLT_DATA (links to the system's modules and data, plus the built module
// and its metadata, since each variable replaces MLT's own folder), profile
// files, melt runs writing PNG frames, and the tool run on such frames.
#ifndef INNERGLOW_TESTS_MLT_MELT_SUPPORT_H
#define INNERGLOW_TESTS_MLT_MELT_SUPPORT_H

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/process_run.h"
#include "tests/support/test_frames.h"
#include "tests/support/tool_harness.h"

class MeltTest : public ToolTest {
  protected:
    void SetUp() override;

    // MLT_REPOSITORY and MLT_DATA naming the scratch folders, which link
    // ours from moduleFolder and dataFolder.
    std::vector<std::string> MeltEnvironment() const;
    void LinkOurs(const std::string &moduleFile, const std::string &dataFolder);

    // A profile file of width x height square pixels at 25 frames/s.
    std::string WriteProfile(int width, int height);

    // melt -silent -profile PROFILE ARGS -consumer avformat:TARGET (PNG,
    // RGBA) CONSUMER..., with the scratch folders and extra variables.
    ProcessRun Melt(const std::string &profile, const std::vector<std::string> &args,
                    const std::string &target, const std::vector<std::string> &consumer = {},
                    const std::vector<std::string> &env = {});

    // The tool's output for a PNG file in the folder.
    std::vector<uint8_t> ToolOn(const std::string &png, const std::vector<std::string> &options);

    // A frame's RGBA bytes, and the name melt gives frame i (from 1) of a
    // target "NAME%03d.png".
    std::vector<uint8_t> Pixels(const std::string &png) { return ReadPicture(Path(png)).rgba; }
    static std::string FrameName(const std::string &pattern, int i);

    // The lines of standard error that name the service.
    static std::vector<std::string> OurLines(const std::string &err);

    std::string repository_;
    std::string data_;
};

#endif
