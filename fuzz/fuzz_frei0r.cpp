// fuzz_frei0r: the input drives the frei0r filter file through our own
// frei0r host, as ffmpeg, MLT and GStreamer drive it: up to 48 steps of
// construct (sizes 0 to 48 on a side, sometimes a long row, sometimes a side
// near the module's output limit, where a large glow no longer fits and the
// frame must pass through unchanged), set and get of
// any parameter index with any value (NaN, infinities, huge, negative, in
// range), update of a frame (in place or not), destruct, and init/deinit at
// any time, with up to three instances alive at once. Each frame out is
// checked byte for byte against the plain model: the reference render of
// the tests for the matte and the tests' plain model of the blend modes
// (tests/reference/blend_reference.h), never the shared composite the
// filter runs.
//
// The filter and the module it loads are kept open for the whole run: each
// instance's host unloads the module when it ends, and libFuzzer must keep
// the module's coverage counters where it registered them, so one instance
// made at the start lives as long as the process (the filter's hosts share
// one library, which stays while any of them holds it).
#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

#include "fuzz/frame_model.h"
#include "composite/composite.h"
#include "tests/frei0r/frei0r_host.h"
#include "tests/reference/blend_reference.h"

#ifndef INNERGLOW_FREI0R_FILTER_PATH
#error "INNERGLOW_FREI0R_FILTER_PATH must name the filter file"
#endif

namespace {

constexpr int kMaxSteps = 48;
constexpr int kSlots = 3;
// The module's declared maxima of Blur and Intensity, in 16.16.
constexpr int32_t kBlurMax = 50 << 16;
constexpr int32_t kIntensityMax = 600 << 16;

// What an instance's parameters must be, in the module's and the
// composite's units, starting from the declared defaults.
struct ModelSettings {
    uint8_t rgb[3] = {250, 250, 190};
    int32_t blur = 5 << 16;
    int32_t intensity = 0;
    bool edge = true;
    int32_t opacity = 75;
    bool screen = true;
    int32_t modeChoice = 0;  // Mode x 100, rounded: 1 to 13 pick a mode, else Screen does
};

struct Slot {
    f0r_instance_t instance = nullptr;
    uint32_t width = 0;
    uint32_t height = 0;
    ModelSettings model;
};

Frei0rFilter filter;
f0r_instance_t keeper = nullptr;  // holds the module for the whole run

[[noreturn]] void Fail(const char *what, int detail) {
    std::fprintf(stderr, "fuzz_frei0r: %s (%d)\n", what, detail);
    std::abort();
}

// frei0r's units to the model's: clamp to 0..1, NaN keeps, halves up.
bool Unit(double value, double *unit) {
    if (std::isnan(value)) return false;
    *unit = std::min(1.0, std::max(0.0, value));
    return true;
}

void ModelSet(ModelSettings &m, int index, const double *number, const f0r_param_color_t *color) {
    double u = 0.0;
    if (index == 0) {
        const float components[3] = {color->r, color->g, color->b};
        for (int i = 0; i < 3; ++i)
            if (Unit(components[i], &u)) m.rgb[i] = uint8_t(std::floor(u * 255 + 0.5));
        return;
    }
    if (index < 1 || index > 6 || !Unit(*number, &u)) return;
    if (index == 1) m.blur = int32_t(std::floor(u * kBlurMax + 0.5));
    if (index == 2) m.intensity = int32_t(std::floor(u * kIntensityMax + 0.5));
    if (index == 3) m.edge = u >= 0.5;
    if (index == 4) m.opacity = int32_t(std::floor(u * 100 + 0.5));
    if (index == 5) m.screen = u >= 0.5;
    if (index == 6) m.modeChoice = int32_t(std::floor(u * 100 + 0.5));
}

BlendMode ModelMode(const ModelSettings &m) {
    if (m.modeChoice >= 1 && m.modeChoice <= BlendModeCount) return BlendMode(m.modeChoice - 1);
    return m.screen ? BlendScreen : BlendNormal;
}

double PickNumber(FuzzedDataProvider &data) {
    switch (data.ConsumeIntegralInRange<int>(0, 11)) {
        case 0: return std::numeric_limits<double>::quiet_NaN();
        case 1: return std::numeric_limits<double>::infinity();
        case 2: return -std::numeric_limits<double>::infinity();
        case 3: return 1e308;
        case 4: return -1e308;
        case 5: return -data.ConsumeProbability<double>() * 10;
        case 6: return 1 + data.ConsumeProbability<double>() * 10;
        case 7: return 0.0;
        case 8: return 1.0;
        case 9: return 0.5 + (data.ConsumeIntegralInRange<int>(-2, 2)) * 1e-12;
        default: return data.ConsumeProbability<double>();
    }
}

uint32_t NextRandom(uint32_t &state) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
}

