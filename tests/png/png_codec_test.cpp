// The PNG codec's parts on their own: joined deflate streams decode with
// zlib to the data joined (in builds with libdeflate, whose streams are
// joined); the row filters undo to the row; the encoder's
// bytes do not depend on the threads its bands run on or the order they
// finish in, and libpng reads back the pixels; the quick reader gives what
// libpng gives, for every kind of file it takes.
#include <gtest/gtest.h>
#if INNERGLOW_HAVE_LIBDEFLATE
#include <libdeflate.h>
#endif
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <atomic>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#if INNERGLOW_HAVE_LIBDEFLATE
#include "png/deflate_bands.h"
#endif
#include "png/png_decode.h"
#if INNERGLOW_HAVE_LIBDEFLATE
#include "png/quick_read.h"
#endif
#include "png/png_encode.h"
#include "png/png_filters.h"
#include "png/zlib_bands.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/tool_harness.h"
#include "tool/png_input.h"

namespace {

std::vector<uint8_t> Inflate(const std::vector<uint8_t> &raw, size_t expected, int *code) {
    std::vector<uint8_t> out(expected + 16);
    z_stream stream{};
    inflateInit2(&stream, -15);
    stream.next_in = const_cast<uint8_t *>(raw.data());
    stream.avail_in = uInt(raw.size());
    stream.next_out = out.data();
    stream.avail_out = uInt(out.size());
    *code = inflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    inflateEnd(&stream);
    return out;
}

// Data of several characters: runs, text-like repeats, noise, and a mixture.
std::vector<uint8_t> MakeData(int kind, size_t size, uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<uint8_t> data(size);
    for (size_t i = 0; i < size; ++i) {
        switch (kind) {
            case 0: data[i] = uint8_t(i / 1000); break;
            case 1: data[i] = uint8_t("inner glow "[i % 11] + (i / 4096) % 3); break;
            case 2: data[i] = uint8_t(random()); break;
            default: data[i] = (i / 3000) % 2 ? uint8_t(random() % 7) : uint8_t(i % 251); break;
        }
    }
    return data;
}

#if INNERGLOW_HAVE_LIBDEFLATE
std::vector<uint8_t> Compress(const std::vector<uint8_t> &data, int level) {
    libdeflate_compressor *compressor = libdeflate_alloc_compressor(level);
    std::vector<uint8_t> out(libdeflate_deflate_compress_bound(compressor, data.size()) + 16);
    size_t size = libdeflate_deflate_compress(compressor, data.data(), data.size(), out.data(),
                                              out.size() - 16);
    libdeflate_free_compressor(compressor);
    out.resize(size);
    return out;
}

TEST(DeflateJoinTest, JoinedStreamsOfEveryLevelAndKindDecodeToTheJoinedData) {
    // Level 0 writes stored blocks, low levels fixed or short dynamic
    // blocks, high ones long dynamic blocks; empty and one-byte pieces too.
    const size_t sizes[] = {0, 1, 97, 70000, 400000};
    for (int level : {0, 1, 3, 6, 9, 12}) {
        std::vector<uint8_t> joined, expected;
        uint32_t seed = 1;
        for (int kind = 0; kind < 4; ++kind)
            for (size_t size : sizes) {
                std::vector<uint8_t> data = MakeData(kind, size, seed++);
                std::vector<uint8_t> piece = Compress(data, level);
                piece.resize(piece.size() + 13);
                size_t joinedSize = MakeStreamContinue(piece.data(), piece.size() - 13);
                ASSERT_GT(joinedSize, 0u) << "level " << level << " kind " << kind;
                joined.insert(joined.end(), piece.begin(), piece.begin() + joinedSize);
                expected.insert(expected.end(), data.begin(), data.end());
            }
        std::vector<uint8_t> last = MakeData(3, 5000, 99);
        std::vector<uint8_t> tail = Compress(last, level);
        joined.insert(joined.end(), tail.begin(), tail.end());
        expected.insert(expected.end(), last.begin(), last.end());
        int code = 0;
        std::vector<uint8_t> decoded = Inflate(joined, expected.size(), &code);
        EXPECT_EQ(code, Z_STREAM_END) << "level " << level;
        EXPECT_TRUE(decoded == expected) << "level " << level;
    }
}

TEST(DeflateJoinTest, WhatIsNotACompleteStreamIsRefused) {
    std::vector<uint8_t> whole = Compress(MakeData(3, 100000, 5), 6);
    struct Case {
        const char *name;
        std::vector<uint8_t> bytes;
    };
    std::vector<uint8_t> cut(whole.begin(), whole.begin() + whole.size() / 2);
    std::vector<uint8_t> reserved = {0x07, 0, 0, 0};      // block type 3
    std::vector<uint8_t> badStored = {0x01, 5, 0, 5, 0};  // LEN and NLEN disagree
    for (const Case &c : {Case{"cut in half", cut}, Case{"reserved block type", reserved},
                          Case{"stored length check", badStored}, Case{"empty", {}}}) {
        std::vector<uint8_t> bytes = c.bytes;
        size_t size = bytes.size();
        bytes.resize(size + 13, 0);
        uint64_t header = 0, end = 0;
        EXPECT_FALSE(FindFinalBlock(bytes.data(), size, &header, &end)) << c.name;
    }
}

// Where zlib's inflate sees the stream's block boundaries: the final block's
// header bit and the bit past its end-of-block code; false where zlib does
// not take the data as one whole stream.
bool ZlibFinalBlock(const uint8_t *data, size_t size, uint64_t *header, uint64_t *end) {
    z_stream stream{};
    inflateInit2(&stream, -15);
    stream.next_in = const_cast<uint8_t *>(data);
    stream.avail_in = uInt(size);
    std::vector<uint8_t> out(1 << 16);
    uint64_t boundary = 0;
    int code = Z_OK;
    for (;;) {
        stream.next_out = out.data();
        stream.avail_out = uInt(out.size());
        code = inflate(&stream, Z_BLOCK);
        uint64_t bit = 8 * uint64_t(size - stream.avail_in) - (stream.data_type & 7);
        if (code != Z_OK) break;
        // A stop between blocks, where zlib's count of bits is exact; just
        // past the final one, zlib says it is decoding it.
        if ((stream.data_type & (128 | 64)) == 128) boundary = bit;
        if ((stream.data_type & (128 | 64)) == (128 | 64)) *end = bit;
    }
    inflateEnd(&stream);
    *header = boundary;
    return code == Z_STREAM_END;
}

// Filtered rows of an RGBA picture as the tool writes them: a soft-edged
// disc of alpha over gradients, with grain.
std::vector<uint8_t> FilteredPicture(int32_t width, int32_t height, uint32_t seed) {
    size_t rowBytes = size_t(width) * 4;
    std::vector<uint8_t> rgba(rowBytes * height), zeros(rowBytes, 0), scratch(rowBytes * 5);
    std::mt19937 random(seed);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            uint8_t *p = &rgba[size_t(y) * rowBytes + size_t(x) * 4];
            int grain = int(random() % 5) - 2;
            double dx = x - width * 0.4, dy = y - height * 0.5;
            double edge = std::clamp(60.0 - std::sqrt(dx * dx + dy * dy) / 2, 0.0, 1.0);
            p[0] = uint8_t(std::clamp(40 + 200 * x / width + grain, 0, 255));
            p[1] = uint8_t(std::clamp(60 + 150 * y / height + grain, 0, 255));
            p[2] = uint8_t(std::clamp(120 + grain, 0, 255));
            p[3] = uint8_t(255 * edge);
        }
    FilterScratch candidates;
    for (int i = 0; i < 5; ++i) candidates.candidates[i] = scratch.data() + i * rowBytes;
    std::vector<uint8_t> filtered((rowBytes + 1) * height);
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t *row = rgba.data() + y * rowBytes;
        FilterRowAdaptive(row, y > 0 ? row - rowBytes : zeros.data(), rowBytes, candidates,
                          filtered.data() + y * (rowBytes + 1));
    }
    return filtered;
}

