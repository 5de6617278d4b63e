// The effect renders as the tool does (session/glow_frame.h: the fit check,
// the layer read in place, the matte kept in the host's storage, the
// composite row by row), its passes over the frame in bands of rows on the
// host's own threads, as the MLT filter runs them.
#include "python/glow_effect.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "session/memory_limits.h"
#include "session/plugin_host.h"
#include "session/plugin_location.h"

namespace {

// Bands of at least this many pixels, below which a thread's wake-up costs
// more than the band's work.
constexpr int64_t kMinBandPixels = 32 * 1024;

// What the bands of one pass share. A pass works on array or on wide, and the other pointer stays
// null; matte is empty while the layer is being filled, since the module has not rendered yet. The
// bands get a pointer to a local of the function that starts them, so it must not be kept beyond
// the pass.
struct FramePass {
    GlowEffect *effect;
    const ImageArray *array;
    PixelBuffer matte;
    const WideImage *wide;
};

// Bands may run at once, each writing its own rows of the layer. The layer must have its full size
// before the pass starts, since a resize would move the storage under them.
void LayerBand(void *state, int64_t first, int64_t end) {
    const FramePass &pass = *static_cast<const FramePass *>(state);
    ArrayRowsToLayer(*pass.array, first, end, pass.effect->layer.data());
}

void CompositeBand(void *state, int64_t first, int64_t end) {
    const FramePass &pass = *static_cast<const FramePass *>(state);
    const GlowEffect &effect = *pass.effect;
    CompositeRowsToArray(pass.matte, effect.result.originX, effect.result.originY, effect.composite,
                         effect.layer.data(), *pass.array, first, end);
}

void WideLayerBand(void *state, int64_t first, int64_t end) {
    const FramePass &pass = *static_cast<const FramePass *>(state);
    WideRowsToLayer(*pass.wide, first, end, pass.effect->layer.data());
}

void WideCompositeBand(void *state, int64_t first, int64_t end) {
    const FramePass &pass = *static_cast<const FramePass *>(state);
    const GlowEffect &effect = *pass.effect;
    CompositeWideRows(pass.matte, effect.result.originX, effect.result.originY, effect.composite,
                      *pass.wide, first, end);
}

void MatteBand(void *state, int64_t first, int64_t end) {
    const FramePass &pass = *static_cast<const FramePass *>(state);
    MatteRowsToArray(pass.matte, *pass.array, first, end);
}

// A keyword not given reads as rgba, while an empty word is refused like an unknown one. On
// failure *order is left as it was.
bool ReadOrder(const std::optional<std::string> &given, ChannelOrder *order, std::string *message) {
    const std::string word = given.value_or("rgba");
    if (word == "rgba") {
        *order = ChannelsRgba;
    } else if (word == "bgra") {
        *order = ChannelsBgra;
    } else {
        *message = "order: '" + word + "' is not one of rgba, bgra";
        return false;
    }
    return true;
}

// A keyword not given succeeds and leaves request as constructed; ResolveNumber then settles the
// value with the declared slider.
bool ReadKeywordNumber(const char *name, const std::optional<std::string> &text,
                       NumberRequest *request, std::string *message) {
    return !text || ReadNumber(name, text->c_str(), request, message);
}

// A word given empty is refused as the tool refuses --type "".
bool ReadGlowType(const DeclaredEffect &declared, const std::optional<std::string> &given,
                  int32_t *glowType, std::string *message) {
    if (given && given->empty()) {
        *message = "type: the glow type is empty";
        return false;
    }
    return ResolveGlowType("type", declared, given.value_or(""), glowType, message);
}

std::string MebibytesOver(int64_t width, int64_t height, uint64_t needed, uint64_t budget) {
    return std::to_string(width) + " x " + std::to_string(height) + " pixels would need about " +
           MebibyteText(needed) + ", over the memory budget of " + MebibyteText(budget);
}

// The bytes of the frames rendering at once, every effect's together.
struct ProcessFrames {
    std::mutex lock;
    std::condition_variable changed;
    // Guarded by lock: the sum of the bytes of the FrameBudgetHolds now alive.
    uint64_t charged = 0;
};

ProcessFrames &Rendering() {
    static ProcessFrames *frames = new ProcessFrames;  // lives as long as the process
    return *frames;
}

}  // namespace

// CheckFrame must have run on this effect first, as it sets frameBytes. The size is copied here,
// so the destructor gives back exactly what was charged.
FrameBudgetHold::FrameBudgetHold(const GlowEffect &effect) : bytes(effect.frameBytes) {
    ProcessFrames &frames = Rendering();
    std::unique_lock<std::mutex> guard(frames.lock);
    // With a budget of 1000 MiB and 600 charged, a frame of 500 waits (1100 is over) and one of
    // 400 goes ahead. The test for zero lets a frame through when nothing else renders, whatever
    // its size, so it cannot wait for room that would never come.
    frames.changed.wait(
        guard, [&] { return frames.charged == 0 || frames.charged + bytes <= effect.budgetBytes; });
    frames.charged += bytes;
}

