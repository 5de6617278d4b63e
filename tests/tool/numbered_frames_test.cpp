// Numbered frames as a render farm hands them out: a pattern input with
// --frames, each frame byte-identical to the same file rendered alone; a
// missing frame named by its number; --skip-existing on a rerun after a
// kill; --progress lines for a task's log; output folders made with their
// parents by several processes at once.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <regex>
#include <thread>

#include "tests/support/process_run.h"
#include "tests/support/tool_harness.h"

namespace {

// Both sides of a byte comparison must use these, or the files differ for reasons that have
// nothing to do with frame ranges.
const std::vector<std::string> kSettings = {"--blur", "6", "--intensity", "120"};

// Takes its argument by value, so the caller's list stays as it was. The settings go in front,
// which leaves the order of the caller's own arguments unchanged.
std::vector<std::string> With(std::vector<std::string> args) {
    args.insert(args.begin(), kSettings.begin(), kSettings.end());
    return args;
}

// A frame of a moving shape: every frame's pixels differ from the next's.
std::vector<uint8_t> MovingShape(int frame, int width, int height) {
    std::vector<uint8_t> rgba;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // In a 24 x 18 plate, frame 2 is opaque for x from 6 to 17 and y from 3 to 15. The
            // left edge repeats after nine frames and the bottom edge after three, but red is 17 *
            // frame, which stays distinct without wrapping up to frame 15.
            bool inside = x > 3 + frame % 9 && x < width - 6 && y > 2 && y < height - 4 + frame % 3;
            rgba.insert(rgba.end(), {uint8_t(17 * frame), uint8_t(5 * x), uint8_t(9 * y),
                                     uint8_t(inside ? 255 : 40)});
        }
    return rgba;
}

bool Exists(const std::string &path) {
    struct stat info;
    return lstat(path.c_str(), &info) == 0;
}

// Gives each test plates 1 to 12 in shot/. Tests take away or add single plates to build their
// case; out/ is not made here, so that a run can be seen to make it.
class NumberedFramesTest : public ToolTest {
  protected:
    void SetUp() override {
        ToolTest::SetUp();
        // The folder comes before the plates, which are written into it.
        ASSERT_EQ(mkdir(Path("shot").c_str(), 0755), 0);
        for (int frame = 1; frame <= 12; ++frame) WritePlate(frame);
    }

    void WritePlate(int frame) {
        WriteFixture(Path(PlateName(frame)), RgbaFixture(24, 18, MovingShape(frame, 24, 18)));
    }

    static std::string Padded(int frame) {
        char digits[16];
        // Pads to at least four digits, as %04d does in the patterns given to the tool: 7 becomes
        // 0007. The return converts the local array to a string, so nothing points into it
        // afterwards.
        std::snprintf(digits, sizeof digits, "%04d", frame);
        return digits;
    }
    static std::string PlateName(int frame) { return "shot/plate." + Padded(frame) + ".png"; }

    // The frame rendered alone from its own file, as today's form does it.
    std::string RenderedAlone(int frame) {
        // Each call overwrites alone.png, which is harmless because the bytes are returned, not
        // the path. The check below is an EXPECT since a gtest ASSERT cannot be used in a function
        // that returns a value.
        ToolRun alone = Run(With({PlateName(frame), "-o", "alone.png"}));
        EXPECT_EQ(alone.exitCode, 0) << alone.err;
        return ReadBytes(Path("alone.png"));
    }

  public:
    // The hidden names in a folder: temporary files left by writes.
    std::vector<std::string> HiddenEntries(const std::string &folder) const {
        // Public because SignalWhileWriting, a free function, calls it through a reference to the
        // test.
        std::vector<std::string> hidden;
        for (const std::string &name : FolderEntries(folder))
            if (name[0] == '.') hidden.push_back(name);
        return hidden;
    }
};

TEST_F(NumberedFramesTest, RangesRenderEachFrameAsItsFileAlone) {
    struct Case {
        std::vector<std::string> args;
        std::vector<std::pair<int, std::string>> outputs;  // frame, the file it goes to in out/
    };
    const Case cases[] = {
        {{"shot/plate.%04d.png", "--frames", "3-7", "-o", "out/glow.%04d.png"},
         {{3, "glow.0003.png"},
          {4, "glow.0004.png"},
          {5, "glow.0005.png"},
          {6, "glow.0006.png"},
          {7, "glow.0007.png"}}},
        {{"shot/plate.%04d.png", "--frames", "2-12/4", "-o", "out/%d.png"},
         {{10, "10.png"}, {2, "2.png"}, {6, "6.png"}}},
        {{"--frames", "9", "shot/plate.%04d.png", "-o", "out/nine.png"}, {{9, "nine.png"}}},
        {{"shot/plate.%04d.png", "--frames=11-12", "-o", "out/"},
         {{11, "plate.0011.png"}, {12, "plate.0012.png"}}},
        // Frame lists as render farms write them.
        {{"shot/plate.%04d.png", "--frames", "1-9x4", "-o", "out/%d.png"},
         {{1, "1.png"}, {5, "5.png"}, {9, "9.png"}}},
        {{"shot/plate.%04d.png", "--frames", "1,5,9-12", "-o", "out/%02d.png"},
         {{1, "01.png"},
          {5, "05.png"},
          {9, "09.png"},
          {10, "10.png"},
          {11, "11.png"},
          {12, "12.png"}}},
        {{"shot/plate.%04d.png", "--frames", "7,2-6x2,4,7", "-o", "out/%d.png"},
         {{2, "2.png"}, {4, "4.png"}, {6, "6.png"}, {7, "7.png"}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[2]);
        ToolRun run = Run(With(c.args));
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.err, "") << "nothing but errors when standard error is not a terminal";
        std::vector<std::string> names;
        for (const auto &[frame, name] : c.outputs) {
            names.push_back(name);
            EXPECT_EQ(ReadBytes(Path("out/" + name)), RenderedAlone(frame)) << name;
        }
        EXPECT_EQ(FolderEntries("out"), names);
        std::filesystem::remove_all(Path("out"));
    }
}

