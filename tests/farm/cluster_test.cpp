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
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <thread>

#if defined(INNERGLOW_HAVE_OPENIMAGEIO)
#include <OpenImageIO/imageio.h>
#endif

#include "tests/tool/tool_harness.h"

namespace {

const std::string kScript = INNERGLOW_SOURCE_DIR "/farm/slurm/innerglow.sbatch";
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
        return RunProgram(words, folder_);
    }

    TaskLog Log(const std::string &name, int task) {
        return ReadTaskLog(Path("logs/" + name + "-" + std::to_string(task) + ".log"));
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
                RunProgram({"/usr/bin/env", "squeue", "-h", "-j", job, "-o", "%i"}, folder_);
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
        EXPECT_EQ(CountContaining(log.lines, " written, "), 12);
        // The tool's command line: the task's chunk and its CPUs.
        std::string frames = "--frames " + std::to_string(1001 + 12 * task) + "-" +
                             std::to_string(1012 + 12 * task) + " --jobs 2 ";
        EXPECT_EQ(CountContaining(log.lines, frames), 1) << "no " << frames << " in the log";
    }
    EXPECT_EQ(nodes, (std::set<std::string>{"n1", "n2"}));
}

// A damaged frame fails its task, whose exit status the job reports; the
// other frames are all written. Once the frame is mended, the job rerun
// with --skip-existing renders just that frame and completes the shot.
TEST_F(FarmTest, ABadFrameFailsItsTaskAndARerunCompletesTheShot) {
    WriteShot(1, 48, 64, 48, 8);
    RenderOnce("1-48");
    std::string good = ReadBytes(Path(FrameFile("shot/plate", 17)));
    WriteBytes(Path(FrameFile("shot/plate", 17)), good.substr(0, good.size() / 2));
    std::vector<std::string> args = {"1-48", "12", "shot/plate.%04d.png", "-o",
                                     "out/glow.%04d.png"};
    ToolRun job = Submit("bad", {"--wait", "--array=0-3", "--cpus-per-task=2"}, args);
    EXPECT_EQ(job.exitCode, 1) << "sbatch --wait gives the highest exit status of the tasks";
    for (int task = 0; task < 4; ++task) {
        TaskLog log = Log("bad", task);
        EXPECT_EQ(log.exitStatus, task == 1 ? 1 : 0) << "task " << task;
        EXPECT_EQ(CountContaining(log.lines, "shot/plate.0017.png: truncated PNG file"), task == 1)
            << "task " << task;
    }
    ExpectShot(1, 48, {17});

    WriteBytes(Path(FrameFile("shot/plate", 17)), good);
    args.push_back("--skip-existing");
    ToolRun rerun = Submit("rerun", {"--wait", "--array=0-3", "--cpus-per-task=2"}, args);
    ASSERT_EQ(rerun.exitCode, 0) << rerun.out << rerun.err;
    ExpectShot(1, 48);
    TaskLog second = Log("rerun", 1);
    EXPECT_EQ(CountContaining(second.lines, "frame 17 written, 5/12 done"), 1);
    EXPECT_EQ(CountContaining(second.lines, " kept (it exists), "), 11);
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
    while (CountContaining(Lines(ReadBytes(logPath)), "frame 39 written") == 0 &&
           std::chrono::steady_clock::now() < giveUp)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ToolRun cancel = RunProgram({"/usr/bin/env", "scancel", job + "_1"}, folder_);
    EXPECT_EQ(cancel.exitCode, 0) << cancel.err;
    WaitForJobToLeave(job);
    // Should the cancel have failed, the end of the FIFO's data lets the
    // task finish rather than wait on it for ever.
    int writer = open(stuck.c_str(), O_WRONLY | O_NONBLOCK);
    if (writer >= 0) close(writer);

    TaskLog cancelled = Log("cancel", 1);
    EXPECT_EQ(cancelled.exitStatus, -1) << "the cancelled task never ended by itself";
    EXPECT_EQ(CountContaining(cancelled.lines, "frame 39 written, 15/24 done"), 1);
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
    EXPECT_EQ(CountContaining(Log("resume", 1).lines, " written, "), int(absent.size()));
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
        words.push_back("--wrap=\"$INNERGLOW\" --help; \"$INNERGLOW\" shot/large.png -o out.png");
        ToolRun job = RunProgram(words, folder_);
        EXPECT_EQ(job.exitCode, 1) << c.name << ": the frame is refused\n" << job.out << job.err;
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
// hands out the chunks (here to this machine, ":", in the same folder).
TEST_F(FarmTest, GnuParallelChunksRenderTheShotAsOneRun) {
    WriteShot(1001, 40, 48, 32, 40);
    RenderOnce("1001-1040");
    std::vector<std::string> words = {"/usr/bin/env", "parallel",  "-S", ":",
                                      "-j2",          "--workdir", ".",  INNERGLOW_TOOL_PATH};
    words.insert(words.end(), kEffect.begin(), kEffect.end());
    words.insert(words.end(), {"--frames", "{}-{=$_+=9=}", "shot/plate.%04d.png", "-o",
                               "out/glow.%04d.png", ":::", "1001", "1011", "1021", "1031"});
    ToolRun run = RunProgram(words, folder_);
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
        EXPECT_EQ(CountContaining(log.lines, " written, "), 12) << "task " << task;
    }
}
#endif

}  // namespace