FrameBudgetHold::~FrameBudgetHold() {
    ProcessFrames &frames = Rendering();
    {
        std::lock_guard<std::mutex> guard(frames.lock);
        frames.charged -= bytes;
    }
    // The waiters need different amounts: if a single one were woken, it might still not fit while
    // another would. The lock is already free here, so a woken thread can test at once.
    frames.changed.notify_all();
}

std::string ChooseModulePath(const std::string &given, std::string *notFound) {
    notFound->clear();
    // glow.so becomes ./glow.so, and a path with a slash stays as given. Whether the file exists
    // is not tested here; that shows when the module is opened.
    if (!given.empty()) return given.find('/') == std::string::npos ? "./" + given : given;
    // The function's own address tells which loaded file holds this code, and so which folder to
    // search.
    std::vector<std::string> candidates =
        ModuleCandidatesIn(FolderOfLoadedFile(reinterpret_cast<const void *>(&ChooseModulePath)),
                           {INNERGLOW_BUILT_MODULE, INNERGLOW_INSTALLED_MODULE});
    std::string tried;
    std::string chosen = ChooseExistingPath(candidates, &tried);
    // A path is returned even when no candidate exists. The caller goes on to open it and, when
    // that fails, reports notFound in place of the loader's reason.
    if (FirstExistingPath(candidates).empty())
        *notFound = "cannot find the module: looked for " + tried +
                    " (module=PATH names another module file)";
    return chosen;
}

bool OpenGlowEffect(GlowEffect &effect, const std::string &modulePath, std::string *reason) {
    // Configured before the module is opened, so that its loading already happens under these
    // settings.
    ConfigurePluginHost(*effect.host);
    if (!OpenEffect(*effect.host, modulePath, reason)) return false;
    if (!ReadDeclaredEffect(*effect.host, &effect.declared, reason)) {
        // Undoes OpenEffect, so that a failure here does not leave the module loaded.
        CloseEffect(*effect.host);
        return false;
    }
    effect.modulePath = modulePath;
    effect.effect = DeclaredDefaults(effect.declared);
    effect.composite = CompositeSettings();
    // Set once per effect: CheckFrame refuses a frame above it, and FrameBudgetHold compares the
    // process's total with it.
    effect.budgetBytes =
        DefaultBudget(ReadMemoryFacts(int32_t(std::thread::hardware_concurrency()))).bytes;
    return true;
}

std::vector<std::string> CloseGlowEffect(GlowEffect &effect) {
    // The complaints are taken after the close, so that those about the module's teardown are
    // among them.
    if (minihost::ModuleLoaded(*effect.host)) CloseEffect(*effect.host);
    return minihost::TakeComplaints(*effect.host);
}

bool ApplyKeywords(GlowEffect &effect, const GlowKeywords &keywords, std::string *message) {
    const DeclaredEffect &declared = effect.declared;
    // Everything is read into locals that start from the defaults, not from the effect's current
    // values: a pooled effect still carries its last caller's settings, and a keyword left out
    // must not inherit them.
    EffectSettings settings = DeclaredDefaults(declared);
    CompositeSettings composite;
    ChannelOrder order = ChannelsRgba;
    NumberRequest blur, intensity;
    // The chain stops at the first failure, so message tells of the first bad value in this order.
    // Blur and intensity take two steps: text to number, then the number against the module's
    // declared slider.
    if (!ReadKeywordNumber("blur", keywords.blur, &blur, message) ||
        !ReadKeywordNumber("intensity", keywords.intensity, &intensity, message) ||
        !ResolveNumber("blur", blur, declared.blur, " pixels", &settings.blur, message) ||
        !ResolveNumber("intensity", intensity, declared.intensity, "", &settings.intensity,
                       message) ||
        !ReadGlowType(declared, keywords.type, &settings.glowType, message) ||
        !ReadOrder(keywords.order, &order, message))
        return false;
    // A keyword not given counts as read and leaves its default standing.
    bool read =
        (!keywords.color ||
         ReadColor("color", keywords.color->c_str(), &settings.color, message)) &&
        (!keywords.opacity ||
         ReadOpacity("opacity", keywords.opacity->c_str(), &composite.opacityPercent, message)) &&
        (!keywords.mode || ReadMode("mode", keywords.mode->c_str(), &composite.mode, message)) &&
        (!keywords.downsample ||
         ReadDownsample("downsample", keywords.downsample->c_str(), &settings.downsampleX,
                        &settings.downsampleY, message)) &&
        (!keywords.quality ||
         ReadQuality("quality", keywords.quality->c_str(), &settings.quality, message));
    if (!read || !ApplyParameters(*effect.host, settings, message)) return false;
    // The effect's own fields change after the host has taken the parameters; when a value is
    // refused they keep what they had.
    effect.effect = settings;
    effect.composite = composite;
    effect.order = order;
    return true;
}