// Data that gives the coder's extremes: byte values of geometric frequency
// (codes up to the longest), matches of the longest length and distance,
// literals that barely repeat.
std::vector<uint8_t> AdversarialData(int kind, size_t size, uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<uint8_t> data(size);
    for (size_t i = 0; i < size; ++i) {
        uint32_t r = random();
        switch (kind) {
            case 0: data[i] = uint8_t(r == 0 ? 32 : __builtin_ctz(r) * 7 + (r >> 30)); break;
            case 1: data[i] = i >= 32768 && r % 64 != 0 ? data[i - 32768] : uint8_t(r); break;
            case 2:
                data[i] = i >= 32 && r % 4 == 0 ? data[i - 3 - r % 29] : uint8_t(r >> 24);
                break;
            default: data[i] = uint8_t(r % 3 == 0 ? r >> 8 : i % 7); break;
        }
    }
    return data;
}

// The walk must find the final block exactly where zlib's inflate does, in
// bands of every level and kind, long and short (the walk's last bytes are
// read another way), and in zlib's own streams of many blocks.
TEST(DeflateJoinTest, TheFinalBlockIsFoundWhereInflateFindsIt) {
    std::vector<std::vector<uint8_t>> inputs;
    std::vector<uint8_t> picture = FilteredPicture(301, 260, 3);
    for (size_t rows : {1, 7, 40, 260}) {
        size_t bandBytes = rows * (301 * 4 + 1);
        for (size_t at = 0; at < picture.size(); at += bandBytes)
            inputs.emplace_back(picture.begin() + at,
                                picture.begin() + std::min(picture.size(), at + bandBytes));
    }
    for (int kind = 0; kind < 4; ++kind)
        for (size_t size : {1, 2, 5, 11, 30, 200, 5000, 140000})
            inputs.push_back(AdversarialData(kind, size, uint32_t(kind * 100 + size)));
    std::vector<std::vector<uint8_t>> streams;
    for (int level : {0, 1, 2, 3, 6, 9, 12})
        for (const std::vector<uint8_t> &input : inputs) streams.push_back(Compress(input, level));
    for (int strategy : {Z_DEFAULT_STRATEGY, Z_FIXED, Z_HUFFMAN_ONLY, Z_RLE})
        for (size_t i = 0; i < inputs.size(); i += 5) {
            // zlib's stream, flushed at a few points so that it has many blocks.
            z_stream stream{};
            deflateInit2(&stream, 6, Z_DEFLATED, -15, 8, strategy);
            std::vector<uint8_t> out(deflateBound(&stream, uLong(inputs[i].size())) + 64);
            stream.next_out = out.data();
            stream.avail_out = uInt(out.size());
            size_t part = inputs[i].size() / 3 + 1;
            for (size_t at = 0; at < inputs[i].size() || at == 0; at += part) {
                stream.next_in = inputs[i].data() + at;
                stream.avail_in = uInt(std::min(part, inputs[i].size() - at));
                deflate(&stream, at + part >= inputs[i].size() ? Z_FINISH : Z_FULL_FLUSH);
                if (at + part >= inputs[i].size()) break;
            }
            out.resize(stream.total_out);
            deflateEnd(&stream);
            streams.push_back(out);
        }
    int checked = 0;
    for (const std::vector<uint8_t> &stream : streams) {
        std::vector<uint8_t> padded = stream;
        padded.resize(stream.size() + 8, 0xFF);  // the walker's slack: not zeros
        uint64_t header = 0, end = 0, zlibHeader = 0, zlibEnd = 0;
        ASSERT_TRUE(ZlibFinalBlock(stream.data(), stream.size(), &zlibHeader, &zlibEnd))
            << "stream " << checked << " of " << streams.size() << " size " << stream.size();
        ASSERT_TRUE(FindFinalBlock(padded.data(), stream.size(), &header, &end))
            << "stream " << checked;
        EXPECT_EQ(header, zlibHeader) << "stream " << checked;
        EXPECT_EQ(end, zlibEnd) << "stream " << checked;
        ++checked;
    }
    EXPECT_GT(checked, 900);
}

