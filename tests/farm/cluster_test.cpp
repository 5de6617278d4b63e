// A shot rendered on a real Slurm cluster of two nodes (started around this
// program by with_slurm_cluster.sh) through the project's job script, as an
// array job of chunks: every frame byte-identical to one run of the tool
// over the whole range, the tasks spread over both nodes; a bad frame fails
// its own task only; a task cancelled mid-render leaves no partial or
// temporary file; a rerun with --skip-existing completes the shot. Where
// each task ran, and how it ended, is read from the tasks' own logs: the
// cluster keeps no accounting.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <thread>

#if defined(INNERGLOW_HAVE_OPENIMAGEIO)
#include <OpenImageIO/imageio.h>
#endif

#include "tests/support/tool_harness.h"

namespace {

const std::string kScript = INNERGLOW_SOURCE_DIR "/farm/slurm/innerglow.sbatch";
const std::string kSubmit = INNERGLOW_SOURCE_DIR "/farm/slurm/submit";
const std::vector<std::string> kEffect = {"--blur", "9", "--intensity", "150", "--type", "center"};

std::string FrameFile(const std::string &prefix, int frame) {
    char name[64];
    std::snprintf(name, sizeof name, "%s.%04d.png", prefix.c_str(), frame);
    return name;
}

// What one task's log says: the node it ran on, its exit status (-1 when
// it never wrote one, as a cancelled task), and its lines.
struct TaskLog {
    std::string node;
    int exitStatus = -1;
    std::vector<std::string> lines;
};

TaskLog ReadTaskLog(const std::string &path) {
    TaskLog log;
    log.lines = Lines(ReadBytes(path));
    static const std::regex ending("innerglow\\.sbatch: task \\d+ on (\\S+): exit status (\\d+)");
    static const std::regex start("innerglow\\.sbatch: task \\d+ of job \\d+ on (\\S+): .*");
    std::smatch match;
    for (const std::string &line : log.lines) {
        if (std::regex_match(line, match, start)) log.node = match[1];
        if (std::regex_match(line, match, ending)) log.exitStatus = std::stoi(match[2]);
    }
    return log;
}

int CountContaining(const std::vector<std::string> &lines, const std::string &part) {
    return int(std::count_if(lines.begin(), lines.end(), [&](const std::string &line) {
        return line.find(part) != std::string::npos;
    }));
}

int CountMatching(const std::vector<std::string> &lines, const std::string &pattern) {
    const std::regex expression(pattern);
    return int(std::count_if(lines.begin(), lines.end(), [&](const std::string &line) {
        return std::regex_search(line, expression);
    }));
}

class FarmTest : public ToolTest {
  protected:
    void SetUp() override {
        ToolTest::SetUp();
        ASSERT_NE(std::getenv("SLURM_CONF"), nullptr) << "run through with_slurm_cluster.sh";
        // The job's tasks see the submitting environment, this variable too.
        setenv("INNERGLOW", INNERGLOW_TOOL_PATH, 1);
        ASSERT_EQ(mkdir(Path("shot").c_str(), 0755), 0);
        ASSERT_EQ(mkdir(Path("logs").c_str(), 0755), 0);
    }

    // Frames first to first + count - 1 of a shape that moves across them.
    void WriteShot(int first, int count, int width, int height, int distinct) {
        std::vector<std::string> kinds;
        for (int kind = 0; kind < std::min(count, distinct); ++kind) {
            std::vector<uint8_t> rgba;
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x) {
                    int cx = width / 4 + kind * width / (2 * distinct), r = height / 3;
                    bool inside = (x - cx) * (x - cx) + (y - height / 2) * (y - height / 2) < r * r;
                    rgba.insert(rgba.end(), {uint8_t(x + kind), uint8_t(y * 3), uint8_t(90 + kind),
                                             uint8_t(inside ? 255 : 0)});
                }
            WriteFixture(Path("kind.png"), RgbaFixture(width, height, rgba));
            kinds.push_back(ReadBytes(Path("kind.png")));
        }
        for (int i = 0; i < count; ++i)
            WriteBytes(Path(FrameFile("shot/plate", first + i)), kinds[i % kinds.size()]);
    }

