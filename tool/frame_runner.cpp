// Runs one frame as a host would, top to bottom: the PNG's header gives the
// frame's size; the module's FrameSetup, asked for that size, tells whether
// the glow fits its output and how large the output will be; the frame is
// refused if its buffers would pass the memory budget, and otherwise
// admitted to it (in a sequence this may wait for other frames to finish);
// only then is the PNG decoded, straight into the input layer (alpha, red,
// green, blue pixels), which the module reads in place. Render fills the
// output, and the encoder takes the rows of the written image as it
// compresses them: the matte's rows reordered, or each layer row composited
// with its matte row. So an oversized or hostile file costs nothing but its
// header, and the frame exists once as the layer and once as the module's
// output, with no third copy of it.
#include "tool/frame_runner.h"

#include <sys/stat.h>

#include <algorithm>

#include "session/composite.h"
#include "session/glow_frame.h"
#include "png/png_decode.h"
#include "tool/memory_budget.h"
#include "tool/output_file.h"
#include "tool/png_input.h"
#include "tool/png_write.h"

namespace {

std::string OverBudgetText(const PngHeader &header, uint64_t needed, uint64_t budget) {
    return std::to_string(header.width) + " x " + std::to_string(header.height) +
           " pixels would need about " + MebibyteText(needed) + ", over the memory budget of " +
           MebibyteText(budget) + " (--max-memory)";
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
    ReorderPixels(in, size_t(matte.width), OrderArgb, OrderRgba, out);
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

// The host's threads for this frame; its pool starts again only when their
// number changes.
void UseThreads(minihost::Host &host, int32_t threads) {
    minihost::Options options = minihost::OptionsOf(host);
    if (options.threads == threads) return;
    options.threads = threads;
    minihost::SetOptions(host, options);
}

}  // namespace

BandRunner HostBandRunner(minihost::Host &host) {
    BandRunner runner;
    runner.run = RunOnHostThreads;
    runner.self = &host;
    return runner;
}

uint64_t EstimateFrameBytes(const ToolOptions &options, uint32_t width, uint32_t height,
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
    int32_t writtenWidth = options.matte ? output.width : int32_t(width);
    int32_t writtenHeight = options.matte ? output.height : int32_t(height);
    uint64_t bandRows = uint64_t(EncoderBandRows(writtenWidth));
    uint64_t bandCount = (uint64_t(std::max(writtenHeight, 1)) + bandRows - 1) / bandRows;
    uint64_t encoding = std::min<uint64_t>(uint64_t(std::max(threads, 1)), bandCount);
    uint64_t bands =
        encoding * EncoderBytesPerBand(options.compression, writtenWidth, writtenHeight);
    return std::max(decodeBytes, layer) + outputPixels * 4 + outputPixels * 3 +
           8 * std::max(outWidth, outHeight) + bands;
}

int32_t ThreadsWithinBudget(const ToolOptions &options, const FrameSize &size, int32_t most) {
    for (int32_t threads = std::max(most, 1); threads >= 1; --threads)
        if (EstimateFrameBytes(options, size.width, size.height, size.output, size.decodeBytes,
                               threads) <= options.memoryBudgetBytes)
            return threads;
    return 0;
}

bool ReadFrameSize(minihost::Host &host, const ToolOptions &options, const std::string &inputPath,
                   FrameSize *size) {
    // Standard input and pipes are read once, by the frame itself.
    if (inputPath == "-") return false;
    std::string reason;
    uint64_t fileBytes = 0;
    OwnedFile input = OpenPngInput(inputPath, &fileBytes, &reason);
    if (!input || fileBytes == 0) return false;
    PngSource source = FileSource(input.get(), fileBytes);
    PngHeader header;
    if (!ReadPngHeader(source, &header, &reason)) return false;
    size->width = header.width;
    size->height = header.height;
    size->decodeBytes = PngDecodeBytes(header, fileBytes);
    return CheckGlowFits(host, options.effect, int32_t(header.width), int32_t(header.height),
                         &size->output, &reason);
}

uint64_t KeptFrameStorageBytes(const FrameWorkspace &workspace, const minihost::Host &host) {
    uint64_t bytes = workspace.layerBytes + minihost::KeptStorageBytes(host);
    for (const ByteBlock &spare : workspace.encoder.spares) bytes += spare.capacity;
    for (const PngEncoderBuffers::Band &band : workspace.encoder.bands)
        bytes += band.bytes.capacity;
    return bytes;
}

void ReleaseFrameStorage(FrameWorkspace *workspace, minihost::Host &host) {
    workspace->layer.reset();
    workspace->layerBytes = 0;
    std::vector<ByteBlock>().swap(workspace->encoder.spares);
    std::vector<PngEncoderBuffers::Band>().swap(workspace->encoder.bands);
    minihost::ReleaseKeptStorage(host);
}

FrameReport RunFrame(minihost::Host &host, const ToolOptions &options, FrameWorkspace *workspace,
                     const std::string &inputPath, const std::string &outputPath) {
    if (!IsStandardOutput(outputPath) && SameFile(inputPath, outputPath))
        return Failure(outputPath, "is the input file itself; choose another output");

    std::string reason;
    uint64_t fileBytes = 0;
    OwnedFile input = OpenPngInput(inputPath, &fileBytes, &reason);
    if (!input) return Failure(inputPath, reason);
    PngSource source = FileSource(input.get(), fileBytes);
    PngHeader header;
    if (!ReadPngHeader(source, &header, &reason)) return Failure(inputPath, reason);

    // The header's sides are at most 2^31 - 1.
    int32_t width = int32_t(header.width), height = int32_t(header.height);
    GlowGeometry geometry;
    if (!CheckGlowFits(host, options.effect, width, height, &geometry, &reason))
        return Failure(inputPath, reason);

    FrameSize size{header.width, header.height, geometry, PngDecodeBytes(header, fileBytes)};
    int32_t threads = ThreadsWithinBudget(options, size, workspace->threads);
    uint64_t budget = options.memoryBudgetBytes;
    uint64_t needed = EstimateFrameBytes(options, size.width, size.height, size.output,
                                         size.decodeBytes, std::max(threads, 1));
    if (threads == 0) return Failure(inputPath, OverBudgetText(header, needed, budget));
    UseThreads(host, threads);
    const FrameAdmission &admission = workspace->admission;
    if (admission.admit) admission.admit(admission.self, needed);

    // The estimate counted the file's size as compressed data; data from a
    // pipe, of no known size, may take what the budget has left.
    PngDecodeLimits limits;
    limits.compressedBytes = fileBytes + (budget - needed);
    PixelDestination destination;
    destination.reserve = ReserveLayer;
    destination.self = workspace;
    destination.order = OrderArgb;
    if (!DecodePng(source, header, limits, destination, &reason)) return Failure(inputPath, reason);
    input.reset();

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
