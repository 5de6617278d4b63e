// The life of one instance. Construction loads the module through our host
// and reads its declared parameters; each frame is copied to the output,
// rendered there through the shared session code and composited in place,
// so a frame the effect refuses is already the unchanged input.
//
// Loading and unloading go through one process-wide lock: every instance's
// host opens the same module's string table, whose slots the string service
// marks while the table is open.
#include "frei0r/filter_instance.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "frei0r/module_location.h"
#include "session/effect_session.h"
#include "session/glow_frame.h"

namespace {

std::mutex &ModuleLock() {
    static std::mutex lock;
    return lock;
}

void ReportConstructFailureOnce(const std::string &reason) {
    static std::atomic<bool> reported{false};
    if (!reported.exchange(true))
        std::fprintf(stderr, "innerglow frei0r filter: no instance: %s\n", reason.c_str());
}

void ReportLines(const std::vector<std::string> &lines) {
    for (const std::string &line : lines)
        std::fprintf(stderr, "innerglow frei0r filter: %s\n", line.c_str());
}

void ConfigureHost(minihost::Host &host) {
    // The module writes every byte it hands back; poisoning would only cost
    // time on every frame.
    host.options.poisonNewMemory = false;
    // A filter runs for hours: no per-frame history in the host's records.
    host.options.keepCallHistory = false;
}

bool OpenInstanceEffect(FilterInstance &instance, std::string *reason) {
    std::string tried;
    std::string path = ChooseModulePath(ModuleCandidates(), &tried);
    std::lock_guard<std::mutex> guard(ModuleLock());
    if (!OpenEffect(instance.host, path, reason)) {
        if (tried != path) *reason += " (looked for the module at " + tried + ")";
        return false;
    }
    if (!ReadDeclaredParams(instance.host, &instance.declared)) {
        *reason = "module \"" + path + "\" does not declare Color, Blur, Intensity, Glow Type";
        CloseEffect(instance.host);
        return false;
    }
    return true;
}

bool FrameFitsHost(const FilterInstance &instance, std::string *reason) {
    constexpr uint32_t largest = uint32_t(std::numeric_limits<int32_t>::max());
    if (instance.width <= largest && instance.height <= largest) return true;
    *reason = "the frame is larger than the host's records can describe";
    return false;
}

// Renders the glow of the frame in out and lays it over out, or leaves out
// as it is and says why.
bool GlowFrameInPlace(FilterInstance &instance, uint32_t *out, std::string *reason) {
    if (!FrameFitsHost(instance, reason)) return false;
    RgbaView frame{reinterpret_cast<uint8_t *>(out), int32_t(instance.width),
                   int32_t(instance.height)};
    const FilterSettings &settings = instance.settings;
    if (!ApplyParameters(instance.host, settings.effect, reason)) return false;
    // A glow the module's output could not hold would be cut off at the
    // frame's right or bottom edge: such a frame passes through instead.
    GlowGeometry geometry;
    if (!CheckGlowFits(instance.host, settings.effect, frame.width, frame.height, &geometry,
                       reason))
        return false;
    if (!RenderGlowMatte(instance.host, settings.effect, frame, &instance.result, reason))
        return false;
    CompositeRenderedGlow(instance.result, settings.composite, frame);
    return true;
}

void ReportPassThrough(FilterInstance &instance, const std::string &reason) {
    if (instance.passThroughReported) return;
    instance.passThroughReported = true;
    std::fprintf(stderr, "innerglow frei0r filter: %u x %u frames pass through unchanged: %s\n",
                 instance.width, instance.height, reason.c_str());
}

}  // namespace

FilterInstance *ConstructInstance(uint32_t width, uint32_t height) {
    auto instance = std::make_unique<FilterInstance>();
    instance->width = width;
    instance->height = height;
    ConfigureHost(instance->host);
    std::string reason;
    if (!OpenInstanceEffect(*instance, &reason)) {
        ReportConstructFailureOnce(reason);
        return nullptr;
    }
    instance->settings = DefaultFilterSettings(instance->declared);
    return instance.release();
}

void DestroyInstance(FilterInstance *instance) {
    std::unique_ptr<FilterInstance> owned(instance);
    std::vector<std::string> complaints;
    {
        std::lock_guard<std::mutex> guard(ModuleLock());
        CloseEffect(owned->host);
        complaints = TakeComplaints(owned->host);
    }
    ReportLines(complaints);
}

void SetInstanceParam(FilterInstance &instance, int32_t index, const void *value) {
    std::lock_guard<std::mutex> guard(instance.lock);
    SetFilterParam(instance.declared, index, value, &instance.settings);
}

void GetInstanceParam(FilterInstance &instance, int32_t index, void *value) {
    std::lock_guard<std::mutex> guard(instance.lock);
    GetFilterParam(instance.declared, instance.settings, index, value);
}

void UpdateInstance(FilterInstance &instance, const uint32_t *in, uint32_t *out) {
    std::lock_guard<std::mutex> guard(instance.lock);
    size_t bytes = size_t(instance.width) * size_t(instance.height) * 4;
    if (in != out) std::memcpy(out, in, bytes);
    std::string reason;
    if (!GlowFrameInPlace(instance, out, &reason)) ReportPassThrough(instance, reason);
}