    // The shot rendered by one run of the tool over the whole range.
    void RenderOnce(const std::string &range, const std::vector<std::string> &extra = {}) {
        std::vector<std::string> args = kEffect;
        args.insert(args.end(), extra.begin(), extra.end());
        args.insert(args.end(),
                    {"shot/plate.%04d.png", "--frames", range, "-o", "once/glow.%04d.png"});
        ToolRun run = RunTool(args, folder_);
        ASSERT_EQ(run.exitCode, 0) << run.err;
    }

    // sbatch with the job script and its arguments; each task logs to
    // logs/NAME-TASK.log.
    ToolRun Submit(const std::string &name, const std::vector<std::string> &sbatchOptions,
                   const std::vector<std::string> &scriptArgs) {
        std::vector<std::string> words = {"/usr/bin/env", "sbatch", "--job-name=" + name,
                                          "--output=" + Path("logs/" + name + "-%a.log")};
        words.insert(words.end(), sbatchOptions.begin(), sbatchOptions.end());
        words.push_back(kScript);
        words.insert(words.end(), scriptArgs.begin(), scriptArgs.end());
        words.insert(words.end(), kEffect.begin(), kEffect.end());
        return RunCommand(words, folder_);
    }

    TaskLog Log(const std::string &name, int task) {
        return ReadTaskLog(Path("logs/" + name + "-" + std::to_string(task) + ".log"));
    }

    // farm/slurm/submit with the frames, the chunk, sbatch's options and
    // the tool's arguments (the effect's added); each task logs to
    // logs/NAME-TASK.log, the check to logs/NAME-check.log.
    ToolRun SubmitShot(const std::string &name, const std::string &frames, const std::string &chunk,
                       const std::vector<std::string> &sbatchOptions,
                       const std::vector<std::string> &toolArgs) {
        std::vector<std::string> words = {"/bin/bash",
                                          kSubmit,
                                          frames,
                                          chunk,
                                          "--job-name=" + name,
                                          "--output=" + Path("logs/" + name + "-%a.log")};
        words.insert(words.end(), sbatchOptions.begin(), sbatchOptions.end());
        words.push_back("--");
        words.insert(words.end(), toolArgs.begin(), toolArgs.end());
        words.insert(words.end(), kEffect.begin(), kEffect.end());
        return RunCommand(words, folder_);
    }

    // Waits until a line of the log at path matches pattern `times` times.
    bool WaitForLog(const std::string &path, const std::string &pattern, int times = 1) {
        auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(90);
        while (std::chrono::steady_clock::now() < giveUp) {
            if (CountMatching(Lines(ReadBytes(path)), pattern) >= times) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ADD_FAILURE() << "no " << pattern << " in " << path << " after 90 s:\n" << ReadBytes(path);
        return false;
    }

    // Writes the frame into the FIFO at path, which a task is reading.
    void Feed(const std::string &path, const std::string &bytes) {
        int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK);
        ASSERT_GE(fd, 0) << path << ": no task reads it";
        fcntl(fd, F_SETFL, 0);
        ASSERT_EQ(write(fd, bytes.data(), bytes.size()), ssize_t(bytes.size()));
        close(fd);
    }

    // Replaces the frame's file by a FIFO; returns the frame's bytes.
    std::string MakeFifo(int frame) {
        std::string path = Path(FrameFile("shot/plate", frame)), bytes = ReadBytes(path);
        EXPECT_EQ(unlink(path.c_str()), 0);
        EXPECT_EQ(mkfifo(path.c_str(), 0644), 0);
        return bytes;
    }

    // Every frame of the range in out/ as the single run wrote it; the
    // frames in `absent` not there at all; no other file, hidden or not.
    void ExpectShot(int first, int count, const std::set<int> &absent = {}) {
        std::vector<std::string> expected;
        for (int frame = first; frame < first + count; ++frame) {
            std::string name = FrameFile("glow", frame);
            if (absent.count(frame)) continue;
            expected.push_back(name);
            EXPECT_EQ(ReadBytes(Path("out/" + name)), ReadBytes(Path("once/" + name))) << name;
        }
        EXPECT_EQ(FolderEntries("out"), expected);
    }

