// A frame borrows an idle host of the shared ones (or a new one), renders
// through the filters' shared frame pipeline (session/frame_pipeline.h) at
// its preview scale, and gives the host back.
#include "mlt/host_pool.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "mlt/preview_scale.h"
#include "session/frame_pipeline.h"
#include "session/plugin_host.h"

namespace {

bool OpenPooledHost(const std::string &modulePath, std::unique_ptr<PooledHost> *worker,
                    DeclaredEffect *declared, std::string *reason) {
    auto opened = std::make_unique<PooledHost>();
    ConfigurePluginHost(*opened->host);
    if (!OpenEffect(*opened->host, modulePath, reason)) return false;
    if (!ReadDeclaredEffect(*opened->host, declared, reason)) {
        CloseEffect(*opened->host);
        return false;
    }
    *worker = std::move(opened);
    return true;
}

// Closes a host, adding what it noticed to complaints.
void ClosePooledHost(PooledHost &worker, std::vector<std::string> *complaints) {
    CloseEffect(*worker.host);
    std::vector<std::string> noticed = minihost::TakeComplaints(*worker.host);
    complaints->insert(complaints->end(), noticed.begin(), noticed.end());
}

uint64_t StorageOf(const PooledHost &worker) {
    return worker.storage.layer.capacity() * sizeof(Pixel8) +
           minihost::KeptStorageBytes(*worker.host) +
           worker.storage.result.pixels.capacity() * sizeof(Pixel8);
}

}  // namespace

struct SharedHosts : std::enable_shared_from_this<SharedHosts> {
    std::string modulePath;
    SharedHosts *next = nullptr;  // in the list of every module file's, below
    DeclaredEffect declared;
    std::mutex lock;  // guards what follows
    struct Idle {
        std::unique_ptr<PooledHost> worker;
        int64_t returnedAt;  // frames returned before it
    };
    std::vector<Idle> idle;  // the most recently returned last
    int64_t busy = 0;
    int64_t returned = 0;  // frames rendered on these hosts
    int64_t filters = 0;
};

namespace {

// The shared hosts of each module file some filter has open, listed through
// their next pointers. Plain pointers, which need no tearing down, so that a
// filter may still close while the program's statics are destroyed.
std::mutex registryLock;
SharedHosts *firstShared = nullptr;  // guarded by registryLock

std::shared_ptr<SharedHosts> JoinSharedHosts(const std::string &modulePath) {
    std::lock_guard<std::mutex> guard(registryLock);
    for (SharedHosts *hosts = firstShared; hosts != nullptr; hosts = hosts->next)
        if (hosts->modulePath == modulePath) {
            std::lock_guard<std::mutex> inner(hosts->lock);
            ++hosts->filters;
            return hosts->shared_from_this();
        }
    auto hosts = std::make_shared<SharedHosts>();
    hosts->modulePath = modulePath;
    hosts->filters = 1;
    hosts->next = firstShared;
    firstShared = hosts.get();
    return hosts;
}

// Takes the hosts out of the list. Called with registryLock held.
void Unlist(SharedHosts *hosts) {
    for (SharedHosts **link = &firstShared; *link != nullptr; link = &(*link)->next)
        if (*link == hosts) {
            *link = hosts->next;
            return;
        }
}

// The idle hosts to close: those idle while more frames than allowed were
// rendered on the others. Called with the lock held.
std::vector<std::unique_ptr<PooledHost>> TakeStaleHosts(SharedHosts &hosts) {
    int64_t kept = hosts.busy + int64_t(hosts.idle.size());
    int64_t allowed = std::max(kMinIdleFrames, kIdleFramesPerHost * kept);
    std::vector<std::unique_ptr<PooledHost>> stale;
    auto fresh = std::stable_partition(
        hosts.idle.begin(), hosts.idle.end(),
        [&](const SharedHosts::Idle &idle) { return hosts.returned - idle.returnedAt > allowed; });
    for (auto it = hosts.idle.begin(); it != fresh; ++it) stale.push_back(std::move(it->worker));
    hosts.idle.erase(hosts.idle.begin(), fresh);
    return stale;
}

// The fit of the glow at the preview scale the frame's settings hold.
bool FitsAtPreviewScale(minihost::Host &host, const void *state, int32_t width, int32_t height,
                        EffectSettings *effect, std::string *reason) {
    const GlowFrameSettings &settings = *static_cast<const GlowFrameSettings *>(state);
    return ChoosePreviewFactors(host, settings.scaleX, settings.scaleY, width, height, effect,
                                reason);
}

}  // namespace

