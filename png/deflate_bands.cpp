// Finds the final block of a raw deflate stream by walking its blocks: the
// block headers and Huffman tables are read, and every symbol is decoded and
// skipped with its extra bits, without producing the data (nothing is
// copied, so a walk costs a fraction of decompressing). Knowing where the
// final block starts and ends is all that joining needs: its final bit is
// cleared and an empty stored block appended, as a sync flush would have
// ended the data.
//
// Codes are decoded through a table of the first kFastBits bits; the rare
// longer codes are decoded bit by bit in canonical order.
#include "png/deflate_bands.h"

#include <cstring>

namespace {

constexpr int kMaxBits = 15;
constexpr int kFastBits = 11;
constexpr int kLitLenSymbols = 288;
constexpr int kDistanceSymbols = 32;

const uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                  2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
const uint8_t kDistanceExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                    6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
const uint8_t kCodeLengthOrder[19] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                      11, 4,  12, 3, 13, 2, 14, 1, 15};

struct BitCursor {
    const uint8_t *data;
    uint64_t limitBits;  // 8 * size
    uint64_t position = 0;
};

// The next n bits (n <= 32), least significant first, without consuming
// them. Reads a whole word: the data has 8 readable bytes past its end.
uint32_t Peek(const BitCursor &cursor, int n) {
    uint64_t word;
    std::memcpy(&word, cursor.data + (cursor.position >> 3), sizeof word);
    word >>= cursor.position & 7;
    return static_cast<uint32_t>(word & ((uint64_t(1) << n) - 1));
}

uint32_t Take(BitCursor &cursor, int n) {
    uint32_t bits = Peek(cursor, n);
    cursor.position += n;
    return bits;
}

struct HuffmanCode {
    uint16_t count[kMaxBits + 1];
    uint16_t symbols[kLitLenSymbols];
    uint16_t fast[1 << kFastBits];  // length << 9 | symbol; 0 when longer
};

uint32_t ReverseBits(uint32_t code, int length) {
    uint32_t reversed = 0;
    for (int i = 0; i < length; ++i) reversed |= ((code >> i) & 1) << (length - 1 - i);
    return reversed;
}

// Builds the code from its lengths; false when it is over-subscribed.
bool BuildCode(const uint8_t *lengths, int symbolCount, HuffmanCode *code) {
    std::memset(code->count, 0, sizeof code->count);
    for (int s = 0; s < symbolCount; ++s) code->count[lengths[s]]++;
    int left = 1;
    for (int length = 1; length <= kMaxBits; ++length) {
        left = 2 * left - code->count[length];
        if (left < 0) return false;
    }
    uint16_t offsets[kMaxBits + 2];
    uint32_t nextCode[kMaxBits + 1];
    offsets[1] = 0;
    nextCode[1] = 0;
    for (int length = 1; length <= kMaxBits; ++length) {
        offsets[length + 1] = offsets[length] + code->count[length];
        if (length > 1) nextCode[length] = (nextCode[length - 1] + code->count[length - 1]) << 1;
    }
    std::memset(code->fast, 0, sizeof code->fast);
    for (int s = 0; s < symbolCount; ++s) {
        int length = lengths[s];
        if (length == 0) continue;
        code->symbols[offsets[length]++] = static_cast<uint16_t>(s);
        uint32_t canonical = nextCode[length]++;
        if (length > kFastBits) continue;
        uint16_t entry = static_cast<uint16_t>(length << 9 | s);
        for (uint32_t i = ReverseBits(canonical, length); i < (1u << kFastBits); i += 1u << length)
            code->fast[i] = entry;
    }
    return true;
}

// Decodes one symbol, or returns -1 for a code the table does not have.
inline int DecodeSymbol(BitCursor &cursor, const HuffmanCode &code) {
    uint16_t entry = code.fast[Peek(cursor, kFastBits)];
    if (entry != 0) {
        cursor.position += entry >> 9;
        return entry & 0x1FF;
    }
    int canonical = 0, first = 0, index = 0;
    for (int length = 1; length <= kMaxBits; ++length) {
        canonical |= static_cast<int>(Take(cursor, 1));
        int count = code.count[length];
        if (canonical - count < first) return code.symbols[index + (canonical - first)];
        index += count;
        first = (first + count) << 1;
        canonical <<= 1;
    }
    return -1;
}

