// A long sequence's peak memory does not grow with its length beyond what the
// list of inputs itself takes: the peak of N and of 10 N small frames is
// compared with the peak of the same lists of empty files, which the tool
// refuses one by one and renders nothing for. Large frames stay within
// --max-memory plus the fixed allowance the README states, and a budget of
// one frame at a time is as quick as --jobs 1. Peaks are /usr/bin/time's
// maximum resident set sizes of whole tool processes.
#include <fcntl.h>
#include <png.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#if defined(INNERGLOW_HAVE_OPENIMAGEIO)
#include <OpenImageIO/imageio.h>
#endif

#include "tests/needs_package.h"
#include "tests/support/process_run.h"
#include "tests/support/tool_harness.h"
#include "tool/image_library.h"
#include "tool/memory_budget.h"

extern char **environ;

namespace {

constexpr const char kTimeProgram[] = "/usr/bin/time";

// What the inputs' list and the tool's per-frame messages may add between N
// and 10 N frames beyond the empty files' growth; a record kept by the host
// for each frame would take 1 to 2 MiB between 500 and 5000 frames. Under
// AddressSanitizer with the suite running in parallel the two growths differ
// by up to about 300 KiB when no such record is kept.
constexpr long kAllowanceKiB = 512;

class SequenceMemoryTest : public ToolTest {
  protected:
    void SetUp() override {
        ToolTest::SetUp();
        std::vector<uint8_t> rgba;
        for (int y = 0; y < 9; ++y)
            for (int x = 0; x < 12; ++x) {
                bool inside = x > 2 && x < 9 && y > 2 && y < 6;
                rgba.insert(rgba.end(),
                            {200, uint8_t(9 * x), uint8_t(20 * y), uint8_t(inside ? 255 : 0)});
            }
        WriteFixture(Path("frame.png"), RgbaFixture(12, 9, rgba));
        WriteBytes(Path("empty.png"), "");
    }

    // Names frames 0..count-1 of a folder, each a hard link to file, so
    // that every list has names of the same length.
    std::vector<std::string> LinkedInputs(const std::string &folder, const std::string &file,
                                          int count) {
        std::string dir = Path(folder);
        if (access(dir.c_str(), F_OK) != 0) { EXPECT_EQ(mkdir(dir.c_str(), 0755), 0); }
        std::vector<std::string> names;
        for (int i = 0; i < count; ++i) {
            std::string name =
                folder + "/f" + std::to_string(100000 + i) + file.substr(file.rfind('.'));
            if (access(Path(name).c_str(), F_OK) != 0) {
                EXPECT_EQ(link(Path(file).c_str(), Path(name).c_str()), 0) << name;
            }
            names.push_back(name);
        }
        return names;
    }

    // The tool's lowest peak resident set in KiB over the inputs in three
    // runs, or -1. With several jobs, how many frames are in flight at the
    // peak depends on the scheduler, and a longer run has more chances of a
    // crowded moment: at two jobs one run's peak of these small frames
    // varied by over 300 KiB on a loaded machine, which failed the test
    // now and then. One job has one frame in flight, whatever the machine
    // does: its peaks varied by some 50 KiB, far below what a record kept
    // for each frame adds. The records a run keeps per frame are the same at
    // any number of jobs.
    long PeakKiB(const std::vector<std::string> &inputs, int *exitCode) {
        std::vector<std::string> args = {"--blur", "2", "--intensity", "50", "--jobs", "1"};
        args.insert(args.end(), inputs.begin(), inputs.end());
        args.insert(args.end(), {"-o", "out/"});
        long lowest = -1;
        for (int run = 0; run < 3; ++run) {
            long peak = PeakKiBOf(args, exitCode);
            if (peak < 0) return -1;
            lowest = lowest < 0 ? peak : std::min(lowest, peak);
        }
        return lowest;
    }

