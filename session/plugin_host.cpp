// The set-up of a plug-in's host and the search for the module beside the
// plug-in's file (dladdr on one of its own functions, then realpath, which
// resolves a plug-in that a user linked into a host's folder).
#include "session/plugin_host.h"

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>

#include "session/effect_session.h"

namespace {

// INNERGLOW_THREADS as a thread count, or 0 (the machine's cores) when it
// is not set or not a whole number from 1 to the host's maximum.
int32_t ThreadsAsked() {
    const char *text = std::getenv("INNERGLOW_THREADS");
    if (text == nullptr || *text == '\0') return 0;
    char *end = nullptr;
    long count = std::strtol(text, &end, 10);
    if (*end != '\0' || count < 1 || count > minihost::MaxHostThreads) return 0;
    return int32_t(count);
}

// Read once: the count costs a few file reads, and a filter asks on every
// frame.
int32_t UsableCpusOnce() {
    static const int32_t cpus = minihost::UsableCpus();
    return cpus;
}

}  // namespace

void ConfigurePluginHost(minihost::Host &host) {
    minihost::Options options = LongRunOptions(minihost::Options(), ThreadsAsked());
    options.reuseHandleBlocks = true;
    minihost::SetOptions(host, options);
}

void SharePluginHostCpus(minihost::Host &host, int64_t hostsAtOnce) {
    int32_t threads = ThreadsAsked();
    if (threads == 0 && hostsAtOnce > 1)
        threads = int32_t(std::max<int64_t>(1, UsableCpusOnce() / hostsAtOnce));
    minihost::Options options = minihost::OptionsOf(host);
    if (options.threads == threads) return;
    options.threads = threads;
    minihost::SetOptions(host, options);
}

std::string FolderOfLoadedFile(const void *address) {
    Dl_info info{};
    if (dladdr(address, &info) == 0 || info.dli_fname == nullptr) return ".";
    char resolved[PATH_MAX];
    std::string path =
        realpath(info.dli_fname, resolved) != nullptr ? resolved : std::string(info.dli_fname);
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

std::vector<std::string> ModuleCandidatesIn(const std::string &folder,
                                            const std::vector<std::string> &relativePaths) {
    const char *chosen = std::getenv("INNERGLOW_MODULE");
    if (chosen != nullptr && *chosen != '\0') return {chosen};
    std::vector<std::string> candidates;
    for (const std::string &relative : relativePaths) candidates.push_back(folder + "/" + relative);
    return candidates;
}

std::string ChooseExistingPath(const std::vector<std::string> &candidates, std::string *tried) {
    tried->clear();
    for (const std::string &candidate : candidates) {
        if (!tried->empty()) *tried += ", ";
        *tried += candidate;
    }
    for (const std::string &candidate : candidates)
        if (access(candidate.c_str(), F_OK) == 0) return candidate;
    return candidates.front();
}
