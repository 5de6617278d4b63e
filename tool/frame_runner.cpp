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
#include <cctype>
#include <climits>

#include "composite/composite.h"
#include "session/glow_frame.h"
#include "png/png_decode.h"
#include "composite/composite_wide.h"
#include "tool/image_library.h"
#include "tool/memory_budget.h"
#include "tool/output_file.h"
#include "tool/png_input.h"
#include "tool/png_write.h"

namespace {

std::string OverBudgetText(uint32_t width, uint32_t height, uint64_t needed, uint64_t budget) {
    return std::to_string(width) + " x " + std::to_string(height) + " pixels would need about " +
           MebibyteText(needed) + ", over the memory budget of " + MebibyteText(budget) +
           " (--max-memory)";
}

// The layer storage, in frame memory, grown when a frame needs more; the old
// block goes before the new one comes, and new bytes are not cleared (the
// decoder writes every one it hands on).
uint8_t *ReserveLayer(void *self, size_t bytes) {
    auto &workspace = *static_cast<FrameWorkspace *>(self);
    if (workspace.layer.size() < bytes) {
        minihost::FrameBytes().swap(workspace.layer);
        workspace.layer.resize(bytes);
    }
    return workspace.layer.data();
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

// Gives the frame the most threads whose estimate fits the budget, and
// admits it (in a sequence this may wait); false with the reason when it
// does not fit even on one.
bool AdmitWithinBudget(minihost::Host &host, const ToolOptions &options, FrameWorkspace *workspace,
                       const FrameSize &size, std::string *reason) {
    int32_t threads = ThreadsWithinBudget(options, size, workspace->threads);
    uint64_t needed = EstimateFrameBytes(options, size.width, size.height, size.output,
                                         size.decodeBytes, std::max(threads, 1));
    if (threads == 0) {
        *reason = OverBudgetText(size.width, size.height, needed, options.memoryBudgetBytes);
        return false;
    }
    UseThreads(host, threads);
    const FrameAdmission &admission = workspace->admission;
    if (admission.admit) admission.admit(admission.self, needed);
    return true;
}

// The bytes a frame read through the image library holds beside the
// module's: its samples, the layer made from them, the library's working
// blocks.
uint64_t LibraryFrameBytes(const LibraryImageInfo &info) {
    uint64_t pixels = uint64_t(info.width) * info.height;
    return pixels * info.channels * WideSampleBytes(info.type) + pixels * 4 +
           LibraryWorkingBytes(info);
}

struct LibraryRows {
    const LibraryImage *image;
    Pixel8 *layer;
    PixelBuffer matte;
    int32_t originX, originY;
    CompositeSettings settings;
};

WideRow RowOf(const LibraryImage &image, int64_t y) {
    WideRow row = image.layout;
    row.samples = image.samples.get() +
                  y * image.width * image.layout.channels * WideSampleBytes(image.layout.type);
    return row;
}

void LayerBand(void *state, int64_t firstRow, int64_t endRow) {
    const auto &rows = *static_cast<const LibraryRows *>(state);
    for (int64_t y = firstRow; y < endRow; ++y)
        WideRowToLayer(RowOf(*rows.image, y), rows.image->width,
                       rows.layer + y * rows.image->width);
}

void CompositeBand(void *state, int64_t firstRow, int64_t endRow) {
    const auto &rows = *static_cast<const LibraryRows *>(state);
    for (int64_t y = firstRow; y < endRow; ++y)
        CompositeWideRow(rows.matte, rows.originX, int32_t(y) + rows.originY, rows.settings,
                         RowOf(*rows.image, y), rows.image->width);
}

constexpr int64_t kMinBandPixels = 1 << 16;

bool WriteMatte(const ToolOptions &options, FrameWorkspace *workspace, PixelBuffer matte,
                const std::string &outputPath, std::string *notice, std::string *reason) {
    if (WrittenThroughLibrary(outputPath)) {
        LibraryWriteSettings settings{options.compression, options.compressionGiven};
        return WriteLibraryMatte(outputPath, matte, settings, notice, reason);
    }
    RgbaRows rows{matte.width, matte.height, ProduceMatteRow, &matte};
    PngWriteSettings write;
    write.compression = options.compression;
    write.runner = workspace->runner;
    write.buffers = &workspace->encoder;
    return WritePngRowsAtomically(outputPath, rows, write, reason);
}

FrameReport FinishLibraryFrame(minihost::Host &host, const ToolOptions &options,
                               FrameWorkspace *workspace, LibraryImage *image,
                               const std::string &inputPath, const std::string &outputPath);

// A row of a 16-bit PNG's image (red, green, blue, alpha in the machine's
// byte order) as the encoder takes it, most significant byte first.
void ProduceSixteenBitRow(const void *context, int32_t y, uint8_t *out) {
    const auto &image = *static_cast<const LibraryImage *>(context);
    const auto *row = reinterpret_cast<const uint16_t *>(image.samples.get()) +
                      size_t(y) * size_t(image.width) * 4;
    for (size_t i = 0; i < size_t(image.width) * 4; ++i) {
        out[2 * i] = uint8_t(row[i] >> 8);
        out[2 * i + 1] = uint8_t(row[i]);
    }
}

// A 16-bit PNG written as a PNG goes through the project's own encoder, on
// the frame's threads; every other image through the library.
bool WriteImage(const ToolOptions &options, FrameWorkspace *workspace, LibraryImage &image,
                const std::string &outputPath, std::string *notice, std::string *reason) {
    if (image.header || WrittenThroughLibrary(outputPath)) {
        LibraryWriteSettings settings{options.compression, options.compressionGiven};
        return WriteLibraryImage(outputPath, &image, settings, notice, reason);
    }
    RgbaRows rows{image.width, image.height, ProduceSixteenBitRow, &image, true};
    PngWriteSettings write;
    write.compression = options.compression;
    write.runner = workspace->runner;
    write.buffers = &workspace->encoder;
    return WritePngRowsAtomically(outputPath, rows, write, reason);
}

// A frame whose input or output is not an 8-bit PNG: read whole at its own
// precision, its layer made from it, the matte composited over it in place.
FrameReport RunLibraryFrame(minihost::Host &host, const ToolOptions &options,
                            FrameWorkspace *workspace, const std::string &inputPath,
                            const std::string &outputPath) {
    std::string reason;
    LibraryImageInfo info;
    if (!ProbeLibraryImage(inputPath, &info, &reason)) return Failure(inputPath, reason);
    GlowGeometry geometry;
    if (!CheckGlowFits(host, options.effect, info.width, info.height, &geometry, &reason))
        return Failure(inputPath, reason);
    FrameSize size{uint32_t(info.width), uint32_t(info.height), geometry, LibraryFrameBytes(info)};
    if (!AdmitWithinBudget(host, options, workspace, size, &reason))
        return Failure(inputPath, reason);

    LibraryImage image;
    if (!ReadLibraryImage(inputPath, &image, &reason)) return Failure(inputPath, reason);
    return FinishLibraryFrame(host, options, workspace, &image, inputPath, outputPath);
}

// Its samples at 16 bits, the layer and the decoder's own; written as a
// PNG, the encoder's bands of rows twice as long as EstimateFrameBytes
// counts for the width, else the library writer's working blocks.
uint64_t SixteenBitPngBytes(const ToolOptions &options, const PngHeader &header, uint64_t fileBytes,
                            const std::string &outputPath, int32_t threads) {
    uint64_t pixels = uint64_t(header.width) * header.height;
    uint64_t own = pixels * 8 + pixels * 4 + PngDecodeBytes(header, fileBytes);
    if (WrittenThroughLibrary(outputPath)) {
        LibraryImageInfo info{int32_t(header.width), int32_t(header.height), 4, WideU16, false};
        return own + LibraryWorkingBytes(info);
    }
    int32_t doubled = int32_t(std::min<uint64_t>(uint64_t(header.width) * 2, INT32_MAX));
    return own + uint64_t(std::max(threads, 1)) *
                     EncoderBytesPerBand(options.compression, doubled, int32_t(header.height));
}

uint8_t *ReserveImage(void *self, size_t bytes) {
    auto &image = *static_cast<LibraryImage *>(self);
    image.samples.reset(new uint8_t[bytes]);
    return image.samples.get();
}

// A 16-bit PNG, read by the project's own decoder at 16 bits (red, green,
// blue, alpha, as every PNG is read) and written through the library. The
// input is closed once decoded, before the output is opened, as on every
// other path (tool/file_io.h).
FrameReport RunSixteenBitPngFrame(minihost::Host &host, const ToolOptions &options,
                                  FrameWorkspace *workspace, OwnedFile *input, PngSource &source,
                                  const PngHeader &header, uint64_t fileBytes,
                                  const std::string &inputPath, const std::string &outputPath) {
    std::string reason;
    int32_t width = int32_t(header.width), height = int32_t(header.height);
    GlowGeometry geometry;
    if (!CheckGlowFits(host, options.effect, width, height, &geometry, &reason))
        return Failure(inputPath, reason);
    uint64_t decoded =
        SixteenBitPngBytes(options, header, fileBytes, outputPath, workspace->threads);
    FrameSize size{header.width, header.height, geometry, decoded};
    if (!AdmitWithinBudget(host, options, workspace, size, &reason))
        return Failure(inputPath, reason);
    uint64_t budget = options.memoryBudgetBytes;
    uint64_t needed = EstimateFrameBytes(options, size.width, size.height, size.output,
                                         size.decodeBytes, minihost::OptionsOf(host).threads);

    LibraryImage image;
    PngDecodeLimits limits;
    limits.compressedBytes = fileBytes + (budget - needed);
    PixelDestination destination;
    destination.reserve = ReserveImage;
    destination.self = &image;
    destination.keepSixteenBits = true;
    if (!DecodePng(source, header, limits, destination, &reason)) return Failure(inputPath, reason);
    input->reset();
    image.width = width;
    image.height = height;
    image.layout.type = WideU16;
    image.layout.channels = 4;
    image.layout.alpha = 3;
    image.layout.samples = image.samples.get();
    return FinishLibraryFrame(host, options, workspace, &image, inputPath, outputPath);
}

// The rest of a frame at its own precision: the layer made from the image,
// the render, and the matte composited over the image in place (or the
// matte alone) written.
FrameReport FinishLibraryFrame(minihost::Host &host, const ToolOptions &options,
                               FrameWorkspace *workspace, LibraryImage *imageIn,
                               const std::string &inputPath, const std::string &outputPath) {
    std::string reason;
    LibraryImage &image = *imageIn;
    auto *layer = reinterpret_cast<Pixel8 *>(
        ReserveLayer(workspace, size_t(image.width) * size_t(image.height) * 4));
    LibraryRows rows{&image, layer, PixelBuffer(), 0, 0, options.composite};
    minihost::RunRowBands(host, image.height, image.width, kMinBandPixels, LayerBand, &rows);
    minihost::FrameResult &result = workspace->result;
    if (!RenderGlowMatteOfLayer(host, options.effect, layer, image.width, image.height, &result,
                                &reason))
        return Failure(inputPath, reason);

    FrameReport report;
    PixelBuffer matte = MatteView(result);
    bool written;
    if (options.matte) {
        written = WriteMatte(options, workspace, matte, outputPath, &report.notice, &reason);
    } else {
        rows.matte = matte;
        rows.originX = result.originX;
        rows.originY = result.originY;
        minihost::RunRowBands(host, image.height, image.width, kMinBandPixels, CompositeBand, &rows,
                              minihost::kComputedPixelsPerThread);
        written = WriteImage(options, workspace, image, outputPath, &report.notice, &reason);
    }
    if (!written) return Failure(outputPath, reason);
    report.ok = true;
    report.originX = result.originX;
    report.originY = result.originY;
    return report;
}

// Which way a frame other than a 16-bit PNG goes: a PNG written as PNG
// through the project's own codec, anything else through the library,
// where the tool has it. A file named .png that is no PNG is damaged, and
// the PNG reader says how.
bool GoesThroughLibrary(const std::string &inputPath, bool pngInput,
                        const std::string &outputPath) {
    if (!LibraryPresent()) return false;
    if (!pngInput) return !HasPngExtension(inputPath);
    return WrittenThroughLibrary(outputPath);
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
    bool pngInput = ReadPngHeader(source, &header, &reason);
    if (GoesThroughLibrary(inputPath, pngInput, options.output)) {
        input.reset();
        LibraryImageInfo info;
        if (!ProbeLibraryImage(inputPath, &info, &reason)) return false;
        size->width = uint32_t(info.width);
        size->height = uint32_t(info.height);
        size->decodeBytes = LibraryFrameBytes(info);
        return CheckGlowFits(host, options.effect, info.width, info.height, &size->output, &reason);
    }
    if (!pngInput) return false;
    size->width = header.width;
    size->height = header.height;
    size->decodeBytes = PngDecodeBytes(header, fileBytes);
    if (header.bitDepth == 16)
        size->decodeBytes = SixteenBitPngBytes(options, header, fileBytes, options.output, 1);
    return CheckGlowFits(host, options.effect, int32_t(header.width), int32_t(header.height),
                         &size->output, &reason);
}

uint64_t KeptFrameStorageBytes(const FrameWorkspace &workspace, const minihost::Host &host) {
    uint64_t bytes = workspace.layer.size() + minihost::KeptStorageBytes(host);
    for (const ByteBlock &spare : workspace.encoder.spares) bytes += spare.capacity;
    for (const PngEncoderBuffers::Band &band : workspace.encoder.bands)
        bytes += band.bytes.capacity;
    return bytes;
}

void ReleaseFrameStorage(FrameWorkspace *workspace, minihost::Host &host) {
    minihost::FrameBytes().swap(workspace->layer);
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
    // The file's bytes are held in frame memory: a 4K frame's are large pages.
    source.storage = HeldStorage{minihost::AllocateFrameMemory, minihost::FreeFrameMemory};
    PngHeader header;
    bool pngInput = ReadPngHeader(source, &header, &reason);
    if (pngInput && header.bitDepth == 16)
        return RunSixteenBitPngFrame(host, options, workspace, &input, source, header, fileBytes,
                                     inputPath, outputPath);
    if (inputPath != "-" && GoesThroughLibrary(inputPath, pngInput, outputPath)) {
        input.reset();
        return RunLibraryFrame(host, options, workspace, inputPath, outputPath);
    }
    if (!pngInput) {
        if (!LibraryPresent() && reason == "not a PNG file")
            reason += " (the tool was built without " + std::string(kImageLibraryPackage) +
                      ", for other formats)";
        return Failure(inputPath, reason);
    }
    if (WrittenThroughLibrary(outputPath)) {
        if (!LibraryPresent())
            return Failure(outputPath, "is not a PNG name; the tool was built without " +
                                           std::string(kImageLibraryPackage) +
                                           ", for other formats");
        return Failure(outputPath, "a PNG from standard input is written as PNG only");
    }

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
    if (threads == 0)
        return Failure(inputPath, OverBudgetText(header.width, header.height, needed, budget));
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

    const Pixel8 *layer = reinterpret_cast<const Pixel8 *>(workspace->layer.data());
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