    // The tool's peak resident set in KiB running args in the folder, or -1.
    // Through /usr/bin/time, not RunProcess: a child started straight from
    // this test counts the test's own peak (over 100 MiB with the libraries
    // it loads), which it shares until its exec.
    long PeakKiBOf(const std::vector<std::string> &args, int *exitCode) {
        std::string peakFile = Path("peak.txt");
        std::vector<std::string> words = {kTimeProgram, "-f",     "%M",
                                          "-o",         peakFile, INNERGLOW_TOOL_PATH};
        words.insert(words.end(), args.begin(), args.end());
        std::vector<char *> argv;
        for (std::string &word : words) argv.push_back(word.data());
        argv.push_back(nullptr);
        if (access(Path("out").c_str(), F_OK) != 0) mkdir(Path("out").c_str(), 0755);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addchdir_np(&actions, folder_.c_str());
        pid_t pid = 0;
        int spawned = posix_spawn(&pid, kTimeProgram, &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0) return -1;
        int status = 0;
        waitpid(pid, &status, 0);
        *exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        // The figure is the last line; a failed run's status line comes first.
        std::vector<std::string> lines = Lines(ReadBytes(peakFile));
        return lines.empty() ? -1 : std::atol(lines.back().c_str());
    }
};

TEST_F(SequenceMemoryTest, PeakOfTenTimesTheFramesGrowsNoMoreThanTheListOfInputs) {
    if (access(kTimeProgram, X_OK) != 0)
        GTEST_SKIP() << kTimeProgram << " is not installed: " << NeedsPackage("time");
    // Freed memory held back by AddressSanitizer would look like growth:
    // its quarantine, and each thread's own (a sequence runs on several).
    setenv("ASAN_OPTIONS", "quarantine_size_mb=0:thread_local_quarantine_size_kb=0:detect_leaks=1",
           1);
    const int frames = 500;
    int code = -1;
    long small = PeakKiB(LinkedInputs("small", "frame.png", frames), &code);
    ASSERT_EQ(code, 0);
    long smallLong = PeakKiB(LinkedInputs("small", "frame.png", 10 * frames), &code);
    ASSERT_EQ(code, 0);
    long empty = PeakKiB(LinkedInputs("empty", "empty.png", frames), &code);
    ASSERT_EQ(code, 1);
    long emptyLong = PeakKiB(LinkedInputs("empty", "empty.png", 10 * frames), &code);
    ASSERT_EQ(code, 1);
    ASSERT_GT(small, 0);
    ASSERT_GT(empty, 0);

    EXPECT_LE(smallLong - small, emptyLong - empty + kAllowanceKiB)
        << frames << " frames: " << small << " KiB, " << 10 * frames << " frames: " << smallLong
        << " KiB; empty files: " << empty << " and " << emptyLong << " KiB";
}

// Writes a width x height RGBA PNG quickly (zlib level 1): a soft-edged
// disc and a bar on a transparent ground, coloured by gradients.
void WriteShapes(const std::string &path, int width, int height) {
    FILE *file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr) << path;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, file);
    png_set_compression_level(png, 1);
    png_set_IHDR(png, info, uint32_t(width), uint32_t(height), 8, PNG_COLOR_TYPE_RGB_ALPHA,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<uint8_t> row(size_t(width) * 4);
    double radius = height / 3.0, cx = width * 0.6, cy = height * 0.5;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            double disc = std::clamp(radius - std::hypot(x - cx, y - cy), 0.0, 8.0) / 8.0;
            bool bar = x > width / 10 && x < width / 3 && y > height / 4 && y < height * 3 / 4;
            uint8_t *pixel = &row[size_t(x) * 4];
            pixel[0] = uint8_t(255 * x / width);
            pixel[1] = uint8_t(255 * y / height);
            pixel[2] = 160;
            pixel[3] = bar ? 255 : uint8_t(255 * disc);
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
}

// Writes a width x height RGBA PNG of colour noise (which compresses
// least, so the encoder's bands hold the most) with an opaque disc on a
// transparent ground, the same every time.
void WriteNoise(const std::string &path, int width, int height) {
    FILE *file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr) << path;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, file);
    png_set_compression_level(png, 1);
    png_set_IHDR(png, info, uint32_t(width), uint32_t(height), 8, PNG_COLOR_TYPE_RGB_ALPHA,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<uint8_t> row(size_t(width) * 4);
    uint64_t state = 0x9E3779B97F4A7C15u;
    const long radius = height / 3, cx = width / 2, cy = height / 2;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            uint8_t *pixel = &row[size_t(x) * 4];
            std::memcpy(pixel, &state, 3);
            long dx = x - cx, dy = y - cy;
            pixel[3] = dx * dx + dy * dy < radius * radius ? 255 : 0;
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
}

