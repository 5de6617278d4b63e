// Finds the filter's own file with dladdr on one of its functions: a host
// loads frei0r filters from folders of its own choosing (FREI0R_PATH, the
// user's and the system's frei0r-1 folders), so only the filter's real path
// says where the module beside it is (session/plugin_location resolves a filter
// that a user linked into one of those folders).
#include "frei0r/module_location.h"

#include <dlfcn.h>

#include <cstdlib>

#include "session/plugin_location.h"

namespace {

// Whether GStreamer runs in this process (gst-inspect-1.0, gst-launch-1.0,
// its plug-in scanner): its library is then loaded.
bool InsideGstreamer() { return dlsym(RTLD_DEFAULT, "gst_init_check") != nullptr; }

// The registry file GStreamer reads, as it chooses it.
std::string RegistryFiles() {
    for (const char *variable : {"GST_REGISTRY_1_0", "GST_REGISTRY"}) {
        const char *chosen = std::getenv(variable);
        if (chosen != nullptr && *chosen != '\0') return chosen;
    }
    const char *cache = std::getenv("XDG_CACHE_HOME");
    std::string folder = cache != nullptr && *cache != '\0' ? cache : "~/.cache";
    return folder + "/gstreamer-1.0/registry.*.bin";
}

}  // namespace

std::string FilterFilePath() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void *>(&ModuleCandidates), &info) == 0 ||
        info.dli_fname == nullptr)
        return "";
    return info.dli_fname;
}

std::string MissingModuleAdvice() {
    return "install the module there, or set INNERGLOW_MODULE to its path";
}

std::string RegistryAdvice() {
    if (!InsideGstreamer()) return "";
    return "GStreamer now keeps frei0r-filter-innerglow out of its registry until it scans the "
           "filter again: once the module is in place, delete " +
           RegistryFiles() + " or touch " + FilterFilePath();
}

std::vector<std::string> ModuleCandidates() {
    return ModuleCandidatesIn(FolderOfLoadedFile(reinterpret_cast<const void *>(&ModuleCandidates)),
                              {INNERGLOW_INSTALLED_MODULE, INNERGLOW_BUILT_MODULE});
}
