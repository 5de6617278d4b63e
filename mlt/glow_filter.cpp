// A frame borrows an idle host (or a new one), renders through the shared
// session code as the tool and the frei0r filter do, and gives the host
// back. The passes over the frame (into layer pixels, the composite back
// into the frame) run in bands of rows on that host's threads.
#include "mlt/glow_filter.h"

#include <cstring>
#include <limits>

#include "mlt/preview_scale.h"
#include "session/glow_frame.h"
#include "session/plugin_host.h"

namespace {

// Bands of at least this many pixels, below which a thread's wake-up costs
// more than the band's work.
constexpr int64_t kMinBandPixels = 32 * 1024;

// Only full success hands over the host: *worker stays as it was on failure, which TakeWorker
// passes on as null.
bool OpenWorker(const std::string &modulePath, std::unique_ptr<GlowWorker> *worker,
                DeclaredEffect *declared, std::string *reason) {
    auto opened = std::make_unique<GlowWorker>();
    ConfigurePluginHost(*opened->host);
    if (!OpenEffect(*opened->host, modulePath, reason)) return false;
    if (!ReadDeclaredEffect(*opened->host, declared, reason)) {
        // The module is already open in this host, so it is closed before the host itself goes
        // away.
        CloseEffect(*opened->host);
        return false;
    }
    *worker = std::move(opened);
    return true;
}

// Gives an idle host, or opens one when none is left; null with the reason when that fails. The
// lock covers only the list, so loading a module does not hold up frames that are returning or
// taking hosts.
std::unique_ptr<GlowWorker> TakeWorker(GlowFilter &filter, std::string *reason) {
    {
        std::lock_guard<std::mutex> guard(filter.lock);
        if (!filter.idle.empty()) {
            // The host returned last goes out first; its layer storage is likely already the right
            // size.
            std::unique_ptr<GlowWorker> worker = std::move(filter.idle.back());
            filter.idle.pop_back();
            return worker;
        }
    }
    std::unique_ptr<GlowWorker> worker;
    // Read again only because OpenWorker asks for it, then dropped. filter.declared is not written
    // here, so frames can read it without the lock.
    DeclaredEffect declared;
    OpenWorker(filter.modulePath, &worker, &declared, reason);
    return worker;
}

// The complaints are fetched before locking, while this thread still owns the host. Once pushed,
// the host may be taken by another frame at once.
void ReturnWorker(GlowFilter &filter, std::unique_ptr<GlowWorker> worker) {
    std::vector<std::string> complaints = minihost::TakeComplaints(*worker->host);
    std::lock_guard<std::mutex> guard(filter.lock);
    filter.complaints.insert(filter.complaints.end(), complaints.begin(), complaints.end());
    filter.idle.push_back(std::move(worker));
}

// What the bands of both passes share. It points into RenderOnWorker's locals and the worker, so
// it lives no longer than that call; matte and result stay null until the render has succeeded.
struct FramePass {
    RgbaView frame;
    uint8_t *out;
    Pixel8 *layer;
    const PixelBuffer *matte;
    const minihost::FrameResult *result;
    const CompositeSettings *composite;
};

void ConvertRows(void *state, int64_t first, int64_t end) {
    const FramePass &pass = *static_cast<const FramePass *>(state);
    FrameRowsToLayer(pass.frame, int32_t(first), int32_t(end), pass.layer);
}

// Rows first up to but not including end. The matte may be larger than the frame, so frame row y
// reads matte row originY + y: with originY 20, row 0 reads row 20. Rows of out are packed: at
// width 100, row 3 starts at byte 1200.
void CompositeRows(void *state, int64_t first, int64_t end) {
    const FramePass &pass = *static_cast<const FramePass *>(state);
    const size_t width = size_t(pass.frame.width);
    for (int32_t y = int32_t(first); y < int32_t(end); ++y)
        CompositeLayerRow(*pass.matte, pass.result->originX, pass.result->originY + y,
                          *pass.composite, pass.layer + size_t(y) * width, pass.frame.width,
                          pass.out + size_t(y) * width * 4);
}

bool RenderOnWorker(GlowWorker &worker, GlowFrameSettings &settings, RgbaView frame, uint8_t *out,
                    std::string *reason) {
    minihost::Host &host = *worker.host;
    // The order matters: choosing the factors checks the fit against parameter values already in
    // the host's slots.
    if (!ApplyParameters(host, settings.effect, reason) ||
        !ChoosePreviewFactors(host, settings.scaleX, settings.scaleY, frame.width, frame.height,
                              &settings.effect, reason))
        return false;
    worker.layer.resize(size_t(frame.width) * size_t(frame.height));
    FramePass pass{frame, out, worker.layer.data(), nullptr, nullptr, &settings.composite};
    minihost::RunRowBands(host, frame.height, frame.width, kMinBandPixels, ConvertRows, &pass);
    // Nothing has been written to out before this point, which is what leaves it untouched on
    // failure. The composite then reads the frame from the layer copy, so out may be the frame
    // itself.
    if (!RenderGlowMatteOfLayer(host, settings.effect, pass.layer, frame.width, frame.height,
                                &worker.result, reason))
        return false;
    PixelBuffer matte = MatteView(worker.result);
    pass.matte = &matte;
    pass.result = &worker.result;
    minihost::RunRowBands(host, frame.height, frame.width, kMinBandPixels, CompositeRows, &pass);
    return true;
}

}  // namespace