long BudgetKiB(long mebibytes) { return mebibytes * 1024 + long(kFixedAllowanceBytes >> 10); }

// Peaks can be compared with a budget only where the process's memory is
// its own: sanitizers add shadow memory and quarantines.
#ifdef INNERGLOW_SANITIZED
#define SKIP_UNLESS_PEAKS_ARE_THE_TOOLS() \
    GTEST_SKIP() << "a sanitizer's own memory is not the tool's"
#else
#define SKIP_UNLESS_PEAKS_ARE_THE_TOOLS() \
    if (access(kTimeProgram, X_OK) != 0) GTEST_SKIP() << kTimeProgram << " is not installed"
#endif

const std::vector<std::string> kGlow = {"--blur", "20", "--intensity", "100"};

std::vector<std::string> Args(const std::vector<std::string> &options,
                              const std::vector<std::string> &inputs, const std::string &output) {
    std::vector<std::string> args = kGlow;
    args.insert(args.end(), options.begin(), options.end());
    args.insert(args.end(), inputs.begin(), inputs.end());
    args.insert(args.end(), {"-o", output + "/"});
    return args;
}

TEST_F(SequenceMemoryTest, PeakStaysWithinTheBudgetPlusTheFixedAllowance) {
    SKIP_UNLESS_PEAKS_ARE_THE_TOOLS();
    struct Case {
        int width, height, frames;
        long budgets[2];  // MiB: about one frame at a time, and a few
    };
    const Case cases[] = {{3840, 2160, 6, {150, 400}}, {7680, 4320, 4, {500, 1200}}};
    for (const Case &c : cases) {
        std::string size = std::to_string(c.width) + "x" + std::to_string(c.height);
        WriteShapes(Path(size + ".png"), c.width, c.height);
        std::vector<std::string> inputs = LinkedInputs(size, size + ".png", c.frames);
        std::vector<std::string> outputs;
        for (long budget : c.budgets) {
            std::string output = size + "-" + std::to_string(budget);
            int code = -1;
            long peak =
                PeakKiBOf(Args({"--max-memory", std::to_string(budget)}, inputs, output), &code);
            ASSERT_EQ(code, 0) << size << " at " << budget << " MiB";
            EXPECT_LE(peak, BudgetKiB(budget)) << size << " at " << budget << " MiB";
            outputs.push_back(ReadBytes(Path(output + "/f100000.png")));
        }
        EXPECT_FALSE(outputs[0].empty());
        EXPECT_EQ(outputs[0], outputs[1]) << size;
    }
}

#if defined(INNERGLOW_HAVE_OPENIMAGEIO)
// A 4K float RGBA EXR sequence (127 MiB of samples a frame) at a budget of
// one frame at a time and of a few: the peak within the budget, the fixed
// allowance and what loading the image library takes; the same bytes.
TEST_F(SequenceMemoryTest, AFloatExrSequenceStaysWithinTheBudgetAndTheAllowances) {
    SKIP_UNLESS_PEAKS_ARE_THE_TOOLS();
    const int width = 3840, height = 2160;
    OIIO::ImageSpec spec(width, height, 4, OIIO::TypeDesc::FLOAT);
    spec.channelnames = {"R", "G", "B", "A"};
    spec.alpha_channel = 3;
    std::vector<float> pixels(size_t(width) * height * 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            float *p = &pixels[(size_t(y) * width + x) * 4];
            float alpha = ((x / 256 + y / 256) % 2) ? 1.0f : 0.5f;
            p[0] = 0.7f * alpha, p[1] = float(x) / width * alpha, p[2] = float(y) / height * alpha;
            p[3] = alpha;
        }
    auto output = OIIO::ImageOutput::create(Path("plate.exr"));
    ASSERT_TRUE(output && output->open(Path("plate.exr"), spec));
    ASSERT_TRUE(output->write_image(OIIO::TypeDesc::FLOAT, pixels.data()));
    ASSERT_TRUE(output->close());
    std::vector<std::string> inputs = LinkedInputs("exr", "plate.exr", 4);
    std::vector<std::string> outputs;
    for (long budget : {450L, 1200L}) {
        std::string folder = "exr-" + std::to_string(budget);
        int code = -1;
        long peak =
            PeakKiBOf(Args({"--max-memory", std::to_string(budget)}, inputs, folder), &code);
        ASSERT_EQ(code, 0) << budget << " MiB";
        EXPECT_LE(peak, BudgetKiB(budget) + long(kImageLibraryAllowanceBytes >> 10))
            << budget << " MiB";
        outputs.push_back(ReadBytes(Path(folder + "/f100003.exr")));
    }
    EXPECT_FALSE(outputs[0].empty());
    EXPECT_EQ(outputs[0], outputs[1]);
}
#endif