TEST_F(NumberedFramesTest, AMissingFrameIsNamedAndTheOthersRender) {
    ASSERT_EQ(unlink(Path(PlateName(5)).c_str()), 0);
    ToolRun run = Run(
        With({"shot/plate.%04d.png", "--frames", "4-7", "--jobs", "3", "-o", "out/g.%04d.png"}));
    // The run fails as a whole, although frames 4, 6 and 7 are still written.
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(Lines(run.err),
              std::vector<std::string>{"innerglow: shot/plate.0005.png: frame 5 is missing"});
    EXPECT_EQ(FolderEntries("out"),
              (std::vector<std::string>{"g.0004.png", "g.0006.png", "g.0007.png"}));
    EXPECT_EQ(ReadBytes(Path("out/g.0006.png")), RenderedAlone(6));
}

TEST_F(NumberedFramesTest, UsageErrorsNameWhatIsMissingOrWrong) {
    WriteBytes(Path("file.png"), "x");
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const Case cases[] = {
        {{"shot/plate.%04d.png", "-o", "out/g.%04d.png"},
         "shot/plate.%04d.png is a frame pattern: give the frames to render with --frames "
         "FIRST-LAST"},
        {{"shot/plate.0001.png", "--frames", "1-3", "-o", "out/"}, "--frames needs an input named"},
        {{"shot/plate.0001.png", "-o", "out/g.%04d.png"}, "an output pattern needs an input"},
        {{"shot/plate.%04d.png", "shot/plate.0001.png", "--frames", "1-2", "-o", "out/"},
         "a frame pattern is the only input of its run"},
        {{"shot/plate.%04d.png", "--frames", "1-2", "-o", "file.png"},
         "several frames need an output pattern"},
        {{"shot/plate.%04d.png", "--frames", "7-3", "-o", "out/"}, "--frames: 7-3 ends before"},
        {{"shot/plate.%04d.png", "--frames", "1-5/0", "-o", "out/"}, "is not FIRST-LAST"},
        {{"shot/plate.%04d.png", "--frames", "3-", "-o", "out/"}, "is not FIRST-LAST"},
        {{"shot/plate.%04d.png", "--frames", "-3", "-o", "out/"}, "is not FIRST-LAST"},
        {{"shot/plate.%04d.png", "--frames", "1-2x", "-o", "out/"}, "is not FIRST-LAST"},
        {{"shot/plate.%04d.png", "--frames", "0-99999999", "-o", "out/"}, "more than one run"},
        {{"shot/plate.%04d.png", "--frames", "0-600000,0-500000", "-o", "out/"},
         "has 1100002 frames, more than one run"},
        {{"shot/plate.%04d.png", "--frames", "1,,3", "-o", "out/"}, "'' is not FIRST-LAST"},
        {{"shot/plate.%04d.png", "--frames", "1-3x0", "-o", "out/"}, "'1-3x0' is not FIRST-LAST"},
        {{"shot/plate.%04d.png", "--frames", "2,9-3", "-o", "out/"},
         "--frames: 9-3 ends before it starts (in 2,9-3)"},
        {{"shot/plate.%04d.png", "--frames", "1,2,", "-o", "out/"}, "'' is not FIRST-LAST"},
        {{"shot/plate.%04d.png", "--frames", "1 ,2", "-o", "out/"}, "'1 ' is not FIRST-LAST"},
        {{"--frames", "1-3", "--chunks", "0"}, "--chunks: '0' is not a whole number"},
        {{"--chunks", "2"}, "--chunks needs the frames to cut"},
        {{"--frames", "1-3", "--verify"}, "--verify needs the outputs to check"},
        {{"--frames", "1-3", "--verify", "-o", "out/g.png"}, "is not a frame pattern"},
        {{"--verify", "-o", "out/g.%04d.png"}, "give the frames to check with --frames"},
        {{"shot/plate.%04d.png", "--frames", "1-2", "--progress", "bar", "-o", "out/"},
         "--progress: 'bar' is not one of auto, lines"},
    };
    for (const Case &c : cases) {
        ToolRun run = Run(c.args);
        EXPECT_EQ(run.exitCode, 2) << c.args[0] << " " << c.args[1];
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    }
    EXPECT_EQ(FolderEntries(), (std::vector<std::string>{"file.png", "shot"})) << "nothing made";
    EXPECT_EQ(ReadBytes(Path("file.png")), "x");
}