bool ReadFixedCodes(HuffmanCode *litLen, HuffmanCode *distance) {
    uint8_t lengths[kLitLenSymbols];
    for (int s = 0; s < kLitLenSymbols; ++s)
        lengths[s] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
    uint8_t distanceLengths[kDistanceSymbols];
    std::memset(distanceLengths, 5, sizeof distanceLengths);
    return BuildCode(lengths, kLitLenSymbols, litLen) &&
           BuildCode(distanceLengths, kDistanceSymbols, distance);
}

bool ReadDynamicCodes(BitCursor &cursor, HuffmanCode *litLen, HuffmanCode *distance) {
    int litLenCount = static_cast<int>(Take(cursor, 5)) + 257;
    int distanceCount = static_cast<int>(Take(cursor, 5)) + 1;
    int lengthCodeCount = static_cast<int>(Take(cursor, 4)) + 4;
    if (litLenCount > 286 || distanceCount > 30) return false;
    uint8_t lengthCodeLengths[19] = {0};
    for (int i = 0; i < lengthCodeCount; ++i)
        lengthCodeLengths[kCodeLengthOrder[i]] = static_cast<uint8_t>(Take(cursor, 3));
    HuffmanCode lengthCode;
    if (!BuildCode(lengthCodeLengths, 19, &lengthCode)) return false;
    uint8_t lengths[286 + 30] = {0};
    int total = litLenCount + distanceCount;
    for (int i = 0; i < total;) {
        int symbol = DecodeSymbol(cursor, lengthCode);
        if (symbol < 0) return false;
        if (symbol < 16) {
            lengths[i++] = static_cast<uint8_t>(symbol);
            continue;
        }
        int repeat = 0;
        uint8_t value = 0;
        if (symbol == 16) {
            if (i == 0) return false;
            value = lengths[i - 1];
            repeat = 3 + static_cast<int>(Take(cursor, 2));
        } else if (symbol == 17) {
            repeat = 3 + static_cast<int>(Take(cursor, 3));
        } else {
            repeat = 11 + static_cast<int>(Take(cursor, 7));
        }
        if (i + repeat > total) return false;
        while (repeat--) lengths[i++] = value;
    }
    if (lengths[256] == 0) return false;  // no end-of-block code
    return BuildCode(lengths, litLenCount, litLen) &&
           BuildCode(lengths + litLenCount, distanceCount, distance);
}

// The walk's table, one half for each thing that can come next in a Huffman
// block: a literal/length code, or a distance code. An entry, for the next
// kFastBits bits, tells how many bits the codes they hold take with their
// extra bits, and which half is read next. Where the bits hold more than one
// whole code (a literal and what follows it, a length and its distance, a
// distance and a literal), the entry takes them together. An entry counts
// only codes its bits determine completely; the extra bits, whose values do
// not matter, may reach past them. An end-of-block code, a code longer than
// kFastBits, and bits that are no code stop the walk for DecodeSymbol.
constexpr uint16_t kAdvanceMask = 63;
constexpr uint16_t kEndOfBlock = 1 << 6;
constexpr uint16_t kCareful = 1 << 7;
constexpr uint16_t kDistanceNext = 1 << kFastBits;  // the distance half's offset
constexpr uint64_t kIndexMask = (uint64_t(1) << kFastBits) - 1;

struct WalkTable {
    uint16_t entries[2 << kFastBits];
};

struct FastCode {
    int length;  // 0 when the bits hold no whole code
    int symbol;
};

// The code at the start of `bits` if it lies within their first `room`
// bits. The bits past those are unknown, and zeros here: a prefix code
// decodes the same whatever follows a whole code, and no shorter code can
// match the start of a longer one.
FastCode CodeWithin(const HuffmanCode &code, uint32_t bits, int room) {
    if (room <= 0) return {0, 0};
    uint16_t entry = code.fast[bits];
    int length = entry >> 9;
    if (entry == 0 || length > room) return {0, 0};
    return {length, entry & 0x1FF};
}

