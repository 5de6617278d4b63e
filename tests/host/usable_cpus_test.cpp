// The CPUs a host sizes its threads by: the affinity mask of the process
// (set here on the test's own thread, which the host's workers inherit, and
// restored after), and a cgroup's CPU quota, read from files laid out as the
// kernel mounts the hierarchies and named by a mountinfo text as
// /proc/self/mountinfo gives it.
#include <gtest/gtest.h>
#include <sched.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "minihost/inspection.h"
#include "minihost/worker_pool.h"

using namespace minihost;

namespace {

// The calling thread's affinity narrowed to its first `count` CPUs for the
// scope's life.
class NarrowedAffinity {
  public:
    explicit NarrowedAffinity(int count) {
        sched_getaffinity(0, sizeof saved_, &saved_);
        cpu_set_t narrowed;
        CPU_ZERO(&narrowed);
        for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < count; ++cpu)
            if (CPU_ISSET(cpu, &saved_)) {
                CPU_SET(cpu, &narrowed);
                ++taken;
            }
        ok_ = sched_setaffinity(0, sizeof narrowed, &narrowed) == 0;
    }
    ~NarrowedAffinity() { sched_setaffinity(0, sizeof saved_, &saved_); }
    bool ok() const { return ok_; }

  private:
    cpu_set_t saved_;
    bool ok_ = false;
};

int AllowedCpus() {
    cpu_set_t set;
    sched_getaffinity(0, sizeof set, &set);
    return CPU_COUNT(&set);
}

TEST(UsableCpusTest, AHostWithDefaultThreadsRunsOnTheCpusOfItsAffinityMask) {
    if (AllowedCpus() < 3) GTEST_SKIP() << "needs 3 CPUs to narrow the mask to 1 and 2";
    for (int count : {1, 2}) {
        SCOPED_TRACE(std::to_string(count) + " CPUs allowed");
        NarrowedAffinity narrowed(count);
        ASSERT_TRUE(narrowed.ok());
        EXPECT_EQ(UsableCpus(), count);
        HostPtr host = NewHost();
        EXPECT_EQ(PoolThreads(PoolOf(*host)), count);
        // A thread count asked for still wins over the CPUs.
        Options options = OptionsOf(*host);
        options.threads = 3;
        SetOptions(*host, options);
        EXPECT_EQ(PoolThreads(PoolOf(*host)), 3);
    }
    EXPECT_EQ(UsableCpus(), std::min(AllowedCpus(), int(MaxHostThreads)));
}

class CgroupCpuQuotaTest : public testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/innerglow_cpu_quota_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder_ = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }

    // Writes value into relative/file under the folder, making the folders.
    void Write(const std::string &relative, const std::string &file, const std::string &value) {
        std::filesystem::create_directories(folder_ + relative);
        std::ofstream(folder_ + relative + "/" + file) << value << "\n";
    }

    std::string Mount(const std::string &root, const std::string &point, const std::string &type,
                      const std::string &options) {
        return "30 25 0:26 " + root + " " + folder_ + point + " rw,nosuid shared:9 - " + type +
               " cgroup " + options + "\n";
    }

    std::string folder_;
};

TEST_F(CgroupCpuQuotaTest, VersionTwoQuotasRoundUpAndTheSmallestOnTheWayUpWins) {
    std::string mountinfo =
        "22 1 8:1 / / rw - ext4 /dev/sda1 rw\n" + Mount("/", "/v2", "cgroup2", "rw,nsdelegate");
    const std::string cgroups = "0::/slurm/job7/step0\n";
    struct Case {
        const char *job, *step;
        int64_t cpus;
    };
    const Case cases[] = {
        {"max 100000", "max 100000", 0},
        {"150000 100000", "max 100000", 2},  // 1.5 CPUs: 2 threads
        {"200000 100000", "max 100000", 2},
        {"400000 100000", "50000 100000", 1},
        {"1 100000", "max 100000", 1},
        {"300000 50000", "max", 6},
        {"garbage", "max 100000", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.job) + " / " + c.step);
        Write("/v2/slurm/job7", "cpu.max", c.job);
        Write("/v2/slurm/job7/step0", "cpu.max", c.step);
        EXPECT_EQ(CgroupCpuQuota(mountinfo, cgroups), c.cpus);
    }
    // Not the process's cgroup: nothing of it applies.
    EXPECT_EQ(CgroupCpuQuota(mountinfo, "0::/\n"), 0);
}

TEST_F(CgroupCpuQuotaTest, VersionOneQuotaAndItsNoQuotaValue) {
    Write("/v1/cpu/batch", "cpu.cfs_quota_us", "250000");
    Write("/v1/cpu/batch", "cpu.cfs_period_us", "100000");
    Write("/v1/cpu/batch/task", "cpu.cfs_quota_us", "-1");
    Write("/v1/cpu/batch/task", "cpu.cfs_period_us", "100000");
    Write("/v1/memory/batch/task", "cpu.cfs_quota_us", "100000");  // not a cpu mount
    Write("/v1/memory/batch/task", "cpu.cfs_period_us", "100000");
    std::string mountinfo = Mount("/", "/v1/cpu", "cgroup", "rw,cpu,cpuacct") +
                            Mount("/", "/v1/memory", "cgroup", "rw,memory");
    std::string cgroups = "5:cpu,cpuacct:/batch/task\n4:memory:/batch/task\n0::/\n";
    EXPECT_EQ(CgroupCpuQuota(mountinfo, cgroups), 3);
    Write("/v1/cpu/batch", "cpu.cfs_quota_us", "-1");
    EXPECT_EQ(CgroupCpuQuota(mountinfo, cgroups), 0);
    // A container's mount shows its own folder as the root.
    Write("/v1/cpu/batch", "cpu.cfs_quota_us", "100000");
    std::string container = Mount("/docker/abc", "/v1/cpu", "cgroup", "rw,cpu");
    EXPECT_EQ(CgroupCpuQuota(container, "3:cpu:/docker/abc/batch/task\n"), 1);
    EXPECT_EQ(CgroupCpuQuota(container, "3:cpu:/elsewhere/batch\n"), 0);
    EXPECT_EQ(CgroupCpuQuota("", ""), 0);
    EXPECT_EQ(CgroupCpuQuota("garbage - -\n", "::\n"), 0);
}

}  // namespace