TEST_F(NumberedFramesTest, PercentSignsOutsideAPatternStayPlainNames) {
    // A copy of plate 2, so that its render can be compared with that of the plate itself.
    WriteBytes(Path("100%.png"), ReadBytes(Path(PlateName(2))));
    ToolRun plain = Run(With({"100%.png", "-o", "out%.png"}));
    ASSERT_EQ(plain.exitCode, 0) << plain.err;
    EXPECT_EQ(ReadBytes(Path("out%.png")), RenderedAlone(2));

    // In a pattern "%%" is one percent sign.
    ASSERT_EQ(mkdir(Path("50%").c_str(), 0755), 0);
    WriteBytes(Path("50%/p3.png"), ReadBytes(Path(PlateName(3))));
    // For frame 3 the input becomes 50%/p3.png. In the output "%%" gives the percent sign and
    // "%02d" gives 03, hence g%03.png.
    ToolRun pattern = Run(With({"50%%/p%d.png", "--frames", "3", "-o", "g%%%02d.png"}));
    ASSERT_EQ(pattern.exitCode, 0) << pattern.err;
    EXPECT_EQ(ReadBytes(Path("g%03.png")), RenderedAlone(3));
}

// A --progress line with its timestamp and the frame's time taken out:
// "T innerglow: frame 1 written in S, 1/5 done". Empty when the line has
// no timestamp of the right form.
std::string WithoutTimes(const std::string &line) {
    static const std::regex stamp(
        "^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d[+-]\\d{4} (innerglow: .*)$");
    static const std::regex seconds(" in \\d+\\.\\d\\d s,");
    std::smatch match;
    if (!std::regex_match(line, match, stamp)) return line;
    return "T " + std::regex_replace(std::string(match[1]), seconds, " in S,");
}

// --progress lines: a line per frame in the frames' order, whatever the
// jobs, with each frame's outcome and time taken; a line as each frame
// starts (so, with several jobs, wherever it falls), for frames that are
// rendered; the run's totals; no bar even on a terminal.
TEST_F(NumberedFramesTest, ProgressLinesCountTheFramesOfTheRange) {
    ASSERT_EQ(unlink(Path(PlateName(3)).c_str()), 0);
    ASSERT_EQ(mkdir(Path("out").c_str(), 0755), 0);
    // A complete PNG is kept; its bytes are another frame's, so a frame
    // rendered over it would show.
    const std::string kept = ReadBytes(Path(PlateName(9)));
    WriteBytes(Path("out/g.0004.png"), kept);
    std::vector<std::string> args = With({"shot/plate.%04d.png", "--frames", "1-5", "--progress",
                                          "lines", "--skip-existing", "-o", "out/g.%04d.png"});
    const std::vector<std::string> expected = {
        "T innerglow: frame 1 written in S, 1/5 done",
        "T innerglow: frame 2 written in S, 2/5 done",
        "innerglow: shot/plate.0003.png: frame 3 is missing",
        "T innerglow: frame 3 failed in S, 3/5 done",
        "T innerglow: frame 4 kept (it exists) in S, 4/5 done",
        "T innerglow: frame 5 written in S, 5/5 done",
        "T innerglow: 5 frames: 3 written, 1 kept, 1 failed",
    };
    for (const char *jobs : {"1", "4"}) {
        SCOPED_TRACE(std::string("--jobs ") + jobs);
        std::vector<std::string> withJobs = args;
        withJobs.insert(withJobs.end(), {"--jobs", jobs});
        ToolRun run = Run(withJobs);
        EXPECT_EQ(run.exitCode, 1);
        std::vector<std::string> lines, starts;
        std::map<std::string, size_t> started, ended;
        for (const std::string &line : Lines(run.err)) {
            std::string plain = WithoutTimes(line);
            std::smatch frame;
            if (std::regex_match(plain, frame, std::regex("T innerglow: starting (frame \\d+)"))) {
                EXPECT_EQ(started.count(frame[1]), 0u) << "started twice: " << line;
                started[frame[1]] = lines.size() + starts.size();
                starts.push_back(frame[1]);
                continue;
            }
            if (std::regex_search(plain, frame, std::regex("^T innerglow: (frame \\d+) ")))
                ended[frame[1]] = lines.size() + starts.size();
            lines.push_back(plain);
        }
        EXPECT_EQ(lines, expected) << run.err;
        std::sort(starts.begin(), starts.end());
        EXPECT_EQ(starts, (std::vector<std::string>{"frame 1", "frame 2", "frame 5"})) << run.err;
        for (const auto &[frame, at] : started) EXPECT_LT(at, ended[frame]) << frame;
        for (int frame : {1, 2, 5})
            unlink(Path("out/g.000" + std::to_string(frame) + ".png").c_str());
    }
    EXPECT_EQ(ReadBytes(Path("out/g.0004.png")), kept);

    ToolRun onTerminal = RunToolOnTerminal(args, folder_);
    EXPECT_NE(onTerminal.err.find("frame 5 written in "), std::string::npos) << onTerminal.err;
    EXPECT_EQ(onTerminal.err.find("fps"), std::string::npos) << "no bar with lines";

    ToolRun single = Run(With({PlateName(1), "--progress", "lines", "-o", "one.png"}));
    std::vector<std::string> singleLines;
    for (const std::string &line : Lines(single.err)) singleLines.push_back(WithoutTimes(line));
    EXPECT_EQ(singleLines, (std::vector<std::string>{"T innerglow: starting one.png",
                                                     "T innerglow: one.png written in S, 1/1 done",
                                                     "T innerglow: 1 frame: 1 written, 0 kept, "
                                                     "0 failed"}));
}

