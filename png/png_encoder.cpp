// The PNG encoder: the image's rows are cut into bands of about kBandBytes
// filtered bytes; each band is produced (the caller's rows), filtered (the
// adaptive choice per row) and compressed by libdeflate on its own, on any
// thread; its stream is then made to continue (final bit cleared, an empty
// stored block as a sync flush writes), so the bands joined in order are one
// deflate stream; a build without libdeflate has zlib write such pieces
// itself (zlib_bands.h). The zlib wrapper's checksum is combined from
// the bands' own. Each band becomes one IDAT chunk, written in order as soon
// as it and the bands before it are done.
//
// The split depends only on the width, so the bytes are the same whatever
// the number of threads. An image of a single band costs little at any
// level and gets a stronger one.
#include "png/png_encode.h"

#if INNERGLOW_HAVE_LIBDEFLATE
#include <libdeflate.h>
#endif
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <new>

#include "png/big_endian.h"
#if INNERGLOW_HAVE_LIBDEFLATE
#include "png/deflate_bands.h"
#endif
#include "png/png_filters.h"
#include "png/zlib_bands.h"

const char *const kCompressionNames[3] = {"fast", "default", "small"};

namespace {

constexpr size_t kBandBytes = size_t(256) << 10;
#if INNERGLOW_HAVE_LIBDEFLATE
constexpr size_t kWalkerSlack = 8;  // the block walker reads whole words
constexpr size_t kJoinGrowth = 5;   // MakeStreamContinue adds at most this
#endif

struct CompressionLevels {
    int bands;          // libdeflate level for images of several bands
    int singleBand;     // and for an image of one band
    uint8_t zlibFlags;  // the zlib header's second byte (its level field)
};

const CompressionLevels kLevels[3] = {
    {1, 6, 0x01},   // fast
    {3, 8, 0x9C},   // default
    {9, 12, 0xDA},  // small
};

// One thread's working storage, kept for the thread's life.
struct BandWorkspace {
    std::vector<uint8_t> filtered;
    std::vector<uint8_t> rows;  // previous, current, zeros, five candidates
    size_t rowBytes = 0;
#if INNERGLOW_HAVE_LIBDEFLATE
    libdeflate_compressor *compressors[13] = {nullptr};
    BandWorkspace() = default;
    BandWorkspace(const BandWorkspace &) = delete;
    BandWorkspace &operator=(const BandWorkspace &) = delete;
    ~BandWorkspace() {
        for (libdeflate_compressor *compressor : compressors)
            if (compressor) libdeflate_free_compressor(compressor);
    }
#endif
    uint8_t *Row(int index) { return rows.data() + size_t(index) * rowBytes; }
};

BandWorkspace &ThreadWorkspace() {
    thread_local BandWorkspace workspace;
    return workspace;
}

#if INNERGLOW_HAVE_LIBDEFLATE
libdeflate_compressor *CompressorAt(BandWorkspace &workspace, int level) {
    if (!workspace.compressors[level]) {
        workspace.compressors[level] = libdeflate_alloc_compressor(level);
        if (!workspace.compressors[level]) throw std::bad_alloc();
    }
    return workspace.compressors[level];
}
#endif

void PrepareRows(BandWorkspace &workspace, size_t rowBytes) {
    if (workspace.rowBytes != rowBytes || workspace.rows.empty()) {
        workspace.rows.assign(rowBytes * 8, 0);
        workspace.rowBytes = rowBytes;
    }
}

struct EncodeJob {
    const RgbaRows *rows;
    int level;
    int32_t bandRows;
    int64_t bandCount;
    PngEncoderBuffers *buffers;
    PngSink sink;
    uint8_t zlibFlags;
    uint32_t adler = 1;
    bool sinkFailed = false;
    bool bandFailed = false;
};

// The Up filter on every row of a 16-bit image: the adaptive choice's other
// filters look at the pixel to the left, four bytes away in 8-bit RGBA.
void FilterRowUp(const uint8_t *row, const uint8_t *above, size_t bytes, uint8_t *out) {
    out[0] = FilterUp;
    for (size_t i = 0; i < bytes; ++i) out[1 + i] = uint8_t(row[i] - above[i]);
}

// Filters the band's rows into the workspace; returns the filtered bytes.
size_t FilterBand(const EncodeJob &job, int32_t first, int32_t end, BandWorkspace &workspace) {
    const RgbaRows &rows = *job.rows;
    size_t rowBytes = size_t(rows.width) * (rows.sixteenBits ? 8 : 4);
    PrepareRows(workspace, rowBytes);
    size_t filteredBytes = size_t(end - first) * (rowBytes + 1);
    if (workspace.filtered.size() < filteredBytes) workspace.filtered.resize(filteredBytes);
    FilterScratch scratch;
    for (int i = 0; i < 5; ++i) scratch.candidates[i] = workspace.Row(3 + i);
    uint8_t *previous = workspace.Row(0);
    uint8_t *current = workspace.Row(1);
    const uint8_t *above = workspace.Row(2);  // zeros
    if (first > 0) {
        rows.produce(rows.context, first - 1, previous);
        above = previous;
    }
    for (int32_t y = first; y < end; ++y) {
        rows.produce(rows.context, y, current);
        uint8_t *out = workspace.filtered.data() + size_t(y - first) * (rowBytes + 1);
        if (rows.sixteenBits)
            FilterRowUp(current, above, rowBytes, out);
        else
            FilterRowAdaptive(current, above, rowBytes, scratch, out);
        std::swap(previous, current);
        above = previous;
    }
    return filteredBytes;
}

void TakeSpare(PngEncoderBuffers *buffers, ByteBlock *bytes) {
    std::lock_guard<std::mutex> guard(buffers->spareLock);
    if (buffers->spares.empty()) return;
    *bytes = std::move(buffers->spares.back());
    buffers->spares.pop_back();
}

void ReturnSpare(PngEncoderBuffers *buffers, ByteBlock *bytes) {
    if (!bytes->data) return;
    std::lock_guard<std::mutex> guard(buffers->spareLock);
    buffers->spares.push_back(std::move(*bytes));
    *bytes = ByteBlock();
}

void Reserve(ByteBlock *block, size_t bytes) {
    if (block->capacity >= bytes) return;
    block->data.reset();
    block->capacity = 0;
    block->data.reset(new uint8_t[bytes]);
    block->capacity = bytes;
}

// The codec: libdeflate compresses each band as a whole stream, which the
// walker then makes continue; zlib writes the pieces of one stream itself.
#if INNERGLOW_HAVE_LIBDEFLATE
size_t DeflateBand(const EncodeJob &job, int64_t index, BandWorkspace &workspace, size_t raw,
                   ByteBlock *out) {
    libdeflate_compressor *compressor = CompressorAt(workspace, job.level);
    size_t bound = libdeflate_deflate_compress_bound(compressor, raw) + kJoinGrowth + kWalkerSlack;
    Reserve(out, bound);
    uint8_t *bytes = out->data.get();
    size_t size = libdeflate_deflate_compress(compressor, workspace.filtered.data(), raw, bytes,
                                              bound - kJoinGrowth - kWalkerSlack);
    if (size == 0) return 0;
    // The walker reads whole words past the end; they read as zeros.
    std::memset(bytes + size, 0, kJoinGrowth + kWalkerSlack);
    if (index + 1 < job.bandCount) size = MakeStreamContinue(bytes, size);
    return size;
}

uint32_t Adler32(uint32_t adler, const uint8_t *bytes, size_t length) {
    return libdeflate_adler32(adler, bytes, length);
}

uint32_t Crc32(uint32_t crc, const uint8_t *bytes, size_t length) {
    return libdeflate_crc32(crc, bytes, length);
}
#else
size_t DeflateBand(const EncodeJob &job, int64_t index, BandWorkspace &workspace, size_t raw,
                   ByteBlock *out) {
    Reserve(out, ZlibBandBound(raw));
    return DeflateBandWithZlib(workspace.filtered.data(), raw, job.level,
                               index + 1 == job.bandCount, out->data.get(), out->capacity);
}

uint32_t Adler32(uint32_t adler, const uint8_t *bytes, size_t length) {
    return uint32_t(adler32_z(adler, bytes, length));
}

uint32_t Crc32(uint32_t crc, const uint8_t *bytes, size_t length) {
    return uint32_t(crc32_z(crc, bytes, length));
}
#endif

bool CompressBand(const EncodeJob &job, int64_t index, BandWorkspace &workspace) {
    int32_t first = static_cast<int32_t>(index * job.bandRows);
    int32_t end = std::min<int32_t>(job.rows->height, first + job.bandRows);
    size_t raw = FilterBand(job, first, end, workspace);
    PngEncoderBuffers::Band &band = job.buffers->bands[size_t(index)];
    TakeSpare(job.buffers, &band.bytes);
    size_t size = DeflateBand(job, index, workspace, raw, &band.bytes);
    if (size == 0) return false;
    band.size = size;
    band.rawBytes = raw;
    band.adler = Adler32(1, workspace.filtered.data(), raw);
    return true;
}

void RunBand(void *state, int64_t index) {
    auto &job = *static_cast<EncodeJob *>(state);
    PngEncoderBuffers::Band &band = job.buffers->bands[size_t(index)];
    try {
        band.ok = CompressBand(job, index, ThreadWorkspace());
    } catch (const std::bad_alloc &) { band.ok = false; }
}

bool Emit(EncodeJob &job, const uint8_t *bytes, size_t length) {
    if (job.sinkFailed) return false;
    if (length == 0) return true;
    if (!job.sink.write(job.sink.self, bytes, length)) job.sinkFailed = true;
    return !job.sinkFailed;
}

// One chunk of type and the concatenation of up to three parts.
void EmitChunk(EncodeJob &job, const char *type, const uint8_t *head, size_t headLength,
               const uint8_t *body, size_t bodyLength, const uint8_t *tail, size_t tailLength) {
    uint8_t prefix[8];
    PutBigEndian32(prefix, uint32_t(headLength + bodyLength + tailLength));
    std::memcpy(prefix + 4, type, 4);
    uint32_t crc = Crc32(0, prefix + 4, 4);
    if (headLength) crc = Crc32(crc, head, headLength);
    if (bodyLength) crc = Crc32(crc, body, bodyLength);
    if (tailLength) crc = Crc32(crc, tail, tailLength);
    uint8_t suffix[4];
    PutBigEndian32(suffix, crc);
    Emit(job, prefix, 8) && Emit(job, head, headLength) && Emit(job, body, bodyLength) &&
        Emit(job, tail, tailLength) && Emit(job, suffix, 4);
}

void WriteBand(EncodeJob &job, int64_t index) {
    PngEncoderBuffers::Band &band = job.buffers->bands[size_t(index)];
    if (!band.ok) job.bandFailed = true;
    if (job.bandFailed || job.sinkFailed) return;
    job.adler =
        static_cast<uint32_t>(adler32_combine(job.adler, band.adler, z_off_t(band.rawBytes)));
    uint8_t head[2] = {0x78, job.zlibFlags};
    uint8_t tail[4];
    PutBigEndian32(tail, job.adler);
    bool firstBand = index == 0, lastBand = index + 1 == job.bandCount;
    EmitChunk(job, "IDAT", head, firstBand ? 2 : 0, band.bytes.data.get(), band.size, tail,
              lastBand ? 4 : 0);
}

void BandDone(void *state, int64_t index) {
    auto &job = *static_cast<EncodeJob *>(state);
    WriteBand(job, index);
    ReturnSpare(job.buffers, &job.buffers->bands[size_t(index)].bytes);
}

void EmitHeader(EncodeJob &job) {
    static const uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Emit(job, signature, 8);
    uint8_t header[13];
    PutBigEndian32(header, uint32_t(job.rows->width));
    PutBigEndian32(header + 4, uint32_t(job.rows->height));
    header[8] = job.rows->sixteenBits ? 16 : 8;  // bits per sample
    header[9] = 6;                               // RGBA
    header[10] = 0;                              // deflate
    header[11] = 0;                              // adaptive filtering
    header[12] = 0;                              // no interlace
    EmitChunk(job, "IHDR", header, 13, nullptr, 0, nullptr, 0);
}

void RunSerially(void *, int64_t count, void *state, void (*runBand)(void *, int64_t),
                 void (*bandDone)(void *, int64_t)) {
    for (int64_t band = 0; band < count; ++band) {
        runBand(state, band);
        bandDone(state, band);
    }
}

}  // namespace