// A stream cut short anywhere is refused, and the walk reads nothing past
// its slack (the sanitizer's build checks that on buffers of exact size).
TEST(DeflateJoinTest, AStreamCutAnywhereIsRefused) {
    for (int level : {1, 3, 9}) {
        std::vector<uint8_t> whole = Compress(AdversarialData(0, 30000, 17), level);
        for (size_t cut = 0; cut < whole.size(); cut += 1 + cut / 64) {
            std::vector<uint8_t> bytes(whole.begin(), whole.begin() + cut);
            bytes.resize(cut + 8, 0);
            uint64_t header = 0, end = 0;
            EXPECT_FALSE(FindFinalBlock(bytes.data(), cut, &header, &end))
                << "level " << level << " cut at " << cut;
        }
    }
}

// A stream with one bit flipped: its codes change, or stop being codes at
// all (in the tables of the longest codes too). Where zlib still takes it
// as a whole stream, the walk finds its final block where zlib does; and
// whatever the bits, the walk reads nothing past its slack (the sanitizer's
// build checks that on buffers of exact size).
TEST(DeflateJoinTest, AStreamWithABitFlippedIsWalkedAsZlibReadsIt) {
    int taken = 0, tried = 0;
    for (int level : {1, 3, 9}) {
        std::vector<uint8_t> whole = Compress(AdversarialData(0, 20000, 29), level);
        for (size_t bit = 0; bit < 8 * whole.size(); bit += 1 + bit / 64) {
            std::vector<uint8_t> bytes = whole;
            bytes[bit >> 3] ^= uint8_t(1u << (bit & 7));
            uint64_t zlibHeader = 0, zlibEnd = 0, header = 0, end = 0;
            bool zlibTakes = ZlibFinalBlock(bytes.data(), bytes.size(), &zlibHeader, &zlibEnd);
            size_t size = bytes.size();
            bytes.resize(size + 8, 0xFF);
            bool walked = FindFinalBlock(bytes.data(), size, &header, &end);
            ++tried;
            if (!zlibTakes) continue;
            ++taken;
            ASSERT_TRUE(walked) << "level " << level << " bit " << bit;
            EXPECT_EQ(header, zlibHeader) << "level " << level << " bit " << bit;
            EXPECT_EQ(end, zlibEnd) << "level " << level << " bit " << bit;
        }
    }
    // Most flips land in the codes and leave a stream zlib still reads.
    EXPECT_GT(taken, tried / 4) << taken << " of " << tried;
}
#endif

// zlib's pieces, in every build: each but the last ends on the sync marker,
// the last ends the stream, and the pieces joined decode to the data joined.
TEST(ZlibBandsTest, PiecesOfEveryLevelAndKindJoinIntoOneStream) {
    const size_t sizes[] = {0, 1, 97, 70000, 300000};
    for (int level : {0, 1, 6, 9}) {
        std::vector<uint8_t> joined, expected;
        uint32_t seed = 1;
        for (int kind = 0; kind < 4; ++kind)
            for (size_t size : sizes) {
                bool last = kind == 3 && size == sizes[4];
                std::vector<uint8_t> data = MakeData(kind, size, seed++);
                std::vector<uint8_t> piece(ZlibBandBound(size));
                size_t written =
                    DeflateBandWithZlib(data.data(), size, level, last, piece.data(), piece.size());
                ASSERT_GT(written, 0u) << "level " << level << " kind " << kind;
                piece.resize(written);
                if (!last) {
                    const uint8_t marker[4] = {0, 0, 0xFF, 0xFF};
                    ASSERT_GE(written, 4u);
                    EXPECT_EQ(std::memcmp(piece.data() + written - 4, marker, 4), 0)
                        << "level " << level << " kind " << kind << " size " << size;
                }
                joined.insert(joined.end(), piece.begin(), piece.end());
                expected.insert(expected.end(), data.begin(), data.end());
            }
        int code = 0;
        std::vector<uint8_t> decoded = Inflate(joined, expected.size(), &code);
        EXPECT_EQ(code, Z_STREAM_END) << "level " << level;
        EXPECT_TRUE(decoded == expected) << "level " << level;
    }
}

// A thread's stream is used again for the next band: what it deflated before
// must not change a band's bytes, and too little room is a failure that
// writes nothing past the room.
TEST(ZlibBandsTest, ABandsBytesDependOnItAloneAndTooLittleRoomFails) {
    std::vector<uint8_t> band = MakeData(3, 90000, 7), other = MakeData(2, 200000, 8);
    auto deflate = [](const std::vector<uint8_t> &data, bool last) {
        std::vector<uint8_t> out(ZlibBandBound(data.size()));
        out.resize(DeflateBandWithZlib(data.data(), data.size(), 6, last, out.data(), out.size()));
        return out;
    };
    for (bool last : {false, true}) {
        std::vector<uint8_t> first = deflate(band, last);
        ASSERT_FALSE(first.empty());
        deflate(other, !last);
        EXPECT_TRUE(deflate(band, last) == first) << (last ? "last band" : "band");

        std::vector<uint8_t> noise = MakeData(2, 50000, 9);
        size_t room = noise.size() / 2;
        std::vector<uint8_t> out(room + 64, 0xA5);
        EXPECT_EQ(DeflateBandWithZlib(noise.data(), noise.size(), 6, last, out.data(), room), 0u);
        EXPECT_TRUE(std::all_of(out.begin() + room, out.end(), [](uint8_t b) { return b == 0xA5; }))
            << "wrote past the room";
    }
}