// Every worker keeps its frame's storage for the next frame. When a run of
// large frames follows a small one, as many workers start as the budget
// holds small frames, and the storage each keeps after a large frame must
// be given back for the next large frame to fit.
TEST_F(SequenceMemoryTest, KeptStorageIsGivenBackWhenLargerFramesWait) {
    SKIP_UNLESS_PEAKS_ARE_THE_TOOLS();
    WriteShapes(Path("small.png"), 640, 360);
    WriteShapes(Path("large.png"), 2560, 1440);
    std::vector<std::string> inputs = {"small.png"};
    for (const std::string &name : LinkedInputs("large", "large.png", 8)) inputs.push_back(name);
    const long budget = 120;
    int code = -1;
    long peak = PeakKiBOf(Args({"--max-memory", std::to_string(budget)}, inputs, "mixed"), &code);
    ASSERT_EQ(code, 0);
    EXPECT_LE(peak, BudgetKiB(budget));
}

// A range of many frames with long names, few of them present: the frames
// are planned as the run reaches them, so the peak does not grow with the
// range (a plan and a report kept for each of its frames took about 2.8
// KiB a frame with these names, 165 MiB more for the longer range) and
// stays within the budget plus the fixed allowance, on one job and on
// several. On several, up to a few hundred finished frames' reports may
// wait for an earlier one at the peak, whatever the range: under 1 MiB
// with these names, so 8 MiB is a wide margin.
TEST_F(SequenceMemoryTest, ALongRangeWithLongNamesStaysWithinTheBudget) {
    SKIP_UNLESS_PEAKS_ARE_THE_TOOLS();
    std::string folder = "p";
    ASSERT_EQ(mkdir(Path(folder).c_str(), 0755), 0);
    for (int part = 0; part < 4; ++part) {
        folder += "/" + std::string(200, char('a' + part));
        ASSERT_EQ(mkdir(Path(folder).c_str(), 0755), 0);
    }
    for (const char *frame : {"000001", "000002", "000003"})
        ASSERT_EQ(
            link(Path("frame.png").c_str(), Path(folder + "/plate." + frame + ".png").c_str()), 0);
    const long budget = 16, shortRange = 20000, longRange = 80000;
    for (const char *jobs : {"1", "4"}) {
        long peaks[2];
        for (long last : {shortRange, longRange}) {
            int code = -1;
            long peak = PeakKiBOf(
                {"--jobs", jobs, "--max-memory", std::to_string(budget), folder + "/plate.%06d.png",
                 "--frames", "1-" + std::to_string(last), "-o", "o/" + folder + "/glow.%06d.png"},
                &code);
            EXPECT_EQ(code, 1) << "the missing frames fail the run";
            EXPECT_LE(peak, BudgetKiB(budget)) << last << " frames on " << jobs << " jobs";
            peaks[last == longRange] = peak;
        }
        EXPECT_LE(peaks[1] - peaks[0], 8192)
            << jobs << " jobs: " << shortRange << " frames " << peaks[0] << " KiB, " << longRange
            << " frames " << peaks[1] << " KiB";
        EXPECT_EQ(FolderEntries("o/" + folder).size(), 3u);
    }
}

