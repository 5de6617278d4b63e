// Finds the filter's own file with dladdr on one of its functions: a host
// loads frei0r filters from folders of its own choosing (FREI0R_PATH, the
// user's and the system's frei0r-1 folders), so only the filter's real path
// says where the module beside it is. realpath resolves a filter that a
// user linked into one of those folders.
#include "frei0r/module_location.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

namespace {

std::string OwnFolder() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void *>(&ModuleCandidates), &info) == 0 ||
        info.dli_fname == nullptr)
        return ".";
    char resolved[PATH_MAX];
    std::string path =
        realpath(info.dli_fname, resolved) != nullptr ? resolved : std::string(info.dli_fname);
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

}  // namespace

std::vector<std::string> ModuleCandidates() {
    const char *chosen = std::getenv("INNERGLOW_MODULE");
    if (chosen != nullptr && *chosen != '\0') return {chosen};
    std::string folder = OwnFolder();
    return {folder + "/../innerglow/innerglow.so", folder + "/../innerglow.so"};
}

std::string ChooseModulePath(const std::vector<std::string> &candidates, std::string *tried) {
    tried->clear();
    for (const std::string &candidate : candidates) {
        if (!tried->empty()) *tried += ", ";
        *tried += candidate;
    }
    for (const std::string &candidate : candidates)
        if (access(candidate.c_str(), F_OK) == 0) return candidate;
    return candidates.front();
}