// Past the first hundred missing frames the rest are counted, not named one
// by one: a mistyped range of a million frames does not flood the log.
TEST_F(NumberedFramesTest, MissingFramesPastTheFirstHundredAreCounted) {
    for (const char *jobs : {"1", "3"}) {
        SCOPED_TRACE(std::string("--jobs ") + jobs);
        ToolRun run = Run(With({"shot/plate.%04d.png", "--frames", "5-260", "--jobs", jobs,
                                "--progress", "lines", "-o", "out/g.%04d.png"}));
        EXPECT_EQ(run.exitCode, 1);
        std::vector<std::string> lines = Lines(run.err);
        auto count = [&](const std::string &part) {
            return std::count_if(lines.begin(), lines.end(), [&](const std::string &line) {
                return line.find(part) != std::string::npos;
            });
        };
        // Frames 5 to 12 are there; 13 to 260 are not, 248 frames.
        EXPECT_EQ(count(" is missing"), 100);
        EXPECT_EQ(count("shot/plate.0112.png: frame 112 is missing"), 1);
        EXPECT_EQ(count("frame 113 is missing"), 0);
        EXPECT_EQ(count("innerglow: 148 more frames are missing (the first 100 are named above)"),
                  1);
        EXPECT_EQ(count(" written in "), 8);
        EXPECT_EQ(count(" failed in "), 100);
        EXPECT_EQ(count("256 frames: 8 written, 0 kept, 248 failed"), 1);
        std::filesystem::remove_all(Path("out"));
    }
}

// --skip-existing keeps an output only when it is a whole PNG file: one cut
// short by a killed run or a full disk, or any other file, is rendered
// again.
TEST_F(NumberedFramesTest, SkipExistingRendersAgainAnOutputThatIsNotComplete) {
    ASSERT_EQ(mkdir(Path("out").c_str(), 0755), 0);
    ToolRun first = Run(With({"shot/plate.%04d.png", "--frames", "1-6", "-o", "once/g.%d.png"}));
    ASSERT_EQ(first.exitCode, 0) << first.err;
    const std::string whole = ReadBytes(Path("once/g.1.png"));
    const std::string other = ReadBytes(Path(PlateName(11)));  // complete, not frame 6's
    struct Case {
        int frame;
        std::string bytes;
        bool kept;
    };
    const Case cases[] = {
        {1, whole.substr(0, whole.size() / 2), false},  // cut short
        {2, whole.substr(0, whole.size() - 1), false},  // the last byte of IEND's CRC gone
        {3, "", false},                                 // empty
        {4, "\x89PNG\r\n\x1a\n", false},                // the signature alone
        {5, "not a PNG file but long enough to hold a signature", false},
        {6, other, true},
    };
    for (const Case &c : cases)
        WriteBytes(Path("out/g." + std::to_string(c.frame) + ".png"), c.bytes);
    ToolRun rerun = Run(With({"shot/plate.%04d.png", "--frames", "1-6", "--skip-existing",
                              "--progress", "lines", "-o", "out/g.%d.png"}));
    ASSERT_EQ(rerun.exitCode, 0) << rerun.err;
    for (const Case &c : cases) {
        std::string name = "g." + std::to_string(c.frame) + ".png";
        EXPECT_EQ(ReadBytes(Path("out/" + name)),
                  c.kept ? c.bytes : ReadBytes(Path("once/" + name)))
            << name;
    }
    EXPECT_NE(rerun.err.find("6 frames: 5 written, 1 kept, 0 failed"), std::string::npos)
        << rerun.err;
}