// What filter `type` predicts for a byte from its left (a), upper (b) and
// upper-left (c) neighbours, by the format's plain formulas.
int ReferencePrediction(uint8_t type, int a, int b, int c) {
    switch (type) {
        case 1: return a;
        case 2: return b;
        case 3: return (a + b) / 2;
        case 4: {
            int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
            return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
        }
        default: return 0;
    }
}

// A plain reference of the five filters' reversal, byte by byte.
void ReferenceUnfilter(uint8_t type, uint8_t *row, const uint8_t *above, size_t bytes, int bpp) {
    for (size_t i = 0; i < bytes; ++i) {
        int a = i >= size_t(bpp) ? row[i - bpp] : 0, b = above[i];
        int c = i >= size_t(bpp) ? above[i - bpp] : 0;
        row[i] = uint8_t(row[i] + ReferencePrediction(type, a, b, c));
    }
}

// The filter type the heuristic picks, from the plain formulas: the smallest
// sum of residual magnitudes, the lowest type on a tie.
uint8_t ReferenceChoice(const uint8_t *row, const uint8_t *above, size_t bytes) {
    uint8_t best = 0;
    long bestSum = -1;
    for (uint8_t type = 0; type <= 4; ++type) {
        long sum = 0;
        for (size_t i = 0; i < bytes; ++i) {
            int a = i >= 4 ? row[i - 4] : 0, b = above[i], c = i >= 4 ? above[i - 4] : 0;
            int predicted = ReferencePrediction(type, a, b, c);
            sum += std::abs(int(int8_t(uint8_t(row[i] - predicted))));
        }
        if (bestSum < 0 || sum < bestSum) bestSum = sum, best = type;
    }
    return best;
}

TEST(PngFiltersTest, EachFilteredRowUndoesToTheRowAndEveryTypeUndoesAsTheReference) {
    std::mt19937 random(3);
    for (size_t pixels : {1, 2, 3, 5, 513, 1030}) {
        size_t bytes = pixels * 4;
        std::vector<uint8_t> above(bytes), row(bytes), filtered(bytes + 1);
        std::vector<uint8_t> scratchBytes(5 * bytes);
        FilterScratch scratch;
        for (int i = 0; i < 5; ++i) scratch.candidates[i] = scratchBytes.data() + i * bytes;
        std::vector<int> typesChosen(5, 0);
        for (int trial = 0; trial < 40; ++trial) {
            // Smooth rows favour one filter, noisy ones another.
            for (size_t i = 0; i < bytes; ++i) {
                above[i] = uint8_t(trial % 3 == 0 ? random() : i * (trial % 5));
                row[i] = uint8_t(trial % 2 ? above[i] + random() % 4 : random());
            }
            FilterRowAdaptive(row.data(), above.data(), bytes, scratch, filtered.data());
            ASSERT_LE(filtered[0], 4);
            EXPECT_EQ(filtered[0], ReferenceChoice(row.data(), above.data(), bytes))
                << pixels << " pixels, trial " << trial;
            ++typesChosen[filtered[0]];
            std::vector<uint8_t> undone(bytes);
            ASSERT_TRUE(UnfilterRow(filtered[0], filtered.data() + 1, above.data(), bytes, 4,
                                    undone.data()));
            EXPECT_EQ(undone, row) << pixels << " pixels, filter " << int(filtered[0]);
            // Every variant this processor runs writes the same bytes.
            for (FilterVariant variant : {FilterVariantPlain, FilterVariantAvx2}) {
                if (!FilterVariantAvailable(variant)) continue;
                std::vector<uint8_t> byVariant(bytes + 1);
                FilterRowWith(variant, row.data(), above.data(), bytes, scratch, byVariant.data());
                EXPECT_EQ(byVariant, filtered)
                    << "variant " << variant << ", " << pixels << " pixels, trial " << trial;
            }
        }
        if (pixels > 2) {
            EXPECT_GE(
                std::count_if(typesChosen.begin(), typesChosen.end(), [](int n) { return n > 0; }),
                3)
                << "the rows should call for several filters";
        }
        for (int bpp = 1; bpp <= 4; ++bpp)
            for (uint8_t type = 0; type <= 4; ++type) {
                // In place, and from the filtered bytes into a row apart.
                std::vector<uint8_t> inPlace = row, apart(bytes), reference = row;
                ASSERT_TRUE(
                    UnfilterRow(type, inPlace.data(), above.data(), bytes, bpp, inPlace.data()));
                ASSERT_TRUE(UnfilterRow(type, row.data(), above.data(), bytes, bpp, apart.data()));
                ReferenceUnfilter(type, reference.data(), above.data(), bytes, bpp);
                EXPECT_EQ(inPlace, reference) << "type " << int(type) << ", " << bpp << " bytes";
                EXPECT_EQ(apart, reference) << "type " << int(type) << ", " << bpp << " bytes";
            }
        EXPECT_FALSE(UnfilterRow(5, row.data(), above.data(), bytes, 4, row.data()));
    }
}

struct TestImage {
    int32_t width, height;
    std::vector<uint8_t> rgba;
};

void ProduceRow(const void *context, int32_t y, uint8_t *out) {
    const auto &image = *static_cast<const TestImage *>(context);
    std::memcpy(out, image.rgba.data() + size_t(y) * image.width * 4, size_t(image.width) * 4);
}