// A frame of random colours whose alpha is random, opaque, empty or a
// rectangle with a soft border.
std::vector<uint8_t> PickFrame(FuzzedDataProvider &data, uint32_t width, uint32_t height) {
    uint32_t state = data.ConsumeIntegral<uint32_t>() | 1;
    int alphaKind = data.ConsumeIntegralInRange<int>(0, 3);
    std::vector<uint8_t> rgba(size_t(width) * height * 4);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            uint8_t *p = &rgba[(size_t(y) * width + x) * 4];
            uint32_t r = NextRandom(state);
            p[0] = uint8_t(r), p[1] = uint8_t(r >> 8), p[2] = uint8_t(r >> 16);
            bool inside = x >= width / 4 && x < width - width / 4 && y >= height / 4 &&
                          y < height - height / 4;
            p[3] = alphaKind == 0   ? uint8_t(r >> 24)
                   : alphaKind == 1 ? 255
                   : alphaKind == 2 ? 0
                                    : (inside ? 255 : uint8_t((r >> 24) & 0x3F));
        }
    return rgba;
}

std::vector<uint8_t> ExpectedFrame(const Slot &slot, const std::vector<uint8_t> &in) {
    const int32_t width = int32_t(slot.width), height = int32_t(slot.height);
    const ModelSettings &m = slot.model;
    FrameValues values;
    values.color = Pixel8{255, m.rgb[0], m.rgb[1], m.rgb[2]};
    values.blur = m.blur;
    values.intensity = m.intensity;
    values.glowType = m.edge ? 2 : 1;
    values.quality = 1;
    ExpectedGeometry geometry = ExpectedFrameSetup(values, width, height);
    if (!geometry.known) Fail("no geometry for a small frame", width);
    // An output capped below the frame plus its glow on both sides: the frame
    // passes through unchanged.
    if (int64_t(geometry.width) < int64_t(width) + 2 * int64_t(geometry.originX) ||
        int64_t(geometry.height) < int64_t(height) + 2 * int64_t(geometry.originY))
        return in;
    LayerPixels layer;
    layer.width = width;
    layer.height = height;
    layer.extent = HostRect{0, 0, width, height};
    for (size_t i = 0; i < in.size(); i += 4)
        layer.pixels.push_back(Pixel8{in[i + 3], in[i], in[i + 1], in[i + 2]});
    std::vector<Pixel8> matte = ExpectedRender(values, layer, geometry.width, geometry.height,
                                               geometry.originX, geometry.originY);
    std::vector<uint8_t> out = in;
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            int32_t mx = x + geometry.originX, my = y + geometry.originY;
            if (mx < 0 || my < 0 || mx >= geometry.width || my >= geometry.height) continue;
            uint8_t *p = &out[(size_t(y) * width + x) * 4];
            const Pixel8 &glow = matte[size_t(my) * geometry.width + mx];
            const uint8_t channels[3] = {glow.red, glow.green, glow.blue};
            for (int c = 0; c < 3; ++c)
                p[c] = ReferenceMix(ModelMode(m), p[c], channels[c], glow.alpha, m.opacity, p[3]);
        }
    return out;
}

void StepConstruct(FuzzedDataProvider &data, Slot &slot) {
    if (slot.instance != nullptr) filter.destruct(slot.instance);
    int shape = data.ConsumeIntegralInRange<int>(0, 15);
    slot = Slot{};
    if (shape == 0) {  // a long row
        slot.width = data.ConsumeIntegralInRange<uint32_t>(100, 700);
        slot.height = data.ConsumeIntegralInRange<uint32_t>(1, 3);
    } else if (shape == 1) {  // a side near the module's output limit, either way
        slot.width = data.ConsumeIntegralInRange<uint32_t>(29980, 30010);
        slot.height = data.ConsumeIntegralInRange<uint32_t>(1, 2);
        if (data.ConsumeBool()) std::swap(slot.width, slot.height);
    } else {
        slot.width = data.ConsumeIntegralInRange<uint32_t>(0, 48);
        slot.height = data.ConsumeIntegralInRange<uint32_t>(0, 48);
    }
    slot.instance = filter.construct(slot.width, slot.height);
    if (slot.instance == nullptr) Fail("construct returned null", int(slot.width));
}