// --verify renders nothing: it names each output missing or not a complete
// file and exits 1 if there is any, from -o and --frames alone or from the
// whole command line that renders the shot.
TEST_F(NumberedFramesTest, VerifyNamesEveryOutputMissingOrNotComplete) {
    ToolRun render = Run(With({"shot/plate.%04d.png", "--frames", "1-8", "-o", "out/g.%04d.png"}));
    ASSERT_EQ(render.exitCode, 0) << render.err;
    const std::vector<std::string> byPattern = {"--frames", "1-8", "--verify", "-o",
                                                "out/g.%04d.png"};
    const std::vector<std::string> byCommand =
        With({"shot/plate.%04d.png", "--frames", "1-8", "--verify", "-o", "out/g.%04d.png"});
    for (const auto &args : {byPattern, byCommand}) {
        ToolRun run = Run(args);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.out, "8 outputs: 8 complete, 0 missing, 0 not complete\n");
    }
    std::string whole = ReadBytes(Path("out/g.0003.png"));
    WriteBytes(Path("out/g.0003.png"), whole.substr(0, whole.size() - 12));
    ASSERT_EQ(unlink(Path("out/g.0005.png").c_str()), 0);
    ASSERT_EQ(unlink(Path("out/g.0007.png").c_str()), 0);
    ASSERT_EQ(mkdir(Path("out/g.0007.png").c_str(), 0755), 0);
    ASSERT_EQ(unlink(Path("out/g.0008.png").c_str()), 0);
    ASSERT_EQ(symlink("g.0001.png", Path("out/g.0008.png").c_str()), 0);  // a link to a whole file
    for (const auto &args : {byPattern, byCommand}) {
        ToolRun run = Run(args);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.out,
                  "out/g.0003.png: frame 3 is not a complete file\n"
                  "out/g.0005.png: frame 5 is missing\n"
                  "out/g.0007.png: frame 7 is not a complete file\n"
                  "8 outputs: 5 complete, 1 missing, 2 not complete\n");
    }
    EXPECT_EQ(FolderEntries("out").size(), 7u) << "nothing written or removed";

    ToolRun many = Run({"--frames", "1-1000", "--verify", "-o", "out/g.%04d.png"});
    EXPECT_EQ(many.exitCode, 1);
    std::vector<std::string> lines = Lines(many.out);
    ASSERT_EQ(lines.size(), 102u);
    EXPECT_EQ(lines[99], "out/g.0105.png: frame 105 is missing");
    EXPECT_EQ(lines[100], "and 895 more missing or not complete");
    EXPECT_EQ(lines[101], "1000 outputs: 5 complete, 993 missing, 2 not complete");
}

// --chunks cuts a frame list as a render farm hands it out, each chunk
// written as --frames takes it.
TEST_F(NumberedFramesTest, ChunksCutTheFrameListInItsOwnForm) {
    struct Case {
        const char *frames, *chunk, *out;
    };
    const Case cases[] = {
        {"1001-1024", "10", "1001-1010\n1011-1020\n1021-1024\n"},
        {"1-100x2", "20", "1-39x2\n41-79x2\n81-99x2\n"},
        {"1,5,9-12,20", "3", "1-9x4\n10-12\n20\n"},
        {"1,2,9,10", "4", "1,2,9,10\n"},
        {"7", "4", "7\n"},
        {"3,1,2,3", "5", "3,1,2\n"},
    };
    for (const Case &c : cases) {
        ToolRun run = Run({"--frames", c.frames, "--chunks", c.chunk});
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.out, c.out) << c.frames << " in chunks of " << c.chunk;
    }
}

// Starts the tool without waiting for it, its output thrown away.
pid_t StartTool(const std::vector<std::string> &args, const std::string &folder) {
    ProcessCommand command;
    command.argv = {INNERGLOW_TOOL_PATH};
    command.argv.insert(command.argv.end(), args.begin(), args.end());
    command.folder = folder;
    return StartProcess(command);
}

// The hidden names in out/ that are the tool's temporary files.
std::vector<std::string> TemporaryEntries(const NumberedFramesTest &test) {
    std::vector<std::string> temporary;
    for (const std::string &name : test.HiddenEntries("out"))
        if (name.find(".innerglow-") != std::string::npos) temporary.push_back(name);
    return temporary;
}

// Whether a writer holds the file locked, as it does from just after its
// creation until its rename.
bool HeldByItsWriter(const std::string &path) {
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    bool held = flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    close(fd);
    return held;
}

// A run of the tool caught while it writes its one large frame: stopped
// with SIGSTOP, its temporary file in out/. Stopped, it keeps everything it
// holds, so what another process does meanwhile meets a live writer.
struct CaughtWriter {
    pid_t pid = -1;
    std::string temporary;  // its name in out/
};

// Starts the run (args, whose output is in out/) and stops it as soon as its
// temporary file is there. A run that ends before it is caught is started
// again, so whether it is caught does not depend on how fast it writes.
CaughtWriter CatchWhileWriting(const NumberedFramesTest &test, const std::string &folder,
                               const std::vector<std::string> &args) {
    std::vector<std::string> before = TemporaryEntries(test);
    for (int attempt = 0; attempt < 20; ++attempt) {
        pid_t pid = StartTool(args, folder);
        if (pid <= 0) break;
        int status = 0;
        while (waitpid(pid, &status, WNOHANG) == 0) {
            std::vector<std::string> now = TemporaryEntries(test), fresh;
            std::set_difference(now.begin(), now.end(), before.begin(), before.end(),
                                std::back_inserter(fresh));
            if (fresh.empty()) {
                std::this_thread::sleep_for(std::chrono::microseconds(100));
                continue;
            }
            kill(pid, SIGSTOP);
            waitpid(pid, &status, WUNTRACED);
            if (!WIFSTOPPED(status)) break;
            if (HeldByItsWriter(folder + "/out/" + fresh[0])) return {pid, fresh[0]};
            // Stopped before it took the lock, or after the rename: on.
            kill(pid, SIGCONT);
        }
    }
    ADD_FAILURE() << "the run was never caught while it wrote";
    return {};
}

