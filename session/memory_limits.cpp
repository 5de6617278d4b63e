// The default budget comes from the limits the process really runs under,
// so that a small machine, a container or a batch job's share of a node is
// not overcommitted and a large machine is not starved. The cgroup's limit
// is found as the kernel applies it: the process's cgroup in each memory
// hierarchy, under the mount point of that hierarchy, and every ancestor up
// to the mount's root, the smallest limit winning.
#include "session/memory_limits.h"

#include "minihost/cgroup_folders.h"

#include <malloc.h>
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

namespace {

// Limits at or above this are the "no limit" values of cgroup v1.
constexpr uint64_t kNoLimit = uint64_t(1) << 60;

// A limit file's value: a number of bytes, or 0 for "max" and anything
// unreadable.
uint64_t LimitValue(const std::string &path) {
    std::string text = minihost::WholeFileText(path);
    unsigned long long value = 0;
    if (std::sscanf(text.c_str(), "%llu", &value) != 1 || value >= kNoLimit) return 0;
    return value;
}

uint64_t Smaller(uint64_t limit, uint64_t other) {
    if (other == 0) return limit;
    return limit == 0 ? other : std::min(limit, other);
}

// The smallest limit from the process's folder up to the hierarchy's mount
// point.
uint64_t LimitOnTheWayUp(const minihost::CgroupFolder &folder) {
    const char *limitFile = folder.unified ? "memory.max" : "memory.limit_in_bytes";
    uint64_t limit = 0;
    std::string relative = folder.relative;
    do {
        limit = Smaller(limit, LimitValue(folder.mountPoint + relative + "/" + limitFile));
    } while (minihost::CgroupParent(&relative));
    return limit;
}

}  // namespace

uint64_t CgroupMemoryLimit(const std::string &mountinfo, const std::string &cgroups) {
    uint64_t limit = 0;
    for (const minihost::CgroupFolder &folder :
         minihost::CgroupFoldersOf("memory", mountinfo, cgroups))
        limit = Smaller(limit, LimitOnTheWayUp(folder));
    return limit;
}

namespace {

// A whole number of at most 18 digits, or false.
bool ReadCount(const char *text, uint64_t *value) {
    if (text == nullptr || *text == '\0' || std::strlen(text) > 18) return false;
    *value = 0;
    for (const char *c = text; *c; ++c) {
        if (*c < '0' || *c > '9') return false;
        *value = *value * 10 + uint64_t(*c - '0');
    }
    return true;
}

// The address space the process has mapped, from /proc/self/status.
uint64_t MappedBytes() {
    std::istringstream status(minihost::WholeFileText("/proc/self/status"));
    for (std::string line; std::getline(status, line);) {
        unsigned long long kib = 0;
        if (std::sscanf(line.c_str(), "VmSize: %llu kB", &kib) == 1) return uint64_t(kib) << 10;
    }
    return 0;
}

// What one more thread reserves: the stack new threads get, and its guard.
uint64_t ThreadStackBytes() {
    pthread_attr_t attributes;
    if (pthread_getattr_default_np(&attributes) != 0) return 0;
    size_t stack = 0, guard = 0;
    pthread_attr_getstacksize(&attributes, &stack);
    pthread_attr_getguardsize(&attributes, &guard);
    pthread_attr_destroy(&attributes);
    return uint64_t(stack) + uint64_t(guard);
}

bool UnderAnAddressLimit() {
    struct rlimit limit;
    return getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY;
}

}  // namespace

uint64_t SlurmJobMemory(const char *perNode, const char *perCpu, const char *cpusPerTask,
                        const char *cpusOnNode) {
    constexpr uint64_t kSlurmMegabyte = uint64_t(1) << 20;
    uint64_t megabytes = 0, cpus = 0;
    if (ReadCount(perNode, &megabytes)) return megabytes * kSlurmMegabyte;
    if (!ReadCount(perCpu, &megabytes)) return 0;
    if (!ReadCount(cpusPerTask, &cpus) && !ReadCount(cpusOnNode, &cpus)) cpus = 1;
    return megabytes * std::max<uint64_t>(cpus, 1) * kSlurmMegabyte;
}

MemoryFacts ReadMemoryFacts(int32_t threads) {
    MemoryFacts facts;
    long pages = sysconf(_SC_PHYS_PAGES), pageSize = sysconf(_SC_PAGESIZE);
    if (pages > 0 && pageSize > 0) facts.physical = uint64_t(pages) * uint64_t(pageSize);
    facts.cgroupLimit = CgroupMemoryLimit(minihost::WholeFileText("/proc/self/mountinfo"),
                                          minihost::WholeFileText("/proc/self/cgroup"));
    facts.jobMemory =
        SlurmJobMemory(std::getenv("SLURM_MEM_PER_NODE"), std::getenv("SLURM_MEM_PER_CPU"),
                       std::getenv("SLURM_CPUS_PER_TASK"), std::getenv("SLURM_CPUS_ON_NODE"));
    struct rlimit limit;
    if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
        facts.addressLimit = uint64_t(limit.rlim_cur);
        facts.addressMapped = MappedBytes();
        facts.threadStacks = uint64_t(std::max(threads, 0)) * ThreadStackBytes();
    }
    return facts;
}

void ShareOneHeapUnderAnAddressLimit() {
    if (kSystemAllocator && UnderAnAddressLimit()) mallopt(M_ARENA_MAX, 1);
}

namespace {

// What a limit leaves to the frames: the limit less the fixed allowance,
// or half of it where that leaves more (a limit of a few times the
// allowance or less, where the allowance is mostly unused).
uint64_t WithinLimit(uint64_t limit) {
    uint64_t less = limit > kFixedAllowanceBytes ? limit - kFixedAllowanceBytes : 0;
    return std::max(less, limit / 2);
}

uint64_t AddressSpaceLeft(const MemoryFacts &facts) {
    uint64_t taken = facts.addressMapped + facts.threadStacks;
    return facts.addressLimit > taken ? facts.addressLimit - taken : 0;
}

}  // namespace

BudgetChoice DefaultBudget(const MemoryFacts &facts) {
    struct Candidate {
        bool applies;
        uint64_t bytes;
        std::string source;
    };
    const std::string less = " less " + MebibyteText(kFixedAllowanceBytes);
    const Candidate candidates[] = {
        {facts.physical > 0, facts.physical / 2, "half the physical memory"},
        {facts.cgroupLimit > 0, WithinLimit(facts.cgroupLimit), "the cgroup's memory limit" + less},
        {facts.jobMemory > 0, WithinLimit(facts.jobMemory), "the Slurm job's memory" + less},
        {facts.addressLimit > 0, WithinLimit(AddressSpaceLeft(facts)),
         "what ulimit -v leaves" + less},
    };
    BudgetChoice choice;
    bool found = false;
    for (const Candidate &candidate : candidates) {
        if (!candidate.applies || (found && candidate.bytes >= choice.bytes)) continue;
        choice = BudgetChoice{candidate.bytes, candidate.source};
        found = true;
    }
    if (choice.bytes < (uint64_t(1) << 20)) choice.bytes = uint64_t(1) << 20;
    if (!found) choice.source = "no limit found";
    return choice;
}

std::string MebibyteText(uint64_t bytes) {
    char text[32];
    std::snprintf(text, sizeof text, "%.0f MiB", std::ceil(bytes / 1048576.0));
    return text;
}