    // Waits until the cluster no longer lists the job.
    void WaitForJobToLeave(const std::string &job) {
        auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(90);
        while (std::chrono::steady_clock::now() < giveUp) {
            ToolRun queue =
                RunCommand({"/usr/bin/env", "squeue", "-h", "-j", job, "-o", "%i"}, folder_);
            // Once the cluster has forgotten the job, squeue calls its id invalid.
            bool forgotten = queue.err.find("Invalid job id") != std::string::npos;
            if (queue.out.empty() && (queue.exitCode == 0 || forgotten)) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        ADD_FAILURE() << "job " << job << " still listed after 90 s";
    }
};

// 48 frames in 4 chunks of 12 on two nodes of 2 CPUs: two tasks at a time,
// one per node, making the same new output folder at once.
TEST_F(FarmTest, TheShotRendersOnBothNodesAsOneRunWouldRenderIt) {
    WriteShot(1001, 48, 96, 64, 48);
    RenderOnce("1001-1048");
    ToolRun job = Submit("shot", {"--wait", "--array=0-3", "--cpus-per-task=2", "--mem=300"},
                         {"1001-1048", "12", "shot/plate.%04d.png", "-o", "out/glow.%04d.png"});
    ASSERT_EQ(job.exitCode, 0) << job.out << job.err;
    ExpectShot(1001, 48);
    std::set<std::string> nodes;
    for (int task = 0; task < 4; ++task) {
        TaskLog log = Log("shot", task);
        SCOPED_TRACE("task " + std::to_string(task));
        EXPECT_EQ(log.exitStatus, 0);
        nodes.insert(log.node);
        EXPECT_EQ(CountContaining(log.lines, " written in "), 12);
        // The tool's command line: the task's chunk and its CPUs.
        std::string frames = "--frames " + std::to_string(1001 + 12 * task) + "-" +
                             std::to_string(1012 + 12 * task) + " --jobs 2 ";
        EXPECT_EQ(CountContaining(log.lines, frames), 1) << "no " << frames << " in the log";
    }
    EXPECT_EQ(nodes, (std::set<std::string>{"n1", "n2"}));
}

// A damaged frame fails its task; the other frames are all written, and
// the shot's check names the one missing. Once the frame is mended, the
// job rerun with --skip-existing renders just that frame and completes the
// shot.
TEST_F(FarmTest, ABadFrameFailsItsTaskAndARerunCompletesTheShot) {
    WriteShot(1, 48, 64, 48, 8);
    RenderOnce("1-48");
    std::string good = ReadBytes(Path(FrameFile("shot/plate", 17)));
    WriteBytes(Path(FrameFile("shot/plate", 17)), good.substr(0, good.size() / 2));
    std::vector<std::string> args = {"1-48", "12", "shot/plate.%04d.png", "-o",
                                     "out/glow.%04d.png"};
    // sbatch --wait's status is not looked at: see the next test.
    Submit("bad", {"--wait", "--array=0-3", "--cpus-per-task=2"}, args);
    for (int task = 0; task < 4; ++task) {
        TaskLog log = Log("bad", task);
        EXPECT_EQ(log.exitStatus, task == 1 ? 1 : 0) << "task " << task;
        EXPECT_EQ(CountContaining(log.lines, "shot/plate.0017.png: truncated PNG file"), task == 1)
            << "task " << task;
    }
    ExpectShot(1, 48, {17});
    ToolRun check = RunTool({"--frames", "1-48", "--verify", "-o", "out/glow.%04d.png"}, folder_);
    EXPECT_EQ(check.exitCode, 1);
    EXPECT_EQ(Lines(check.out).front(), "out/glow.0017.png: frame 17 is missing");

    WriteBytes(Path(FrameFile("shot/plate", 17)), good);
    args.push_back("--skip-existing");
    ToolRun rerun = Submit("rerun", {"--wait", "--array=0-3", "--cpus-per-task=2"}, args);
    ASSERT_EQ(rerun.exitCode, 0) << rerun.out << rerun.err;
    ExpectShot(1, 48);
    TaskLog second = Log("rerun", 1);
    EXPECT_EQ(CountMatching(second.lines, "frame 17 written in .*, 5/12 done"), 1);
    EXPECT_EQ(CountContaining(second.lines, " kept (it exists) in "), 11);
}

// scancel of one array task while it renders: Slurm signals the task and
// the tool ends without leaving a partial output or a temporary file. One
// frame of the task is a FIFO that nothing writes, so the task is still
// rendering its range whenever the cancel lands. The rerun with
// --skip-existing, the frame in place, completes the shot.
TEST_F(FarmTest, ACancelledTaskLeavesNoPartialFileAndARerunCompletesTheShot) {
    WriteShot(1, 48, 64, 48, 8);
    RenderOnce("1-48");
    std::string stuck = Path(FrameFile("shot/plate", 40)), frame40 = ReadBytes(stuck);
    ASSERT_EQ(unlink(stuck.c_str()), 0);
    ASSERT_EQ(mkfifo(stuck.c_str(), 0644), 0);
    std::vector<std::string> args = {"1-48", "24", "shot/plate.%04d.png", "-o",
                                     "out/glow.%04d.png"};
    ToolRun submitted = Submit("cancel", {"--parsable", "--array=0-1", "--cpus-per-task=2"}, args);
    ASSERT_EQ(submitted.exitCode, 0) << submitted.err;
    std::string job = submitted.out.substr(0, submitted.out.find_first_of(";\n"));

    std::string logPath = Path("logs/cancel-1.log");
    auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (CountContaining(Lines(ReadBytes(logPath)), "frame 39 written in ") == 0 &&
           std::chrono::steady_clock::now() < giveUp)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ToolRun cancel = RunCommand({"/usr/bin/env", "scancel", job + "_1"}, folder_);
    EXPECT_EQ(cancel.exitCode, 0) << cancel.err;
    WaitForJobToLeave(job);
    // Should the cancel have failed, the end of the FIFO's data lets the
    // task finish rather than wait on it for ever.
    int writer = open(stuck.c_str(), O_WRONLY | O_NONBLOCK);
    if (writer >= 0) close(writer);

    TaskLog cancelled = Log("cancel", 1);
    EXPECT_EQ(cancelled.exitStatus, -1) << "the cancelled task never ended by itself";
    EXPECT_EQ(CountMatching(cancelled.lines, "frame 39 written in .*, 15/24 done"), 1);
    EXPECT_EQ(Log("cancel", 0).exitStatus, 0);
    std::set<int> absent;
    for (int frame = 1; frame <= 48; ++frame)
        if (!std::filesystem::exists(Path("out/" + FrameFile("glow", frame)))) absent.insert(frame);
    EXPECT_EQ(absent.count(40), 1u);
    EXPECT_GE(*absent.begin(), 40) << "task 0's frames and task 1's before the FIFO are all there";
    ExpectShot(1, 48, absent);  // whole frames only, and no temporary file

    ASSERT_EQ(unlink(stuck.c_str()), 0);
    WriteBytes(stuck, frame40);
    args.push_back("--skip-existing");
    ToolRun rerun = Submit("resume", {"--wait", "--array=0-1", "--cpus-per-task=2"}, args);
    ASSERT_EQ(rerun.exitCode, 0) << rerun.out << rerun.err;
    ExpectShot(1, 48);
    EXPECT_EQ(CountContaining(Log("resume", 1).lines, " written in "), int(absent.size()));
}

// The tool run in a job of its own, not through the script, takes the
// job's memory (per node, or per CPU for the task's CPUs) into its default
// budget, as --help shows, far below the half of the machine's memory it
// takes outside a job; a frame over it is refused from its header.
TEST_F(FarmTest, TheToolTakesTheJobsMemoryAsItsBudget) {
    WriteHeaderOnly(Path("shot/large.png"), 6000, 4000);
    struct Case {
        std::string name;
        std::vector<std::string> options;
    };
    const Case cases[] = {{"per_node", {"--mem=200"}},
                          {"per_cpu", {"--mem-per-cpu=100", "--cpus-per-task=2"}}};
    for (const Case &c : cases) {
        std::vector<std::string> words = {"/usr/bin/env", "sbatch", "--wait",
                                          "--output=" + Path("logs/" + c.name + ".log")};
        words.insert(words.end(), c.options.begin(), c.options.end());
        // The tool's status goes to a file: what sbatch --wait says comes from
        // the controller, which may have forgotten a finished job by then.
        words.push_back(
            "--wrap=\"$INNERGLOW\" --help; \"$INNERGLOW\" shot/large.png -o out.png; "
            "echo $? >" +
            Path("logs/" + c.name + ".status"));
        ToolRun job = RunCommand(words, folder_);
        ASSERT_TRUE(job.exitCode == 0 || job.exitCode == 1) << job.out << job.err;
        EXPECT_EQ(ReadBytes(Path("logs/" + c.name + ".status")), "1\n")
            << c.name << ": the frame is refused";
        std::string log = ReadBytes(Path("logs/" + c.name + ".log"));
        EXPECT_NE(log.find("[136 here: the Slurm job's memory less 64 MiB]"), std::string::npos)
            << c.name << ":\n"
            << log;
        EXPECT_NE(log.find("shot/large.png: 6000 x 4000 pixels would need about "),
                  std::string::npos)
            << log;
        EXPECT_NE(log.find("over the memory budget of 136 MiB"), std::string::npos) << log;
    }
}

// The README's line for a few machines without a scheduler: GNU parallel
// hands out the chunks the tool cuts (here to this machine, ":", in the
// same folder).
TEST_F(FarmTest, GnuParallelChunksRenderTheShotAsOneRun) {
    WriteShot(1001, 40, 48, 32, 40);
    RenderOnce("1001-1040");
    std::vector<std::string> words = {"/usr/bin/env", "parallel",  "-S", ":",
                                      "-j2",          "--workdir", ".",  INNERGLOW_TOOL_PATH};
    words.insert(words.end(), kEffect.begin(), kEffect.end());
    words.insert(words.end(),
                 {"--frames", "{}", "shot/plate.%04d.png", "-o", "out/glow.%04d.png", ":::"});
    ToolRun chunks = RunTool({"--frames", "1001-1040", "--chunks", "10"}, folder_);
    ASSERT_EQ(chunks.exitCode, 0) << chunks.err;
    std::vector<std::string> lines = Lines(chunks.out);
    ASSERT_EQ(lines.size(), 4u) << chunks.out;
    words.insert(words.end(), lines.begin(), lines.end());
    ToolRun run = RunCommand(words, folder_);
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    ExpectShot(1001, 40);
}

#if defined(INNERGLOW_HAVE_OPENIMAGEIO)
// An EXR shot (half float, premultiplied, ZIP, with a Z channel) renders
// on the cluster byte for byte as one local run renders it, each task's
// twelve frames written.
TEST_F(FarmTest, AnExrShotRendersOnTheClusterAsOneRun) {
    OIIO::ImageSpec spec(64, 48, 5, OIIO::TypeDesc::HALF);
    spec.channelnames = {"R", "G", "B", "A", "Z"};
    spec.alpha_channel = 3;
    spec.z_channel = 4;
    spec.attribute("compression", "zip");
    for (int frame = 1; frame <= 24; ++frame) {
        std::vector<float> pixels;
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 64; ++x) {
                int dx = x - 16 - frame, dy = y - 24;
                float alpha = dx * dx + dy * dy < 225 ? 1.0f : 0.25f;
                pixels.insert(pixels.end(), {0.3f * alpha, float(x) / 64 * alpha,
                                             float(frame) / 24 * alpha, alpha, 10.0f + x});
            }
        char name[64];
        std::snprintf(name, sizeof name, "shot/plate.%04d.exr", frame);
        auto output = OIIO::ImageOutput::create(Path(name));
        ASSERT_TRUE(output && output->open(Path(name), spec));
        ASSERT_TRUE(output->write_image(OIIO::TypeDesc::FLOAT, pixels.data()));
        ASSERT_TRUE(output->close());
    }
    std::vector<std::string> local = kEffect;
    local.insert(local.end(),
                 {"shot/plate.%04d.exr", "--frames", "1-24", "-o", "once/glow.%04d.exr"});
    ToolRun run = RunTool(local, folder_);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    ToolRun job = Submit("exr", {"--wait", "--array=0-1", "--cpus-per-task=2", "--mem=500"},
                         {"1-24", "12", "shot/plate.%04d.exr", "-o", "out/glow.%04d.exr"});
    ASSERT_EQ(job.exitCode, 0) << job.out << job.err;
    std::vector<std::string> expected;
    for (int frame = 1; frame <= 24; ++frame) {
        char name[32];
        std::snprintf(name, sizeof name, "glow.%04d.exr", frame);
        expected.push_back(name);
        EXPECT_EQ(ReadBytes(Path(std::string("out/") + name)),
                  ReadBytes(Path(std::string("once/") + name)))
            << name;
    }
    EXPECT_EQ(FolderEntries("out"), expected);
    for (int task = 0; task < 2; ++task) {
        TaskLog log = Log("exr", task);
        EXPECT_EQ(log.exitStatus, 0) << "task " << task;
        EXPECT_EQ(CountContaining(log.lines, " written in "), 12) << "task " << task;
    }
}
#endif

