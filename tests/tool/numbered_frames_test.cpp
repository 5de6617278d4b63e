// Numbered frames as a render farm hands them out: a pattern input with
// --frames, each frame byte-identical to the same file rendered alone; a
// missing frame named by its number; --skip-existing on a rerun after a
// kill; --progress lines for a task's log; output folders made with their
// parents by several processes at once.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

#include "tests/tool/tool_harness.h"

// Writes small numbered plates with known pixels, runs the built tool on them and checks the exit
// codes, messages, folder contents and output bytes. Where pixels matter, the reference comes from
// the tool itself: a range's output must equal a run on that one file with the same settings, so
// no expected images are stored. Runs that must be interrupted are started without waiting,
// watched until a hidden temporary name shows up in out/, then signalled and reaped. The
// interrupted runs need out/ and a large plate 13 in place before the tool starts.
extern char **environ;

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
    // 2-12/4 means every fourth frame from 2: 2, 6 and 10. The outputs are listed in name order,
    // as the folder comparison needs, so 10.png stands before 2.png. A single frame may go to a
    // plain name, and an output folder takes over the input's file names.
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
        // Comparing the whole listing also catches extra frames and temporary files left behind,
        // which the byte comparisons above would miss.
        EXPECT_EQ(FolderEntries("out"), names);
        // Without this the next case would find the files of the last one in its listing, and out/
        // would no longer have to be made by the tool.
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
    // An existing plain file, named as the output of a two-frame run below; its content shows
    // afterwards whether the refused run touched it.
    WriteBytes(Path("file.png"), "x");
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    // Messages are matched as parts of standard error. The malformed ranges each break one thing:
    // a step of zero, no last frame, no first frame, trailing text. 7-3 is well formed but runs
    // backwards and has its own message, as has 0-99999999, which asks for a hundred million
    // frames.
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
        {{"shot/plate.%04d.png", "--frames", "1-2", "--progress", "bar", "-o", "out/"},
         "--progress: 'bar' is not one of auto, lines"},
    };
    for (const Case &c : cases) {
        ToolRun run = Run(c.args);
        // Status 2 marks a wrong command line, as opposed to the 1 of a run whose frames failed.
        EXPECT_EQ(run.exitCode, 2) << c.args[0] << " " << c.args[1];
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    }
    // Several cases name out/ as their output, so its absence shows that the arguments were
    // refused before any folder was made.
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

// --progress lines: a line per frame in the frames' order, whatever the
// jobs, with each frame's outcome; no bar even on a terminal.
TEST_F(NumberedFramesTest, ProgressLinesCountTheFramesOfTheRange) {
    ASSERT_EQ(unlink(Path(PlateName(3)).c_str()), 0);
    ASSERT_EQ(mkdir(Path("out").c_str(), 0755), 0);
    // Not a PNG on purpose: if the frame were rendered again, these bytes would be gone.
    WriteBytes(Path("out/g.0004.png"), "kept");
    std::vector<std::string> args = With({"shot/plate.%04d.png", "--frames", "1-5", "--progress",
                                          "lines", "--skip-existing", "-o", "out/g.%04d.png"});
    // A failed or kept frame counts as done too, so the count reaches 5/5 although three frames
    // are written. The error for frame 3 comes just before its progress line.
    const std::vector<std::string> expected = {
        "innerglow: frame 1 written, 1/5 done",
        "innerglow: frame 2 written, 2/5 done",
        "innerglow: shot/plate.0003.png: frame 3 is missing",
        "innerglow: frame 3 failed, 3/5 done",
        "innerglow: frame 4 kept (it exists), 4/5 done",
        "innerglow: frame 5 written, 5/5 done",
    };
    // With four jobs frames may finish out of order, yet the lines must be the same as with one.
    for (const char *jobs : {"1", "4"}) {
        std::vector<std::string> withJobs = args;
        withJobs.insert(withJobs.end(), {"--jobs", jobs});
        ToolRun run = Run(withJobs);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(Lines(run.err), expected) << "--jobs " << jobs;
        // Otherwise --skip-existing would report these frames as kept in the next pass, and in the
        // terminal run below, which expects frame 5 to be written. Frame 4 must stay, and frame 3
        // has no output.
        for (int frame : {1, 2, 5})
            unlink(Path("out/g.000" + std::to_string(frame) + ".png").c_str());
    }
    EXPECT_EQ(ReadBytes(Path("out/g.0004.png")), "kept");

    ToolRun onTerminal = RunToolOnTerminal(args, folder_);
    EXPECT_NE(onTerminal.err.find("frame 5 written, 5/5 done"), std::string::npos)
        << onTerminal.err;
    EXPECT_EQ(onTerminal.err.find("fps"), std::string::npos) << "no bar with lines";

    // Without a range the line names the output file instead of a frame number.
    ToolRun single = Run(With({PlateName(1), "--progress", "lines", "-o", "one.png"}));
    EXPECT_EQ(single.err, "innerglow: one.png written, 1/1 done\n");
}

