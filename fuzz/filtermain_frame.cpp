// The frame step of fuzz_filtermain: a layer of up to 96 x 96 pixels with
// content, laid out with positive, negative or padded row bytes, parameter
// values of any 32-bit value, any downsample factors and quality, then
// FrameSetup and Render as a host runs them, with the output either of the
// size and origin FrameSetup reported or of any size and origin a host might
// hand, and an allocation failure at any of Render's NewHandle calls.
//
// Checked: no write outside the output's pixels or into the layer, the
// refusals a frame without its parameters or resolution must get, the
// out-of-memory result and message, and, whenever the frame is one the
// module must render, geometry, output and progress equal to the model.
#include <cstring>
#include <vector>

#include "fuzz/filtermain_run.h"
#include "fuzz/frame_model.h"
#include "fuzz/pick_values.h"

namespace {

// Keeps a layer to at most 9216 pixels, 36864 bytes without row padding.
constexpr int32_t kMaxLayerSide = 96;
constexpr int64_t kMaxOutputPixels = 200 * 200;  // larger outputs: the host refuses
// The largest signed 16-bit value. With an output side beyond it StepFrame accepts an error code,
// but still compares the pixels if Render reports success.
constexpr int32_t kMaxPlaneSide = 32767;
const char kOutOfMemoryDefault[] = "Not enough memory to create blur for Orvane Layer Effect.";
// The same key that RowKey(8) builds in filtermain_commands.cpp. The two must agree, or a
// localized message would be compared with the default text.
const char kOutOfMemoryKey[] = "$$$/Vela/OrvaneLayerStyleSupport/LStr/0008";

enum class SizeMode { Reported, Free, Wide };
enum class OriginMode { Reported, Near, Any };

// One frame's choices, decoded in full before the module is called. The free sizes and origins
// count only when their mode is not Reported.
struct FuzzedFrame {
    LayerPixels layer;
    RowLayout8 layerLayout;
    RowLayout8 outputLayout;
    FrameValues values;
    SizeMode sizeMode = SizeMode::Reported;
    int32_t freeWidth = 0;
    int32_t freeHeight = 0;
    OriginMode originMode = OriginMode::Reported;
    int32_t originX = 0;
    int32_t originY = 0;
    int32_t failHandle = 0;  // 1 to 3: that NewHandle of Render fails
};

// Draws 0 and 3 leave the layer at the origin. The extent has the layer's own width and height in
// each case; only its position varies.
HostRect PickExtent(FuzzedDataProvider &data, int32_t width, int32_t height) {
    int32_t left = 0, top = 0;
    switch (data.ConsumeIntegralInRange<int>(0, 3)) {
        case 1:
            left = data.ConsumeIntegralInRange<int32_t>(-8, 8);
            top = data.ConsumeIntegralInRange<int32_t>(-8, 8);
            break;
        case 2:
            // Limited to 2^30 either way so that left + width and top + height, at most 2^30 + 96,
            // stay within int32_t.
            left = data.ConsumeIntegralInRange<int32_t>(-(1 << 30), 1 << 30);
            top = data.ConsumeIntegralInRange<int32_t>(-(1 << 30), 1 << 30);
            break;
        default: break;
    }
    return HostRect{left, top, left + width, top + height};
}

// Pixels from a short run of input bytes, repeated; a constant; or a hard
// shape of alpha 0 and 255 in the glow's own colour.
void FillLayer(FuzzedDataProvider &data, LayerPixels *layer) {
    const size_t count = static_cast<size_t>(layer->width) * layer->height;
    layer->pixels.assign(count, Pixel8{0, 0, 0, 0});
    const int mode = data.ConsumeIntegralInRange<int>(0, 2);
    const std::vector<uint8_t> bytes =
        data.ConsumeBytes<uint8_t>(data.ConsumeIntegralInRange<size_t>(1, 64));
    // ConsumeBytes returns fewer bytes than asked for when the input runs out. With none at all
    // the layer stays transparent black, and the remainders below would divide by zero.
    if (bytes.empty()) return;
    for (size_t i = 0; i < count; ++i) {
        Pixel8 &pixel = layer->pixels[i];
        if (mode == 0) {
            // Four bytes in a row make a pixel and wrap at the end of the run: with 6 bytes, pixel
            // 1 takes bytes 4, 5, 0 and 1. The pattern therefore need not line up with pixels or
            // rows.
            const size_t at = 4 * i;
            pixel = Pixel8{bytes[at % bytes.size()], bytes[(at + 1) % bytes.size()],
                           bytes[(at + 2) % bytes.size()], bytes[(at + 3) % bytes.size()]};
        } else if (mode == 1) {
            // One alpha for the whole layer, taken from the first byte, over a fixed colour.
            pixel = Pixel8{bytes[0], 10, 20, 30};
        } else {
            // One bit per pixel, lowest bit first: pixel 10 reads bit 2 of byte 1. The index runs
            // on across rows, so the shape shifts with the layer's width.
            const uint8_t bit = (bytes[(i / 8) % bytes.size()] >> (i % 8)) & 1;
            pixel = Pixel8{static_cast<uint8_t>(bit ? 255 : 0), 200, 100, 50};
        }
    }
}

// The values are kept raw, out-of-range ones included, because that is what the module gets. The
// checks pass them through ClampedValues before they ask the model.
FrameValues PickValues(FuzzedDataProvider &data) {
    static const int32_t kGlowTypes[] = {1, 2, 2, 0, 3, -1};
    FrameValues v;
    // Inside braces the draws run from left to right, so the same input gives the same colour with
    // any compiler.
    v.color = Pixel8{data.ConsumeIntegral<uint8_t>(), data.ConsumeIntegral<uint8_t>(),
                     data.ConsumeIntegral<uint8_t>(), data.ConsumeIntegral<uint8_t>()};
    // The bounds are in 16.16 fixed point: 50 << 16 is 50.0 and 600 << 16 is 600.0.
    v.blur = PickFixed(data, 50 << 16);
    v.intensity = PickFixed(data, 600 << 16);
    // Seven of the eight draws pick from the table, which mixes types 1 and 2 with neighbours
    // outside them; the eighth takes any 32-bit value.
    v.glowType = data.ConsumeIntegralInRange<int>(0, 7) != 0 ? data.PickValueInArray(kGlowTypes)
                                                             : data.ConsumeIntegral<int32_t>();
    v.downsampleX = PickDownsample(data);
    v.downsampleY = data.ConsumeBool() ? v.downsampleX : PickDownsample(data);
    const int quality = data.ConsumeIntegralInRange<int>(0, 3);
    // Draws 0, 1 and 2 give quality 0, 1 and 0; draw 3 takes any 32-bit value.
    v.quality = quality < 3 ? quality % 2 : data.ConsumeIntegral<int32_t>();
    return v;
}

// Size draws 0 to 3 and origin draws 0 and 1 keep what FrameSetup reports, as the modes start out
// as Reported.
void PickOutput(FuzzedDataProvider &data, FuzzedFrame *frame) {
    const int size = data.ConsumeIntegralInRange<int>(0, 7);
    if (size >= 5) {
        frame->sizeMode = SizeMode::Free;
        // Starts at -2 so that empty and negative sides reach Render as well.
        frame->freeWidth = data.ConsumeIntegralInRange<int32_t>(-2, 128);
        frame->freeHeight = data.ConsumeIntegralInRange<int32_t>(-2, 128);
    } else if (size == 4) {
        // Past what the glow stage's 16-bit plane rectangles describe.
        frame->sizeMode = SizeMode::Wide;
        // 32766 to 32769, two values on either side of the limit, so both a drawable frame and one
        // past it come up.
        frame->freeWidth =
            data.ConsumeIntegralInRange<int32_t>(kMaxPlaneSide - 1, kMaxPlaneSide + 2);
        // One or two rows keep such a frame to 65538 pixels at most. That can still exceed
        // kMaxOutputPixels, which is why StepFrame exempts Wide from that limit.
        frame->freeHeight = data.ConsumeIntegralInRange<int32_t>(1, 2);
        if (data.ConsumeBool()) std::swap(frame->freeWidth, frame->freeHeight);
    }
    const int origin = data.ConsumeIntegralInRange<int>(0, 5);
    if (origin >= 3) {
        frame->originMode = OriginMode::Near;
        frame->originX = data.ConsumeIntegralInRange<int32_t>(-120, 120);
        frame->originY = data.ConsumeIntegralInRange<int32_t>(-120, 120);
    } else if (origin == 2) {
        frame->originMode = OriginMode::Any;
        frame->originX = data.ConsumeIntegral<int32_t>();
        frame->originY = data.ConsumeIntegral<int32_t>();
    }
}

// The order of the draws is the input format: moving, adding or removing one makes stored inputs
// decode to different frames. The layer's bytes come last, after the draws that shape the frame.
FuzzedFrame DecodeFrame(FuzzedDataProvider &data) {
    FuzzedFrame frame;
    frame.layer.width = data.ConsumeIntegralInRange<int32_t>(0, kMaxLayerSide);
    frame.layer.height = data.ConsumeIntegralInRange<int32_t>(0, kMaxLayerSide);
    frame.layer.extent = PickExtent(data, frame.layer.width, frame.layer.height);
    frame.layerLayout = PickLayout(data, 4, 3);
    frame.outputLayout = PickLayout(data, 4, 3);
    frame.values = PickValues(data);
    PickOutput(data, &frame);
    frame.failHandle = data.ConsumeIntegralInRange<int>(0, 7) == 0
                           ? data.ConsumeIntegralInRange<int32_t>(1, 3)
                           : 0;
    FillLayer(data, &frame.layer);
    return frame;
}

// The returned plane owns the memory that the buffer points into, so the caller must keep it for
// as long as the module may read the layer.
StridedPlane LayOutLayer(const FuzzedFrame &frame, PixelBuffer *buffer) {
    const LayerPixels &layer = frame.layer;
    StridedPlane plane = MakeStridedPlane(4 * layer.width, layer.height, frame.layerLayout);
    // Copied row by row, because the source is packed while the plane's rows may carry padding or
    // run bottom up. PlaneRow finds row y in either layout.
    for (int32_t y = 0; y < plane.height; ++y) {
        std::memcpy(PlaneRow(plane, y), layer.pixels.data() + static_cast<size_t>(y) * layer.width,
                    4 * static_cast<size_t>(layer.width));
    }
    *buffer = PixelBuffer{reinterpret_cast<Pixel8 *>(plane.row0), plane.rowBytes, layer.width,
                          layer.height, layer.extent};
    return plane;
}

// The parameter array as the host hands it: the layer, then the declared
// slots with the frame's values; missing slots (ParamsSetup not run, or
// failed) are null.
void FillParams(minihost::Host &host, const FuzzedFrame &frame, const PixelBuffer &layer,
                ParamSlot *params[5]) {
    host.params[0].u.layer = layer;
    for (size_t i = 0; i < 5; ++i) params[i] = i < host.params.size() ? &host.params[i] : nullptr;
    // With fewer slots declared there is nothing to fill in: the null entries make Complete false,
    // and both frame commands are then expected to refuse.
    if (host.params.size() != 5) return;
    host.params[1].u.color.value = frame.values.color;
    host.params[2].u.slider.value = frame.values.blur;
    host.params[3].u.slider.value = frame.values.intensity;
    host.params[4].u.popup.value = frame.values.glowType;
}

// False when ParamsSetup has not run or stopped early: with three slots in the host, params[3] and
// params[4] are null.
bool Complete(ParamSlot *params[5]) {
    for (int i = 0; i < 5; ++i) {
        if (params[i] == nullptr) return false;
    }
    return true;
}

// A zero or negative part on either axis gives no usable scale, and the frame must then be
// refused.
bool ResolutionUsable(const FrameValues &v) {
    return v.downsampleX.numerator > 0 && v.downsampleX.denominator > 0 &&
           v.downsampleY.numerator > 0 && v.downsampleY.denominator > 0;
}

// Puts the frame's settings into a failure message. Row layouts read as a sign and the padding:
// -16 is bottom up with 16 bytes of padding.
std::string Describe(const FuzzedFrame &frame, int32_t width, int32_t height) {
    const FrameValues &v = frame.values;
    return "layer " + std::to_string(frame.layer.width) + "x" + std::to_string(frame.layer.height) +
           " at " + std::to_string(frame.layer.extent.left) + "," +
           std::to_string(frame.layer.extent.top) + " rows " +
           (frame.layerLayout.bottomUp ? "-" : "+") +
           std::to_string(frame.layerLayout.paddingBytes) + ", output " + std::to_string(width) +
           "x" + std::to_string(height) + " rows " + (frame.outputLayout.bottomUp ? "-" : "+") +
           std::to_string(frame.outputLayout.paddingBytes) + ", blur " + std::to_string(v.blur) +
           " intensity " + std::to_string(v.intensity) + " type " + std::to_string(v.glowType) +
           " downsample " + std::to_string(v.downsampleX.numerator) + "/" +
           std::to_string(v.downsampleX.denominator) + "," +
           std::to_string(v.downsampleY.numerator) + "/" +
           std::to_string(v.downsampleY.denominator) + " quality " + std::to_string(v.quality);
}

// Called only for a renderable frame, so an error code is a failure in itself, even where the
// model cannot tell the size.
void CheckGeometry(const FuzzRun &run, const FuzzedFrame &frame, int32_t code) {
    const EffectReply &reply = run.host->reply;
    if (code != ErrNone)
        FailRun(run, "FrameSetup returned " + std::to_string(code) + ": " +
                         Describe(frame, reply.width, reply.height));
    const ExpectedGeometry want =
        ExpectedFrameSetup(ClampedValues(frame.values), frame.layer.width, frame.layer.height);
    // The model does not know the geometry of this frame, so there is nothing to compare beyond
    // the success code.
    if (!want.known) return;
    if (reply.width != want.width || reply.height != want.height || reply.originX != want.originX ||
        reply.originY != want.originY) {
        FailRun(run, "FrameSetup gave " + std::to_string(reply.width) + "x" +
                         std::to_string(reply.height) + " origin " + std::to_string(reply.originX) +
                         "," + std::to_string(reply.originY) + ", expected " +
                         std::to_string(want.width) + "x" + std::to_string(want.height) +
                         " origin " + std::to_string(want.originX) + "," +
                         std::to_string(want.originY) + ": " + Describe(frame, 0, 0));
    }
}

void CheckOutOfMemory(const FuzzRun &run, int32_t code) {
    const minihost::Host &host = *run.host;
    if (code != ErrOutOfMemory || (host.reply.flags & ReplyErrorMessage) == 0) {
        FailRun(run, "Render with a failing NewHandle returned " + std::to_string(code) +
                         " with flags " + std::to_string(host.reply.flags));
    }
    // Must come before the strcmp and the message below, since both read up to the terminator.
    if (std::memchr(host.reply.message, 0, sizeof host.reply.message) == nullptr) {
        FailRun(run, "the out-of-memory message is not terminated");
    }
    // The exact text is checked only while no localized string is set for the key; a localized one
    // may be any bytes, so it is left at being terminated.
    if (host.localized.count(kOutOfMemoryKey) == 0 &&
        std::strcmp(host.reply.message, kOutOfMemoryDefault) != 0) {
        FailRun(run, std::string("the out-of-memory message reads \"") + host.reply.message + "\"");
    }
}

// Compares every pixel exactly, without tolerance. The output is read through PlaneRow because its
// rows may be padded or bottom up, while the model's pixels are packed.
void CheckRendered(const FuzzRun &run, const FuzzedFrame &frame, const StridedPlane &output,
                   int32_t width, int32_t height, int32_t originX, int32_t originY) {
    const FrameValues values = ClampedValues(frame.values);
    const std::vector<Pixel8> want =
        ExpectedRender(values, frame.layer, width, height, originX, originY);
    for (int32_t y = 0; y < height; ++y) {
        const Pixel8 *row = reinterpret_cast<const Pixel8 *>(PlaneRow(output, y));
        for (int32_t x = 0; x < width; ++x) {
            const Pixel8 &got = row[x];
            // Index into packed rows: at width 100, pixel (5, 2) is entry 205.
            const Pixel8 &expected = want[static_cast<size_t>(y) * width + x];
            if (std::memcmp(&got, &expected, sizeof got) != 0) {
                FailRun(run, "pixel (" + std::to_string(x) + ", " + std::to_string(y) + ") is " +
                                 std::to_string(got.alpha) + "/" + std::to_string(got.red) + "/" +
                                 std::to_string(got.green) + "/" + std::to_string(got.blue) +
                                 ", expected " + std::to_string(expected.alpha) + "/" +
                                 std::to_string(expected.red) + "/" +
                                 std::to_string(expected.green) + "/" +
                                 std::to_string(expected.blue) + " (origin " +
                                 std::to_string(originX) + "," + std::to_string(originY) +
                                 "): " + Describe(frame, width, height));
            }
        }
    }
    int32_t base = 0, total = 0;
    ExpectedProgress(values, width, height, &base, &total);
    const auto &progress = run.host->record.progress;
    // Only the last report is compared, but there must be one. StepFrame empties the list before
    // Render, so an earlier frame's report cannot stand in for it.
    if (progress.empty() || progress.back().base != base || progress.back().total != total) {
        FailRun(run, "Render's progress is not base " + std::to_string(base) + " total " +
                         std::to_string(total) + ": " + Describe(frame, width, height));
    }
}

}  // namespace

