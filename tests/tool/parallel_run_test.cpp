// A sequence on several workers gives exactly what one worker gives: the
// same bytes in every output, the same messages in the same order, the same
// exit status, with a bad frame failing alone; frames in flight stay within
// --max-memory; the progress bar counts every frame.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/tool_harness.h"

namespace {

// Runs the command-line tool as a whole process over generated PNG sequences and compares folders,
// messages and exit codes between job counts. The fixture's SetUp writes the numbered frames under
// in/ before each test, and RunInto builds a command line that sends one run's results to a folder
// of its own. A run with one job serves as the reference, and ExpectSameFolders holds the parallel
// folders against it. Further tests take a memory budget from the tool's own refusal, watch the
// progress count on a terminal and try rejected option values.
constexpr int kFrames = 12;

// The standard output of a matte run names each output inside its folder;
// the folder's name taken out.
std::string WithoutFolder(std::string text, const std::string &folder) {
    const std::string prefix = " " + folder + "/";
    // Every replacement shortens the text, so the search ends. The leading space in the prefix
    // ties the match to the start of a path: with folder "many", "origin 9 9 many/f0.png" becomes
    // "origin 9 9 f0.png".
    for (size_t at; (at = text.find(prefix)) != std::string::npos;)
        text.replace(at, prefix.size(), " ");
    return text;
}

class ParallelRunTest : public ToolTest {
  protected:
    void SetUp() override {
        ToolTest::SetUp();
        ASSERT_EQ(mkdir(Path("in").c_str(), 0755), 0);
        // Sizes of their own (heights no band count divides), soft alpha.
        for (int frame = 0; frame < kFrames; ++frame) {
            // Frame 0 is 61x37 and frame 11 is 204x356, so the last frame is the largest; the
            // memory budget test relies on that.
            int width = 61 + 13 * frame, height = 37 + 29 * frame;
            std::vector<uint8_t> rgba;
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x) {
                    // Distance to the nearest border, 0 on the border itself. Alpha is 24 times
                    // that: 0, 24, 48 and so on up to 240 at distance 10, then capped at 255 from
                    // distance 11. The colour values simply wrap at 256.
                    int edge = std::min(std::min(x, width - 1 - x), std::min(y, height - 1 - y));
                    rgba.insert(rgba.end(), {uint8_t(20 * frame + x), uint8_t(3 * y),
                                             uint8_t(x ^ y), uint8_t(std::min(255, edge * 24))});
                }
            WriteFixture(Path(Name(frame)), RgbaFixture(width, height, rgba));
        }
    }

    static std::string Name(int frame) { return "in/f" + std::to_string(frame) + ".png"; }

    // The order is numeric, not alphabetical: in/f10.png comes after in/f9.png. Tests that check
    // output order depend on this order of arguments.
    std::vector<std::string> AllFrames() const {
        std::vector<std::string> names;
        for (int frame = 0; frame < kFrames; ++frame) names.push_back(Name(frame));
        return names;
    }

    // Runs the tool on inputs into folder out with the options, then the jobs.
    ToolRun RunInto(const std::string &out, std::vector<std::string> options,
                    const std::vector<std::string> &inputs, const std::string &jobs) {
        // An empty jobs string leaves the option out, which exercises the tool's default. The
        // options arrive by value, so appending here leaves the caller's settings unchanged for
        // its next run.
        if (!jobs.empty()) options.insert(options.end(), {"--jobs", jobs});
        options.insert(options.end(), inputs.begin(), inputs.end());
        options.insert(options.end(), {"-o", out});
        return Run(options);
    }

    void ExpectSameFolders(const std::string &a, const std::string &b) {
        std::vector<std::string> names = FolderEntries(a);
        // Comparing the name lists first catches a file present only in b, which the loop over a's
        // names would pass by. The bytes are compared inside EXPECT_TRUE so that a mismatch
        // reports the file's name instead of dumping binary data.
        EXPECT_EQ(names, FolderEntries(b));
        for (const std::string &name : names)
            EXPECT_TRUE(ReadBytes(Path(a + "/" + name)) == ReadBytes(Path(b + "/" + name)))
                << name << " differs between " << a << " and " << b;
    }
};