// Soft shapes over gradients with grain: what the tool writes.
TestImage MakeImage(int32_t width, int32_t height, uint32_t seed) {
    TestImage image{width, height, std::vector<uint8_t>(size_t(width) * height * 4)};
    std::mt19937 random(seed);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            uint8_t *p = &image.rgba[(size_t(y) * width + x) * 4];
            int grain = int(random() % 5) - 2;
            double dx = x - width * 0.4, dy = y - height * 0.5;
            double inside =
                std::clamp(1.0 - (std::sqrt(dx * dx + dy * dy) - height * 0.3) / 6.0, 0.0, 1.0);
            p[0] = uint8_t(std::clamp(40 + 200 * x / std::max(width, 1) + grain, 0, 255));
            p[1] = uint8_t(std::clamp(60 + 150 * y / std::max(height, 1) + grain, 0, 255));
            p[2] = uint8_t(120 + grain);
            p[3] = uint8_t(255 * inside);
        }
    return image;
}

// Runs the bands on `threads` threads that take them from a shared counter,
// or, with threads = 0, on this thread in reverse order: either way bands
// finish in an order of their own, and bandDone comes in band order.
struct TestRunner {
    int threads;
};

void RunBandsForTest(void *self, int64_t count, void *state, void (*runBand)(void *, int64_t),
                     void (*bandDone)(void *, int64_t)) {
    int threads = static_cast<TestRunner *>(self)->threads;
    if (threads == 0) {
        for (int64_t band = count - 1; band >= 0; --band) runBand(state, band);
        for (int64_t band = 0; band < count; ++band) bandDone(state, band);
        return;
    }
    std::atomic<int64_t> next{0};
    std::vector<std::atomic<bool>> done(static_cast<size_t>(count));
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&] {
            for (int64_t band; (band = next.fetch_add(1)) < count;) {
                runBand(state, band);
                done[size_t(band)].store(true);
            }
        });
    for (int64_t band = 0; band < count; ++band) {
        while (!done[size_t(band)].load()) std::this_thread::yield();
        bandDone(state, band);
    }
    for (std::thread &worker : workers) worker.join();
}

bool AppendBytes(void *context, const uint8_t *bytes, size_t length) {
    auto &out = *static_cast<std::vector<uint8_t> *>(context);
    out.insert(out.end(), bytes, bytes + length);
    return true;
}

std::vector<uint8_t> Encode(const TestImage &image, PngCompression compression, int threads,
                            PngEncoderBuffers *buffers) {
    RgbaRows rows{image.width, image.height, ProduceRow, &image};
    TestRunner self{threads};
    BandRunner runner;
    runner.run = RunBandsForTest;
    runner.self = &self;
    std::vector<uint8_t> out;
    PngEncodeSettings settings;
    settings.compression = compression;
    settings.buffers = buffers;
    PngSink sink{AppendBytes, &out};
    EXPECT_EQ(EncodePng(rows, settings, threads < 0 ? nullptr : &runner, sink),
              PngEncodeOutcome::Done);
    return out;
}

std::vector<uint8_t> LibpngPixels(const std::vector<uint8_t> &png, int *width, int *height) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) return {};
    image.format = PNG_FORMAT_RGBA;
    std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) return {};
    *width = int(image.width);
    *height = int(image.height);
    return pixels;
}

TEST(PngEncoderTest, BytesAreTheSameOnAnyThreadsAndLibpngReadsThePixelsBack) {
    // Heights that bands do not divide; a row wider than a band; 1 x 1.
    struct Size {
        int32_t width, height;
    };
    PngEncoderBuffers reused;  // one set across images, as a sequence keeps it
    for (Size size : {Size{1, 1}, Size{3, 7}, Size{200, 333}, Size{1000, 523}, Size{70000, 3}})
        for (int compression = CompressionFast; compression <= CompressionSmall; ++compression) {
            TestImage image = MakeImage(size.width, size.height, uint32_t(size.width));
            std::vector<uint8_t> alone = Encode(image, PngCompression(compression), -1, &reused);
            for (int threads : {0, 1, 2, 3, 7}) {
                PngEncoderBuffers fresh;
                EXPECT_TRUE(Encode(image, PngCompression(compression), threads, &fresh) == alone)
                    << size.width << " x " << size.height << ", " << threads << " threads, "
                    << kCompressionNames[compression];
            }
            int width = 0, height = 0;
            std::vector<uint8_t> pixels = LibpngPixels(alone, &width, &height);
            EXPECT_EQ(width, size.width);
            EXPECT_EQ(height, size.height);
            EXPECT_TRUE(pixels == image.rgba)
                << size.width << " x " << size.height << ", " << kCompressionNames[compression];
        }
}

TEST(PngEncoderTest, ARefusingSinkStopsTheEncodeAndSaysSo) {
    TestImage image = MakeImage(300, 300, 4);
    RgbaRows rows{image.width, image.height, ProduceRow, &image};
    PngEncoderBuffers buffers;
    auto refuseLater = [](void *context, const uint8_t *, size_t length) {
        auto &room = *static_cast<size_t *>(context);
        if (length > room) return false;
        room -= length;
        return true;
    };
    size_t room = 1000;  // the header and a little more
    PngEncodeSettings settings;
    settings.buffers = &buffers;
    PngSink sink{refuseLater, &room};
    EXPECT_EQ(EncodePng(rows, settings, nullptr, sink), PngEncodeOutcome::SinkRefused);
}

// Both phases of the decoder on a file, into the destination, holding the
// file's bytes in the storage given.
bool DecodeFile(const std::string &path, const PixelDestination &destination, uint32_t *width,
                uint32_t *height, std::string *reason, HeldStorage storage = HeldStorage()) {
    uint64_t knownBytes = 0;
    OwnedFile file = OpenPngInput(path, &knownBytes, reason);
    if (!file) return false;
    PngSource source = FileSource(file.get(), knownBytes);
    source.storage = storage;
    PngHeader header;
    if (!ReadPngHeader(source, &header, reason)) return false;
    *width = header.width;
    *height = header.height;
    return DecodePng(source, header, PngDecodeLimits(), destination, reason);
}

