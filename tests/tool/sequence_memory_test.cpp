// A long sequence's peak memory does not grow with its length beyond what the
// list of inputs itself takes: the peak of N and of 10 N small frames is
// compared with the peak of the same lists of empty files, which the tool
// refuses one by one and renders nothing for. Peaks are /usr/bin/time's
// maximum resident set sizes of whole tool processes.
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/tool/tool_harness.h"

extern char **environ;

namespace {

constexpr const char kTimeProgram[] = "/usr/bin/time";

// What the inputs' list and the tool's per-frame messages may add between N
// and 10 N frames beyond the empty files' growth; the history the host kept
// before took 1 to 2 MiB between 500 and 5000 frames. Under AddressSanitizer
// with the suite running in parallel the two growths differ by up to about
// 300 KiB with no history kept.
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
            std::string name = folder + "/f" + std::to_string(100000 + i) + ".png";
            if (access(Path(name).c_str(), F_OK) != 0) {
                EXPECT_EQ(link(Path(file).c_str(), Path(name).c_str()), 0) << name;
            }
            names.push_back(name);
        }
        return names;
    }

    // The tool's peak resident set in KiB over the inputs, or -1.
    long PeakKiB(const std::vector<std::string> &inputs, int *exitCode) {
        std::string peakFile = Path("peak.txt");
        std::vector<std::string> words = {
            kTimeProgram,        "-f",     "%M", "-o",          peakFile,
            INNERGLOW_TOOL_PATH, "--blur", "2",  "--intensity", "50"};
        words.insert(words.end(), inputs.begin(), inputs.end());
        words.insert(words.end(), {"-o", "out/"});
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
    if (access(kTimeProgram, X_OK) != 0) GTEST_SKIP() << kTimeProgram << " is not installed";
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

}  // namespace