// Sends the signal to a caught run, lets it go on, and returns how it ended.
int SignalCaught(const CaughtWriter &writer, int signal) {
    kill(writer.pid, signal);
    kill(writer.pid, SIGCONT);
    int status = 0;
    waitpid(writer.pid, &status, 0);
    return status;
}

class InterruptedRunTest : public NumberedFramesTest {
  protected:
    void SetUp() override {
        NumberedFramesTest::SetUp();
        int width = 3000, height = 2000;
        WriteFixture(Path("shot/plate.0013.png"),
                     RgbaFixture(width, height, MovingShape(13, width, height)));
        // The polling lists out/ right after the start, possibly before the tool would have made
        // it.
        ASSERT_EQ(mkdir(Path("out").c_str(), 0755), 0);
    }

    CaughtWriter Catch() {
        return CatchWhileWriting(*this, folder_,
                                 {"shot/plate.%04d.png", "--frames", "13", "--compression", "small",
                                  "-o", "out/g.%04d.png"});
    }

    std::string Frame13Alone() {
        ToolRun alone = Run({"shot/plate.0013.png", "--compression", "small", "-o", "alone.png"});
        EXPECT_EQ(alone.exitCode, 0) << alone.err;
        return ReadBytes(Path("alone.png"));
    }
};

// Whatever ends a run, as a user, a shell or a farm's scheduler ends it
// (SIGUSR1 and SIGUSR2 for preemption, SIGXCPU at a CPU-time limit), it
// removes the file it was writing and ends as the signal would.
TEST_F(InterruptedRunTest, ATerminatingSignalRemovesTheTemporaryFile) {
    for (int signal : {SIGTERM, SIGINT, SIGHUP, SIGUSR1, SIGUSR2, SIGXCPU, SIGALRM}) {
        SCOPED_TRACE(strsignal(signal));
        CaughtWriter writer = Catch();
        ASSERT_GT(writer.pid, 0);
        int status = SignalCaught(writer, signal);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
        EXPECT_EQ(FolderEntries("out"), std::vector<std::string>{});
    }
}

// A signal ignored when the run starts, as nohup ignores SIGHUP, stays
// ignored: the run goes on and writes its frame.
TEST_F(InterruptedRunTest, ASignalIgnoredAtTheStartStaysIgnored) {
    struct sigaction ignore = {}, previous;
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGHUP, &ignore, &previous);
    CaughtWriter writer = Catch();
    sigaction(SIGHUP, &previous, nullptr);
    ASSERT_GT(writer.pid, 0);
    int status = SignalCaught(writer, SIGHUP);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(FolderEntries("out"), std::vector<std::string>{"g.0013.png"});
    EXPECT_EQ(ReadBytes(Path("out/g.0013.png")), Frame13Alone());
}

// Names beside the outputs that look like temporary files but are a user's
// or another program's (rsync's), or the tool's for an output not in the run.
const std::vector<std::string> kNotTheRunsOwn = {
    ".g.0013.png.backup",           ".g.0013.png.orig12",           ".g.0012.png.draft2",
    ".g.0013.png.AbC123",           ".g.0013.png.innerglow-AbC12",  ".g.0013.png.innerglow-ab-123",
    ".g.0099.png.innerglow-AbC123", ".h.0013.png.innerglow-AbC123",
};

// SIGKILL, as a scheduler ends a task that outstays its time, leaves the
// temporary file; the rerun with --skip-existing removes it, and no other
// file: only the tool's own, of its own outputs, that no one writes.
TEST_F(InterruptedRunTest, SkipExistingRemovesOnlyWhatAKilledRunLeft) {
    CaughtWriter writer = Catch();
    ASSERT_GT(writer.pid, 0);
    int status = SignalCaught(writer, SIGKILL);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    EXPECT_EQ(writer.temporary.rfind(".g.0013.png.innerglow-", 0), 0u) << writer.temporary;
    EXPECT_EQ(HiddenEntries("out"), std::vector<std::string>{writer.temporary});

    for (const std::string &name : kNotTheRunsOwn) WriteBytes(Path("out/" + name), "mine");
    ASSERT_EQ(symlink("../shot/plate.0001.png", Path("out/.g.0012.png.innerglow-Link00").c_str()),
              0);
    ASSERT_EQ(mkdir(Path("out/.g.0012.png.innerglow-Fold00").c_str(), 0755), 0);
    WriteBytes(Path("out/.g.0012.png.innerglow-Zz9xY0"), "stale");
    ToolRun rerun = Run({"shot/plate.%04d.png", "--frames", "12-13", "--skip-existing",
                         "--compression", "small", "-o", "out/g.%04d.png"});
    ASSERT_EQ(rerun.exitCode, 0) << rerun.err;
    std::vector<std::string> expected = kNotTheRunsOwn;
    expected.insert(expected.end(),
                    {".g.0012.png.innerglow-Fold00", ".g.0012.png.innerglow-Link00"});
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(HiddenEntries("out"), expected);
    for (const std::string &name : kNotTheRunsOwn)
        EXPECT_EQ(ReadBytes(Path("out/" + name)), "mine");
    EXPECT_EQ(ReadBytes(Path("out/g.0013.png")), Frame13Alone());
}