// The reader's two ways: the quick one for 8-bit gray, gray and alpha, RGB
// and RGBA without interlace or transparency chunk, libpng for the rest;
// both must give libpng's own pixels, in either channel order.
TEST(PngReaderTest, EveryKindGivesLibpngsPixelsInEitherOrder) {
    struct Kind {
        int colorType, bitDepth;
        bool interlaced, keyColor;
    };
    const Kind kinds[] = {
        {PNG_COLOR_TYPE_GRAY, 8, false, false},       {PNG_COLOR_TYPE_GRAY_ALPHA, 8, false, false},
        {PNG_COLOR_TYPE_RGB, 8, false, false},        {PNG_COLOR_TYPE_RGB_ALPHA, 8, false, false},
        {PNG_COLOR_TYPE_RGB, 8, false, true},         {PNG_COLOR_TYPE_RGB_ALPHA, 8, true, false},
        {PNG_COLOR_TYPE_RGB_ALPHA, 16, false, false}, {PNG_COLOR_TYPE_GRAY, 16, true, false}};
    std::string folder = ScratchFolder();
    std::mt19937 random(8);
    for (const Kind &kind : kinds) {
        PngFixture fixture;
        fixture.width = 37;
        fixture.height = 23;
        fixture.bitDepth = kind.bitDepth;
        fixture.colorType = kind.colorType;
        fixture.interlaced = kind.interlaced;
        fixture.hasKeyColor = kind.keyColor;
        int channels = kind.colorType == PNG_COLOR_TYPE_GRAY         ? 1
                       : kind.colorType == PNG_COLOR_TYPE_GRAY_ALPHA ? 2
                       : kind.colorType == PNG_COLOR_TYPE_RGB        ? 3
                                                                     : 4;
        uint32_t top = (1u << kind.bitDepth) - 1;
        for (int i = 0; i < fixture.width * fixture.height * channels; ++i)
            fixture.samples.push_back(uint16_t(i % 5 == 0 ? top : (random() % (top + 1))));
        std::string path = folder + "/reader_kind.png";
        WriteFixture(path, fixture);
        // The expected pixels from the samples themselves: gray copied to
        // red, green and blue, missing alpha opaque, the key colour
        // transparent, 16-bit samples rounded to 8 bits.
        std::vector<uint8_t> expected;
        for (int i = 0; i < fixture.width * fixture.height; ++i) {
            const uint16_t *sample = &fixture.samples[size_t(i) * channels];
            uint16_t rgb[3] = {sample[0], sample[channels >= 3 ? 1 : 0],
                               sample[channels >= 3 ? 2 : 0]};
            uint16_t alpha = channels == 2 ? sample[1] : channels == 4 ? sample[3] : uint16_t(top);
            if (kind.keyColor && rgb[0] == fixture.keyColor[0] && rgb[1] == fixture.keyColor[1] &&
                rgb[2] == fixture.keyColor[2])
                alpha = 0;
            for (uint16_t value : {rgb[0], rgb[1], rgb[2], alpha})
                expected.push_back(kind.bitDepth == 16 ? ReduceSample16(value) : uint8_t(value));
        }

        RgbaImage image;
        std::string reason;
        ASSERT_TRUE(ReadPngFile(path, &image, &reason)) << reason;
        EXPECT_TRUE(image.rgba == expected)
            << "color type " << kind.colorType << ", " << kind.bitDepth << " bits";

        std::vector<uint8_t> argb;
        PixelDestination destination;
        destination.reserve = [](void *self, size_t size) {
            auto &storage = *static_cast<std::vector<uint8_t> *>(self);
            storage.resize(size);
            return storage.data();
        };
        destination.self = &argb;
        destination.order = OrderArgb;
        uint32_t w = 0, h = 0;
        ASSERT_TRUE(DecodeFile(path, destination, &w, &h, &reason)) << reason;
        for (size_t i = 0; i < size_t(w) * h; ++i) {
            const uint8_t *a = &argb[4 * i], *e = &expected[4 * i];
            ASSERT_TRUE(a[0] == e[3] && a[1] == e[0] && a[2] == e[1] && a[3] == e[2])
                << "pixel " << i << ", color type " << kind.colorType;
        }
    }
}

// Chunks of another kind between and after the image data, and the image
// data split over many chunks, as other writers lay files out.
TEST(PngReaderTest, ImageDataInManyChunksWithOthersAroundReadsAsLibpngReadsIt) {
    TestImage image = MakeImage(64, 40, 9);
    PngEncoderBuffers buffers;
    std::vector<uint8_t> png = Encode(image, CompressionDefault, -1, &buffers);
    // Rewrite: IHDR, a text chunk, IDAT split in 100-byte chunks, a time
    // chunk, IEND.
    std::vector<uint8_t> data;
    size_t at = 8 + 25;
    while (at < png.size()) {
        uint32_t length =
            uint32_t(png[at]) << 24 | png[at + 1] << 16 | png[at + 2] << 8 | png[at + 3];
        if (std::memcmp(&png[at + 4], "IDAT", 4) == 0)
            data.insert(data.end(), png.begin() + at + 8, png.begin() + at + 8 + length);
        at += 12 + length;
    }
    auto chunk = [](std::vector<uint8_t> &out, const char *type, const uint8_t *bytes, size_t n) {
        uint8_t head[8] = {uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)};
        std::memcpy(head + 4, type, 4);
        out.insert(out.end(), head, head + 8);
        out.insert(out.end(), bytes, bytes + n);
        // zlib's crc32 of a null buffer is its starting value, not the CRC.
        uint32_t crc = crc32(0, head + 4, 4);
        if (n > 0) crc = crc32(crc, bytes, uInt(n));
        uint8_t tail[4] = {uint8_t(crc >> 24), uint8_t(crc >> 16), uint8_t(crc >> 8), uint8_t(crc)};
        out.insert(out.end(), tail, tail + 4);
    };
    std::vector<uint8_t> file(png.begin(), png.begin() + 33);
    const char text[] = "Comment\0split image data";
    chunk(file, "tEXt", reinterpret_cast<const uint8_t *>(text), sizeof text - 1);
    for (size_t i = 0; i < data.size(); i += 100)
        chunk(file, "IDAT", data.data() + i, std::min<size_t>(100, data.size() - i));
    const uint8_t time[7] = {0x07, 0xEA, 12, 24, 4, 0, 0};
    chunk(file, "tIME", time, sizeof time);
    chunk(file, "IEND", nullptr, 0);
    std::string path = ScratchFolder() + "/reader_chunks.png";
    WriteBytes(path, std::string(file.begin(), file.end()));
    RgbaImage read;
    std::string reason;
    ASSERT_TRUE(ReadPngFile(path, &read, &reason)) << reason;
    EXPECT_TRUE(read.rgba == image.rgba);

    // The last IDAT's CRC wrong: the quick reader, which laid the data of
    // the chunks end to end, declines and hands libpng the bytes as the file
    // has them, and libpng finds the fault where it is.
    size_t lastImageCrc = file.size() - 12 - (12 + sizeof time) - 4;
    file[lastImageCrc] ^= 0x40;
    WriteBytes(path, std::string(file.begin(), file.end()));
    EXPECT_FALSE(ReadPngFile(path, &read, &reason));
    EXPECT_EQ(reason, "corrupt PNG data: IDAT: CRC error");
}

