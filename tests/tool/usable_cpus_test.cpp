// The tool runs on the CPUs it is given, not on the machine's: under
// taskset it starts no more workers and threads than its CPUs allow, as a
// sequence's threads counted while the tool waits on a frame that is a FIFO
// show, and --help names the count it goes by.
#include <sched.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "tests/support/tool_harness.h"

namespace {

int AllowedCpus() {
    cpu_set_t set;
    sched_getaffinity(0, sizeof set, &set);
    return CPU_COUNT(&set);
}

class UsableCpusTest : public ToolTest {
  protected:
    void SetUp() override {
        ToolTest::SetUp();
        if (AllowedCpus() < 4) GTEST_SKIP() << "needs 4 CPUs to give the tool fewer";
        std::vector<uint8_t> rgba;
        for (int i = 0; i < 48 * 32; ++i)
            rgba.insert(rgba.end(), {uint8_t(i), uint8_t(i >> 4), 90, uint8_t(i % 3 ? 255 : 0)});
        WriteFixture(Path("frame.png"), RgbaFixture(48, 32, rgba));
    }
};

TEST_F(UsableCpusTest, ASequenceUnderTasksetRunsNoMoreThreadsThanItsCpus) {
    struct Case {
        const char *cpus;
        int frames;  // the last one a FIFO the tool waits on
        int mostThreads;
    };
    // One CPU: one worker on the main thread alone. Two: two workers, and
    // the main thread printing their reports.
    const Case cases[] = {{"0", 2, 1}, {"0,1", 3, 3}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string("taskset -c ") + c.cpus);
        std::string shot = Path(std::string("shot") + c.cpus);
        ASSERT_EQ(mkdir(shot.c_str(), 0755), 0);
        for (int frame = 1; frame < c.frames; ++frame)
            WriteBytes(shot + "/in." + std::to_string(frame) + ".png",
                       ReadBytes(Path("frame.png")));
        std::string fifo = shot + "/in." + std::to_string(c.frames) + ".png";
        ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
        // Once the frames before the FIFO are written, the tool waits on it;
        // its threads are counted then, and the FIFO fed so that it ends.
        std::string last = shot + "/out/in." + std::to_string(c.frames - 1) + ".png";
        std::string script = "taskset -c " + std::string(c.cpus) + " \"$1\" --blur 4 " + shot +
                             "/in.%d.png --frames 1-" + std::to_string(c.frames) + " -o " + shot +
                             "/out/ & pid=$!\n"
                             "for i in $(seq 600); do [ -e " +
                             last +
                             " ] && break; sleep 0.05; done\n"
                             "ls /proc/$pid/task | wc -l\n"
                             "cat " +
                             Path("frame.png") + " > " + fifo +
                             "\n"
                             "wait $pid\n";
        ToolRun run = RunToolInShell(script, folder_);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        int threads = std::stoi(run.out);
        EXPECT_GE(threads, 1);
        EXPECT_LE(threads, c.mostThreads);
        EXPECT_EQ(FolderEntries(std::string("shot") + c.cpus + "/out").size(), size_t(c.frames));
    }
}

TEST_F(UsableCpusTest, HelpNamesTheCpusOfTheAffinityMask) {
    ToolRun run = RunToolThrough({"/usr/bin/taskset", "-c", "1,2"}, {"--help"}, folder_);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("this process may use: 2]"), std::string::npos) << run.out;
}

}  // namespace