// Takes no lock, so it must finish before frames use the filter. The first host goes to the idle
// list, ready for the first frame.
bool OpenGlowFilter(GlowFilter &filter, const std::string &modulePath, std::string *reason) {
    filter.modulePath = modulePath;
    std::unique_ptr<GlowWorker> worker;
    if (!OpenWorker(modulePath, &worker, &filter.declared, reason)) return false;
    filter.properties = ServiceProperties(filter.declared);
    filter.idle.push_back(std::move(worker));
    return true;
}

// Only idle hosts are closed, so every GlowFrameInto call must have returned first.
std::vector<std::string> CloseGlowFilter(GlowFilter &filter) {
    std::lock_guard<std::mutex> guard(filter.lock);
    for (std::unique_ptr<GlowWorker> &worker : filter.idle) {
        CloseEffect(*worker->host);
        // Taken after the close, so that complaints raised while closing are included.
        std::vector<std::string> complaints = minihost::TakeComplaints(*worker->host);
        filter.complaints.insert(filter.complaints.end(), complaints.begin(), complaints.end());
    }
    filter.idle.clear();
    std::vector<std::string> complaints;
    complaints.swap(filter.complaints);
    return complaints;
}

GlowFrameSettings DefaultFrameSettings(const GlowFilter &filter) {
    GlowFrameSettings settings;
    settings.effect = DeclaredDefaults(filter.declared);
    return settings;
}

// The settings come by value because the render writes its chosen downsample factors into them.
bool GlowFrameInto(GlowFilter &filter, GlowFrameSettings settings, RgbaView frame, uint8_t *out,
                   std::string *reason) {
    constexpr int64_t largest = std::numeric_limits<int32_t>::max();
    // A row's bytes, four to a pixel, must fit an int32_t, so the widest frame is 536870911
    // pixels. The product is made in 64 bits so that it cannot overflow itself.
    if (frame.width <= 0 || frame.height <= 0 || int64_t(frame.width) * 4 > largest) {
        *reason = "the frame's size is not one the host's records can describe";
        return false;
    }
    std::unique_ptr<GlowWorker> worker = TakeWorker(filter, reason);
    if (worker == nullptr) return false;
    bool rendered = RenderOnWorker(*worker, settings, frame, out, reason);
    // A failed render gives its host back too; the next frame applies its own parameters to it.
    ReturnWorker(filter, std::move(worker));
    return rendered;
}
