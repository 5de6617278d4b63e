// The format's numbers: four bytes, most significant first.
#ifndef INNERGLOW_PNG_BIG_ENDIAN_H
#define INNERGLOW_PNG_BIG_ENDIAN_H

#include <cstdint>

// Shifts convert between integers and bytes, so neither alignment nor host byte order matters.
inline uint32_t BigEndian32(const uint8_t *bytes) {
    // Widened before shifting, since 0x80 << 24 would overflow a signed int.
    return uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | bytes[3];
}

inline void PutBigEndian32(uint8_t *out, uint32_t value) {
    out[0] = uint8_t(value >> 24);
    out[1] = uint8_t(value >> 16);
    out[2] = uint8_t(value >> 8);
    out[3] = uint8_t(value);
}

#endif