// A match whose length code and its extra bits take the first `used` bits:
// its distance too if the bits hold it.
uint16_t MatchEntry(const HuffmanCode &distance, uint32_t bits, int used) {
    FastCode next =
        used < kFastBits ? CodeWithin(distance, bits >> used, kFastBits - used) : FastCode{0, 0};
    if (next.length == 0 || next.symbol >= 30) return static_cast<uint16_t>(used | kDistanceNext);
    return static_cast<uint16_t>(used + next.length + kDistanceExtra[next.symbol]);
}

bool IsLengthSymbol(int symbol) { return symbol > 256 && symbol < 286; }

uint16_t LiteralLengthEntry(const HuffmanCode &litLen, const HuffmanCode &distance, uint32_t bits) {
    FastCode first = CodeWithin(litLen, bits, kFastBits);
    if (first.length == 0 || first.symbol > 285) return kCareful;
    if (first.symbol == 256) return static_cast<uint16_t>(kEndOfBlock | first.length);
    if (IsLengthSymbol(first.symbol))
        return MatchEntry(distance, bits, first.length + kLengthExtra[first.symbol - 257]);
    FastCode second = CodeWithin(litLen, bits >> first.length, kFastBits - first.length);
    int used = first.length + second.length;
    if (second.length != 0 && second.symbol < 256) return static_cast<uint16_t>(used);
    if (second.length != 0 && IsLengthSymbol(second.symbol))
        return MatchEntry(distance, bits, used + kLengthExtra[second.symbol - 257]);
    return static_cast<uint16_t>(first.length);
}

uint16_t DistanceEntry(const HuffmanCode &litLen, const HuffmanCode &distance, uint32_t bits) {
    FastCode first = CodeWithin(distance, bits, kFastBits);
    if (first.length == 0 || first.symbol >= 30) return kCareful;
    int used = first.length + kDistanceExtra[first.symbol];
    FastCode literal =
        used < kFastBits ? CodeWithin(litLen, bits >> used, kFastBits - used) : FastCode{0, 0};
    if (literal.length != 0 && literal.symbol < 256) used += literal.length;
    return static_cast<uint16_t>(used);
}

void BuildWalkTable(const HuffmanCode &litLen, const HuffmanCode &distance, WalkTable *table) {
    for (uint32_t bits = 0; bits <= kIndexMask; ++bits) {
        table->entries[bits] = LiteralLengthEntry(litLen, distance, bits);
        table->entries[kDistanceNext | bits] = DistanceEntry(litLen, distance, bits);
    }
}

uint64_t LoadWord(const uint8_t *bytes) {
    uint64_t word;
    std::memcpy(&word, bytes, sizeof word);
    return word;
}

// Walks entries from the cursor while the data holds a whole word past the
// bits in hand, and returns the entry that stopped it (0 when the data's
// end did). `bits` holds `left` bits of the data, 56 to 63 after each
// refill, which an entry (at most 24 bits) cannot use up; `next` is the
// byte after them.
uint16_t WalkEntries(BitCursor &cursor, const WalkTable &table, bool *distanceNext) {
    const uint8_t *end = cursor.data + (cursor.limitBits >> 3);
    const uint8_t *next = cursor.data + (cursor.position >> 3);
    uint64_t bits = LoadWord(next) >> (cursor.position & 7);
    uint32_t left = 64 - static_cast<uint32_t>(cursor.position & 7);
    next += 8;
    uint32_t half = *distanceNext ? kDistanceNext : 0;
    uint16_t stop = 0;
    while (next <= end) {
        uint16_t entry = table.entries[half | (bits & kIndexMask)];
        if (entry & (kEndOfBlock | kCareful)) {
            stop = entry;
            break;
        }
        uint32_t advance = entry & kAdvanceMask;
        bits >>= advance;
        left -= advance;
        half = entry & kDistanceNext;
        bits |= LoadWord(next) << left;
        next += (63 - left) >> 3;
        left |= 56;
    }
    cursor.position = 8 * uint64_t(next - cursor.data) - left;
    *distanceNext = half != 0;
    return stop;
}

