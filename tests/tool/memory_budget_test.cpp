// The default memory budget and the cgroup limit it reads: the limits are
// real files in a folder laid out as the kernel mounts cgroup hierarchies,
// named by a mountinfo text as /proc/self/mountinfo gives it.
#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/tool_harness.h"
#include "tool/memory_budget.h"

namespace {

constexpr uint64_t MiB = uint64_t(1) << 20;
constexpr uint64_t GiB = uint64_t(1) << 30;

TEST(DefaultBudgetTest, TheSmallestLimitWinsAndNamesItself) {
    const std::string physical = "half the physical memory";
    const std::string cgroup = "the cgroup's memory limit less 64 MiB";
    const std::string job = "the Slurm job's memory less 64 MiB";
    const std::string address = "what ulimit -v leaves less 64 MiB";
    struct Case {
        MemoryFacts facts;  // physical, cgroup, job, address limit, mapped, stacks
        uint64_t bytes;
        std::string source;
    };
    const Case cases[] = {
        {{16 * GiB, 0, 0, 0, 0, 0}, 8 * GiB, physical},
        {{16 * GiB, 2 * GiB, 0, 0, 0, 0}, 2 * GiB - 64 * MiB, cgroup},
        {{16 * GiB, 32 * GiB, 0, 0, 0, 0}, 8 * GiB, physical},
        // A job's memory below the cgroup's limit and the machine's.
        {{16 * GiB, 4 * GiB, 600 * MiB, 0, 0, 0}, 536 * MiB, job},
        {{16 * GiB, 500 * MiB, 600 * MiB, 0, 0, 0}, 436 * MiB, cgroup},
        // What the address-space limit leaves once the mapped space and the
        // threads' stacks are taken.
        {{16 * GiB, 0, 0, GiB, 10 * MiB, 128 * MiB}, 822 * MiB, address},
        {{16 * GiB, 2 * GiB, 0, 3 * GiB, 100 * MiB, 200 * MiB}, 2 * GiB - 64 * MiB, cgroup},
        {{16 * GiB, 0, 0, 64 * GiB, 0, 0}, 8 * GiB, physical},
        // Limits of a few times the allowance or less leave half to the
        // frames, with no step between the two rules.
        {{16 * GiB, 100 * MiB, 0, 0, 0, 0}, 50 * MiB, cgroup},
        {{16 * GiB, 0, 128 * MiB, 0, 0, 0}, 64 * MiB, job},
        {{16 * GiB, 0, 129 * MiB, 0, 0, 0}, 65 * MiB, job},
        {{16 * GiB, 0, 0, 200 * MiB, 60 * MiB, 40 * MiB}, 50 * MiB, address},
        // Nothing left, or nothing known: the least budget.
        {{16 * GiB, 0, 0, 100 * MiB, 90 * MiB, 40 * MiB}, MiB, address},
        {{0, 0, 0, 0, 0, 0}, MiB, "no limit found"},
        {{0, 0, 0, 1024, 0, 0}, MiB, address},
    };
    for (const Case &c : cases) {
        BudgetChoice choice = DefaultBudget(c.facts);
        EXPECT_EQ(choice.bytes, c.bytes) << c.source << ", " << (choice.bytes >> 20) << " MiB";
        EXPECT_EQ(choice.source, c.source);
    }
}

// Slurm gives a job's memory in its megabytes of 2^20 bytes: per node, or
// per CPU for the CPUs of the task (or, without -c, of the node).
TEST(DefaultBudgetTest, TheSlurmJobsMemoryIsReadFromItsVariables) {
    struct Case {
        const char *perNode, *perCpu, *cpusPerTask, *cpusOnNode;
        uint64_t bytes;
    };
    const Case cases[] = {
        {"600", nullptr, "4", "8", 600 * MiB},
        {"600", "100", "4", "8", 600 * MiB},
        {nullptr, "100", "3", "8", 300 * MiB},
        {nullptr, "100", nullptr, "8", 800 * MiB},
        {nullptr, "100", nullptr, nullptr, 100 * MiB},
        {nullptr, "250", "", "2", 500 * MiB},
        // --mem=0 is all of the node's memory: no limit of the job's own.
        {"0", nullptr, nullptr, nullptr, 0},
        {nullptr, nullptr, "4", "8", 0},
        {"", nullptr, nullptr, nullptr, 0},
        {"8G", nullptr, nullptr, nullptr, 0},
        {"-5", "100", nullptr, nullptr, 100 * MiB},
        {nullptr, "1x", "2", nullptr, 0},
        {"99999999999999999999", nullptr, nullptr, nullptr, 0},
    };
    for (const Case &c : cases) {
        auto text = [](const char *value) {
            return value ? "\"" + std::string(value) + "\"" : "unset";
        };
        EXPECT_EQ(SlurmJobMemory(c.perNode, c.perCpu, c.cpusPerTask, c.cpusOnNode), c.bytes)
            << "per node " << text(c.perNode) << ", per CPU " << text(c.perCpu) << ", CPUs "
            << text(c.cpusPerTask) << " and " << text(c.cpusOnNode);
    }
}

TEST(DefaultBudgetTest, ThisProcessHasPhysicalMemory) {
    MemoryFacts facts = ReadMemoryFacts(1);
    EXPECT_GT(facts.physical, 64 * MiB);
    EXPECT_LE(DefaultBudget(facts).bytes, facts.physical / 2);
}

class CgroupLimitTest : public ToolTest {
  protected:
    // Writes value into relative/file under the folder, making the folders.
    void Limit(const std::string &relative, const std::string &file, const std::string &value) {
        std::string path = folder_;
        for (size_t start = 0; start < relative.size();) {
            size_t end = relative.find('/', start + 1);
            path += relative.substr(start, end - start);
            mkdir(path.c_str(), 0755);
            if (end == std::string::npos) break;
            start = end;
        }
        WriteBytes(path + "/" + file, value + "\n");
    }