// The file's bytes are held in the storage its source names and all of it
// is given back: those of a file the quick reader decodes, and of one it
// hands to libpng for a fault; libpng alone (a kind the quick reader does
// not take, or every file in a build without it) reads the source as it
// goes and holds none.
std::atomic<int64_t> heldOutstanding{0}, heldTaken{0};

void *TakeHeld(size_t bytes) {
    heldOutstanding += int64_t(bytes);
    heldTaken += int64_t(bytes);
    return std::malloc(bytes);
}

void GiveHeldBack(void *block, size_t bytes) {
    heldOutstanding -= int64_t(bytes);
    std::free(block);
}

TEST(PngReaderTest, TheFilesBytesAreHeldInTheSourcesStorageAndAllGivenBack) {
    TestImage image = MakeImage(64, 40, 9);
    PngEncoderBuffers buffers;
    std::vector<uint8_t> png = Encode(image, CompressionDefault, -1, &buffers);
    std::vector<uint8_t> broken = png;
    broken[png.size() - 12 - 4] ^= 0x40;  // the last IDAT's CRC
    PngFixture interlaced;
    interlaced.width = 37;
    interlaced.height = 23;
    interlaced.bitDepth = 8;
    interlaced.colorType = PNG_COLOR_TYPE_RGB_ALPHA;
    interlaced.interlaced = true;
    interlaced.samples.assign(size_t(37) * 23 * 4, 200);
    std::string folder = ScratchFolder();
    WriteBytes(folder + "/held_quick.png", std::string(png.begin(), png.end()));
    WriteBytes(folder + "/held_broken.png", std::string(broken.begin(), broken.end()));
    WriteFixture(folder + "/held_interlaced.png", interlaced);
    struct Case {
        const char *name;
        bool decodes, held;
    };
    const bool quick = INNERGLOW_HAVE_LIBDEFLATE;
    for (Case file : {Case{"held_quick.png", true, quick}, Case{"held_broken.png", false, quick},
                      Case{"held_interlaced.png", true, false}}) {
        heldOutstanding = 0;
        heldTaken = 0;
        std::vector<uint8_t> pixels;
        PixelDestination destination;
        destination.reserve = [](void *self, size_t size) {
            auto &storage = *static_cast<std::vector<uint8_t> *>(self);
            storage.resize(size);
            return storage.data();
        };
        destination.self = &pixels;
        uint32_t w = 0, h = 0;
        std::string reason;
        EXPECT_EQ(DecodeFile(folder + "/" + file.name, destination, &w, &h, &reason,
                             HeldStorage{TakeHeld, GiveHeldBack}),
                  file.decodes)
            << file.name << ": " << reason;
        EXPECT_EQ(heldTaken.load() > 0, file.held) << file.name;
        EXPECT_EQ(heldOutstanding.load(), 0) << file.name;
        if (file.decodes && w == uint32_t(image.width) && h == uint32_t(image.height)) {
            pixels.resize(image.rgba.size());
            EXPECT_TRUE(pixels == image.rgba) << file.name;
        }
    }
}

#if INNERGLOW_HAVE_LIBDEFLATE
// A PNG of one IDAT chunk holding the zlib data given, every CRC right.
std::vector<uint8_t> PngWithImageData(uint32_t width, uint32_t height,
                                      const std::vector<uint8_t> &zlibData) {
    std::vector<uint8_t> file = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    auto chunk = [&file](const char *type, const uint8_t *bytes, size_t n) {
        uint8_t head[8] = {uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)};
        std::memcpy(head + 4, type, 4);
        file.insert(file.end(), head, head + 8);
        file.insert(file.end(), bytes, bytes + n);
        uint32_t crc = crc32(0, head + 4, 4);
        if (n > 0) crc = crc32(crc, bytes, uInt(n));
        uint8_t tail[4] = {uint8_t(crc >> 24), uint8_t(crc >> 16), uint8_t(crc >> 8), uint8_t(crc)};
        file.insert(file.end(), tail, tail + 4);
    };
    uint8_t header[13] = {uint8_t(width >> 24),
                          uint8_t(width >> 16),
                          uint8_t(width >> 8),
                          uint8_t(width),
                          uint8_t(height >> 24),
                          uint8_t(height >> 16),
                          uint8_t(height >> 8),
                          uint8_t(height),
                          8,
                          6,
                          0,
                          0,
                          0};
    chunk("IHDR", header, sizeof header);
    chunk("IDAT", zlibData.data(), zlibData.size());
    chunk("IEND", nullptr, 0);
    return file;
}

