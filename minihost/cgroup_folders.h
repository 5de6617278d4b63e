// Where the kernel keeps a process's cgroup settings: for a controller
// ("cpu", "memory"), the process's folder in every hierarchy that holds it,
// cgroup v2's unified one and v1's own. Read from the texts of
// /proc/self/mountinfo and /proc/self/cgroup, so that tests hand in their
// own.
#ifndef INNERGLOW_MINIHOST_CGROUP_FOLDERS_H
#define INNERGLOW_MINIHOST_CGROUP_FOLDERS_H

#include <string>
#include <vector>

namespace minihost {

struct CgroupFolder {
    std::string mountPoint;  // where the hierarchy is mounted
    std::string relative;    // the process's folder under it ("" for the mount itself)
    bool unified = false;    // cgroup v2
};

// The process's folder in each hierarchy with the controller, as mounted.
// A limit applies from that folder up to the mount point, the smallest
// winning.
std::vector<CgroupFolder> CgroupFoldersOf(const char *controller, const std::string &mountinfo,
                                          const std::string &cgroups);

// The parent of a relative folder ("/a/b" gives "/a"); false at the mount.
bool CgroupParent(std::string *relative);

// A whole file's text, or "" when it cannot be read.
std::string WholeFileText(const std::string &path);

}  // namespace minihost

#endif