// A task that fails long before the array ends: by the end the cluster
// (MinJobAge=5) may have forgotten it, and sbatch --wait may then report 0.
// The shot's check, submitted with the array as a job that runs once every
// task has ended, decides from the files alone: it lists the frames that
// are missing and fails.
TEST_F(FarmTest, TheShotsCheckFailsForATaskThatFailedLongBeforeTheArrayEnded) {
    WriteShot(1, 48, 64, 48, 8);
    std::string first = ReadBytes(Path(FrameFile("shot/plate", 1)));
    WriteBytes(Path(FrameFile("shot/plate", 1)), first.substr(0, 40));
    std::string last = MakeFifo(48);
    ToolRun submitted = SubmitShot("early", "1-48", "12", {"--cpus-per-task=2"},
                                   {"shot/plate.%04d.png", "-o", "out/glow.%04d.png"});
    ASSERT_EQ(submitted.exitCode, 0) << submitted.err;
    std::smatch ids;
    ASSERT_TRUE(
        std::regex_search(submitted.out, ids,
                          std::regex("job (\\d+) renders the shot \\(4 tasks, --array=0-3\\); "
                                     "job (\\d+) checks it")))
        << submitted.out;
    std::string job = ids[1], check = ids[2];

    // Task 0 fails at once; task 3 waits on its last frame until the
    // cluster no longer knows task 0, or 60 s.
    ASSERT_TRUE(WaitForLog(Path("logs/early-0.log"), "task 0 on \\S+: exit status 1"));
    ASSERT_TRUE(WaitForLog(Path("logs/early-3.log"), "frame 47 written in "));
    auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < giveUp) {
        ToolRun known =
            RunCommand({"/usr/bin/env", "scontrol", "show", "job", job + "_0"}, folder_);
        if (known.exitCode != 0) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    Feed(Path(FrameFile("shot/plate", 48)), last);
    WaitForJobToLeave(check);

    TaskLog checked = ReadTaskLog(Path("logs/early-check.log"));
    EXPECT_EQ(CountMatching(checked.lines, "the check on \\S+: exit status 1"), 1)
        << ReadBytes(Path("logs/early-check.log"));
    EXPECT_EQ(CountContaining(checked.lines, "out/glow.0001.png: frame 1 is missing"), 1);
    EXPECT_EQ(CountContaining(checked.lines, "48 outputs: 47 complete, 1 missing, 0 not complete"),
              1);
    EXPECT_EQ(Log("early", 3).exitStatus, 0);
}

