// The default memory budget and the cgroup limit it reads: the limits are
// real files in a folder laid out as the kernel mounts cgroup hierarchies,
// named by a mountinfo text as /proc/self/mountinfo gives it.
#include <sys/stat.h>

#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "tests/tool/tool_harness.h"
#include "tool/memory_budget.h"

namespace {

constexpr uint64_t MiB = uint64_t(1) << 20;
constexpr uint64_t GiB = uint64_t(1) << 30;

TEST(DefaultBudgetTest, TheSmallestLimitWinsAndNamesItself) {
    struct Case {
        MemoryFacts facts;
        uint64_t bytes;
        const char *source;
    };
    const Case cases[] = {
        {{16 * GiB, 0, 0}, 8 * GiB, "half the physical memory"},
        {{16 * GiB, 2 * GiB, 0}, 2 * GiB - 64 * MiB, "the cgroup's memory limit less 64 MiB"},
        {{16 * GiB, 32 * GiB, 0}, 8 * GiB, "half the physical memory"},
        {{16 * GiB, 2 * GiB, 3 * GiB}, 1536 * MiB, "half the address-space limit"},
        {{16 * GiB, 0, 64 * GiB}, 8 * GiB, "half the physical memory"},
        // A limit below the allowance still leaves half of it to the frames.
        {{16 * GiB, 100 * MiB, 0}, 36 * MiB, "the cgroup's memory limit less 64 MiB"},
        {{16 * GiB, 40 * MiB, 0}, 20 * MiB, "the cgroup's memory limit less 64 MiB"},
        {{0, 0, 0}, MiB, "no limit found"},
        {{0, 0, 1024}, MiB, "half the address-space limit"},
    };
    for (const Case &c : cases) {
        BudgetChoice choice = DefaultBudget(c.facts);
        EXPECT_EQ(choice.bytes, c.bytes) << c.source;
        EXPECT_EQ(choice.source, c.source);
    }
}

TEST(DefaultBudgetTest, ThisProcessHasPhysicalMemory) {
    MemoryFacts facts = ReadMemoryFacts();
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

// The value in effect is what --help shows; half an address-space limit
// wins over this machine's memory.
TEST(DefaultBudgetTest, HelpShowsTheBudgetInEffectUnderAnAddressSpaceLimit) {
#ifdef INNERGLOW_SANITIZED
    GTEST_SKIP() << "the sanitizers' shadow memory does not fit under an address-space limit";
#endif
    ToolLimits limits;
    limits.addressSpaceKiB = 3 * 1024 * 1024;
    ToolRun run = RunToolWithLimits({"--help"}, "/tmp", limits);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("[1536 here: half the address-space limit]"), std::string::npos)
        << run.out;
    ToolRun plain = RunTool({"--help"}, "/tmp");
    EXPECT_NE(plain.out.find(" here: "), std::string::npos) << plain.out;
}

}  // namespace