// What the quick reader makes of a file: decoded (its pixels kept) or not.
bool QuickReads(const std::vector<uint8_t> &file, std::vector<uint8_t> *pixels) {
    std::string path = ScratchFolder() + "/quick_checks.png";
    WriteBytes(path, std::string(file.begin(), file.end()));
    uint64_t knownBytes = 0;
    std::string reason;
    OwnedFile opened = OpenPngInput(path, &knownBytes, &reason);
    PngSource source = FileSource(opened.get(), knownBytes);
    PngHeader header;
    if (!ReadPngHeader(source, &header, &reason)) return false;
    PixelDestination destination;
    destination.reserve = [](void *self, size_t size) {
        auto &storage = *static_cast<std::vector<uint8_t> *>(self);
        storage.resize(size);
        return storage.data();
    };
    destination.self = pixels;
    HeldBytes held;
    return QuickReadPixels(source, header, PngDecodeLimits(), destination, &held, &reason) ==
           QuickRead::Decoded;
}

// The quick reader checks the zlib wrapper and sums its checksum itself,
// while it unfilters; it must take exactly the image data libdeflate's own
// zlib decompressor takes, for data cut short, with a wrong header or
// checksum, with bytes after it, with flipped bits anywhere, or with a
// filter type that does not exist, and decode those to the same pixels.
TEST(PngReaderTest, TheQuickReaderTakesTheImageDataLibdeflatesZlibDecompressorTakes) {
    const uint32_t width = 61, height = 47;
    const size_t rowBytes = size_t(width) * 4 + 1;
    std::mt19937 random(12);
    std::vector<uint8_t> rows(rowBytes * height);
    for (size_t y = 0; y < height; ++y) {
        rows[y * rowBytes] = uint8_t(y % 5);
        for (size_t i = 1; i < rowBytes; ++i)
            rows[y * rowBytes + i] = uint8_t(y % 3 ? i * 7 + y : random() % 4);
    }
    std::vector<uint8_t> badFilter = rows;
    badFilter[20 * rowBytes] = 5;
    auto compress = [](const std::vector<uint8_t> &raw) {
        std::vector<uint8_t> out(compressBound(uLong(raw.size())));
        uLongf size = uLongf(out.size());
        EXPECT_EQ(compress2(out.data(), &size, raw.data(), uLong(raw.size()), 6), Z_OK);
        out.resize(size);
        return out;
    };
    const std::vector<uint8_t> data = compress(rows);
    std::vector<std::pair<std::string, std::vector<uint8_t>>> cases = {
        {"whole", data}, {"a filter type of 5", compress(badFilter)}};
    auto withHeader = [&](const char *name, uint8_t first, uint8_t second) {
        std::vector<uint8_t> bytes = data;
        bytes[0] = first;
        bytes[1] = second;
        cases.push_back({name, bytes});
    };
    withHeader("the header not a multiple of 31", data[0], uint8_t(data[1] + 1));
    withHeader("method 9", 0x79, uint8_t(0x9C - (0x7900 + 0x9C) % 31));
    withHeader("a window of 64 KiB", 0x88, uint8_t(0x9C - (0x8800 + 0x9C) % 31));
    withHeader("a preset dictionary", 0x78, 0xBB);
    for (size_t byte = 1; byte <= 4; ++byte) {
        std::vector<uint8_t> bytes = data;
        bytes[bytes.size() - byte] ^= 0x10;
        cases.push_back({"checksum byte " + std::to_string(byte) + " from the end", bytes});
    }
    for (size_t cut : {size_t(1), size_t(4), size_t(5), size_t(6), data.size() / 2, data.size() - 5,
                       data.size() - 1}) {
        std::vector<uint8_t> bytes(data.begin(), data.end() - std::ptrdiff_t(cut));
        cases.push_back({"the last " + std::to_string(cut) + " bytes cut", bytes});
    }
    for (size_t extra : {size_t(1), size_t(9)}) {
        std::vector<uint8_t> bytes = data;
        bytes.insert(bytes.end(), extra, 0xA5);
        cases.push_back({std::to_string(extra) + " bytes after the checksum", bytes});
    }
    for (int flip = 0; flip < 60; ++flip) {
        std::vector<uint8_t> bytes = data;
        size_t at = 2 + random() % (bytes.size() - 6);
        bytes[at] ^= uint8_t(1u << (random() % 8));
        cases.push_back({"a bit flipped at byte " + std::to_string(at), bytes});
    }

    libdeflate_decompressor *plain = libdeflate_alloc_decompressor();
    ASSERT_NE(plain, nullptr);
    std::vector<uint8_t> wholePixels;
    ASSERT_TRUE(QuickReads(PngWithImageData(width, height, data), &wholePixels));
    int decodedCount = 0;
    for (const auto &[name, bytes] : cases) {
        std::vector<uint8_t> inflated(rows.size());
        bool zlibTakes =
            libdeflate_zlib_decompress(plain, bytes.data(), bytes.size(), inflated.data(),
                                       inflated.size(), nullptr) == LIBDEFLATE_SUCCESS;
        bool filtersKnown = true;
        for (size_t y = 0; y < height; ++y) filtersKnown &= inflated[y * rowBytes] <= 4;
        std::vector<uint8_t> pixels;
        bool quick = QuickReads(PngWithImageData(width, height, bytes), &pixels);
        EXPECT_EQ(quick, zlibTakes && filtersKnown) << name;
        if (quick && inflated == rows) {
            ++decodedCount;
            EXPECT_TRUE(pixels == wholePixels) << name;
        }
    }
    libdeflate_free_decompressor(plain);
    EXPECT_GE(decodedCount, 3) << "the whole data and the bytes after the checksum";
}
#endif

}  // namespace
