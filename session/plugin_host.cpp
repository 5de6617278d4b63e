// The set-up of a plug-in's host: the long run's options, handle blocks
// reused, and INNERGLOW_THREADS or a share of the usable CPUs.
#include "session/plugin_host.h"

#include <algorithm>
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