TEST_F(ParallelRunTest, EveryJobCountWritesTheSameBytes) {
    const std::vector<std::vector<std::string>> settings = {
        {"--blur", "7.5", "--intensity", "120"},
        {"--matte", "--blur", "3", "--compression", "fast"},
        {"--type", "center", "--mode", "normal", "--compression", "small", "--downsample", "1/2"}};
    for (size_t s = 0; s < settings.size(); ++s) {
        std::string one = "one" + std::to_string(s);
        ToolRun single = RunInto(one, settings[s], AllFrames(), "1");
        // A failed reference run would make each comparison below meaningless, so the test stops
        // here.
        ASSERT_EQ(single.exitCode, 0) << single.err;
        // 12 gives one job per frame. The empty string stands for the default count; reading
        // jobs[0] of an empty std::string yields the null character, which selects the folder
        // suffix "default".
        for (const std::string jobs : {"2", "5", "12", ""}) {
            std::string many = "jobs" + std::to_string(s) + "_" + (jobs[0] ? jobs : "default");
            ToolRun run = RunInto(many, settings[s], AllFrames(), jobs);
            ASSERT_EQ(run.exitCode, 0) << run.err;
            EXPECT_EQ(WithoutFolder(run.out, many), WithoutFolder(single.out, one))
                << "--jobs " << jobs;
            EXPECT_EQ(run.err, "");
            ExpectSameFolders(one, many);
        }
    }
}

// Tall frames of several encoder bands each: with one job a frame's bands
// run on every core, with a job per frame on a share of them (one thread on
// up to 15 cores); every setting writes the same bytes either way, with
// either codec.
TEST_F(ParallelRunTest, FramesOfManyBandsWriteTheSameBytesOnAnyNumberOfThreads) {
    ASSERT_EQ(mkdir(Path("tall").c_str(), 0755), 0);
    std::vector<std::string> frames;
    for (int frame = 0; frame < 8; ++frame) {
        int width = 120 + frame, height = 1100 + 60 * frame;  // 3 or 4 bands
        std::vector<uint8_t> rgba;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                // The vertical term climbs by one every 7 rows and restarts every 420, so
                // transparent and soft rows recur down the whole height instead of only at the top
                // and bottom. Alpha reaches 255 once inside is 16.
                int inside = std::min(std::min(x, width - 1 - x), (y / 7) % 60);
                rgba.insert(rgba.end(), {uint8_t(x + frame), uint8_t(y / 5), uint8_t(x * y),
                                         uint8_t(std::min(255, inside * 16))});
            }
        frames.push_back("tall/t" + std::to_string(frame) + ".png");
        WriteFixture(Path(frames.back()), RgbaFixture(width, height, rgba));
    }
    for (const char *compression : {"fast", "default", "small"}) {
        std::string one = std::string("one_") + compression;
        ToolRun single = RunInto(one, {"--compression", compression}, frames, "1");
        ASSERT_EQ(single.exitCode, 0) << single.err;
        for (const char *jobs : {"3", "8"}) {
            std::string many = std::string("jobs_") + compression + "_" + jobs;
            ToolRun run = RunInto(many, {"--compression", compression}, frames, jobs);
            ASSERT_EQ(run.exitCode, 0) << run.err;
            ExpectSameFolders(one, many);
        }
    }
}