    std::string Mount(const std::string &root, const std::string &point, const std::string &type,
                      const std::string &options) {
        return "30 25 0:26 " + root + " " + folder_ + point + " rw,nosuid shared:9 - " + type +
               " cgroup " + options + "\n";
    }
};

TEST_F(CgroupLimitTest, TheSmallestLimitOnTheWayToTheRootWins) {
    // Unified hierarchy: the job's own limit is "max", its parent's binds.
    Limit("/v2/slurm/job7/step0", "memory.max", "max");
    Limit("/v2/slurm/job7", "memory.max", "3221225472");
    Limit("/v2/slurm", "memory.max", "8589934592");
    std::string mountinfo =
        "22 1 8:1 / / rw - ext4 /dev/sda1 rw\n" + Mount("/", "/v2", "cgroup2", "rw,nsdelegate");
    EXPECT_EQ(CgroupMemoryLimit(mountinfo, "0::/slurm/job7/step0\n"), 3 * GiB);
    // The job's own, when smaller.
    Limit("/v2/slurm/job7/step0", "memory.max", "1073741824");
    EXPECT_EQ(CgroupMemoryLimit(mountinfo, "0::/slurm/job7/step0\n"), GiB);
    // Not a cgroup of the process: nothing applies.
    EXPECT_EQ(CgroupMemoryLimit(mountinfo, "0::/\n"), 0u);
}

TEST_F(CgroupLimitTest, VersionOneMemoryControllerAndItsNoLimitValue) {
    Limit("/v1/memory/batch/task", "memory.limit_in_bytes", "9223372036854771712");
    Limit("/v1/memory/batch", "memory.limit_in_bytes", "2147483648");
    Limit("/v1/cpu/batch/task", "memory.limit_in_bytes", "1048576");  // not a memory mount
    std::string mountinfo = Mount("/", "/v1/cpu", "cgroup", "rw,cpu,cpuacct") +
                            Mount("/", "/v1/memory", "cgroup", "rw,memory");
    std::string cgroups = "5:cpu,cpuacct:/batch/task\n4:memory:/batch/task\n0::/\n";
    EXPECT_EQ(CgroupMemoryLimit(mountinfo, cgroups), 2 * GiB);
    // Unlimited all the way: none.
    Limit("/v1/memory/batch", "memory.limit_in_bytes", "9223372036854771712");
    EXPECT_EQ(CgroupMemoryLimit(mountinfo, cgroups), 0u);
}

TEST_F(CgroupLimitTest, AContainersMountShowsItsOwnFolderAsTheRoot) {
    // A container sees its cgroup mounted from the middle of the hierarchy;
    // /proc/self/cgroup still names the whole path.
    Limit("/v2", "memory.max", "536870912");
    Limit("/v2/app", "memory.max", "max");
    std::string mountinfo = Mount("/docker/abc", "/v2", "cgroup2", "rw");
    EXPECT_EQ(CgroupMemoryLimit(mountinfo, "0::/docker/abc/app\n"), 512 * MiB);
    // A path outside the mount's root is not under it.
    EXPECT_EQ(CgroupMemoryLimit(mountinfo, "0::/other/app\n"), 0u);
    // Unreadable texts give none.
    EXPECT_EQ(CgroupMemoryLimit("", ""), 0u);
    EXPECT_EQ(CgroupMemoryLimit("garbage - -\n", "::\n"), 0u);
}

// The figure in brackets on --help's budget line, and what follows it.
struct HelpBudget {
    long mebibytes = -1;
    std::string source;
};

HelpBudget BudgetOnHelp(const std::string &help) {
    HelpBudget budget;
    size_t here = help.find(" here: ");
    size_t open = help.rfind('[', here);
    if (here == std::string::npos || open == std::string::npos) return budget;
    budget.mebibytes = std::strtol(help.c_str() + open + 1, nullptr, 10);
    budget.source = help.substr(here + 7, help.find(']', here) - here - 7);
    return budget;
}

// The value in effect is what --help shows. Under an address-space limit it
// is what the limit leaves once the tool's mapped space and its threads'
// stacks are taken, less the fixed allowance: below the limit less the
// allowance, and far above half the limit (a stack of at most 16 MiB for
// each of the cores and the run's first threads, and 64 MiB mapped).
TEST(DefaultBudgetTest, HelpShowsTheBudgetInEffectUnderAnAddressSpaceLimit) {
#ifdef INNERGLOW_SANITIZED
    GTEST_SKIP() << "the sanitizers' shadow memory does not fit under an address-space limit";
#endif
    ToolLimits limits;
    limits.addressSpaceKiB = 3 * 1024 * 1024;
    ToolRun run = RunToolWithLimits({"--help"}, "/tmp", limits);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    HelpBudget budget = BudgetOnHelp(run.out);
    EXPECT_EQ(budget.source, "what ulimit -v leaves less 64 MiB") << run.out;
    long threads = long(std::thread::hardware_concurrency()) + 2;
    EXPECT_LE(budget.mebibytes, 3072 - 64);
    EXPECT_GE(budget.mebibytes, 3072 - 64 - 64 - 16 * threads);
    ToolRun plain = RunTool({"--help"}, "/tmp");
    EXPECT_GT(BudgetOnHelp(plain.out).mebibytes, 0) << plain.out;
}

// A job's memory smaller than the default bounds it, as --help shows, and
// a frame over it is refused from its header; a given --max-memory wins.
// The variables are set as Slurm sets them in a job.
class JobMemoryTest : public ToolTest {};

TEST_F(JobMemoryTest, ASlurmJobsMemoryBoundsTheDefaultAndAGivenBudgetWins) {
    const std::string &folder = folder_;
    WriteHeaderOnly(Path("large.png"), 6000, 4000);
    const std::vector<std::string> clean = {"/usr/bin/env",      "-u", "SLURM_MEM_PER_NODE", "-u",
                                            "SLURM_MEM_PER_CPU", "-u", "SLURM_CPUS_PER_TASK"};
    struct Case {
        std::vector<std::string> variables;
        long budget;
    };
    const Case cases[] = {
        {{"SLURM_MEM_PER_NODE=200"}, 136},
        {{"SLURM_MEM_PER_CPU=100", "SLURM_CPUS_PER_TASK=3", "SLURM_CPUS_ON_NODE=8"}, 236},
    };
    for (const Case &c : cases) {
        std::vector<std::string> launcher = clean;
        launcher.insert(launcher.end(), c.variables.begin(), c.variables.end());
        SCOPED_TRACE(c.variables.front());
        ToolRun help = RunToolThrough(launcher, {"--help"}, folder);
        ASSERT_EQ(help.exitCode, 0) << help.err;
        HelpBudget shown = BudgetOnHelp(help.out);
        EXPECT_EQ(shown.mebibytes, c.budget) << help.out;
        EXPECT_EQ(shown.source, "the Slurm job's memory less 64 MiB");

        ToolRun refused = RunToolThrough(launcher, {"large.png", "-o", "out.png"}, folder);
        EXPECT_EQ(refused.exitCode, 1);
        EXPECT_NE(
            refused.err.find("over the memory budget of " + std::to_string(c.budget) + " MiB"),
            std::string::npos)
            << refused.err;
        // Given a budget, the frame passes the check and goes on to be read:
        // the file holds no image data.
        ToolRun given = RunToolThrough(
            launcher, {"--max-memory", "4000", "large.png", "-o", "out.png"}, folder);
        EXPECT_EQ(given.exitCode, 1);
        EXPECT_EQ(given.err.find("memory budget"), std::string::npos) << given.err;
        EXPECT_NE(given.err.find("large.png"), std::string::npos) << given.err;
    }
}

}  // namespace
