/*
 * Joins two kernel texts: the mount list gives the cgroup hierarchies that can hold the
 * controller, and the membership list gives the process's path in each. CgroupFoldersOf takes the
 * mounts in their listed order and leaves out one whose root does not lead to that path. Parsing
 * works only on the strings handed in; a caller can then climb from a folder with CgroupParent and
 * read files with WholeFileText.
 */
#include "minihost/cgroup_folders.h"

#include <algorithm>
#include <fstream>
#include <sstream>

namespace minihost {

namespace {

// Empty parts are kept, so field positions hold: "0::/a" split at ':' gives "0", "" and "/a".
// Empty text gives one empty part.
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

// A hierarchy that can hold the controller's settings, as mounted.
struct Hierarchy {
    std::string root;        // the folder of the hierarchy mounted
    std::string mountPoint;  // where
    bool unified;
};

std::vector<Hierarchy> Hierarchies(const char *controller, const std::string &mountinfo) {
    std::vector<Hierarchy> found;
    for (const std::string &line : Split(mountinfo, '\n')) {
        std::vector<std::string> words = Words(line);
        // The number of optional fields before the "-" varies, so the type, source and options are
        // found from the dash, while root and mount point sit at fixed places before it.
        auto dash = std::find(words.begin(), words.end(), "-");
        // Guards words[4] and dash[3]; a blank line, or one with no dash, is skipped here.
        if (words.size() < 5 || words.end() - dash < 4) continue;
        const std::string &type = dash[1];
        // A unified mount is taken without looking for the controller, as its mount options do not
        // name controllers.
        if (type == "cgroup2")
            found.push_back({words[3], words[4], true});
        else if (type == "cgroup" && Contains(Split(dash[3], ','), controller))
            found.push_back({words[3], words[4], false});
    }
    return found;
}

// The process's folder in the hierarchy, relative to the mount's root
// ("" for the root itself); false when the mount does not show it.
bool RelativeFolder(const char *controller, const Hierarchy &hierarchy, const std::string &cgroups,
                    std::string *relative) {
    for (const std::string &line : Split(cgroups, '\n')) {
        std::vector<std::string> fields = Split(line, ':');
        if (fields.size() < 3) continue;
        bool match = hierarchy.unified ? fields[0] == "0" && fields[1].empty()
                                       : Contains(Split(fields[1], ','), controller);
        if (!match) continue;
        // The path may itself hold colons.
        std::string path = line.substr(fields[0].size() + fields[1].size() + 2);
        // Stripping a root of "/" would take the path's leading slash, which CgroupParent needs to
        // find the last step.
        std::string root = hierarchy.root == "/" ? "" : hierarchy.root;
        if (path.compare(0, root.size(), root) != 0) return false;
        *relative = path.substr(root.size());
        // Without this, climbing from "/" would visit the mount twice.
        if (*relative == "/") relative->clear();
        return true;
    }
    return false;
}

}  // namespace

std::vector<CgroupFolder> CgroupFoldersOf(const char *controller, const std::string &mountinfo,
                                          const std::string &cgroups) {
    std::vector<CgroupFolder> folders;
    for (const Hierarchy &hierarchy : Hierarchies(controller, mountinfo)) {
        std::string relative;
        if (RelativeFolder(controller, hierarchy, cgroups, &relative))
            folders.push_back({hierarchy.mountPoint, relative, hierarchy.unified});
    }
    return folders;
}

// From "/a" it gives "" and true, so a climbing loop still handles the mount itself before the
// next call returns false.
bool CgroupParent(std::string *relative) {
    size_t slash = relative->find_last_of('/');
    if (relative->empty() || slash == std::string::npos) return false;
    relative->resize(slash);
    return true;
}

std::string WholeFileText(const std::string &path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace minihost