// Skips the symbols of a Huffman block up to and past its end-of-block code:
// through the walk's table, and symbol by symbol where it stops short.
bool SkipCodedBlock(BitCursor &cursor, const HuffmanCode &litLen, const HuffmanCode &distance,
                    const WalkTable &table) {
    bool distanceNext = false;
    for (;;) {
        if (cursor.position > cursor.limitBits) return false;
        uint16_t stop = WalkEntries(cursor, table, &distanceNext);
        if (stop & kEndOfBlock) {
            cursor.position += stop & kAdvanceMask;
            return true;
        }
        if (cursor.position > cursor.limitBits) return false;
        if (distanceNext) {
            int symbol = DecodeSymbol(cursor, distance);
            if (symbol < 0 || symbol >= 30) return false;
            cursor.position += kDistanceExtra[symbol];
            distanceNext = false;
            continue;
        }
        int symbol = DecodeSymbol(cursor, litLen);
        if (symbol < 0) return false;
        if (symbol == 256) return true;
        if (symbol < 256) continue;
        if (!IsLengthSymbol(symbol)) return false;
        cursor.position += kLengthExtra[symbol - 257];
        distanceNext = true;
    }
}

bool WalkCodedBlock(BitCursor &cursor, const HuffmanCode &litLen, const HuffmanCode &distance,
                    WalkTable *table) {
    BuildWalkTable(litLen, distance, table);
    return SkipCodedBlock(cursor, litLen, distance, *table);
}

bool SkipStoredBlock(BitCursor &cursor) {
    cursor.position = (cursor.position + 7) & ~uint64_t(7);
    if (cursor.position + 32 > cursor.limitBits) return false;
    uint32_t length = Take(cursor, 16);
    uint32_t complement = Take(cursor, 16);
    if ((length ^ 0xFFFF) != complement) return false;
    cursor.position += uint64_t(length) * 8;
    return true;
}

}  // namespace

bool FindFinalBlock(const uint8_t *data, size_t size, uint64_t *finalHeaderBit, uint64_t *endBit) {
    BitCursor cursor{data, uint64_t(size) * 8};
    HuffmanCode litLen, distance;
    WalkTable table;
    for (;;) {
        if (cursor.position + 3 > cursor.limitBits) return false;
        uint64_t header = cursor.position;
        bool final = Take(cursor, 1) != 0;
        uint32_t type = Take(cursor, 2);
        bool walked = false;
        if (type == 0)
            walked = SkipStoredBlock(cursor);
        else if (type == 1)
            walked = ReadFixedCodes(&litLen, &distance) &&
                     WalkCodedBlock(cursor, litLen, distance, &table);
        else if (type == 2)
            walked = ReadDynamicCodes(cursor, &litLen, &distance) &&
                     WalkCodedBlock(cursor, litLen, distance, &table);
        if (!walked || cursor.position > cursor.limitBits) return false;
        if (final) {
            *finalHeaderBit = header;
            *endBit = cursor.position;
            return true;
        }
    }
}

size_t MakeStreamContinue(uint8_t *data, size_t size) {
    uint64_t header = 0, end = 0;
    if (!FindFinalBlock(data, size, &header, &end)) return 0;
    data[header >> 3] &= static_cast<uint8_t>(~(1u << (header & 7)));
    // The stored block's three header bits are zero, then zero bits up to
    // the byte boundary: clear everything past the end-of-block code.
    size_t used = static_cast<size_t>((end + 3 + 7) >> 3);
    if (end & 7) data[end >> 3] &= static_cast<uint8_t>((1u << (end & 7)) - 1);
    for (size_t i = static_cast<size_t>((end + 7) >> 3); i < used; ++i) data[i] = 0;
    const uint8_t emptyStored[4] = {0x00, 0x00, 0xFF, 0xFF};
    std::memcpy(data + used, emptyStored, sizeof emptyStored);
    return used + sizeof emptyStored;
}