void StepSet(FuzzedDataProvider &data, Slot &slot) {
    int index = data.ConsumeIntegralInRange<int>(-1, 7);
    f0r_param_color_t color{float(PickNumber(data)), float(PickNumber(data)),
                            float(PickNumber(data))};
    double number = PickNumber(data);
    void *value = index == 0 ? static_cast<void *>(&color) : static_cast<void *>(&number);
    filter.setParam(slot.instance, value, index);
    if (slot.instance != nullptr) ModelSet(slot.model, index, &number, &color);
}

void StepGet(FuzzedDataProvider &data, Slot &slot) {
    if (slot.instance == nullptr) return;
    int index = data.ConsumeIntegralInRange<int>(0, 6);
    const ModelSettings &m = slot.model;
    if (index == 0) {
        f0r_param_color_t color{};
        filter.getParam(slot.instance, &color, 0);
        const float got[3] = {color.r, color.g, color.b};
        for (int i = 0; i < 3; ++i)
            if (got[i] != m.rgb[i] / 255.0f) Fail("colour read back differs", i);
        return;
    }
    double got = -1.0;
    filter.getParam(slot.instance, &got, index);
    const double expected[] = {0.0,
                               double(m.blur) / kBlurMax,
                               double(m.intensity) / kIntensityMax,
                               m.edge ? 1.0 : 0.0,
                               m.opacity / 100.0,
                               m.screen ? 1.0 : 0.0,
                               m.modeChoice / 100.0};
    if (got != expected[index]) Fail("parameter read back differs", index);
}

void StepUpdate(FuzzedDataProvider &data, Slot &slot) {
    if (slot.instance == nullptr) return;
    bool inPlace = data.ConsumeBool();
    std::vector<uint8_t> frame = PickFrame(data, slot.width, slot.height);
    size_t words = frame.size() / 4;
    std::vector<uint32_t> in(words + 1), out(words + 1, 0x5A5A5A5Au);
    if (!frame.empty()) std::memcpy(in.data(), frame.data(), frame.size());
    in[words] = 0xC3C3C3C3u;
    uint32_t *target = inPlace ? in.data() : out.data();
    filter.update(slot.instance, data.ConsumeFloatingPoint<double>(), in.data(), target);
    if (target[words] != (inPlace ? 0xC3C3C3C3u : 0x5A5A5A5Au))
        Fail("update wrote past the frame", int(words));
    if (!inPlace && !frame.empty() && std::memcmp(in.data(), frame.data(), frame.size()) != 0)
        Fail("update changed its input", int(words));
    if (words == 0) return;
    std::vector<uint8_t> expected = ExpectedFrame(slot, frame);
    if (std::memcmp(target, expected.data(), expected.size()) != 0)
        Fail("frame differs from the model", int(slot.width * 1000 + slot.height));
}

void StepInfo(FuzzedDataProvider &data) {
    f0r_plugin_info_t info{};
    filter.getPluginInfo(&info);
    if (info.num_params != 7) Fail("parameter count", info.num_params);
    f0r_param_info_t param{nullptr, -1, nullptr};
    int index = data.ConsumeIntegralInRange<int>(-3, 9);
    filter.getParamInfo(&param, index);
    if ((index >= 0 && index < 7) != (param.name != nullptr)) Fail("parameter info", index);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    std::string error;
    if (!OpenFilter(INNERGLOW_FREI0R_FILTER_PATH, &filter, &error)) {
        std::fprintf(stderr, "fuzz_frei0r: %s\n", error.c_str());
        std::exit(1);
    }
    keeper = filter.construct(16, 16);
    if (keeper == nullptr) {
        std::fprintf(stderr, "fuzz_frei0r: the filter makes no instance\n");
        std::exit(1);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t size) {
    FuzzedDataProvider data(bytes, size);
    if (filter.init() != 1) Fail("init did not return 1", 0);
    Slot slots[kSlots];
    for (int step = 0; step < kMaxSteps && data.remaining_bytes() > 0; ++step) {
        Slot &slot = slots[data.ConsumeIntegralInRange<int>(0, kSlots - 1)];
        switch (data.ConsumeIntegralInRange<int>(0, 9)) {
            case 0: StepConstruct(data, slot); break;
            case 1:
                filter.destruct(slot.instance);
                slot = Slot{};
                break;
            case 2:
            case 3: StepSet(data, slot); break;
            case 4: StepGet(data, slot); break;
            case 5:
            case 6:
            case 7: StepUpdate(data, slot); break;
            case 8: filter.deinit(); break;
            default: StepInfo(data); break;
        }
    }
    for (Slot &slot : slots) filter.destruct(slot.instance);
    filter.deinit();
    return 0;
}
