// The pixel layouts the codec, the session and the hosts hand each other:
// 8-bit rows of red, green, blue, alpha (straight, not premultiplied), as
// the PNG codec and the frei0r filter hold images, and the host's pixels of
// alpha, red, green, blue. The one reordering between them is here.
#ifndef INNERGLOW_PIXELS_PIXEL_LAYOUT_H
#define INNERGLOW_PIXELS_PIXEL_LAYOUT_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

// Where the four channels of an 8-bit pixel sit, in memory order.
enum PixelOrder { OrderRgba, OrderArgb };

struct RgbaImage {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> rgba;  // width * height * 4 bytes, rows packed
};

// Pixels someone else owns, in the same layout.
struct RgbaView {
    uint8_t *rgba = nullptr;
    int32_t width = 0;
    int32_t height = 0;
};

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "pixels are reordered as words");

// Copies count pixels from in, in order from, to out, in order to; in and
// out may be the same. As little-endian words an RGBA pixel is
// A << 24 | B << 16 | G << 8 | R and an ARGB one B << 24 | G << 16 | R << 8 | A:
// one rotation, which the compiler turns into vector shuffles. Inline, so
// that it is vectorized inside the row loops that call it.
inline void ReorderPixels(const uint8_t *in, size_t count, PixelOrder from, PixelOrder to,
                          uint8_t *out) {
    if (from == to) {
        if (in != out) std::memmove(out, in, count * 4);
        return;
    }
    uint32_t word;
    if (to == OrderArgb) {
        for (size_t i = 0; i < count; ++i) {
            std::memcpy(&word, in + 4 * i, 4);
            word = word << 8 | word >> 24;
            std::memcpy(out + 4 * i, &word, 4);
        }
    } else {
        for (size_t i = 0; i < count; ++i) {
            std::memcpy(&word, in + 4 * i, 4);
            word = word >> 8 | word << 24;
            std::memcpy(out + 4 * i, &word, 4);
        }
    }
}

#endif