FrameRefusal CheckFrame(GlowEffect &effect, int64_t width, int64_t height, uint64_t workBytes,
                        int32_t *outputWidth, int32_t *outputHeight, std::string *reason) {
    constexpr int64_t largest = int64_t(1) << 29;  // 4 bytes a pixel in a signed 32-bit row
    if (width > largest || height > largest) {
        *reason = std::to_string(width) + " x " + std::to_string(height) +
                  " pixels is not a size the host's records can describe";
        return FrameTooLarge;
    }
    GlowGeometry geometry;
    // The size test above keeps both values within int32_t, so the casts lose nothing.
    if (!CheckGlowFits(*effect.host, effect.effect, int32_t(width), int32_t(height), &geometry,
                       reason))
        return FrameTooLarge;
    *outputWidth = geometry.width;
    *outputHeight = geometry.height;
    // As the tool counts a frame: the layer, the host's output, the module's
    // working blocks, and here the new array too.
    uint64_t pixels = uint64_t(width) * uint64_t(height);
    uint64_t outputPixels = uint64_t(geometry.width) * uint64_t(geometry.height);
    // For a 1920 x 1080 image with a 2020 x 1180 matte and no work bytes: 8294400 for the layer,
    // 16685200 for the output at 7 bytes a pixel, 16160 for the longer side and 9534400 for the
    // larger of the two frames, together 34530160 bytes, about 33 MiB.
    uint64_t needed = pixels * 4 + outputPixels * 7 +
                      8 * uint64_t(std::max(geometry.width, geometry.height)) +
                      std::max(pixels, outputPixels) * 4 + workBytes;
    uint64_t budget = effect.budgetBytes;
    // FrameBudgetHold charges this very sum, so CheckFrame has to run again before a frame of
    // another size.
    effect.frameBytes = needed;
    if (needed <= budget) return FrameFits;
    *reason = MebibytesOver(width, height, needed, budget);
    return FrameOverBudget;
}

bool RenderMatte(GlowEffect &effect, const ImageArray &image, std::string *reason) {
    // The layer is packed, width pixels to a row. Frames of one size reuse its storage, as a
    // resize to the same size allocates nothing.
    effect.layer.resize(size_t(image.width) * size_t(image.height));
    FramePass pass{&effect, &image, {}, nullptr};
    minihost::RunRowBands(*effect.host, image.height, image.width, kMinBandPixels, LayerBand,
                          &pass);
    return RenderGlowMatteOfLayer(*effect.host, effect.effect, effect.layer.data(),
                                  int32_t(image.width), int32_t(image.height), &effect.result,
                                  reason);
}

// Works on the layer and the result the last RenderMatte left, so out must have that image's width
// and height, and no other frame may come in between.
void WriteComposite(GlowEffect &effect, const ImageArray &out) {
    FramePass pass{&effect, &out, MatteView(effect.result), nullptr};
    minihost::RunRowBands(*effect.host, out.height, out.width, kMinBandPixels, CompositeBand, &pass,
                          minihost::kComputedPixelsPerThread);
}

// The bands cover the matte's rows, not the image's: out has the size CheckFrame put in
// outputWidth and outputHeight.
void WriteMatte(GlowEffect &effect, const ImageArray &out) {
    FramePass pass{&effect, &out, MatteView(effect.result), nullptr};
    minihost::RunRowBands(*effect.host, out.height, out.width, kMinBandPixels, MatteBand, &pass);
}

// Fills the same kind of layer as RenderMatte, so both hand the module the same pixel type. The
// image's own samples stay untouched until WriteWideComposite.
bool RenderWideMatte(GlowEffect &effect, const WideImage &image, std::string *reason) {
    effect.layer.resize(size_t(image.width) * size_t(image.height));
    FramePass pass{&effect, nullptr, {}, &image};
    minihost::RunRowBands(*effect.host, image.height, image.width, kMinBandPixels, WideLayerBand,
                          &pass, minihost::kComputedPixelsPerThread);
    return RenderGlowMatteOfLayer(*effect.host, effect.effect, effect.layer.data(),
                                  int32_t(image.width), int32_t(image.height), &effect.result,
                                  reason);
}

// Overwrites the samples it reads, so it runs once for each RenderWideMatte; a second run would
// lay the glow over the finished composite.
void WriteWideComposite(GlowEffect &effect, const WideImage &image) {
    FramePass pass{&effect, nullptr, MatteView(effect.result), &image};
    minihost::RunRowBands(*effect.host, image.height, image.width, kMinBandPixels,
                          WideCompositeBand, &pass, minihost::kComputedPixelsPerThread);
}