// Under an address-space limit (ulimit -v) the default budget is what the
// limit leaves, and the threads share one heap instead of reserving 64 MiB
// of address space each: every frame of a 4K and an 8K sequence renders at
// 1 and 2 GiB, on the default jobs and on one, with the same bytes.
TEST_F(SequenceMemoryTest, UnderAnAddressSpaceLimitEveryFrameRenders) {
    SKIP_UNLESS_PEAKS_ARE_THE_TOOLS();
    struct Case {
        const char *size;
        int frames;
        uint64_t limitKiB;
        const char *jobs;
    };
    const uint64_t GiBInKiB = uint64_t(1) << 20;
    const Case cases[] = {
        {"3840x2160", 6, GiBInKiB, ""},     {"3840x2160", 6, GiBInKiB, "1"},
        {"3840x2160", 6, 2 * GiBInKiB, ""}, {"7680x4320", 2, GiBInKiB, ""},
        {"7680x4320", 2, GiBInKiB, "1"},    {"7680x4320", 2, 2 * GiBInKiB, ""},
    };
    WriteNoise(Path("3840x2160.png"), 3840, 2160);
    WriteNoise(Path("7680x4320.png"), 7680, 4320);
    std::map<std::string, std::string> firstOutput;
    for (const Case &c : cases) {
        std::vector<std::string> args = kGlow;
        if (c.jobs[0]) args.insert(args.end(), {"--jobs", c.jobs});
        std::string output =
            std::string(c.size) + "-" + std::to_string(c.limitKiB >> 20) + "GiB-jobs" + c.jobs;
        for (const std::string &input :
             LinkedInputs(c.size, std::string(c.size) + ".png", c.frames))
            args.push_back(input);
        args.insert(args.end(), {"-o", output + "/"});
        ToolLimits limits;
        limits.addressSpaceKiB = c.limitKiB;
        ToolRun run = RunToolWithLimits(args, folder_, limits);
        EXPECT_EQ(run.exitCode, 0) << output << ": " << run.err;
        EXPECT_EQ(run.err.find("out of memory"), std::string::npos) << output << ": " << run.err;
        EXPECT_EQ(FolderEntries(output).size(), size_t(c.frames)) << output;
        std::string bytes = ReadBytes(Path(output + "/f100000.png"));
        auto first = firstOutput.emplace(c.size, bytes).first;
        EXPECT_FALSE(bytes.empty()) << output;
        EXPECT_TRUE(bytes == first->second) << output << " differs";
    }
}

// A budget that holds one frame at a time runs that frame on every core,
// as --jobs 1 does, rather than on one worker's share of them: the pool
// the frame runs on, as many threads as one thread starts (counted by a
// preloaded counter), is --jobs 1's, and larger than two jobs' pools
// wherever there are cores to share.
TEST_F(SequenceMemoryTest, ABudgetOfOneFrameAtATimeRunsItOnEveryCoreAsOneJobDoes) {
    SKIP_UNLESS_PEAKS_ARE_THE_TOOLS();
    WriteShapes(Path("frame4k.png"), 3840, 2160);
    std::vector<std::string> inputs = LinkedInputs("uhd", "frame4k.png", 5);
    // The tool's own estimate of one frame on one thread, from its refusal
    // of a budget of 1. Just under twice that never holds two frames, and
    // leaves one the room of a band in flight on each of some 20 threads
    // (4 MiB each beside a 93 MiB frame).
    ToolRun refused = Run(Args({"--max-memory", "1"}, {inputs[0]}, "none"));
    size_t about = refused.err.find("need about ");
    ASSERT_NE(about, std::string::npos) << refused.err;
    long needed = std::strtol(refused.err.c_str() + about + 11, nullptr, 10);
    std::string oneFrame = std::to_string(2 * needed - 1);
    auto largestPool = [&](const std::vector<std::string> &options, const std::string &output) {
        ProcessCommand command;
        command.argv = {INNERGLOW_TOOL_PATH};
        for (const std::string &word : Args(options, inputs, output)) command.argv.push_back(word);
        command.env = {"LD_PRELOAD=" THREAD_COUNT_SHIM_PATH,
                       "INNERGLOW_THREAD_COUNT_FILE=" + Path("threads.txt")};
        command.folder = folder_;
        mkdir(Path(output).c_str(), 0755);
        ProcessRun run = RunProcess(command);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        long started = -1, largest = -1;
        std::istringstream(ReadBytes(Path("threads.txt"))) >> started >> largest;
        return largest;
    };
    long budgeted = largestPool({"--max-memory", oneFrame}, "budget");
    long oneJob = largestPool({"--jobs", "1"}, "jobs1");
    long twoJobs = largestPool({"--jobs", "2"}, "jobs2");
    EXPECT_GE(oneJob, 0);
    EXPECT_EQ(budgeted, oneJob) << "--max-memory " << oneFrame;
    if (oneJob > 1) { EXPECT_LT(twoJobs, oneJob); }
}

}  // namespace
