// Runs one frame as a host would: the decoded PNG becomes the input layer
// (alpha, red, green, blue pixels), FrameSetup sizes the output, Render fills
// it, and the tool then either keeps that matte or lays it over the layer.
//
// Size limits are checked from the PNG header before any pixel storage is
// made, so an oversized or hostile file costs nothing but its header: the
// module's FrameSetup, asked for the header's size, tells whether the glow
// fits its output and how large the output will be.
#include "tool/frame_runner.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "session/glow_frame.h"
#include "tool/png_read.h"
#include "tool/png_write.h"

namespace {

struct SizeCheckContext {
    minihost::Host *host;
    const ToolOptions *options;
};

std::string MebibyteText(uint64_t bytes) {
    char text[32];
    std::snprintf(text, sizeof text, "%.0f MiB", std::ceil(bytes / 1048576.0));
    return text;
}

// Refuses, from the header alone, a frame whose glow the module's output
// cannot hold, or whose buffers would exceed the memory budget.
bool CheckImageSize(const void *context, uint32_t width, uint32_t height, uint64_t decodeBytes,
                    std::string *reason) {
    const SizeCheckContext &check = *static_cast<const SizeCheckContext *>(context);
    const ToolOptions &options = *check.options;
    GlowGeometry geometry;
    // The PNG reader hands no side over 2^31 - 1.
    if (!CheckGlowFits(*check.host, options.effect, int32_t(width), int32_t(height), &geometry,
                       reason))
        return false;
    uint64_t needed = EstimateFrameBytes(options, width, height, geometry, decodeBytes);
    if (needed > options.memoryBudgetBytes) {
        *reason = std::to_string(width) + " x " + std::to_string(height) +
                  " pixels would need about " + MebibyteText(needed) +
                  ", over the memory budget of " + MebibyteText(options.memoryBudgetBytes) +
                  " (--max-memory)";
        return false;
    }
    return true;
}

RgbaImage MatteImage(const minihost::FrameResult &result) {
    RgbaImage image;
    image.width = result.width;
    image.height = result.height;
    image.rgba.resize(result.pixels.size() * 4);
    uint8_t *out = image.rgba.data();
    for (const Pixel8 &pixel : result.pixels) {
        out[0] = pixel.red;
        out[1] = pixel.green;
        out[2] = pixel.blue;
        out[3] = pixel.alpha;
        out += 4;
    }
    return image;
}

bool SameFile(const std::string &a, const std::string &b) {
    struct stat first, second;
    return stat(a.c_str(), &first) == 0 && stat(b.c_str(), &second) == 0 &&
           first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

FrameReport Failure(const std::string &path, const std::string &reason) {
    FrameReport report;
    report.failedPath = path;
    report.reason = reason;
    return report;
}

}  // namespace

uint64_t EstimateFrameBytes(const ToolOptions &options, uint32_t width, uint32_t height,
                            const GlowGeometry &output, uint64_t decodeBytes) {
    uint64_t outWidth = uint64_t(std::max(output.width, 0));
    uint64_t outHeight = uint64_t(std::max(output.height, 0));
    uint64_t layer = uint64_t(width) * height * 4;
    uint64_t outputPixels = outWidth * outHeight;
    // The decoded image, the layer pixels and the host's copy of them; the
    // output buffer, the host's copy of the result and the written matte;
    // the module's three working blocks (1, 2 and 8 bytes per pixel or side).
    uint64_t decoding = std::max(decodeBytes, layer);
    return decoding + 2 * layer + outputPixels * (4 + 4 + (options.matte ? 4 : 0)) +
           outputPixels * 3 + 8 * std::max(outWidth, outHeight);
}

FrameReport RunFrame(minihost::Host &host, const ToolOptions &options, const std::string &inputPath,
                     const std::string &outputPath) {
    if (SameFile(inputPath, outputPath))
        return Failure(outputPath, "is the input file itself; choose another output");

    SizeCheckContext checkContext{&host, &options};
    PngReadLimits limits;
    limits.checkSize = CheckImageSize;
    limits.checkContext = &checkContext;
    RgbaImage image;
    std::string reason;
    if (!ReadPngImage(inputPath, limits, &image, &reason)) return Failure(inputPath, reason);

    minihost::FrameResult result;
    if (!RenderGlowMatte(host, options.effect, ViewOf(image), &result, &reason))
        return Failure(inputPath, reason);

    RgbaImage written;
    if (options.matte) {
        written = MatteImage(result);
    } else {
        CompositeRenderedGlow(result, options.composite, ViewOf(image));
        written = std::move(image);
    }
    if (!WritePngAtomically(outputPath, written, &reason)) return Failure(outputPath, reason);

    FrameReport report;
    report.ok = true;
    report.originX = result.originX;
    report.originY = result.originY;
    return report;
}
