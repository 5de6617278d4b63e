// The module beside the plug-in's file: dladdr on one of the plug-in's own
// symbols, then realpath, which resolves a plug-in that a user linked into a
// host's folder.
#include "session/plugin_location.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

std::string FolderOfLoadedFile(const void *address) {
    Dl_info info{};
    if (dladdr(address, &info) == 0 || info.dli_fname == nullptr) return ".";
    char resolved[PATH_MAX];
    // realpath fails if, for example, the file was moved after loading; the name dladdr reported
    // then serves with its links unresolved.
    std::string path =
        realpath(info.dli_fname, resolved) != nullptr ? resolved : std::string(info.dli_fname);
    size_t slash = path.find_last_of('/');
    // A bare file name gives ".", while "/a.so" gives an empty folder, which still works because
    // ModuleCandidatesIn puts a slash before each relative path.
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

std::vector<std::string> ModuleCandidatesIn(const std::string &folder,
                                            const std::vector<std::string> &relativePaths) {
    const char *chosen = std::getenv("INNERGLOW_MODULE");
    // An empty variable counts as unset. A set one is returned unchecked, so a wrong path never
    // falls back to the folder.
    if (chosen != nullptr && *chosen != '\0') return {chosen};
    std::vector<std::string> candidates;
    for (const std::string &relative : relativePaths) candidates.push_back(folder + "/" + relative);
    return candidates;
}

std::string FirstExistingPath(const std::vector<std::string> &candidates) {
    // F_OK asks only whether the path exists, so a directory or an unreadable file also matches.
    for (const std::string &candidate : candidates)
        if (access(candidate.c_str(), F_OK) == 0) return candidate;
    return "";
}

std::string ChooseExistingPath(const std::vector<std::string> &candidates, std::string *tried) {
    tried->clear();
    for (const std::string &candidate : candidates) {
        if (!tried->empty()) *tried += ", ";
        *tried += candidate;
    }
    std::string found = FirstExistingPath(candidates);
    // candidates must hold at least one path, because front() on an empty vector is undefined.
    return found.empty() ? candidates.front() : found;
}
