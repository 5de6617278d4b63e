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
#include <fstream>
#include <sstream>
#include <vector>

#include "minihost/inspection.h"
#include "minihost/minihost.h"

namespace minihost {
namespace {

std::string FileText(const std::string &path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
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

std::vector<std::string> Words(const std::string &line) {
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

bool Contains(const std::vector<std::string> &words, const char *word) {
    return std::find(words.begin(), words.end(), word) != words.end();
}

// A hierarchy that can hold a CPU quota, as mounted.
struct CpuHierarchy {
    std::string root;        // the folder of the hierarchy mounted
    std::string mountPoint;  // where
    bool unified;            // cgroup v2
};

std::vector<CpuHierarchy> CpuHierarchies(const std::string &mountinfo) {
    std::vector<CpuHierarchy> found;
    for (const std::string &line : Split(mountinfo, '\n')) {
        std::vector<std::string> words = Words(line);
        auto dash = std::find(words.begin(), words.end(), "-");
        if (words.size() < 5 || words.end() - dash < 4) continue;
        const std::string &type = dash[1];
        if (type == "cgroup2")
            found.push_back({words[3], words[4], true});
        else if (type == "cgroup" && Contains(Split(dash[3], ','), "cpu"))
            found.push_back({words[3], words[4], false});
    }
    return found;
}

// The process's folder in the hierarchy, relative to the mount's root
// ("" for the root itself); false when the mount does not show it.
bool RelativeFolder(const CpuHierarchy &hierarchy, const std::string &cgroups,
                    std::string *relative) {
    for (const std::string &line : Split(cgroups, '\n')) {
        std::vector<std::string> fields = Split(line, ':');
        if (fields.size() < 3) continue;
        bool match = hierarchy.unified ? fields[0] == "0" && fields[1].empty()
                                       : Contains(Split(fields[1], ','), "cpu");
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

// The CPUs one folder's quota allows, rounded up; 0 for none (no file,
// "max", -1, or anything unreadable).
int64_t FolderQuotaCpus(const std::string &folder, bool unified) {
    long long quota = 0, period = 0;
    if (unified) {
        if (std::sscanf(FileText(folder + "/cpu.max").c_str(), "%lld %lld", &quota, &period) != 2)
            return 0;
    } else if (std::sscanf(FileText(folder + "/cpu.cfs_quota_us").c_str(), "%lld", &quota) != 1 ||
               std::sscanf(FileText(folder + "/cpu.cfs_period_us").c_str(), "%lld", &period) != 1) {
        return 0;
    }
    if (quota <= 0 || period <= 0) return 0;
    return (quota + period - 1) / period;
}

int64_t Smaller(int64_t limit, int64_t other) {
    if (other == 0) return limit;
    return limit == 0 ? other : std::min(limit, other);
}

int64_t QuotaOnTheWayUp(const CpuHierarchy &hierarchy, std::string relative) {
    int64_t limit = 0;
    for (;;) {
        limit = Smaller(limit, FolderQuotaCpus(hierarchy.mountPoint + relative, hierarchy.unified));
        size_t slash = relative.find_last_of('/');
        if (relative.empty() || slash == std::string::npos) return limit;
        relative.resize(slash);
    }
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
    for (const CpuHierarchy &hierarchy : CpuHierarchies(mountinfo)) {
        std::string relative;
        if (RelativeFolder(hierarchy, cgroups, &relative))
            limit = Smaller(limit, QuotaOnTheWayUp(hierarchy, relative));
    }
    return limit;
}

int32_t UsableCpus() {
    int64_t cpus = AffinityCpus();
    int64_t quota = CgroupCpuQuota(FileText("/proc/self/mountinfo"), FileText("/proc/self/cgroup"));
    cpus = Smaller(cpus, quota);
    return int32_t(std::max<int64_t>(1, std::min<int64_t>(cpus, MaxHostThreads)));
}

}  // namespace minihost
