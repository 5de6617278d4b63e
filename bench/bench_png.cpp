// The PNG codec's steps, each alone, on one thread, on a 3840 x 2160 frame
// as the tool writes them: the benchmark's soft alpha under a coloured
// gradient with grain. Decoding (the quick reader, and libpng's path on the
// same file), the row filters, the deflate of the filtered bands at each
// --compression setting's level, the walk that joins them beside a whole
// inflate of the same bands, and the whole encode. Each compression figure
// carries the bytes it wrote as a counter, so that the choice of a setting's
// backend weighs time against size.
//
// With ISA-L (Debian's libisal-dev) the same bands are also deflated by
// igzip, each ending in a sync flush with the band before it as its preset
// dictionary, as pigz joins streams: no walk is needed.
#include <benchmark/benchmark.h>
#include <libdeflate.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bench/realistic_alpha.h"
#include "png/deflate_bands.h"
#include "png/libpng_read.h"
#include "png/png_decode.h"
#include "png/png_encode.h"
#include "png/png_filters.h"

#if defined(INNERGLOW_BENCH_ISAL)
#include <isa-l/igzip_lib.h>
#endif

namespace {

constexpr int32_t kWidth = 3840;
constexpr int32_t kHeight = 2160;

struct Frame {
    std::vector<uint8_t> rgba;
    std::vector<uint8_t> filtered;  // every row with its filter byte
    std::vector<uint8_t> png;       // at the default setting
};

void ProduceRow(const void *context, int32_t y, uint8_t *out) {
    const auto &frame = *static_cast<const Frame *>(context);
    std::memcpy(out, frame.rgba.data() + size_t(y) * kWidth * 4, size_t(kWidth) * 4);
}

bool AppendBytes(void *self, const uint8_t *bytes, size_t length) {
    auto &out = *static_cast<std::vector<uint8_t> *>(self);
    out.insert(out.end(), bytes, bytes + length);
    return true;
}

std::vector<uint8_t> EncodeFrame(const Frame &frame, PngCompression compression) {
    RgbaRows rows{kWidth, kHeight, ProduceRow, &frame};
    PngEncodeSettings settings;
    settings.compression = compression;
    std::vector<uint8_t> png;
    EncodePng(rows, settings, nullptr, PngSink{AppendBytes, &png});
    return png;
}

void FilterFrame(const Frame &frame, std::vector<uint8_t> *filtered) {
    size_t rowBytes = size_t(kWidth) * 4;
    std::vector<uint8_t> zeros(rowBytes, 0), scratch(rowBytes * 5);
    FilterScratch candidates;
    for (int i = 0; i < 5; ++i) candidates.candidates[i] = scratch.data() + i * rowBytes;
    filtered->resize((rowBytes + 1) * kHeight);
    for (int32_t y = 0; y < kHeight; ++y) {
        const uint8_t *row = frame.rgba.data() + y * rowBytes;
        const uint8_t *above = y > 0 ? row - rowBytes : zeros.data();
        FilterRowAdaptive(row, above, rowBytes, candidates, filtered->data() + y * (rowBytes + 1));
    }
}

const Frame &TheFrame() {
    static const Frame frame = [] {
        Frame made;
        std::vector<uint8_t> alpha = RealisticAlpha(kWidth, kHeight);
        made.rgba.resize(size_t(kWidth) * kHeight * 4);
        std::mt19937 random(11);
        for (int32_t y = 0; y < kHeight; ++y)
            for (int32_t x = 0; x < kWidth; ++x) {
                size_t i = size_t(y) * kWidth + x;
                int grain = int(random() % 5) - 2;
                uint8_t *p = &made.rgba[i * 4];
                p[0] = uint8_t(std::clamp(40 + 200 * x / kWidth + grain, 0, 255));
                p[1] = uint8_t(std::clamp(60 + 150 * y / kHeight + grain, 0, 255));
                p[2] = uint8_t(std::clamp(120 + grain, 0, 255));
                p[3] = alpha[i];
            }
        FilterFrame(made, &made.filtered);
        made.png = EncodeFrame(made, CompressionDefault);
        return made;
    }();
    return frame;
}

struct MemoryReader {
    const std::vector<uint8_t> *bytes;
    size_t at = 0;
};

size_t ReadMemory(void *self, uint8_t *data, size_t length, int *) {
    auto &reader = *static_cast<MemoryReader *>(self);
    size_t part = std::min(length, reader.bytes->size() - reader.at);
    std::memcpy(data, reader.bytes->data() + reader.at, part);
    reader.at += part;
    return part;
}

uint8_t *ReserveIn(void *self, size_t bytes) {
    auto &pixels = *static_cast<std::vector<uint8_t> *>(self);
    if (pixels.size() < bytes) pixels.resize(bytes);
    return pixels.data();
}

// The decoder's two readers on the default setting's file: 0 the quick one
// (as the tool reads such a file), 1 libpng's path.
void BM_PngDecode(benchmark::State &state) {
    const Frame &frame = TheFrame();
    std::vector<uint8_t> pixels;
    PixelDestination destination{ReserveIn, &pixels, OrderArgb};
    for (auto _ : state) {
        MemoryReader reader{&frame.png};
        PngSource source{ReadMemory, &reader, frame.png.size(), HeldStorage()};
        PngHeader header;
        std::string reason;
        bool ok = ReadPngHeader(source, &header, &reason);
        if (state.range(0) == 0)
            ok = ok && DecodePng(source, header, PngDecodeLimits(), destination, &reason);
        else
            ok =
                ok && LibpngReadPixels(source, header, {}, PngDecodeLimits(), destination, &reason);
        if (!ok) state.SkipWithError(reason.c_str());
        benchmark::DoNotOptimize(pixels.data());
    }
    state.counters["file_bytes"] = double(frame.png.size());
}
BENCHMARK(BM_PngDecode)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PngFilter(benchmark::State &state) {
    const Frame &frame = TheFrame();
    std::vector<uint8_t> filtered;
    for (auto _ : state) {
        FilterFrame(frame, &filtered);
        benchmark::DoNotOptimize(filtered.data());
    }
}
BENCHMARK(BM_PngFilter)->Unit(benchmark::kMillisecond)->UseRealTime();

// The filtered frame in the encoder's bands.
std::vector<std::pair<size_t, size_t>> Bands() {
    size_t rowBytes = size_t(kWidth) * 4 + 1;
    size_t bandBytes = rowBytes * size_t(EncoderBandRows(kWidth));
    std::vector<std::pair<size_t, size_t>> bands;
    size_t total = rowBytes * kHeight;
    for (size_t at = 0; at < total; at += bandBytes)
        bands.push_back({at, std::min(bandBytes, total - at)});
    return bands;
}

// libdeflate's levels for a frame of several bands: fast 1, default 3,
// small 9, as the encoder uses them.
const int kLibdeflateLevels[3] = {1, 3, 9};

struct CompressedBands {
    std::vector<std::vector<uint8_t>> bands;
    size_t bytes = 0;
};

CompressedBands CompressBands(libdeflate_compressor *compressor) {
    const Frame &frame = TheFrame();
    CompressedBands out;
    for (auto [at, length] : Bands()) {
        std::vector<uint8_t> band(libdeflate_deflate_compress_bound(compressor, length) + 16);
        size_t size = libdeflate_deflate_compress(compressor, frame.filtered.data() + at, length,
                                                  band.data(), band.size() - 16);
        band.resize(size + 16, 0);  // the walker's slack
        out.bytes += size;
        out.bands.push_back(std::move(band));
    }
    return out;
}

void BM_PngCompress(benchmark::State &state) {
    PngCompression setting = PngCompression(state.range(0));
    libdeflate_compressor *compressor = libdeflate_alloc_compressor(kLibdeflateLevels[setting]);
    size_t bytes = 0;
    for (auto _ : state) bytes = CompressBands(compressor).bytes;
    libdeflate_free_compressor(compressor);
    state.SetLabel(kCompressionNames[setting]);
    state.counters["deflate_bytes"] = double(bytes);
}
BENCHMARK(BM_PngCompress)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime();

// The walk that makes each band's stream continue into the next.
void BM_PngJoin(benchmark::State &state) {
    PngCompression setting = PngCompression(state.range(0));
    libdeflate_compressor *compressor = libdeflate_alloc_compressor(kLibdeflateLevels[setting]);
    CompressedBands compressed = CompressBands(compressor);
    libdeflate_free_compressor(compressor);
    for (auto _ : state) {
        for (std::vector<uint8_t> &band : compressed.bands) {
            uint64_t header = 0, end = 0;
            benchmark::DoNotOptimize(FindFinalBlock(band.data(), band.size() - 16, &header, &end));
        }
    }
    state.SetLabel(kCompressionNames[setting]);
}
BENCHMARK(BM_PngJoin)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime();

// libdeflate's whole inflate of the same bands: what the walk is weighed
// against.
void BM_PngInflateBands(benchmark::State &state) {
    PngCompression setting = PngCompression(state.range(0));
    libdeflate_compressor *compressor = libdeflate_alloc_compressor(kLibdeflateLevels[setting]);
    CompressedBands compressed = CompressBands(compressor);
    libdeflate_free_compressor(compressor);
    libdeflate_decompressor *decompressor = libdeflate_alloc_decompressor();
    std::vector<uint8_t> out(Bands()[0].second);
    for (auto _ : state) {
        for (std::vector<uint8_t> &band : compressed.bands) {
            size_t written = 0;
            if (libdeflate_deflate_decompress(decompressor, band.data(), band.size() - 16,
                                              out.data(), out.size(),
                                              &written) != LIBDEFLATE_SUCCESS)
                state.SkipWithError("inflate failed");
            benchmark::DoNotOptimize(out.data());
        }
    }
    libdeflate_free_decompressor(decompressor);
    state.SetLabel(kCompressionNames[setting]);
}
BENCHMARK(BM_PngInflateBands)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime();

// The whole encode on this thread, the file's size as its counter.
void BM_PngEncode(benchmark::State &state) {
    PngCompression setting = PngCompression(state.range(0));
    size_t bytes = 0;
    for (auto _ : state) bytes = EncodeFrame(TheFrame(), setting).size();
    state.SetLabel(kCompressionNames[setting]);
    state.counters["file_bytes"] = double(bytes);
}
BENCHMARK(BM_PngEncode)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime();

#if defined(INNERGLOW_BENCH_ISAL)
// igzip at a level, band by band: each a sync-flushed stream whose preset
// dictionary is the 32 KiB of filtered data before it, so the bands joined
// are one stream as they come.
void BM_IsalCompress(benchmark::State &state) {
    const Frame &frame = TheFrame();
    int level = int(state.range(0));
    std::vector<uint8_t> levelBuffer(
        std::max({ISAL_DEF_LVL1_DEFAULT, ISAL_DEF_LVL2_DEFAULT, ISAL_DEF_LVL3_DEFAULT}));
    size_t bytes = 0;
    for (auto _ : state) {
        bytes = 0;
        for (auto [at, length] : Bands()) {
            isal_zstream stream;
            isal_deflate_init(&stream);
            stream.level = uint32_t(level);
            stream.level_buf = levelBuffer.data();
            stream.level_buf_size = uint32_t(levelBuffer.size());
            stream.flush = SYNC_FLUSH;
            if (at > 0) {
                size_t dictionary = std::min<size_t>(at, 32768);
                isal_deflate_set_dict(
                    &stream, const_cast<uint8_t *>(frame.filtered.data()) + at - dictionary,
                    uint32_t(dictionary));
            }
            std::vector<uint8_t> band(length + length / 8 + 1024);
            stream.next_in = const_cast<uint8_t *>(frame.filtered.data()) + at;
            stream.avail_in = uint32_t(length);
            stream.next_out = band.data();
            stream.avail_out = uint32_t(band.size());
            stream.end_of_stream = 0;
            if (isal_deflate(&stream) != COMP_OK) state.SkipWithError("isal_deflate failed");
            bytes += stream.total_out;
        }
    }
    state.counters["deflate_bytes"] = double(bytes);
}
BENCHMARK(BM_IsalCompress)->DenseRange(1, 3)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

}  // namespace

BENCHMARK_MAIN();