bool OpenHostPool(HostPool &pool, const std::string &modulePath, std::string *reason) {
    pool.modulePath = modulePath;
    pool.hosts = JoinSharedHosts(modulePath);
    std::unique_ptr<PooledHost> worker = TakeHost(pool, reason);
    if (worker == nullptr) {
        CloseHostPool(pool);
        return false;
    }
    {
        std::lock_guard<std::mutex> guard(pool.hosts->lock);
        pool.declared = pool.hosts->declared;
    }
    pool.properties = ServiceProperties(pool.declared);
    ReturnHost(pool, std::move(worker));
    return true;
}

std::vector<std::string> CloseHostPool(HostPool &pool) {
    std::vector<std::string> complaints;
    if (pool.hosts != nullptr) {
        std::vector<SharedHosts::Idle> closing;
        {
            std::lock_guard<std::mutex> guard(registryLock);
            std::lock_guard<std::mutex> inner(pool.hosts->lock);
            if (--pool.hosts->filters == 0) {
                closing.swap(pool.hosts->idle);
                Unlist(pool.hosts.get());
            }
        }
        for (SharedHosts::Idle &idle : closing) ClosePooledHost(*idle.worker, &complaints);
        pool.hosts = nullptr;
    }
    std::lock_guard<std::mutex> guard(pool.lock);
    complaints.insert(complaints.begin(), pool.complaints.begin(), pool.complaints.end());
    pool.complaints.clear();
    return complaints;
}

std::unique_ptr<PooledHost> TakeHost(HostPool &pool, std::string *reason) {
    SharedHosts &hosts = *pool.hosts;
    std::unique_ptr<PooledHost> worker;
    int64_t kept = 0;
    {
        std::lock_guard<std::mutex> guard(hosts.lock);
        ++hosts.busy;
        if (!hosts.idle.empty()) {
            worker = std::move(hosts.idle.back().worker);
            hosts.idle.pop_back();
        }
        kept = hosts.busy + int64_t(hosts.idle.size());
    }
    if (worker == nullptr) {
        DeclaredEffect declared;
        bool opened = OpenPooledHost(hosts.modulePath, &worker, &declared, reason);
        std::lock_guard<std::mutex> guard(hosts.lock);
        if (!opened) {
            --hosts.busy;
            return nullptr;
        }
        hosts.declared = declared;
    }
    // The hosts kept follow the frames in flight, and share the cores.
    SharePluginHostCpus(*worker->host, kept);
    return worker;
}

void ReturnHost(HostPool &pool, std::unique_ptr<PooledHost> worker) {
    SharedHosts &hosts = *pool.hosts;
    std::vector<std::string> complaints = minihost::TakeComplaints(*worker->host);
    std::vector<std::unique_ptr<PooledHost>> stale;
    {
        std::lock_guard<std::mutex> guard(hosts.lock);
        --hosts.busy;
        hosts.idle.push_back(SharedHosts::Idle{std::move(worker), hosts.returned});
        ++hosts.returned;
        stale = TakeStaleHosts(hosts);
    }
    for (std::unique_ptr<PooledHost> &closing : stale) ClosePooledHost(*closing, &complaints);
    std::lock_guard<std::mutex> guard(pool.lock);
    pool.complaints.insert(pool.complaints.end(), complaints.begin(), complaints.end());
}

GlowHostsKept HostsKept(const HostPool &pool) {
    GlowHostsKept kept;
    std::lock_guard<std::mutex> guard(pool.hosts->lock);
    kept.hosts = pool.hosts->busy + int64_t(pool.hosts->idle.size());
    for (const SharedHosts::Idle &idle : pool.hosts->idle)
        kept.idleStorageBytes += StorageOf(*idle.worker);
    return kept;
}

GlowFrameSettings DefaultFrameSettings(const HostPool &pool) {
    GlowFrameSettings settings;
    settings.effect = DeclaredDefaults(pool.declared);
    return settings;
}

bool GlowFrameInto(HostPool &pool, GlowFrameSettings settings, RgbaView frame, uint8_t *out,
                   std::string *reason) {
    constexpr int64_t largest = std::numeric_limits<int32_t>::max();
    if (frame.width <= 0 || frame.height <= 0 || int64_t(frame.width) * 4 > largest) {
        *reason = "the frame's size is not one the host's records can describe";
        return false;
    }
    std::unique_ptr<PooledHost> worker = TakeHost(pool, reason);
    if (worker == nullptr) return false;
    bool rendered =
        GlowFrameOnHost(*worker->host, settings.effect, settings.composite, FitsAtPreviewScale,
                        &settings, frame, out, &worker->storage, reason);
    ReturnHost(pool, std::move(worker));
    return rendered;
}