// A --skip-existing run started while another writes the same frame (the
// same job submitted again while a task still runs) leaves the live
// writer's file alone and writes the frame itself; both runs succeed, the
// last rename wins, and the frame is whole.
TEST_F(InterruptedRunTest, SkipExistingLeavesALiveWritersFileAlone) {
    CaughtWriter writer = Catch();
    ASSERT_GT(writer.pid, 0);
    ToolRun second = Run({"shot/plate.%04d.png", "--frames", "12-13", "--skip-existing",
                          "--compression", "small", "-o", "out/g.%04d.png"});
    EXPECT_EQ(second.exitCode, 0) << second.err;
    EXPECT_EQ(HiddenEntries("out"), std::vector<std::string>{writer.temporary});
    std::string frame13 = Frame13Alone();
    EXPECT_EQ(ReadBytes(Path("out/g.0013.png")), frame13);

    int status = SignalCaught(writer, SIGCONT);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(FolderEntries("out"), (std::vector<std::string>{"g.0012.png", "g.0013.png"}));
    EXPECT_EQ(ReadBytes(Path("out/g.0013.png")), frame13);
}

// Two runs of one range at once, one of them with --skip-existing: neither
// fails, and every frame is whole and as rendered alone.
TEST_F(NumberedFramesTest, TwoRunsOfOneRangeAtOnceBothSucceed) {
    std::vector<std::string> alone;
    for (int frame = 1; frame <= 12; ++frame) alone.push_back(RenderedAlone(frame));
    for (int round = 0; round < 10; ++round) {
        std::filesystem::remove_all(Path("out"));
        ToolRun runs[2];
        std::thread other([&] {
            runs[1] = Run(With({"shot/plate.%04d.png", "--frames", "1-12", "--jobs", "3",
                                "--skip-existing", "-o", "out/g.%04d.png"}));
        });
        runs[0] = Run(With(
            {"shot/plate.%04d.png", "--frames", "1-12", "--jobs", "3", "-o", "out/g.%04d.png"}));
        other.join();
        for (const ToolRun &run : runs) ASSERT_EQ(run.exitCode, 0) << "round " << round << run.err;
        ASSERT_EQ(HiddenEntries("out"), std::vector<std::string>{}) << "round " << round;
        for (int frame = 1; frame <= 12; ++frame)
            ASSERT_EQ(ReadBytes(Path("out/g." + Padded(frame) + ".png")), alone[frame - 1])
                << "round " << round << ", frame " << frame;
    }
}

// An output's missing folders are made with their parents: a trailing
// slash means a folder whatever the number of inputs, and a single output
// file gets its folder too.
TEST_F(NumberedFramesTest, OutputFoldersAreMadeWithTheirParents) {
    WriteBytes(Path("file"), "x");
    struct Case {
        std::vector<std::string> inputs;
        std::string output;
        std::vector<std::string> written;  // empty: refused
    };
    const Case cases[] = {
        {{PlateName(1)}, "new/", {"new/plate.0001.png"}},
        {{PlateName(1)}, "a/b/c/", {"a/b/c/plate.0001.png"}},
        {{PlateName(1), PlateName(2)}, "d/e", {"d/e/plate.0001.png", "d/e/plate.0002.png"}},
        {{PlateName(1)}, "x/./y//", {"x/y/plate.0001.png"}},
        {{PlateName(1)}, "nodir/sub/one.png", {"nodir/sub/one.png"}},
        {{PlateName(1)}, "file/sub/", {}},
    };
    for (const Case &c : cases) {
        std::vector<std::string> args = c.inputs;
        args.insert(args.end(), {"-o", c.output});
        ToolRun run = Run(args);
        if (c.written.empty()) {
            EXPECT_EQ(run.exitCode, 1) << c.output;
            EXPECT_NE(run.err.find("file/sub: cannot make the output folder: file is not a folder"),
                      std::string::npos)
                << run.err;
            continue;
        }
        EXPECT_EQ(run.exitCode, 0) << c.output << ": " << run.err;
        for (const std::string &path : c.written)
            EXPECT_EQ(ReadPicture(Path(path)).width, 24) << path;
    }
}

