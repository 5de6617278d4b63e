// Equivalent settings, the tool's output and the filter's folder for the
// filter's tests.
#include "tests/frei0r/frei0r_test_support.h"

// Gives the filter's tests their expected results: equivalent settings for filter and tool, and
// the tool's own rendering of a frame. A test takes a SettingsCase, renders its values or
// ffmpegParams through the filter and compares the bytes with ToolOutput for the same toolOptions.
// FilterFolderVariable lets real hosts find the built filter.
const std::vector<SettingsCase> &SettingsCases() {
    // Blur is a fraction of 50 and intensity of 600: 0.123 is 6.15 and 0.0333 is 19.98. Colour 0.5
    // is 127.5 of 255, rounded to 128, hex 80. Options left out rely on the tool's defaults.
    static const std::vector<SettingsCase> cases = {
        {"defaults", FilterValues{}, "", {}},
        {"issue_example",
         {{0x40 / 255.0f, 1.0f, 0xA0 / 255.0f}, 0.4, 0.25, 0.0, 0.5, 0.0},
         "0x40FFA0|0.4|0.25|n|0.5|n",
         {"--color", "40FFA0", "--blur", "20", "--intensity", "150", "--type", "center",
          "--opacity", "50", "--mode", "normal"}},
        {"edge_screen_full",
         {{1.0f, 1.0f, 1.0f}, 0.1, 0.0, 1.0, 1.0, 1.0},
         "0xFFFFFF|0.1|0|y|1|y",
         {"--color", "FFFFFF", "--blur", "5", "--opacity", "100"}},
        {"no_blur",
         {{1.0f, 0.0f, 0.0f}, 0.0, 0.5, 1.0, 0.75, 1.0},
         "0xFF0000|0|0.5|y|0.75|y",
         {"--color", "FF0000", "--blur", "0", "--intensity", "300"}},
        {"largest",
         {{0x10 / 255.0f, 0x20 / 255.0f, 0x30 / 255.0f}, 1.0, 1.0, 1.0, 0.29, 0.0},
         "0x102030|1|1|y|0.29|n",
         {"--color", "102030", "--blur", "50", "--intensity", "600", "--opacity", "29", "--mode",
          "normal"}},
        {"fractional_blur",
         {{0.5f, 0.25f, 0.75f}, 0.123, 0.0333, 0.0, 0.8, 1.0},
         "0.5/0.25/0.75|0.123|0.0333|n|0.8|y",
         {"--color", "8040BF", "--blur", "6.15", "--intensity", "19.98", "--type", "center",
          "--opacity", "80"}},
    };
    return cases;
}

// GoogleTest finds this overload by name and prints the case's name in place of its raw bytes.
void PrintTo(const SettingsCase &c, std::ostream *os) { *os << c.name; }

std::vector<uint8_t> ToolOutput(const std::string &folder, int width, int height,
                                const std::vector<uint8_t> &rgba,
                                const std::vector<std::string> &options) {
    // Fixed names, so a later call in the same folder overwrites these files.
    std::string in = folder + "/tool_in.png", out = folder + "/tool_out.png";
    WriteFixture(in, RgbaFixture(width, height, rgba));
    std::vector<std::string> args = options;
    args.insert(args.end(), {in, "-o", out});
    ToolRun run = RunTool(args, folder);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // After a failed run there may be no picture to read; the empty result then differs from any
    // non-empty frame.
    if (run.exitCode != 0) return {};
    Picture picture = ReadPicture(out);
    EXPECT_EQ(picture.width, width);
    EXPECT_EQ(picture.height, height);
    return picture.rgba;
}

std::string FilterFolderVariable() {
    std::string path = INNERGLOW_FREI0R_FILTER_PATH;
    // Cuts at the last slash: /a/b/innerglow.so gives FREI0R_PATH=/a/b.
    return "FREI0R_PATH=" + path.substr(0, path.find_last_of('/'));
}
