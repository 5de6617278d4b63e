// Standard output and error as a Unix tool treats them: what is written to
// standard output must get there or the run fails; a reader that goes away
// (a pipe closed by head) ends the run with its temporary files removed;
// no name can break a printed line in two.
#include <sys/stat.h>

#include <algorithm>
#include <regex>

#include "tests/support/tool_harness.h"

namespace {

class StandardStreamsTest : public ToolTest {
  protected:
    void SetUp() override {
        ToolTest::SetUp();
        WritePlate("in.png", 24, 18);
    }

    void WritePlate(const std::string &name, int width, int height) {
        std::vector<uint8_t> rgba;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                bool inside = x > width / 5 && x < width - width / 4 && y > height / 6;
                rgba.insert(rgba.end(), {uint8_t(3 * x), uint8_t(5 * y), uint8_t(x ^ y),
                                         uint8_t(inside ? 255 : 30)});
            }
        WriteFixture(Path(name), RgbaFixture(width, height, rgba));
    }
};

// The origin line of --matte and the text of --info, --about and --help
// are the run's result: lost to a full disk or a closed standard output,
// the run fails with a message.
TEST_F(StandardStreamsTest, WhatStandardOutputLosesFailsTheRun) {
    struct Case {
        const char *script;
        const char *reason;
    };
    const Case cases[] = {
        {"\"$1\" --matte in.png -o m.png > /dev/full", "No space left on device"},
        {"\"$1\" --matte in.png -o m.png >&-", "Bad file descriptor"},
        {"\"$1\" --info > /dev/full", "No space left on device"},
        {"\"$1\" --about > /dev/full", "No space left on device"},
        {"\"$1\" --help > /dev/full", "No space left on device"},
        {"\"$1\" --help >&-", "Bad file descriptor"},
    };
    for (const Case &c : cases) {
        ToolRun run = RunToolInShell(c.script, folder_);
        EXPECT_EQ(run.exitCode, 1) << c.script;
        EXPECT_EQ(run.err,
                  std::string("innerglow: cannot write to standard output: ") + c.reason + "\n")
            << c.script;
    }
    // Nothing asked of a closed standard output is nothing lost.
    ToolRun quiet = RunToolInShell("\"$1\" in.png -o quiet.png >&-", folder_);
    EXPECT_EQ(quiet.exitCode, 0) << quiet.err;
    EXPECT_EQ(ReadPicture(Path("quiet.png")).width, 24);
}

// A closed standard output is never taken by a file the run opens: the
// origin lines of --matte fail to be written (the run fails), and no frame
// being written gets them in its bytes.
TEST_F(StandardStreamsTest, AClosedStandardOutputGetsNoFilesNumber) {
    ASSERT_EQ(mkdir(Path("shot").c_str(), 0755), 0);
    constexpr int kFrames = 8;
    for (int frame = 1; frame <= kFrames; ++frame)
        WritePlate("shot/p" + std::to_string(frame) + ".png", 1000 + 8 * frame, 700);
    ToolRun run = RunToolInShell(
        "\"$1\" --matte --jobs 4 shot/p%d.png --frames 1-8 -o out/m%d.png >&-", folder_);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "innerglow: cannot write to standard output: Bad file descriptor\n");
    for (int frame = 1; frame <= kFrames; ++frame) {
        std::string name = "p" + std::to_string(frame) + ".png";
        ToolRun alone = Run({"--matte", "shot/" + name, "-o", "alone.png"});
        ASSERT_EQ(alone.exitCode, 0) << alone.err;
        EXPECT_EQ(ReadBytes(Path("out/m" + std::to_string(frame) + ".png")),
                  ReadBytes(Path("alone.png")))
            << name;
    }
}

// A log read through `head -1` closes the pipe after one line: the run ends
// there, as SIGPIPE ends it, and removes the files its workers were writing.
TEST_F(StandardStreamsTest, AClosedPipeEndsTheRunWithItsFilesRemoved) {
    ASSERT_EQ(mkdir(Path("shot").c_str(), 0755), 0);
    for (int frame = 1; frame <= 8; ++frame)
        WritePlate("shot/p" + std::to_string(frame) + ".png", 1600, 1200);
    ASSERT_EQ(mkdir(Path("out").c_str(), 0755), 0);
    ToolRun run = RunToolInShell(
        "{ \"$1\" shot/p%d.png --frames 1-8 --jobs 4 --compression small --progress lines "
        "-o out/ 2>&1; echo $? > status; } | head -1",
        folder_);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(Lines(run.out).size(), 1u) << run.out;
    EXPECT_EQ(ReadBytes(Path("status")), "141\n") << "ended by SIGPIPE";
    std::vector<std::string> left;
    for (const std::string &name : FolderEntries("out"))
        if (name[0] == '.') left.push_back(name);
    EXPECT_EQ(left, std::vector<std::string>{});

    ToolRun dash = RunToolInShell(
        "{ \"$1\" shot/p1.png -o - ; echo $? > status; } | head -c 100 > /dev/null", folder_);
    EXPECT_EQ(ReadBytes(Path("status")), "141\n");
}

// A name holding a newline or another control character is printed with it
// escaped: it cannot forge an origin line or a message of its own.
TEST_F(StandardStreamsTest, ControlCharactersInNamesCannotForgeLines) {
    const std::string forged = "a.png\norigin 0 0 x.png";
    WriteBytes(Path(forged), ReadBytes(Path("in.png")));
    ToolRun matte = Run({"--matte", forged, "in.png", "-o", "out/"});
    ASSERT_EQ(matte.exitCode, 0) << matte.err;
    std::vector<std::string> lines = Lines(matte.out);
    ASSERT_EQ(lines.size(), 2u) << matte.out;
    EXPECT_NE(lines[0].find(" out/a.png\\norigin 0 0 x.png"), std::string::npos) << lines[0];
    EXPECT_EQ(ReadPicture(Path("out/" + forged)).width, ReadPicture(Path("out/in.png")).width);

    const std::vector<std::string> missing = {"gone\ninnerglow: fine.png", "bell\a\x1b[2J.png",
                                              "tab\there\r.png"};
    std::vector<std::string> args = missing;
    args.insert(args.end(), {"--progress", "lines", "-o", "missing/"});
    ToolRun run = Run(args);
    EXPECT_EQ(run.exitCode, 1);
    // A failure and a progress line each, the latter without its timestamp;
    // the lines as each frame starts and the run's totals left out.
    std::vector<std::string> errors;
    const std::regex stamp("^\\d{4}-\\d\\d-\\d\\dT\\S+ ");
    for (const std::string &line : Lines(run.err)) {
        std::string plain = std::regex_replace(line, stamp, "");
        if (plain.rfind("innerglow: starting ", 0) != 0 &&
            plain.find(" frames: ") == std::string::npos)
            errors.push_back(plain);
    }
    ASSERT_EQ(errors.size(), 6u) << run.err;
    EXPECT_EQ(errors[0].rfind("innerglow: gone\\ninnerglow: fine.png: ", 0), 0u) << errors[0];
    EXPECT_EQ(errors[2].rfind("innerglow: bell\\x07\\x1b[2J.png: ", 0), 0u) << errors[2];
    EXPECT_EQ(errors[5].rfind("innerglow: missing/tab\\there\\r.png failed", 0), 0u) << errors[5];
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\x1b'), 0);
}

}  // namespace
