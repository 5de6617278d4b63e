// Runs one frame as a host would: the PNG is decoded straight into the input
// layer (alpha, red, green, blue pixels), which the module reads in place;
// FrameSetup sizes the output, Render fills it, and the encoder then takes
// the rows of the written image as it compresses them: the matte's rows
// reordered, or each layer row composited with its matte row. So the frame
// exists once as the layer and once as the module's output, and no third
// copy of it is made.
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

#include "session/composite.h"
#include "session/glow_frame.h"
#include "tool/png_read.h"
#include "tool/png_write.h"

namespace {

struct SizeCheckContext {
    minihost::Host *host;
    const ToolOptions *options;
    FrameWorkspace *workspace;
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
    uint64_t needed =
        EstimateFrameBytes(options, width, height, geometry, decodeBytes, check.workspace->threads);
    if (needed > options.memoryBudgetBytes) {
        *reason = std::to_string(width) + " x " + std::to_string(height) +
                  " pixels would need about " + MebibyteText(needed) +
                  ", over the memory budget of " + MebibyteText(options.memoryBudgetBytes) +
                  " (--max-memory)";
        return false;
    }
    const FrameAdmission &admission = check.workspace->admission;
    if (admission.admit) admission.admit(admission.self, needed);
    return true;
}

// The layer storage, grown when a frame needs more; the old block goes
// before the new one comes, and new bytes are not cleared (the decoder
// writes every one it hands on).
uint8_t *ReserveLayer(void *self, size_t bytes) {
    auto &workspace = *static_cast<FrameWorkspace *>(self);
    if (workspace.layerBytes < bytes) {
        workspace.layer.reset();
        workspace.layerBytes = 0;
        workspace.layer.reset(new uint8_t[bytes]);
        workspace.layerBytes = bytes;
    }
    return workspace.layer.get();
}

struct CompositeRows {
    const Pixel8 *layer;
    int32_t width;
    PixelBuffer matte;
    int32_t originX, originY;
    CompositeSettings settings;
};

void ProduceCompositeRow(const void *context, int32_t y, uint8_t *out) {
    const auto &rows = *static_cast<const CompositeRows *>(context);
    CompositeLayerRow(rows.matte, rows.originX, y + rows.originY, rows.settings,
                      rows.layer + size_t(y) * size_t(rows.width), rows.width, out);
}

// A matte row of alpha, red, green, blue pixels as red, green, blue, alpha.
void ProduceMatteRow(const void *context, int32_t y, uint8_t *out) {
    const auto &matte = *static_cast<const PixelBuffer *>(context);
    const uint8_t *in = reinterpret_cast<const uint8_t *>(matte.data) + int64_t(y) * matte.rowBytes;
    for (int32_t x = 0; x < matte.width; ++x, in += 4, out += 4) {
        out[0] = in[1];
        out[1] = in[2];
        out[2] = in[3];
        out[3] = in[0];
    }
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

void RunOnHostThreads(void *self, int64_t count, void *state, void (*runBand)(void *, int64_t),
                      void (*bandDone)(void *, int64_t)) {
    minihost::RunOrderedBands(*static_cast<minihost::Host *>(self), count, state, runBand,
                              bandDone);
}

}  // namespace

BandRunner HostBandRunner(minihost::Host &host) {
    BandRunner runner;
    runner.run = RunOnHostThreads;
    runner.self = &host;
    return runner;
}

uint64_t EstimateFrameBytes(const ToolOptions &, uint32_t width, uint32_t height,
                            const GlowGeometry &output, uint64_t decodeBytes, int32_t threads) {
    uint64_t outWidth = uint64_t(std::max(output.width, 0));
    uint64_t outHeight = uint64_t(std::max(output.height, 0));
    uint64_t layer = uint64_t(width) * height * 4;
    uint64_t outputPixels = outWidth * outHeight;
    // The decoder's storage, which becomes the layer; the host's output; the
    // module's three working blocks (1, 2 and 8 bytes per pixel or side);
    // per band being encoded (one per thread, at most the image's bands) its
    // rows, compressed bands waiting for their turn to be written, and the
    // compressor.
    uint64_t writtenWidth = std::max<uint64_t>(outWidth, width);
    uint64_t writtenHeight = std::max<uint64_t>(outHeight, height);
    uint64_t bandRows = uint64_t(EncoderBandRows(int32_t(writtenWidth)));
    uint64_t bandCount = (writtenHeight + bandRows - 1) / bandRows;
    uint64_t encoding = std::min<uint64_t>(uint64_t(std::max(threads, 1)), bandCount);
    uint64_t bands = encoding * (uint64_t(4) << 20);
    return std::max(decodeBytes, layer) + outputPixels * 4 + outputPixels * 3 +
           8 * std::max(outWidth, outHeight) + bands;
}

FrameReport RunFrame(minihost::Host &host, const ToolOptions &options, FrameWorkspace *workspace,
                     const std::string &inputPath, const std::string &outputPath) {
    if (SameFile(inputPath, outputPath))
        return Failure(outputPath, "is the input file itself; choose another output");

    SizeCheckContext checkContext{&host, &options, workspace};
    PngReadLimits limits;
    limits.checkSize = CheckImageSize;
    limits.checkContext = &checkContext;
    PixelDestination destination;
    destination.reserve = ReserveLayer;
    destination.self = workspace;
    destination.order = OrderArgb;
    int32_t width = 0, height = 0;
    std::string reason;
    if (!ReadPngPixels(inputPath, limits, destination, &width, &height, &reason))
        return Failure(inputPath, reason);

    const Pixel8 *layer = reinterpret_cast<const Pixel8 *>(workspace->layer.get());
    minihost::FrameResult &result = workspace->result;
    if (!RenderGlowMatteOfLayer(host, options.effect, layer, width, height, &result, &reason))
        return Failure(inputPath, reason);

    PixelBuffer matte = MatteView(result);
    CompositeRows composite{layer, width, matte, result.originX, result.originY, options.composite};
    RgbaRows rows;
    if (options.matte) {
        rows = RgbaRows{matte.width, matte.height, ProduceMatteRow, &matte};
    } else {
        rows = RgbaRows{width, height, ProduceCompositeRow, &composite};
    }
    PngWriteSettings write;
    write.compression = options.compression;
    write.runner = workspace->runner;
    write.buffers = &workspace->encoder;
    if (!WritePngRowsAtomically(outputPath, rows, write, &reason))
        return Failure(outputPath, reason);

    FrameReport report;
    report.ok = true;
    report.originX = result.originX;
    report.originY = result.originY;
    return report;
}