// Starts the tool without waiting for it, its output thrown away.
pid_t StartTool(const std::vector<std::string> &args, const std::string &folder) {
    // Owns the text that argv points into, so it has to live until posix_spawn returns. It must
    // not grow once the pointers are taken, since that could move the strings.
    std::vector<std::string> words = {INNERGLOW_TOOL_PATH};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char *> argv;
    for (std::string &word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // Changes the folder of the child alone, so relative paths in the arguments resolve there
    // while the test process stays where it is. The program is started by path, without a search
    // through PATH.
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    pid_t pid = -1;
    // posix_spawn returns an error number and may leave pid unspecified, so failure is turned into
    // -1 here. On success the caller has to reap the child with waitpid.
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Starts a run on one large frame, whose file is written for a while, and
// sends it the signal as soon as its temporary file is there. Returns the
// hidden names seen in out/ then; fails unless the signal ended the run.
std::vector<std::string> SignalWhileWriting(NumberedFramesTest &test, const std::string &folder,
                                            int signal) {
    // Plate 13 is the large one that InterruptedRunTest writes; the plain fixture stops at 12.
    pid_t pid = StartTool(
        {"shot/plate.%04d.png", "--frames", "13", "--compression", "small", "-o", "out/g.%04d.png"},
        folder);
    EXPECT_GT(pid, 0);
    // Going on with -1 would be dangerous: kill(-1, ...) signals every process this user may
    // signal.
    if (pid <= 0) return {};
    std::vector<std::string> seen;
    // A limit against waiting for ever if no temporary file shows up; the steady clock does not
    // jump when the system time is set.
    auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (seen.empty() && std::chrono::steady_clock::now() < giveUp) {
        seen = test.HiddenEntries("out");
        if (seen.empty()) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    // Sent after a timeout as well, so that waitpid below does not wait on a stuck run. If the run
    // has already ended, its pid stays reserved until it is reaped, so no other process can be
    // hit.
    kill(pid, signal);
    int status = 0;
    waitpid(pid, &status, 0);
    // A run that catches SIGTERM to clean up must still end by that signal; a normal exit with
    // some status fails here. WTERMSIG has a meaning only when WIFSIGNALED holds.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal)
        << "the run ended before its temporary file was seen";
    return seen;
}

// Adds a plate of 3000 x 2000 pixels, 24 million bytes of RGBA, so that writing its output lasts
// long enough for the polling to see the temporary file.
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
};

// SIGTERM, as a farm's scheduler cancels a task: the run removes the file
// it was writing before it ends.
TEST_F(InterruptedRunTest, ATerminatedRunRemovesItsTemporaryFile) {
    std::vector<std::string> seen = SignalWhileWriting(*this, folder_, SIGTERM);
    // Makes sure a temporary file was there at the time of the signal; otherwise the empty folder
    // below would prove nothing.
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(FolderEntries("out"), std::vector<std::string>{});
}

// SIGKILL, as a scheduler ends a task that outstays its time, leaves the
// temporary file; the rerun with --skip-existing removes it, and only the
// temporaries of its own outputs.
TEST_F(InterruptedRunTest, SkipExistingRemovesWhatAKilledRunLeft) {
    std::vector<std::string> left = SignalWhileWriting(*this, folder_, SIGKILL);
    ASSERT_EQ(left.size(), 1u);
    // rfind with position 0 tests for a prefix: the temporary name is a dot, the output's name,
    // another dot and a suffix.
    EXPECT_EQ(left[0].rfind(".g.0013.png.", 0), 0u) << left[0];
    EXPECT_EQ(HiddenEntries("out"), left);

    // Names like a temporary file's that are not those of this range's outputs.
    const std::vector<std::string> others = {".g.0099.png.AbC123", ".g.0013.png.toolong",
                                             ".g.0013.png.ab-123", ".h.0013.png.AbC123"};
    // Each name misses in one way: frame 99 is outside the range, "toolong" has seven characters
    // where AbC123 has six, "ab-123" holds a hyphen, and .h. belongs to another output name.
    for (const std::string &name : others) WriteBytes(Path("out/" + name), "other");
    // This one does fit an output of the rerun, frame 12, so it must go although the killed run
    // never worked on that frame.
    WriteBytes(Path("out/.g.0012.png.Zz9xY0"), "stale");
    ToolRun rerun = Run({"shot/plate.%04d.png", "--frames", "12-13", "--skip-existing",
                         "--compression", "small", "-o", "out/g.%04d.png"});
    ASSERT_EQ(rerun.exitCode, 0) << rerun.err;
    std::vector<std::string> expected = others;
    // The folder listing comes in name order, while the list above is in the order of its reasons.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(HiddenEntries("out"), expected);
    // Not RenderedAlone, which adds the blur and intensity settings: the rerun used the defaults
    // with small compression, and the bytes match only under the same options.
    ToolRun alone = Run({"shot/plate.0013.png", "--compression", "small", "-o", "alone.png"});
    ASSERT_EQ(alone.exitCode, 0) << alone.err;
    EXPECT_EQ(ReadBytes(Path("out/g.0013.png")), ReadBytes(Path("alone.png")));
}

// A trailing slash means a folder whatever the number of inputs, made with
// its missing parents.
TEST_F(NumberedFramesTest, ATrailingSlashMakesTheFolderAndItsParents) {
    // A plain file in the place of a parent folder, for the case that must be refused.
    WriteBytes(Path("file"), "x");
    struct Case {
        std::vector<std::string> inputs;
        std::string output;
        std::vector<std::string> written;  // empty: refused
    };
    // "d/e" has no trailing slash and is a folder because there are two inputs. "x/./y//" must
    // come out as x/y.
    const Case cases[] = {
        {{PlateName(1)}, "new/", {"new/plate.0001.png"}},
        {{PlateName(1)}, "a/b/c/", {"a/b/c/plate.0001.png"}},
        {{PlateName(1), PlateName(2)}, "d/e", {"d/e/plate.0001.png", "d/e/plate.0002.png"}},
        {{PlateName(1)}, "x/./y//", {"x/y/plate.0001.png"}},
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
