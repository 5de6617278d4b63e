// The life of one instance. Construction loads the module through our host
// and reads its declared parameters. Each frame is turned into the
// instance's layer pixels, rendered from those through the shared session
// code (the module reads them in place, and the matte stays in the host),
// and the glow laid over the layer's rows is written to the output; a frame
// the effect cannot render is copied to the output unchanged. The passes
// run in bands on the instance's host threads.
//
// Instances share nothing: each has its own host, with its own worker
// threads (the CPUs the process may use, or INNERGLOW_THREADS), made with the
// instance and stopped with it, so any order of construct, destruct, init
// and deinit across instances and threads is safe.
#include "frei0r/filter_instance.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "frei0r/module_location.h"
#include "session/effect_session.h"
#include "session/frame_pipeline.h"
#include "session/plugin_host.h"
#include "session/plugin_location.h"

namespace {

// One line, with what to do about it: ffmpeg stops on a failed instance,
// MLT asks again on every frame, and GStreamer's scan, which constructs an
// instance to read the parameters' defaults, drops the filter.
void ReportConstructFailureOnce(const std::string &reason) {
    static std::atomic<bool> reported{false};
    if (reported.exchange(true)) return;
    std::string advice = RegistryAdvice();
    std::fprintf(stderr, "innerglow frei0r filter: no instance: %s%s%s\n", reason.c_str(),
                 advice.empty() ? "" : "; ", advice.c_str());
}

void ReportLines(const std::vector<std::string> &lines) {
    for (const std::string &line : lines)
        std::fprintf(stderr, "innerglow frei0r filter: %s\n", line.c_str());
}

bool OpenInstanceEffect(FilterInstance &instance, std::string *reason) {
    std::string tried;
    std::string path = ChooseExistingPath(ModuleCandidates(), &tried);
    if (!OpenEffect(*instance.host, path, reason)) {
        if (tried != path) *reason += " (looked for the module at " + tried + ")";
        *reason += ": " + MissingModuleAdvice();
        return false;
    }
    if (!ReadDeclaredEffect(*instance.host, &instance.declared, reason)) {
        CloseEffect(*instance.host);
        return false;
    }
    return true;
}

bool FrameFitsHost(const FilterInstance &instance, std::string *reason) {
    constexpr uint32_t largest = uint32_t(std::numeric_limits<int32_t>::max());
    if (instance.width <= largest && instance.height <= largest) return true;
    if (reason != nullptr) *reason = "the frame is larger than the host's records can describe";
    return false;
}

// The frame as it comes in and where it goes, for copying it in bands.
struct CopyPass {
    const uint8_t *in;
    uint8_t *out;
    size_t rowBytes;
};

void CopyRows(void *state, int64_t first, int64_t end) {
    const CopyPass &pass = *static_cast<const CopyPass *>(state);
    size_t offset = size_t(first) * pass.rowBytes;
    std::memcpy(pass.out + offset, pass.in + offset, size_t(end - first) * pass.rowBytes);
}

// Renders the glow of the frame in and writes the frame with the glow laid
// over it to out; false with the reason when the frame cannot be rendered,
// out then untouched. A glow the module's output could not hold would be
// cut off at the frame's right or bottom edge: such a frame passes through
// instead.
bool GlowFrame(FilterInstance &instance, const uint32_t *in, uint32_t *out, std::string *reason) {
    if (!FrameFitsHost(instance, reason)) return false;
    RgbaView frame{reinterpret_cast<uint8_t *>(const_cast<uint32_t *>(in)), int32_t(instance.width),
                   int32_t(instance.height)};
    return GlowFrameOnHost(*instance.host, instance.settings.effect, instance.settings.composite,
                           FitsAtSettings, nullptr, frame, reinterpret_cast<uint8_t *>(out),
                           &instance.storage, reason);
}

void ReportPassThrough(FilterInstance &instance, const std::string &reason) {
    if (instance.passThroughReported) return;
    instance.passThroughReported = true;
    std::fprintf(stderr, "innerglow frei0r filter: %u x %u frames pass through unchanged: %s\n",
                 instance.width, instance.height, reason.c_str());
}

// MLT's threads property cuts each frame into bands, constructs one
// instance for a band's height and hands it the bands at once, on several
// threads. So updates on different threads have frames that lie a whole
// number of frames apart in one buffer, the input's and the output's alike.
// Whole frames have buffers of their own, which an allocator does not lay
// out a frame's size apart in both at once. How far apart in time the two
// updates come is no sign: on a loaded machine one band may wait long for
// a thread.
bool LooksLikeBands(const UpdateTrace &previous, const UpdateTrace &now, uint64_t frameBytes) {
    constexpr int64_t kMostBands = 64;
    if (previous.in == 0 || now.in == now.out || now.thread == previous.thread) return false;
    int64_t inStep = int64_t(now.in - previous.in), outStep = int64_t(now.out - previous.out);
    if (inStep != outStep || inStep == 0 || frameBytes == 0) return false;
    int64_t frames = inStep / int64_t(frameBytes);
    return inStep % int64_t(frameBytes) == 0 && frames > -kMostBands && frames < kMostBands;
}

void ReportBandsOnce(const FilterInstance &instance) {
    static std::atomic<bool> reported{false};
    if (reported.exchange(true)) return;
    std::fprintf(stderr,
                 "innerglow frei0r filter: %u x %u frames come as bands of larger ones (MLT's "
                 "threads property): each band glows as a frame of its own, so the frames are "
                 "wrong; leave threads unset\n",
                 instance.width, instance.height);
}

}  // namespace

FilterInstance *ConstructInstance(uint32_t width, uint32_t height) {
    auto instance = std::make_unique<FilterInstance>();
    instance->width = width;
    instance->height = height;
    ConfigurePluginHost(*instance->host);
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
    CloseEffect(*owned->host);
    complaints = minihost::TakeComplaints(*owned->host);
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
    // Taken before waiting for the instance, which another band may hold.
    UpdateTrace trace{reinterpret_cast<uintptr_t>(in), reinterpret_cast<uintptr_t>(out),
                      std::this_thread::get_id()};
    std::lock_guard<std::mutex> guard(instance.lock);
    if (LooksLikeBands(instance.lastUpdate, trace, uint64_t(instance.width) * instance.height * 4))
        ReportBandsOnce(instance);
    instance.lastUpdate = trace;
    std::string reason;
    if (GlowFrame(instance, in, out, &reason)) return;
    if (in != out) {
        CopyPass pass{reinterpret_cast<const uint8_t *>(in), reinterpret_cast<uint8_t *>(out),
                      size_t(instance.width) * 4};
        if (FrameFitsHost(instance, nullptr))
            RunFrameBands(*instance.host, int32_t(instance.height), int32_t(instance.width),
                          CopyRows, &pass);
        else
            std::memcpy(out, in, size_t(instance.width) * size_t(instance.height) * 4);
    }
    ReportPassThrough(instance, reason);
}