TEST_F(ParallelRunTest, BadFramesFailAloneWithTheMessagesOfOneJobInOrder) {
    WriteBytes(Path("in/damaged.png"), "not a picture");
    WriteHeaderOnly(Path("in/huge.png"), 30000, 30000);
    // Half of a valid file keeps its beginning intact, so this frame is reported as truncated,
    // unlike damaged.png, which is not recognised as a PNG at all.
    std::string good = ReadBytes(Path(Name(3)));
    WriteBytes(Path("in/cut.png"), good.substr(0, good.size() / 2));
    // Bad frames sit between good ones, so with five jobs both kinds can be in flight together.
    // in/missing.png is never created. The expected messages follow the positions in this list.
    std::vector<std::string> inputs = {Name(0), "in/missing.png", Name(1), "in/damaged.png",
                                       Name(2), "in/huge.png",    Name(3), "in/cut.png",
                                       Name(4), Name(5)};
    ToolRun single = RunInto("one", {"--blur", "5", "--intensity", "60"}, inputs, "1");
    ToolRun parallel = RunInto("many", {"--blur", "5", "--intensity", "60"}, inputs, "5");
    EXPECT_EQ(single.exitCode, 1);
    EXPECT_EQ(parallel.exitCode, 1);
    std::vector<std::string> lines = Lines(parallel.err);
    ASSERT_EQ(lines.size(), 4u) << parallel.err;
    EXPECT_NE(lines[0].find("missing.png"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("damaged.png: not a PNG file"), std::string::npos) << lines[1];
    EXPECT_NE(lines[2].find("huge.png"), std::string::npos) << lines[2];
    EXPECT_NE(lines[3].find("cut.png: truncated"), std::string::npos) << lines[3];
    // Compared without removing folder names: the two runs write to different folders, so the
    // messages may not mention the output path.
    EXPECT_EQ(parallel.err, single.err);
    // A failed frame must leave no file behind, not even a partial one.
    EXPECT_EQ(FolderEntries("many"), (std::vector<std::string>{"f0.png", "f1.png", "f2.png",
                                                               "f3.png", "f4.png", "f5.png"}));
    ExpectSameFolders("one", "many");
}

TEST_F(ParallelRunTest, MatteOriginsArePrintedInTheFramesOrder) {
    ToolRun single = RunInto("one", {"--matte", "--blur", "9"}, AllFrames(), "1");
    ToolRun parallel = RunInto("many", {"--matte", "--blur", "9"}, AllFrames(), "6");
    ASSERT_EQ(parallel.exitCode, 0) << parallel.err;
    EXPECT_EQ(Lines(parallel.out).size(), size_t(kFrames));
    EXPECT_EQ(WithoutFolder(parallel.out, "many"), WithoutFolder(single.out, "one"));
    // The comparison with one job would also pass if both runs were wrong in the same way, so the
    // first and last lines are checked against literal text.
    EXPECT_EQ(Lines(parallel.out)[0], "origin 9 9 many/f0.png");
    EXPECT_EQ(Lines(parallel.out)[kFrames - 1],
              "origin 9 9 many/f" + std::to_string(kFrames - 1) + ".png");
}

// A budget with room for the largest frame but not for two of them: the
// workers wait for each other and still render every frame as one does.
TEST_F(ParallelRunTest, ABudgetForAboutOneFrameMakesWorkersWaitAndEveryFrameStillRenders) {
    // A budget of 1 is too small for the largest frame, and the refusal states how much that frame
    // needs.
    ToolRun refused = RunInto("none", {"--max-memory", "1"}, {Name(kFrames - 1)}, "4");
    ASSERT_EQ(refused.exitCode, 1);
    size_t about = refused.err.find("need about ");
    ASSERT_NE(about, std::string::npos) << refused.err;
    // "need about " is 11 characters long, so the number starts there; strtol stops at the first
    // character that is not a digit. The check for npos has to come first, or the offset would
    // point outside the message.
    long needed = std::strtol(refused.err.c_str() + about + 11, nullptr, 10);
    ASSERT_GT(needed, 0);
    // One and a half times the need: if the tool asks for 10, the budget is 15, enough for one
    // such frame but short of the 20 for two.
    std::string budget = std::to_string(needed + needed / 2);
    ToolRun single = RunInto("one", {"--max-memory", budget}, AllFrames(), "1");
    ToolRun parallel = RunInto("many", {"--max-memory", budget}, AllFrames(), "4");
    ASSERT_EQ(single.exitCode, 0) << single.err;
    ASSERT_EQ(parallel.exitCode, 0) << parallel.err;
    ExpectSameFolders("one", "many");
}

// Whether a frame fits never depends on the number of cores or jobs. A
// frame of several encoder bands has a smallest estimate, on one thread,
// which the tool names when it refuses the frame; at a budget of that
// estimate the frame renders alone, among others on one job or several,
// and after a small frame whose size shaped the run, with the bytes of a
// run without a budget.
TEST_F(ParallelRunTest, AFrameThatFitsOnOneThreadRendersWhateverTheJobs) {
    const int side = 640;  // 7 bands of rows
    std::vector<uint8_t> rgba;
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
            rgba.insert(rgba.end(), {uint8_t(x), uint8_t(y), uint8_t(x ^ y),
                                     uint8_t((x / 40 + y / 40) % 3 ? 255 : 0)});
    WriteFixture(Path("in/big.png"), RgbaFixture(side, side, rgba));
    ASSERT_EQ(link(Path("in/big.png").c_str(), Path("in/big2.png").c_str()), 0);
    ToolRun free = RunInto("free", {}, {"in/big.png", "in/big2.png", Name(0)}, "");
    ASSERT_EQ(free.exitCode, 0) << free.err;

    struct Case {
        std::vector<std::string> inputs;
        const char *jobs;
    };
    const Case cases[] = {
        {{"in/big.png"}, ""},
        {{"in/big.png", "in/big2.png"}, "1"},
        {{"in/big.png", "in/big2.png"}, "2"},
        {{Name(0), "in/big.png", "in/big2.png"}, "3"},
    };
    std::string budget;
    for (const Case &c : cases) {
        std::string jobs = c.jobs[0] ? c.jobs : "default";
        ToolRun refused = RunInto("none/", {"--max-memory", "1"}, c.inputs, c.jobs);
        size_t about = refused.err.find("big.png: 640 x 640 pixels would need about ");
        ASSERT_NE(about, std::string::npos) << refused.err;
        std::string estimate =
            std::to_string(std::strtol(refused.err.c_str() + about + 43, nullptr, 10));
        if (budget.empty()) budget = estimate;
        EXPECT_EQ(estimate, budget) << c.inputs.size() << " inputs, jobs " << jobs;

        std::string out = "jobs_" + jobs + "_" + std::to_string(c.inputs.size());
        ToolRun run = RunInto(out + "/", {"--max-memory", budget}, c.inputs, c.jobs);
        EXPECT_EQ(run.exitCode, 0) << out << ": " << run.err;
        for (const std::string &name : FolderEntries(out))
            EXPECT_TRUE(ReadBytes(Path(out + "/" + name)) == ReadBytes(Path("free/" + name)))
                << out << "/" << name;
        EXPECT_EQ(FolderEntries(out).size(), c.inputs.size()) << out;
    }
}

// A numbered range longer than the frames a run holds at once beyond the
// earliest one not yet reported: every frame is still reported once, in
// order, on several jobs.
TEST_F(ParallelRunTest, ALongRangeIsReportedInOrderOnSeveralJobs) {
    const int frames = 1000;
    ASSERT_EQ(mkdir(Path("range").c_str(), 0755), 0);
    for (int frame = 1; frame <= frames; ++frame)
        ASSERT_EQ(link(Path(Name(frame % 3)).c_str(),
                       Path("range/p" + std::to_string(frame) + ".png").c_str()),
                  0);
    ToolRun run = Run({"--matte", "--jobs", "4", "range/p%d.png", "--frames",
                       "1-" + std::to_string(frames), "-o", "o/m%d.png"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::vector<std::string> lines = Lines(run.out);
    ASSERT_EQ(lines.size(), size_t(frames));
    for (int frame = 1; frame <= frames; ++frame)
        ASSERT_EQ(lines[frame - 1], "origin 5 5 o/m" + std::to_string(frame) + ".png");
}

TEST_F(ParallelRunTest, TheProgressBarCountsEveryFrame) {
    std::vector<std::string> args = {"--jobs", "4"};
    for (const std::string &name : AllFrames()) args.push_back(name);
    args.insert(args.end(), {"-o", "out"});
    // RunInto is not used because the progress bar is looked for on a terminal.
    ToolRun run = RunToolOnTerminal(args, folder_);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // Searches for the final count, "12/12 frames", anywhere in the terminal output, since other
    // text may surround it.
    EXPECT_NE(run.err.find(std::to_string(kFrames) + "/" + std::to_string(kFrames) + " frames"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(FolderEntries("out").size(), size_t(kFrames));
}

TEST_F(ParallelRunTest, JobsMustBeAWholeNumberFromOne) {
    // Covers zero, a negative number, a word, a fraction and a value that is too large. The
    // expected exit code 2 sets a bad command line apart from the 1 of failed frames.
    for (const char *jobs : {"0", "-2", "three", "2.5", "1025"}) {
        ToolRun run = RunInto("out", {}, AllFrames(), jobs);
        EXPECT_EQ(run.exitCode, 2) << jobs;
        EXPECT_NE(run.err.find("--jobs"), std::string::npos) << run.err;
    }
    // An unknown compression name must be answered with the list of accepted ones.
    ToolRun run = Run({"--compression", "tiny", Name(0), "-o", "out.png"});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_NE(run.err.find("fast, default, small"), std::string::npos) << run.err;
}

}  // namespace
