// The pool of hosts an MLT filter renders its frames on: hosts with the
// module loaded and set up, the module's declared parameters, and the
// service's properties made from them. MLT renders several frames at once on its own threads (the
// consumer's real_time=-N), and a project holds many filters; each frame borrows a host for as long
// as it renders. The hosts are shared by every filter of the process that loads the same module
// file, and a host is made only when every other one is busy, so what is kept is bounded by the
// frames in flight at once, however many filters there are; a host left idle while many frames were
// rendered on the others is closed, giving its storage back. Nothing here needs MLT itself.
#ifndef INNERGLOW_MLT_HOST_POOL_H
#define INNERGLOW_MLT_HOST_POOL_H

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "minihost/minihost.h"
#include "mlt/service_properties.h"
#include "composite/composite.h"
#include "session/declared_effect.h"
#include "session/effect_session.h"
#include "session/frame_pipeline.h"
#include "pixels/pixel_layout.h"

// A host with the module set up, and the frame storage it keeps from frame
// to frame.
struct PooledHost {
    minihost::HostPtr host = minihost::NewHost();
    FrameStorage storage;
};

// The hosts of one module file, shared by the filters that load it
// (host_pool.cpp).
struct SharedHosts;

// One filter's place in the pool of its module file.
struct HostPool {
    std::string modulePath;
    DeclaredEffect declared;
    std::vector<ServiceProperty> properties;  // in ServicePropertyIndex order
    std::shared_ptr<SharedHosts> hosts;
    std::mutex lock;                      // guards complaints
    std::vector<std::string> complaints;  // what the hosts noticed the module doing wrong
};

// A host that has been idle while this many frames were rendered on the
// others per host kept (and at least kMinIdleFrames) is closed.
constexpr int64_t kIdleFramesPerHost = 8;
constexpr int64_t kMinIdleFrames = 64;

// Loads the module at modulePath into a first host and reads its declared
// parameters; false with a one-line reason.
bool OpenHostPool(HostPool &pool, const std::string &modulePath, std::string *reason);

// Leaves the shared hosts (the last filter of a module file closes them);
// what any host noticed the module doing wrong while this filter used it is
// returned, one line each.
std::vector<std::string> CloseHostPool(HostPool &pool);

// A host for one frame: the most recently used idle one of the shared hosts,
// or a new one when every other is busy; null with a reason when the module
// cannot be set up. The hosts kept share the CPUs (SharePluginHostCpus), so
// N frames in flight run on N hosts of a share each, not N pools of every
// CPU.
std::unique_ptr<PooledHost> TakeHost(HostPool &pool, std::string *reason);

// Gives a frame's host back, taking what it noticed into the pool's
// complaints, and closes the hosts idle for too long.
void ReturnHost(HostPool &pool, std::unique_ptr<PooledHost> worker);

// What the shared hosts of the filter's module file hold: hosts, idle or
// busy, and the bytes of frame storage the idle ones keep.
struct GlowHostsKept {
    int64_t hosts = 0;
    uint64_t idleStorageBytes = 0;
};
GlowHostsKept HostsKept(const HostPool &pool);

// One frame's settings: the effect's parameter values, the composite's,
// and the frame's size against the profile's on each axis.
struct GlowFrameSettings {
    EffectSettings effect;
    CompositeSettings composite;
    double scaleX = 1.0;
    double scaleY = 1.0;
};

// The settings every property's default gives, at full size.
GlowFrameSettings DefaultFrameSettings(const HostPool &pool);

// Renders the frame's glow at its preview scale and writes the frame with
// the glow laid over it to out, which holds as many pixels and may be the
// frame itself. False with a one-line reason when the frame cannot be
// rendered (its glow would not fit the module's output, the module failed):
// out is then untouched.
bool GlowFrameInto(HostPool &pool, GlowFrameSettings settings, RgbaView frame, uint8_t *out,
                   std::string *reason);

#endif
