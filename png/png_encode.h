// Encoding 8-bit RGBA rows as a PNG, band by band on several threads, with
// the same bytes whatever the number of threads.
#ifndef INNERGLOW_PNG_PNG_ENCODE_H
#define INNERGLOW_PNG_PNG_ENCODE_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

enum PngCompression { CompressionFast, CompressionDefault, CompressionSmall };

// The names a user gives the settings (--compression), in the enum's order.
extern const char *const kCompressionNames[3];

// Writes row y of the image, width * 4 bytes of red, green, blue, alpha, to
// out. Called from any thread, for different rows at once; every row may be
// asked for more than once.
typedef void (*RgbaRowProducer)(const void *context, int32_t y, uint8_t *out);

// With sixteenBits a row is width * 8 bytes instead: red, green, blue,
// alpha samples of 16 bits, most significant byte first, written as a
// 16-bit PNG.
struct RgbaRows {
    int32_t width = 0;
    int32_t height = 0;
    RgbaRowProducer produce = nullptr;
    const void *context = nullptr;
    bool sixteenBits = false;
};

// Runs runBand(state, band) once for every band in [0, count) on any
// threads, and bandDone(state, band) on the calling thread for every band, in
// band order, each once it and all bands before it have run. Null runs them
// one after the other on the calling thread.
struct BandRunner {
    void (*run)(void *self, int64_t count, void *state, void (*runBand)(void *, int64_t),
                void (*bandDone)(void *, int64_t)) = nullptr;
    void *self = nullptr;
};

// Takes the encoded bytes in order; write returns false to stop (the reason
// is the sink's to keep). The caller opens what the sink writes to.
struct PngSink {
    bool (*write)(void *self, const uint8_t *bytes, size_t length) = nullptr;
    void *self = nullptr;
};

// Storage whose bytes are not cleared when it grows: a band's compressed
// bytes fill only part of the room it is given.
struct ByteBlock {
    std::unique_ptr<uint8_t[]> data;
    size_t capacity = 0;
};

// The bands of an image, and storage for compressed bands kept between
// images so that a sequence reuses it: a band's storage goes back to the
// spares as soon as the band is written.
struct PngEncoderBuffers {
    struct Band {
        ByteBlock bytes;
        size_t size = 0;
        uint32_t adler = 0;
        size_t rawBytes = 0;
        bool ok = false;
    };
    std::vector<Band> bands;
    std::mutex spareLock;
    std::vector<ByteBlock> spares;
};

// How to encode: the compression setting, and band storage to reuse (null:
// its own).
struct PngEncodeSettings {
    PngCompression compression = CompressionDefault;
    PngEncoderBuffers *buffers = nullptr;
};

enum class PngEncodeOutcome {
    Done,
    OutOfMemory,  // a band could not be compressed
    SinkRefused,  // the sink returned false
};

// Encodes the rows as a PNG (RGBA, 8 bits, no interlace) into the sink, the
// bands on the runner's threads (null: the calling thread).
PngEncodeOutcome EncodePng(const RgbaRows &rows, const PngEncodeSettings &settings,
                           const BandRunner *runner, const PngSink &sink);

// The library the encoder compresses with, and its version, as --info shows it.
const char *PngCodecName();

// The rows of one band: bands hold about the same number of bytes, so the
// split depends on the image alone, never on the thread count.
int32_t EncoderBandRows(int32_t width);

// The most the encoder holds for each band in flight on a thread of its
// own, for an image of this size at this setting: the band's rows, its
// compressed bytes and bands done early waiting for their turn, and the
// thread's compressor.
uint64_t EncoderBytesPerBand(PngCompression compression, int32_t width, int32_t height);

#endif
