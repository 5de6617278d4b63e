// The default budget comes from the limits the process really runs under,
// so that a small machine, a container or a batch job's share of a node is
// not overcommitted and a large machine is not starved. The cgroup's limit
// is found as the kernel applies it: the process's cgroup in each memory
// hierarchy, under the mount point of that hierarchy, and every ancestor up
// to the mount's root, the smallest limit winning.
#include "session/memory_limits.h"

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

std::string FileText(const std::string &path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> Words(const std::string &line) {
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

std::vector<std::string> Split(const std::string &text, char separator) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        size_t end = text.find(separator, start);
        parts.push_back(text.substr(start, end - start));
        if (end == std::string::npos) return parts;
        start = end + 1;
    }
}

// A limit file's value: a number of bytes, or 0 for "max" and anything
// unreadable.
uint64_t LimitValue(const std::string &path) {
    std::string text = FileText(path);
    unsigned long long value = 0;
    if (std::sscanf(text.c_str(), "%llu", &value) != 1 || value >= kNoLimit) return 0;
    return value;
}

uint64_t Smaller(uint64_t limit, uint64_t other) {
    if (other == 0) return limit;
    return limit == 0 ? other : std::min(limit, other);
}

// A memory hierarchy as mounted: where, from which of its folders, and the
// name of its limit file.
struct MemoryHierarchy {
    std::string root;
    std::string mountPoint;
    const char *limitFile;
    bool unified;
};

// The mounts of cgroup2 and of cgroup v1's memory controller.
std::vector<MemoryHierarchy> MemoryHierarchies(const std::string &mountinfo) {
    std::vector<MemoryHierarchy> found;
    for (const std::string &line : Split(mountinfo, '\n')) {
        std::vector<std::string> words = Words(line);
        auto dash = std::find(words.begin(), words.end(), "-");
        if (words.size() < 5 || words.end() - dash < 4) continue;
        const std::string &type = dash[1];
        const std::vector<std::string> superOptions = Split(dash[3], ',');
        bool memory =
            std::find(superOptions.begin(), superOptions.end(), "memory") != superOptions.end();
        if (type == "cgroup2")
            found.push_back({words[3], words[4], "memory.max", true});
        else if (type == "cgroup" && memory)
            found.push_back({words[3], words[4], "memory.limit_in_bytes", false});
    }
    return found;
}

// The smallest limit from folder up to the hierarchy's mount point.
uint64_t LimitOnTheWayUp(const MemoryHierarchy &hierarchy, std::string relative) {
    uint64_t limit = 0;
    for (;;) {
        limit =
            Smaller(limit, LimitValue(hierarchy.mountPoint + relative + "/" + hierarchy.limitFile));
        size_t slash = relative.find_last_of('/');
        if (relative.empty() || slash == std::string::npos) return limit;
        relative.resize(slash);
    }
}

// The process's folder in the hierarchy, relative to the mount's root; false
// when the mount does not show it.
bool RelativeFolder(const MemoryHierarchy &hierarchy, const std::string &cgroups,
                    std::string *relative) {
    for (const std::string &line : Split(cgroups, '\n')) {
        std::vector<std::string> fields = Split(line, ':');
        if (fields.size() < 3) continue;
        std::vector<std::string> controllers = Split(fields[1], ',');
        bool match = hierarchy.unified ? fields[0] == "0" && fields[1].empty()
                                       : std::find(controllers.begin(), controllers.end(),
                                                   "memory") != controllers.end();
        if (!match) continue;
        // The path may itself hold colons.
        std::string path = line.substr(fields[0].size() + fields[1].size() + 2);
        std::string root = hierarchy.root == "/" ? "" : hierarchy.root;
        if (path.compare(0, root.size(), root) != 0) return false;
        *relative = path.substr(root.size());
        if (*relative == "/") relative->clear();
        return true;
    }
    return false;
}

}  // namespace

uint64_t CgroupMemoryLimit(const std::string &mountinfo, const std::string &cgroups) {
    uint64_t limit = 0;
    for (const MemoryHierarchy &hierarchy : MemoryHierarchies(mountinfo)) {
        std::string relative;
        if (RelativeFolder(hierarchy, cgroups, &relative))
            limit = Smaller(limit, LimitOnTheWayUp(hierarchy, relative));
    }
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
    std::istringstream status(FileText("/proc/self/status"));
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
    facts.cgroupLimit =
        CgroupMemoryLimit(FileText("/proc/self/mountinfo"), FileText("/proc/self/cgroup"));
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