// A frame's folder is made when that frame is written: frames missing from
// the range make none.
TEST_F(NumberedFramesTest, OnlyTheFramesWrittenMakeTheirFolders) {
    ToolRun run = Run(With({"shot/plate.%04d.png", "--frames", "10-16", "-o", "of/%d/glow.png"}));
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(Lines(run.err).size(), 4u) << run.err;
    EXPECT_EQ(FolderEntries("of"), (std::vector<std::string>{"10", "11", "12"}));
    EXPECT_EQ(ReadBytes(Path("of/12/glow.png")), RenderedAlone(12));
}

// A frame number only in the input's folder name would write every frame
// into one file: refused before any work. With the number in the output's
// name the frames go where they should.
TEST_F(NumberedFramesTest, FramesThatWouldShareAnOutputAreRefused) {
    for (int frame : {1001, 1002}) {
        std::string folder = Path("in" + std::to_string(frame));
        ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
        WriteBytes(folder + "/plate.png", ReadBytes(Path(PlateName(frame - 1000))));
    }
    ToolRun refused = Run(With({"in%04d/plate.png", "--frames", "1001-1002", "-o", "ofold/"}));
    EXPECT_EQ(refused.exitCode, 2);
    EXPECT_NE(refused.err.find("-o ofold/: every frame would be written to ofold/plate.png"),
              std::string::npos)
        << refused.err;
    EXPECT_FALSE(Exists(Path("ofold")));

    ToolRun single = Run(With({"in%04d/plate.png", "--frames", "1002", "-o", "ofold/"}));
    EXPECT_EQ(single.exitCode, 0) << single.err;
    EXPECT_EQ(ReadBytes(Path("ofold/plate.png")), RenderedAlone(2));
    const std::vector<std::string> patterns[] = {
        {"o1/%04d/plate.png", "o1/1001/plate.png", "o1/1002/plate.png"},
        {"o2/plate.%04d.png", "o2/plate.1001.png", "o2/plate.1002.png"},
    };
    for (const std::vector<std::string> &pattern : patterns) {
        ToolRun run = Run(With({"in%04d/plate.png", "--frames", "1001-1002", "-o", pattern[0]}));
        ASSERT_EQ(run.exitCode, 0) << pattern[0] << ": " << run.err;
        EXPECT_EQ(ReadBytes(Path(pattern[1])), RenderedAlone(1));
        EXPECT_EQ(ReadBytes(Path(pattern[2])), RenderedAlone(2));
    }
}

// Tasks of a farm job start at once and make the same new folder: every
// one of them must succeed, whichever makes it first.
TEST_F(NumberedFramesTest, ProcessesMakingOneNewFolderAtOnceAllSucceed) {
    // The race may not show in a single try, so it is repeated: 4 processes in 25 rounds make 100
    // runs.
    constexpr int kProcesses = 4, kRounds = 25;
    std::vector<std::string> workFolders, expected;
    for (int p = 0; p < kProcesses; ++p) {
        workFolders.push_back(Path("w" + std::to_string(p)));
        ASSERT_EQ(mkdir(workFolders.back().c_str(), 0755), 0);
        // Two inputs per process make the output a folder without a trailing slash. The names
        // differ between processes, so the tools compete for the folder but not for a file, and
        // they are collected in name order: p0a.png, p0b.png, p1a.png and so on.
        for (const char *take : {"a", "b"}) {
            std::string name = "p" + std::to_string(p) + take + ".png";
            WriteBytes(workFolders.back() + "/" + name, ReadBytes(Path(PlateName(p + 1))));
            expected.push_back(name);
        }
    }
    ASSERT_EQ(mkdir(Path("rounds").c_str(), 0755), 0);
    int failures = 0;
    std::string firstFailure;
    for (int round = 0; round < kRounds; ++round) {
        // A new name each round, so the folder is missing again when the processes start. Its
        // parent exists already.
        std::string folder = "rounds/" + std::to_string(round);
        // Sized before the threads start: each thread writes its own element, so no lock is
        // needed, and the results are read after the joins.
        std::vector<ToolRun> runs(kProcesses);
        std::vector<std::thread> threads;
        for (int p = 0; p < kProcesses; ++p)
            threads.emplace_back([&, p] {
                std::string name = "p" + std::to_string(p);
                // Each process runs in its own folder w0 to w3, so "../rounds/0" leads all of them
                // to the same place.
                runs[p] =
                    RunTool({"--jobs", "1", name + "a.png", name + "b.png", "-o", "../" + folder},
                            workFolders[p]);
            });
        for (std::thread &thread : threads) thread.join();
        for (const ToolRun &run : runs)
            if (run.exitCode != 0 && failures++ == 0) firstFailure = run.err;
        // After a failure in this or an earlier round the listing is not compared, as missing
        // files would merely repeat the failure reported at the end.
        if (failures == 0) { EXPECT_EQ(FolderEntries(folder), expected); }
    }
    EXPECT_EQ(failures, 0) << "of " << kProcesses * kRounds << " runs; the first: " << firstFailure;
}

}  // namespace