void StepFrame(FuzzRun &run) {
    minihost::Host &host = *run.host;
    const FuzzedFrame frame = DecodeFrame(*run.data);

    PixelBuffer layer{};
    const StridedPlane layerPlane = LayOutLayer(frame, &layer);
    // Takes in the margins on both sides of the plane, so the later comparison also finds writes
    // just before or after the layer's pixels and in its row padding.
    const size_t layerBytes = layerPlane.block.size + 2 * layerPlane.block.margin;
    const std::vector<uint8_t> layerBefore(layerPlane.block.storage.get(),
                                           layerPlane.block.storage.get() + layerBytes);
    ParamSlot *params[5];
    FillParams(host, frame, layer, params);
    host.context.downsampleX = frame.values.downsampleX;
    host.context.downsampleY = frame.values.downsampleY;
    host.context.quality = frame.values.quality;
    // Decides what both commands owe: a renderable frame must get through FrameSetup, and any
    // other must be refused by FrameSetup and Render alike.
    const bool renderable = Complete(params) && ResolutionUsable(frame.values);

    host.reply.flags = 0;
    PixelBuffer none{};
    const int32_t setupCode =
        minihost::CallFilterMain(host, CommandFrameSetup, &host.reply, params, &none);
    if (!renderable && setupCode == ErrNone)
        FailRun(run, "FrameSetup accepted a frame it cannot size");
    if (renderable) CheckGeometry(run, frame, setupCode);

    int32_t width = frame.freeWidth, height = frame.freeHeight;
    if (frame.sizeMode == SizeMode::Reported) {
        // After a refused FrameSetup the reply holds no size for this frame, so the layer's size
        // is used and Render is still tried.
        width = setupCode == ErrNone ? host.reply.width : frame.layer.width;
        height = setupCode == ErrNone ? host.reply.height : frame.layer.height;
    }
    // Multiplied in 64 bits, since a reported size can be large: 50000 x 50000 is 2.5 billion,
    // past int32_t.
    const int64_t pixels = int64_t(width) * height;
    if (frame.sizeMode != SizeMode::Wide && pixels > kMaxOutputPixels) {
        run.trace += "(too large)";
        // The early way out needs the same reset as the one after Render, because layerPlane is
        // freed on return.
        host.params[0].u.layer = PixelBuffer{};
        return;
    }
    host.context.outputOriginX =
        frame.originMode == OriginMode::Reported ? host.reply.originX : frame.originX;
    host.context.outputOriginY =
        frame.originMode == OriginMode::Reported ? host.reply.originY : frame.originY;

    StridedPlane outputPlane = MakeStridedPlane(4 * width, height, frame.outputLayout);
    PixelBuffer output = {reinterpret_cast<Pixel8 *>(outputPlane.row0), outputPlane.rowBytes, width,
                          height, HostRect{0, 0, width, height}};

    // Within these bounds a renderable frame must succeed unless an allocation fails. Outside them
    // a refusal is accepted as well.
    const bool drawable =
        width > 0 && height > 0 && width <= kMaxPlaneSide && height <= kMaxPlaneSide;
    // Without blur no allocation is expected, so an armed NewHandle fault must not change the
    // result.
    const bool blurs = ClampedValues(frame.values).blur != 0;
    if (frame.failHandle != 0) minihost::FailNthNewHandleFromNow(host, frame.failHandle);
    // Counted after arming, so it also covers a fault left by StepFailNewHandle. With 10 calls
    // made and the fault at 12 it is 2, inside Render's three calls; 4 lies beyond them, and
    // Render must then succeed.
    const int32_t pending = host.faults.failNewHandleAt - host.record.newHandleCalls;
    const bool allocationFails = renderable && drawable && blurs && pending >= 1 && pending <= 3;
    // Flags, message and progress are cleared so that the checks below see what Render itself left
    // and nothing from FrameSetup or an earlier step.
    host.reply.flags = 0;
    host.reply.message[0] = '\0';
    host.record.progress.clear();
    const int32_t code =
        minihost::CallFilterMain(host, CommandRender, &host.reply, params, &output);
    // A fault that Render did not reach would otherwise strike a later command, such as a
    // GlobalSetup.
    host.faults.failNewHandleAt = 0;
    run.trace += "(" + std::to_string(width) + "x" + std::to_string(height) + ":" +
                 std::to_string(code) + ")";

    // The layer's storage goes away with this step; the host's slot must
    // not keep pointing at it.
    host.params[0].u.layer = PixelBuffer{};

    // The two memory checks come before the returns below, so they hold for refused and failed
    // frames too.
    if (!PlanePaddingIntact(outputPlane)) {
        FailRun(run, "Render wrote outside the output's pixels: " + Describe(frame, width, height));
    }
    if (std::memcmp(layerBefore.data(), layerPlane.block.storage.get(), layerBytes) != 0) {
        FailRun(run, "Render wrote into the layer: " + Describe(frame, width, height));
    }
    if (!renderable) {
        if (code == ErrNone)
            FailRun(run, "Render accepted a frame without its parameters or resolution");
        return;
    }
    // Comes before the general success check, as this is the one case in which a renderable,
    // drawable frame has to fail.
    if (allocationFails) {
        CheckOutOfMemory(run, code);
        return;
    }
    if (!drawable) {
        // Refusing such a size is fine, but a reported success must still have drawn the right
        // pixels. Sides of zero or less have none to compare.
        if (code == ErrNone && width > 0 && height > 0) {
            CheckRendered(run, frame, outputPlane, width, height, host.context.outputOriginX,
                          host.context.outputOriginY);
        }
        return;
    }
    if (code != ErrNone) {
        FailRun(run,
                "Render returned " + std::to_string(code) + ": " + Describe(frame, width, height));
    }
    CheckRendered(run, frame, outputPlane, width, height, host.context.outputOriginX,
                  host.context.outputOriginY);
}
