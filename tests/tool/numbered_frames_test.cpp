// Numbered frames as a render farm hands them out: a pattern input with
// --frames, each frame byte-identical to the same file rendered alone; a
// missing frame named by its number; --skip-existing on a rerun after a
// kill; --progress lines for a task's log; output folders made with their
// parents by several processes at once.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

#include "tests/tool/tool_harness.h"

extern char **environ;

namespace {

const std::vector<std::string> kSettings = {"--blur", "6", "--intensity", "120"};

std::vector<std::string> With(std::vector<std::string> args) {
    args.insert(args.begin(), kSettings.begin(), kSettings.end());
    return args;
}

// A frame of a moving shape: every frame's pixels differ from the next's.
std::vector<uint8_t> MovingShape(int frame, int width, int height) {
    std::vector<uint8_t> rgba;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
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

class NumberedFramesTest : public ToolTest {
  protected:
    void SetUp() override {
        ToolTest::SetUp();
        ASSERT_EQ(mkdir(Path("shot").c_str(), 0755), 0);
        for (int frame = 1; frame <= 12; ++frame) WritePlate(frame);
    }

    void WritePlate(int frame) {
        WriteFixture(Path(PlateName(frame)), RgbaFixture(24, 18, MovingShape(frame, 24, 18)));
    }

    static std::string Padded(int frame) {
        char digits[16];
        std::snprintf(digits, sizeof digits, "%04d", frame);
        return digits;
    }
    static std::string PlateName(int frame) { return "shot/plate." + Padded(frame) + ".png"; }

    // The frame rendered alone from its own file, as today's form does it.
    std::string RenderedAlone(int frame) {
        ToolRun alone = Run(With({PlateName(frame), "-o", "alone.png"}));
        EXPECT_EQ(alone.exitCode, 0) << alone.err;
        return ReadBytes(Path("alone.png"));
    }

  public:
    // The hidden names in a folder: temporary files left by writes.
    std::vector<std::string> HiddenEntries(const std::string &folder) const {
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
    WriteBytes(Path("100%.png"), ReadBytes(Path(PlateName(2))));
    ToolRun plain = Run(With({"100%.png", "-o", "out%.png"}));
    ASSERT_EQ(plain.exitCode, 0) << plain.err;
    EXPECT_EQ(ReadBytes(Path("out%.png")), RenderedAlone(2));

    // In a pattern "%%" is one percent sign.
    ASSERT_EQ(mkdir(Path("50%").c_str(), 0755), 0);
    WriteBytes(Path("50%/p3.png"), ReadBytes(Path(PlateName(3))));
    ToolRun pattern = Run(With({"50%%/p%d.png", "--frames", "3", "-o", "g%%%02d.png"}));
    ASSERT_EQ(pattern.exitCode, 0) << pattern.err;
    EXPECT_EQ(ReadBytes(Path("g%03.png")), RenderedAlone(3));
}

// --progress lines: a line per frame in the frames' order, whatever the
// jobs, with each frame's outcome; no bar even on a terminal.
TEST_F(NumberedFramesTest, ProgressLinesCountTheFramesOfTheRange) {
    ASSERT_EQ(unlink(Path(PlateName(3)).c_str()), 0);
    ASSERT_EQ(mkdir(Path("out").c_str(), 0755), 0);
    WriteBytes(Path("out/g.0004.png"), "kept");
    std::vector<std::string> args = With({"shot/plate.%04d.png", "--frames", "1-5", "--progress",
                                          "lines", "--skip-existing", "-o", "out/g.%04d.png"});
    const std::vector<std::string> expected = {
        "innerglow: frame 1 written, 1/5 done",
        "innerglow: frame 2 written, 2/5 done",
        "innerglow: shot/plate.0003.png: frame 3 is missing",
        "innerglow: frame 3 failed, 3/5 done",
        "innerglow: frame 4 kept (it exists), 4/5 done",
        "innerglow: frame 5 written, 5/5 done",
    };
    for (const char *jobs : {"1", "4"}) {
        std::vector<std::string> withJobs = args;
        withJobs.insert(withJobs.end(), {"--jobs", jobs});
        ToolRun run = Run(withJobs);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(Lines(run.err), expected) << "--jobs " << jobs;
        for (int frame : {1, 2, 5})
            unlink(Path("out/g.000" + std::to_string(frame) + ".png").c_str());
    }
    EXPECT_EQ(ReadBytes(Path("out/g.0004.png")), "kept");

    ToolRun onTerminal = RunToolOnTerminal(args, folder_);
    EXPECT_NE(onTerminal.err.find("frame 5 written, 5/5 done"), std::string::npos)
        << onTerminal.err;
    EXPECT_EQ(onTerminal.err.find("fps"), std::string::npos) << "no bar with lines";

    ToolRun single = Run(With({PlateName(1), "--progress", "lines", "-o", "one.png"}));
    EXPECT_EQ(single.err, "innerglow: one.png written, 1/1 done\n");
}

// Starts the tool without waiting for it, its output thrown away.
pid_t StartTool(const std::vector<std::string> &args, const std::string &folder) {
    std::vector<std::string> words = {INNERGLOW_TOOL_PATH};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char *> argv;
    for (std::string &word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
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
    constexpr int kProcesses = 4, kRounds = 25;
    std::vector<std::string> workFolders, expected;
    for (int p = 0; p < kProcesses; ++p) {
        workFolders.push_back(Path("w" + std::to_string(p)));
        ASSERT_EQ(mkdir(workFolders.back().c_str(), 0755), 0);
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
        std::string folder = "rounds/" + std::to_string(round);
        std::vector<ToolRun> runs(kProcesses);
        std::vector<std::thread> threads;
        for (int p = 0; p < kProcesses; ++p)
            threads.emplace_back([&, p] {
                std::string name = "p" + std::to_string(p);
                runs[p] =
                    RunTool({"--jobs", "1", name + "a.png", name + "b.png", "-o", "../" + folder},
                            workFolders[p]);
            });
        for (std::thread &thread : threads) thread.join();
        for (const ToolRun &run : runs)
            if (run.exitCode != 0 && failures++ == 0) firstFailure = run.err;
        if (failures == 0) { EXPECT_EQ(FolderEntries(folder), expected); }
    }
    EXPECT_EQ(failures, 0) << "of " << kProcesses * kRounds << " runs; the first: " << firstFailure;
}

}  // namespace
