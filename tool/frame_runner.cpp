// Runs one frame as a host would: the decoded PNG becomes the input layer
// (alpha, red, green, blue pixels), FrameSetup sizes the output, Render fills
// it, and the tool then either keeps that matte or lays it over the layer.
//
// Size limits are checked from the PNG header before any pixel storage is
// made, so an oversized or hostile file costs nothing but its header.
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
    const ToolOptions *options;
};

double MeanDownsample(const ToolOptions &options) {
    return (double(options.effect.downsampleX.numerator) / options.effect.downsampleX.denominator +
            double(options.effect.downsampleY.numerator) / options.effect.downsampleY.denominator) *
           0.5;
}

// An upper bound of the output side FrameSetup will report.
uint64_t GrownSide(uint32_t side, uint32_t denominator, double growth) {
    uint64_t grown = uint64_t(side) + 2 + uint64_t(std::ceil(growth));
    return std::min<uint64_t>(grown, kMaxImageSide / denominator);
}

std::string MebibyteText(uint64_t bytes) {
    char text[32];
    std::snprintf(text, sizeof text, "%.0f MiB", std::ceil(bytes / 1048576.0));
    return text;
}

bool CheckImageSize(const void *context, uint32_t width, uint32_t height, uint64_t decodeBytes,
                    std::string *reason) {
    const ToolOptions &options = *static_cast<const SizeCheckContext *>(context)->options;
    std::string size = std::to_string(width) + " x " + std::to_string(height) + " pixels";
    if (width > uint32_t(kMaxImageSide) || height > uint32_t(kMaxImageSide)) {
        *reason = size + " is larger than the host's limit of " + std::to_string(kMaxImageSide) +
                  " pixels on a side";
        return false;
    }
    uint64_t needed = EstimateFrameBytes(options, width, height, decodeBytes);
    if (needed > options.memoryBudgetBytes) {
        *reason = size + " would need about " + MebibyteText(needed) +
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
                            uint64_t decodeBytes) {
    double growth = MeanDownsample(options) * (2.0 * options.effect.blur / 65536.0);
    uint64_t outWidth = GrownSide(width, options.effect.downsampleX.denominator, growth);
    uint64_t outHeight = GrownSide(height, options.effect.downsampleY.denominator, growth);
    uint64_t layer = uint64_t(width) * height * 4;
    uint64_t output = outWidth * outHeight;
    // The decoded image, the layer pixels and the host's copy of them; the
    // output buffer, the host's copy of the result and the written matte;
    // the module's three working blocks (1, 2 and 8 bytes per pixel or side).
    uint64_t decoding = std::max(decodeBytes, layer);
    uint64_t frame = decoding + 2 * layer + output * (4 + 4 + (options.matte ? 4 : 0)) +
                     output * 3 + 8 * std::max(outWidth, outHeight);
    return frame;
}

FrameReport RunFrame(minihost::Host &host, const ToolOptions &options, const std::string &inputPath,
                     const std::string &outputPath) {
    if (SameFile(inputPath, outputPath))
        return Failure(outputPath, "is the input file itself; choose another output");

    SizeCheckContext checkContext{&options};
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