// submit --wait: the array worked out from a frame list, tasks on a job's
// CPUs on the node when there is no --cpus-per-task, and an exit status that
// is the shot's check: 1 with a frame missing, 0 once a rerun has made it.
TEST_F(FarmTest, SubmitWaitRendersAFrameListAndExitsWithTheShotsCheck) {
    WriteShot(1, 48, 48, 32, 6);
    RenderOnce("1-47x2");
    std::string good = ReadBytes(Path(FrameFile("shot/plate", 17)));
    WriteBytes(Path(FrameFile("shot/plate", 17)), good.substr(0, good.size() / 2));
    const std::vector<std::string> tool = {"shot/plate.%04d.png", "-o", "out/glow.%04d.png"};
    // -n 2 on one node of 2 CPUs: no SLURM_CPUS_PER_TASK, two CPUs.
    const std::vector<std::string> sbatch = {"--wait", "--ntasks=2", "--nodes=1"};
    ToolRun run = SubmitShot("list", "1-47x2", "6", sbatch, tool);
    EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
    EXPECT_NE(run.out.find("4 tasks (--array=0-3)"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("out/glow.0017.png: frame 17 is missing\n"), std::string::npos)
        << run.out;
    for (int task = 0; task < 4; ++task) {
        std::string frames = std::to_string(1 + 12 * task) + "-" + std::to_string(11 + 12 * task);
        std::string log = ReadBytes(Path("logs/list-" + std::to_string(task) + ".log"));
        EXPECT_NE(log.find("--frames " + frames + "x2 --jobs 2 "), std::string::npos) << log;
    }

    WriteBytes(Path(FrameFile("shot/plate", 17)), good);
    std::vector<std::string> again = tool;
    again.push_back("--skip-existing");
    ToolRun rerun = SubmitShot("again", "1-47x2", "6", sbatch, again);
    EXPECT_EQ(rerun.exitCode, 0) << rerun.out << rerun.err;
    EXPECT_NE(rerun.out.find("24 outputs: 24 complete, 0 missing"), std::string::npos) << rerun.out;
    std::vector<std::string> expected;
    for (int frame = 1; frame <= 47; frame += 2) {
        expected.push_back(FrameFile("glow", frame));
        EXPECT_EQ(ReadBytes(Path("out/" + expected.back())),
                  ReadBytes(Path("once/" + expected.back())));
    }
    EXPECT_EQ(FolderEntries("out"), expected);
}

// An array that does not cover the shot, or a --frames among the tool's
// arguments, fails every task before it renders, saying what to do;
// submit refuses both before submitting anything.
TEST_F(FarmTest, AJobThatWouldNotRenderItsShotFailsEveryTaskSayingWhy) {
    WriteShot(1, 48, 32, 24, 4);
    const std::vector<std::string> tool = {"shot/plate.%04d.png", "-o", "out/glow.%04d.png"};
    struct Case {
        std::string name;
        std::string array;
        std::vector<std::string> scriptArgs;
        int tasks;
        std::string message;
    };
    const Case cases[] = {
        {"short",
         "--array=0-2",
         {"1-48", "12"},
         3,
         "frames 1-48 in chunks of 12 are 4 tasks, but this array has tasks 0 to 2 (step 1, 3 in "
         "all): submit it with --array=0-3"},
        {"long", "--array=0-4", {"1-48", "12"}, 5, "submit it with --array=0-3"},
        {"framed",
         "--array=0-3",
         {"1-48", "12", "--frames", "1-48"},
         4,
         "leave --frames out of the tool's arguments"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = c.scriptArgs;
        std::vector<std::string> rest(tool);
        args.insert(args.begin() + 2, rest.begin(), rest.end());
        Submit(c.name, {"--wait", c.array}, args);
        for (int task = 0; task < c.tasks; ++task) {
            TaskLog log = Log(c.name, task);
            EXPECT_EQ(log.exitStatus, -1) << "no command ran";
            EXPECT_EQ(CountContaining(log.lines, c.message), 1)
                << "task " << task << ":\n"
                << ReadBytes(Path("logs/" + c.name + "-" + std::to_string(task) + ".log"));
        }
    }
    EXPECT_FALSE(std::filesystem::exists(Path("out")));

    std::vector<std::string> framed = tool;
    framed.insert(framed.end(), {"--frames=1-48"});
    const std::pair<std::vector<std::string>, std::vector<std::string>> refused[] = {
        {{"--array=0-3"}, tool}, {{}, framed}};
    for (const auto &[sbatch, args] : refused) {
        ToolRun run = SubmitShot("refused", "1-48", "12", sbatch, args);
        EXPECT_EQ(run.exitCode, 2) << run.out;
        EXPECT_NE(run.err.find("leave "), std::string::npos) << run.err;
    }
    EXPECT_FALSE(std::filesystem::exists(Path("logs/refused-0.log"))) << "nothing submitted";
}

// A task requeued while it renders (its node lost, or preempted) starts
// again with SLURM_RESTART_COUNT set: it appends to its log and keeps the
// frames written before, rendering only the rest.
TEST_F(FarmTest, ARequeuedTaskAppendsToItsLogAndKeepsTheFramesItWrote) {
    WriteShot(1, 24, 48, 32, 6);
    RenderOnce("1-24");
    std::string frame20 = MakeFifo(20);
    ToolRun submitted =
        Submit("requeue", {"--parsable", "--requeue", "--array=0", "--cpus-per-task=1"},
               {"1-24", "24", "shot/plate.%04d.png", "-o", "out/glow.%04d.png"});
    ASSERT_EQ(submitted.exitCode, 0) << submitted.err;
    std::string job = submitted.out.substr(0, submitted.out.find_first_of(";\n"));
    std::string log = Path("logs/requeue-0.log");
    ASSERT_TRUE(WaitForLog(log, "frame 19 written in "));
    ToolRun requeue = RunCommand({"/usr/bin/env", "scontrol", "requeue", job + "_0"}, folder_);
    ASSERT_EQ(requeue.exitCode, 0) << requeue.err;
    // A requeued job waits a while before it may start again; here it may
    // start at once, as soon as its first run has left the node and a new
    // second has begun (slurmd refuses a job's new credential made within
    // the second its old one was revoked).
    auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    auto words = [&](std::vector<std::string> command) {
        command.insert(command.begin(), "/usr/bin/env");
        return RunCommand(command, folder_).out;
    };
    while (std::chrono::steady_clock::now() < giveUp &&
           (words({"squeue", "-h", "-j", job, "-o", "%T"}) != "PENDING\n" ||
            words({"sinfo", "-h", "-o", "%T"}).find("comp") != std::string::npos))
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    for (time_t left = time(nullptr); time(nullptr) < left + 2;)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    words({"scontrol", "update", "JobId=" + job + "_0", "StartTime=now"});
    ASSERT_TRUE(WaitForLog(log, "requeued \\(restart 1\\)"));
    ASSERT_TRUE(WaitForLog(log, "innerglow: starting frame 20", 2));
    Feed(Path(FrameFile("shot/plate", 20)), frame20);
    WaitForJobToLeave(job);

    TaskLog both = Log("requeue", 0);
    EXPECT_EQ(CountContaining(both.lines, "task 0 of job " + job), 2) << "both runs in one log";
    EXPECT_EQ(CountContaining(both.lines, "frame 7 written in "), 1);
    EXPECT_EQ(CountContaining(both.lines, " kept (it exists) in "), 19);
    EXPECT_EQ(CountContaining(both.lines, "24 frames: 5 written, 19 kept, 0 failed"), 1);
    EXPECT_EQ(both.exitStatus, 0);
    ExpectShot(1, 24);
}

// The logged command line is quoted as a shell reads it: pasted back, it
// runs the same command, odd file names included.
TEST_F(FarmTest, TheLoggedCommandLinePastesBackIntoAShell) {
    ASSERT_EQ(mkdir(Path("shot/take 2; $x").c_str(), 0755), 0);
    WriteShot(1, 2, 32, 24, 2);
    for (int frame : {1, 2})
        ASSERT_EQ(rename(Path(FrameFile("shot/plate", frame)).c_str(),
                         Path(FrameFile("shot/take 2; $x/plate", frame)).c_str()),
                  0);
    ToolRun job = Submit("quoted", {"--wait", "--array=0"},
                         {"1-2", "2", "shot/take 2; $x/plate.%04d.png", "-o", "out/g.%d.png"});
    ASSERT_EQ(job.exitCode, 0) << job.err;
    std::smatch command;
    std::string log = ReadBytes(Path("logs/quoted-0.log"));
    ASSERT_TRUE(
        std::regex_search(log, command, std::regex("innerglow\\.sbatch: (\\S*innerglow .*)\n")))
        << log;
    std::string pasted =
        std::regex_replace(std::string(command[1]), std::regex("out/g"), "again/g");
    ToolRun again = RunCommand({"/bin/bash", "-c", pasted}, folder_);
    ASSERT_EQ(again.exitCode, 0) << pasted << "\n" << again.err;
    for (int frame : {1, 2}) {
        std::string name = "g." + std::to_string(frame) + ".png";
        EXPECT_EQ(ReadBytes(Path("again/" + name)), ReadBytes(Path("out/" + name)));
    }
}

}  // namespace
