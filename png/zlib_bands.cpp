// zlib keeps a stream's state between calls: one stream per thread and level,
// reset for every band, so a sequence sets each up once.
#include "png/zlib_bands.h"

#include <zlib.h>

#include <algorithm>
#include <new>

namespace {

struct LevelStreams {
    z_stream streams[Z_BEST_COMPRESSION + 1];
    bool ready[Z_BEST_COMPRESSION + 1] = {};
    LevelStreams() = default;
    LevelStreams(const LevelStreams &) = delete;
    LevelStreams &operator=(const LevelStreams &) = delete;
    ~LevelStreams() {
        for (int level = 0; level <= Z_BEST_COMPRESSION; ++level)
            if (ready[level]) deflateEnd(&streams[level]);
    }
};

// A fresh raw deflate stream at the level, or null when zlib refuses it.
z_stream *FreshStream(int level) {
    thread_local LevelStreams streams;
    z_stream &stream = streams.streams[level];
    if (streams.ready[level]) return deflateReset(&stream) == Z_OK ? &stream : nullptr;
    stream = z_stream{};
    int code = deflateInit2(&stream, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    if (code == Z_MEM_ERROR) throw std::bad_alloc();
    if (code != Z_OK) return nullptr;
    streams.ready[level] = true;
    return &stream;
}

// zlib counts a call's bytes in 32 bits: a band larger than that is fed in parts.
constexpr size_t kMostPerCall = size_t(1) << 30;

}  // namespace

int ZlibBandLevel(PngCompression compression, bool severalBands) {
    // Several bands at default: level 4 comes within 2.5 % of libdeflate's
    // default size; zlib's own default, 6, is smaller still but much slower.
    static const int kLevels[3][2] = {
        {6, 1},  // fast: one band, several bands
        {9, 4},  // default
        {9, 9},  // small
    };
    return kLevels[compression][severalBands ? 1 : 0];
}

size_t ZlibBandBound(size_t rawBytes) {
    // compressBound covers the worst case of stored blocks and the zlib
    // wrapper; the sync flush's empty stored block needs five bytes more.
    return size_t(compressBound(uLong(rawBytes))) + 5;
}

size_t DeflateBandWithZlib(const uint8_t *raw, size_t rawBytes, int level, bool lastBand,
                           uint8_t *out, size_t room) {
    z_stream *stream = FreshStream(level);
    if (!stream) return 0;
    size_t inLeft = rawBytes, written = 0;
    for (;;) {
        uInt in = uInt(std::min(inLeft, kMostPerCall));
        uInt space = uInt(std::min(room - written, kMostPerCall));
        bool allIn = in == inLeft;
        stream->next_in = const_cast<Bytef *>(raw + (rawBytes - inLeft));
        stream->avail_in = in;
        stream->next_out = out + written;
        stream->avail_out = space;
        int code = deflate(stream, !allIn ? Z_NO_FLUSH : lastBand ? Z_FINISH : Z_SYNC_FLUSH);
        inLeft -= in - stream->avail_in;
        written += space - stream->avail_out;
        if (code == Z_STREAM_END) return written;
        if (code == Z_MEM_ERROR) throw std::bad_alloc();
        if (code != Z_OK && code != Z_BUF_ERROR) return 0;
        // A sync flush is complete once it leaves room unused.
        if (allIn && !lastBand && stream->avail_out > 0) return written;
        if (written == room) return 0;
    }
}
