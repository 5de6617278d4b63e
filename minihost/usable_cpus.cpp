// The CPUs a process may really use. A batch job, a container or taskset
// gives a process fewer CPUs than the machine has, in two ways: an affinity
// mask (the CPUs it may run on) and a cgroup CPU quota (how much CPU time
// per period its cgroup may take, spread over any CPUs). The quota is found
// as the kernel applies it: the process's cgroup in each hierarchy with the
// cpu controller, under that hierarchy's mount point, and every ancestor up
// to the mount's root, the smallest quota winning.
#include <sched.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "minihost/cgroup_folders.h"
#include "minihost/inspection.h"
#include "minihost/minihost.h"

namespace minihost {
namespace {

// The CPUs one folder's quota allows, rounded up; 0 for none (no file,
// "max", -1, or anything unreadable).
int64_t FolderQuotaCpus(const std::string &folder, bool unified) {
    long long quota = 0, period = 0;
    if (unified) {
        if (std::sscanf(WholeFileText(folder + "/cpu.max").c_str(), "%lld %lld", &quota, &period) !=
            2)
            return 0;
    } else if (std::sscanf(WholeFileText(folder + "/cpu.cfs_quota_us").c_str(), "%lld", &quota) !=
                   1 ||
               std::sscanf(WholeFileText(folder + "/cpu.cfs_period_us").c_str(), "%lld", &period) !=
                   1) {
        return 0;
    }
    if (quota <= 0 || period <= 0) return 0;
    return (quota + period - 1) / period;
}

int64_t Smaller(int64_t limit, int64_t other) {
    if (other == 0) return limit;
    return limit == 0 ? other : std::min(limit, other);
}

int64_t QuotaOnTheWayUp(const CgroupFolder &folder) {
    int64_t limit = 0;
    std::string relative = folder.relative;
    do {
        limit = Smaller(limit, FolderQuotaCpus(folder.mountPoint + relative, folder.unified));
    } while (CgroupParent(&relative));
    return limit;
}

int32_t AffinityCpus() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return 0;
    return CPU_COUNT(&set);
}

}  // namespace

int64_t CgroupCpuQuota(const std::string &mountinfo, const std::string &cgroups) {
    int64_t limit = 0;
    for (const CgroupFolder &folder : CgroupFoldersOf("cpu", mountinfo, cgroups))
        limit = Smaller(limit, QuotaOnTheWayUp(folder));
    return limit;
}

int32_t UsableCpus() {
    int64_t cpus = AffinityCpus();
    int64_t quota =
        CgroupCpuQuota(WholeFileText("/proc/self/mountinfo"), WholeFileText("/proc/self/cgroup"));
    cpus = Smaller(cpus, quota);
    return int32_t(std::max<int64_t>(1, std::min<int64_t>(cpus, MaxHostThreads)));
}

}  // namespace minihost
