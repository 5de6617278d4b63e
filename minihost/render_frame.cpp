// One frame as a host runs it: the layer laid out in host memory (rows
// top-down with positive row bytes, or bottom-up with negative ones, with
// optional padding; or the caller's own packed frame, in place), FrameSetup,
// the output buffer allocated at the size the module reported, its origin
// handed back through the context, and Render; the output is copied out or
// left in the host's storage for the caller to read.
//
// The host refuses, with a code and a reason, a request or reported size it
// will not allocate; the module is never handed a buffer that is not fully
// backed by memory.
//
// FrameSetup may also run on a layer's size alone, before its pixels exist
// (a host asking from a file's header); the answer of the last successful
// FrameSetup is kept with its question, so the frame's RenderFrame can take
// it instead of asking the module twice.
#include "minihost/internal.h"

#include <cstring>
#include <limits>

namespace minihost {

namespace {

constexpr unsigned char PoisonByte = 0xA5;
constexpr int32_t MaxRowPadding = 1 << 16;

int32_t Refuse(FrameResult *result, int32_t code, const std::string &why) {
    result->error = why;
    return code;
}

bool SizeAcceptable(const Host &host, int64_t width, int64_t height) {
    return width >= 0 && height >= 0 && width <= std::numeric_limits<int32_t>::max() &&
           height <= std::numeric_limits<int32_t>::max() &&
           width * height <= host.options.maxOutputPixels;
}

// Sets up a buffer record over storage for width x height pixels; false when
// the row bytes would not fit the record. Padding is poisoned when asked.
bool LayOutBuffer(FrameBytes &storage, int32_t width, int32_t height, const RowLayout &layout,
                  bool poisonAll, PixelBuffer *buffer) {
    if (layout.paddingBytes < 0 || layout.paddingBytes > MaxRowPadding) return false;
    int64_t stride = int64_t(width) * int64_t(sizeof(Pixel8)) + layout.paddingBytes;
    if (stride > std::numeric_limits<int32_t>::max()) return false;
    size_t bytes = static_cast<size_t>(stride * height) + 1;
    // Grown storage is made anew rather than reallocated, so the old block
    // is gone before the new one comes and no stale pixels are copied.
    if (storage.capacity() < bytes) FrameBytes().swap(storage);
    storage.resize(bytes);
    if (poisonAll || layout.paddingBytes > 0)
        std::memset(storage.data(), PoisonByte, storage.size());
    uint8_t *first = storage.data();
    if (layout.negativeRowBytes && height > 0) first += (int64_t(height) - 1) * stride;
    buffer->data = reinterpret_cast<Pixel8 *>(first);
    buffer->rowBytes = static_cast<int32_t>(layout.negativeRowBytes ? -stride : stride);
    buffer->width = width;
    buffer->height = height;
    buffer->extent = HostRect{0, 0, width, height};
    return true;
}

void CopyRowsIn(const Pixel8 *pixels, PixelBuffer &buffer) {
    if (pixels == nullptr) return;
    size_t rowLength = size_t(buffer.width) * sizeof(Pixel8);
    for (int32_t y = 0; y < buffer.height; ++y)
        std::memcpy(PixelAt(buffer, 0, y), pixels + size_t(y) * size_t(buffer.width), rowLength);
}

// Appends row by row into an emptied vector, so a result reused frame after
// frame keeps its storage and no pixel is written twice.
void CopyRowsOut(const PixelBuffer &buffer, std::vector<Pixel8> &pixels) {
    pixels.clear();
    pixels.reserve(size_t(buffer.width) * size_t(buffer.height));
    for (int32_t y = 0; y < buffer.height; ++y) {
        const Pixel8 *row = PixelAt(buffer, 0, y);
        pixels.insert(pixels.end(), row, row + buffer.width);
    }
}

// Resets a result for a new frame, keeping the pixel vector's storage.
void ResetResult(FrameResult *result) {
    std::vector<Pixel8> pixels = std::move(result->pixels);
    pixels.clear();
    *result = FrameResult{};
    result->pixels = std::move(pixels);
}

int32_t CheckInstance(const Host &host, FrameResult *result) {
    if (host.filterMain == nullptr) return Refuse(result, HostErrNotReady, "no module is loaded");
    if (host.params.size() < 2 || host.reportedParamCount != int32_t(host.params.size()))
        return Refuse(result, HostErrNotReady,
                      "the parameters are not declared as the module reported them "
                      "(ParamsSetup has not run, or failed)");
    return 0;
}

// A packed top-down layer whose rows fit the record's row bytes.
bool LayerUsedInPlace(const FrameRequest &request) {
    return request.layerInPlace && request.layer != nullptr &&
           !request.layerLayout.negativeRowBytes && request.layerLayout.paddingBytes == 0 &&
           int64_t(request.width) * int64_t(sizeof(Pixel8)) <= std::numeric_limits<int32_t>::max();
}

int32_t PlaceLayer(Host &host, const FrameRequest &request, FrameResult *result) {
    if (!SizeAcceptable(host, request.width, request.height))
        return Refuse(result, HostErrTooLarge, "the layer's size is negative or too large");
    if (request.layer == nullptr && int64_t(request.width) * request.height > 0)
        return Refuse(result, HostErrBadArgument, "the layer has no pixels");
    PixelBuffer layer{};
    if (LayerUsedInPlace(request)) {
        layer.data = const_cast<Pixel8 *>(request.layer);
        layer.rowBytes = request.width * int32_t(sizeof(Pixel8));
        layer.width = request.width;
        layer.height = request.height;
        layer.extent = HostRect{0, 0, request.width, request.height};
    } else {
        if (!LayOutBuffer(host.layerStorage, request.width, request.height, request.layerLayout,
                          false, &layer))
            return Refuse(result, HostErrTooLarge, "the layer's rows do not fit the buffer record");
        CopyRowsIn(request.layer, layer);
    }
    host.params[0].u.layer = layer;
    return 0;
}

// A layer record with the request's size and no pixels.
int32_t PlaceLayerSize(Host &host, const FrameRequest &request, FrameResult *result) {
    if (request.width < 0 || request.height < 0)
        return Refuse(result, HostErrTooLarge, "the layer's size is negative or too large");
    host.params[0].u.layer = PixelBuffer{nullptr, 0, request.width, request.height,
                                         HostRect{0, 0, request.width, request.height}};
    return 0;
}

void PrepareReply(Host &host, const FrameRequest &request) {
    host.reply.flags = 0;
    host.reply.message[0] = '\0';
    host.reply.width = request.width;
    host.reply.height = request.height;
    host.reply.originX = 0;
    host.reply.originY = 0;
}

bool SameFactor(DownsampleFactor a, DownsampleFactor b) {
    return a.numerator == b.numerator && a.denominator == b.denominator;
}

// The declared slots' bytes: what FrameSetup reads besides the layer's size
// and the context.
bool SameSlots(const std::vector<ParamSlot> &kept, const std::vector<ParamSlot> &params) {
    return kept.size() + 1 == params.size() &&
           std::memcmp(kept.data(), params.data() + 1, kept.size() * sizeof(ParamSlot)) == 0;
}

void KeepAnswer(Host &host, const FrameRequest &request) {
    FrameSetupAnswer &answer = host.lastFrameSetup;
    answer.valid = true;
    answer.width = request.width;
    answer.height = request.height;
    answer.quality = request.quality;
    answer.downsampleX = request.downsampleX;
    answer.downsampleY = request.downsampleY;
    answer.slots.assign(host.params.begin() + 1, host.params.end());
    answer.reply = host.reply;
}

bool AnswerFits(const Host &host, const FrameRequest &request) {
    const FrameSetupAnswer &answer = host.lastFrameSetup;
    return answer.valid && answer.width == request.width && answer.height == request.height &&
           answer.quality == request.quality &&
           SameFactor(answer.downsampleX, request.downsampleX) &&
           SameFactor(answer.downsampleY, request.downsampleY) &&
           SameSlots(answer.slots, host.params);
}

void FillSetupResult(const EffectReply &reply, int32_t code, FrameResult *result) {
    result->frameSetupCode = code;
    result->reply = reply;
    result->width = reply.width;
    result->height = reply.height;
    result->originX = reply.originX;
    result->originY = reply.originY;
}

void SetFrameContext(Host &host, const FrameRequest &request) {
    host.context.quality = request.quality;
    host.context.downsampleX = request.downsampleX;
    host.context.downsampleY = request.downsampleY;
}

// FrameSetup with the layer already placed.
int32_t AskFrameSetup(Host &host, const FrameRequest &request, FrameResult *result) {
    SetFrameContext(host, request);
    PrepareReply(host, request);
    host.output = PixelBuffer{};
    ForgetFrameSetup(host);
    int32_t code = RunCommand(host, CommandFrameSetup);
    if (code == 0) KeepAnswer(host, request);
    FillSetupResult(host.reply, code, result);
    return code;
}

// The kept answer as if FrameSetup had just given it, with the frame's layer
// placed.
int32_t TakeAnswer(Host &host, const FrameRequest &request, FrameResult *result) {
    ResetResult(result);
    int32_t code = PlaceLayer(host, request, result);
    if (code != 0) return code;
    SetFrameContext(host, request);
    host.reply = host.lastFrameSetup.reply;
    host.output = PixelBuffer{};
    FillSetupResult(host.reply, 0, result);
    return 0;
}

}  // namespace

void ForgetFrameSetup(Host &host) { host.lastFrameSetup.valid = false; }

int32_t RunFrameSetup(Host &host, const FrameRequest &request, FrameResult *result) {
    ResetResult(result);
    int32_t code = CheckInstance(host, result);
    if (code == 0) code = PlaceLayer(host, request, result);
    if (code != 0) return code;
    return AskFrameSetup(host, request, result);
}

int32_t RunFrameSetupForSize(Host &host, const FrameRequest &request, FrameResult *result) {
    ResetResult(result);
    int32_t code = CheckInstance(host, result);
    if (code == 0) code = PlaceLayerSize(host, request, result);
    if (code != 0) return code;
    return AskFrameSetup(host, request, result);
}

int32_t RenderFrame(Host &host, const FrameRequest &request, FrameResult *result) {
    int32_t code = request.reuseFrameSetup && AnswerFits(host, request)
                       ? TakeAnswer(host, request, result)
                       : RunFrameSetup(host, request, result);
    if (code != 0) return code;
    if (!SizeAcceptable(host, result->width, result->height))
        return Refuse(result, HostErrTooLarge,
                      "FrameSetup reported an output of " + std::to_string(result->width) + " x " +
                          std::to_string(result->height) + ", which the host will not allocate");
    PixelBuffer output{};
    if (!LayOutBuffer(host.outputStorage, result->width, result->height, request.outputLayout,
                      host.options.poisonNewMemory, &output))
        return Refuse(result, HostErrTooLarge, "the output's rows do not fit the buffer record");
    host.output = output;
    host.context.outputOriginX = result->originX;
    host.context.outputOriginY = result->originY;
    result->renderCode = RunCommand(host, CommandRender);
    result->reply = host.reply;
    if (request.keepOutputInHost) {
        result->pixels.clear();
        result->hostOutput = host.output;
    } else {
        CopyRowsOut(host.output, result->pixels);
    }
    host.output = PixelBuffer{};
    return result->renderCode;
}

uint64_t KeptStorageBytes(const Host &host) {
    uint64_t bytes = host.layerStorage.capacity() + host.outputStorage.capacity();
    for (const Host::SpareBlock &spare : host.spareBlocks) bytes += spare.size;
    return bytes;
}

void ReleaseKeptStorage(Host &host) {
    FrameBytes().swap(host.layerStorage);
    FrameBytes().swap(host.outputStorage);
    FreeSpareBlocks(host);
}

}  // namespace minihost