const char *PngCodecName() {
#if INNERGLOW_HAVE_LIBDEFLATE
    return "libdeflate " LIBDEFLATE_VERSION_STRING;
#else
    static const std::string name = std::string("zlib ") + zlibVersion() + ", without libdeflate";
    return name.c_str();
#endif
}

int32_t EncoderBandRows(int32_t width) {
    size_t rowBytes = size_t(width) * 4 + 1;
    return static_cast<int32_t>(std::max<size_t>(1, kBandBytes / rowBytes));
}

uint64_t EncoderBytesPerBand(PngCompression compression, int32_t width, int32_t height) {
    int64_t bandRows = EncoderBandRows(width);
    bool severalBands = int64_t(height) > bandRows;
    const CompressionLevels &levels = kLevels[compression];
    int level = severalBands ? levels.bands : levels.singleBand;
    // libdeflate's compressors take under 1 MiB up to level 9 and about
    // 8.6 MiB from level 10 on, for the tables of its optimal parser.
    uint64_t compressor = uint64_t(level >= 10 ? 9 : 1) << 20;
    return compressor + (uint64_t(3) << 20);
}

PngEncodeOutcome EncodePng(const RgbaRows &rows, const PngEncodeSettings &settings,
                           const BandRunner *runner, const PngSink &sink) {
    PngEncoderBuffers ownBuffers;
    PngEncoderBuffers *buffers = settings.buffers ? settings.buffers : &ownBuffers;
    EncodeJob job{};
    job.rows = &rows;
    // A 16-bit pixel is as many bytes as two 8-bit ones.
    job.bandRows = EncoderBandRows(rows.sixteenBits ? rows.width * 2 : rows.width);
    job.bandCount = (int64_t(rows.height) + job.bandRows - 1) / job.bandRows;
    const CompressionLevels &levels = kLevels[settings.compression];
#if INNERGLOW_HAVE_LIBDEFLATE
    job.level = job.bandCount > 1 ? levels.bands : levels.singleBand;
#else
    job.level = ZlibBandLevel(settings.compression, job.bandCount > 1);
#endif
    job.zlibFlags = levels.zlibFlags;
    job.buffers = buffers;
    job.sink = sink;
    job.adler = 1;
    if (buffers->bands.size() < size_t(job.bandCount)) buffers->bands.resize(size_t(job.bandCount));
    EmitHeader(job);
    if (runner && runner->run)
        runner->run(runner->self, job.bandCount, &job, RunBand, BandDone);
    else
        RunSerially(nullptr, job.bandCount, &job, RunBand, BandDone);
    if (!job.bandFailed) EmitChunk(job, "IEND", nullptr, 0, nullptr, 0, nullptr, 0);
    if (job.sinkFailed) return PngEncodeOutcome::SinkRefused;
    return job.bandFailed ? PngEncodeOutcome::OutOfMemory : PngEncodeOutcome::Done;
}
