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

#include <algorithm>
#include <cstring>

namespace {

constexpr int kMaxBits = 15;
constexpr int kFastBits = 10;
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

constexpr int kCodeLengthShift = 12;  // single entries: the code's own length
static_assert(kFastBits < kCodeLengthShift, "the distance half's flag is below the code length");

bool IsLengthSymbol(int symbol) { return symbol > 256 && symbol < 286; }

struct WalkTable {
    uint16_t single[2 << kFastBits];  // one code and its extra bits
    uint16_t entries[2 << kFastBits];
};

// What a symbol adds to its code in a single entry.
uint16_t LiteralLengthUnit(int symbol) {
    if (symbol < 256) return 0;
    if (symbol == 256) return kEndOfBlock;
    if (symbol > 285) return kCareful;
    return static_cast<uint16_t>(kLengthExtra[symbol - 257] | kDistanceNext);
}

uint16_t DistanceUnit(int symbol) { return symbol < 30 ? kDistanceExtra[symbol] : kCareful; }

void FillSingle(const HuffmanCode &code, const uint16_t *units, uint16_t *single) {
    for (uint32_t bits = 0; bits <= kIndexMask; ++bits) {
        uint16_t entry = code.fast[bits];
        int length = entry >> 9;
        single[bits] = entry == 0 ? static_cast<uint16_t>(kCareful | kMaxBits << kCodeLengthShift)
                                  : static_cast<uint16_t>((units[entry & 0x1FF] + length) |
                                                          length << kCodeLengthShift);
    }
}

// Joins to each entry the next single code where its bits hold that code
// whole; the extra bits before it are skipped whatever their values.
void JoinNextCode(const uint16_t *single, const uint16_t *from, uint16_t *to) {
    for (uint32_t index = 0; index < (2u << kFastBits); ++index) {
        uint16_t entry = from[index];
        uint32_t advance = entry & kAdvanceMask;
        uint32_t rest = (index & kIndexMask) >> std::min<uint32_t>(advance, kFastBits);
        uint16_t next = single[(entry & kDistanceNext) | rest];
        bool whole = ((entry | next) & (kEndOfBlock | kCareful)) == 0 &&
                     advance + (next >> kCodeLengthShift) <= kFastBits;
        uint16_t joined =
            static_cast<uint16_t>((advance + (next & kAdvanceMask)) | (next & kDistanceNext));
        to[index] = whole ? joined : entry;
    }
}

void BuildWalkTable(const HuffmanCode &litLen, const HuffmanCode &distance, WalkTable *table) {
    static const auto units = [] {
        struct {
            uint16_t litLen[512], distance[512];
        } made{};
        for (int s = 0; s < 512; ++s) {
            made.litLen[s] = LiteralLengthUnit(s);
            made.distance[s] = DistanceUnit(s);
        }
        return made;
    }();
    FillSingle(litLen, units.litLen, table->single);
    FillSingle(distance, units.distance, table->single + kDistanceNext);
    JoinNextCode(table->single, table->single, table->entries);
}

uint64_t LoadWord(const uint8_t *bytes) {
    uint64_t word;
    std::memcpy(&word, bytes, sizeof word);
    return word;
}

// A walk through the table: `bits` holds `left` bits of the data, 56 to 63
// after each step's refill, which an entry (at most 24 bits) cannot use up;
// `next` is the byte after them; `half` is the table's half read next.
struct Walker {
    uint64_t bits;
    uint32_t left;
    const uint8_t *next;
    uint32_t half;
};

Walker StartWalker(const uint8_t *data, uint64_t position, bool distanceNext) {
    const uint8_t *at = data + (position >> 3);
    return {LoadWord(at) >> (position & 7), 64 - static_cast<uint32_t>(position & 7), at + 8,
            distanceNext ? kDistanceNext : 0u};
}

uint64_t WalkerPosition(const Walker &walker, const uint8_t *data) {
    return 8 * uint64_t(walker.next - data) - walker.left;
}

// The position and the half, one number that grows along a walk.
uint64_t WalkerPlace(const Walker &walker, const uint8_t *data) {
    return WalkerPosition(walker, data) << 1 | (walker.half != 0);
}

uint16_t PeekEntry(const Walker &walker, const WalkTable &table) {
    return table.entries[walker.half | (walker.bits & kIndexMask)];
}

// Takes an entry that does not stop the walk. `next` must be at most the
// data's end (the data has a word's slack past it).
void TakeEntry(Walker &walker, uint16_t entry) {
    uint32_t advance = entry & kAdvanceMask;
    walker.bits >>= advance;
    walker.left -= advance;
    walker.half = entry & kDistanceNext;
    walker.bits |= LoadWord(walker.next) << walker.left;
    walker.next += (63 - walker.left) >> 3;
    walker.left |= 56;
}

constexpr uint16_t kStops = kEndOfBlock | kCareful;

// One walk alone, up to a stopping entry (returned) or the data's end (0).
uint16_t WalkAlone(Walker &walker, const WalkTable &table, const uint8_t *end) {
    while (walker.next <= end) {
        uint16_t entry = PeekEntry(walker, table);
        if (entry & kStops) return entry;
        TakeEntry(walker, entry);
    }
    return 0;
}

// A walk's steps wait on each other, one table read after the last. To
// keep the processor busy a second walk runs beside the true one, from a
// guessed position further on, noting every place it passes. Once the true
// walk reaches a place the guess passed (the same bit, the same half), the
// guess from there on is the true walk, which then goes on from where the
// guess got to. Where the true walk reaches no such place, the guess is
// dropped: the walk is the same either way, only its speed depends on it.
constexpr int kGuessSteps = 128;

uint16_t WalkEntries(BitCursor &cursor, const WalkTable &table, bool *distanceNext) {
    const uint8_t *data = cursor.data;
    const uint8_t *end = data + (cursor.limitBits >> 3);
    Walker truth = StartWalker(data, cursor.position, *distanceNext);
    uint64_t lead = kGuessSteps * 10;
    uint16_t stop = 0;
    for (;;) {
        uint64_t from = WalkerPosition(truth, data);
        if (truth.next > end || from + lead + 64 * 8 > cursor.limitBits) {
            stop = WalkAlone(truth, table, end);
            break;
        }
        Walker guess = StartWalker(data, from + lead, false);
        uint64_t places[kGuessSteps + 1];
        int placed = 0;
        bool guessStopped = false;
        uint16_t guessStop = 0;
        bool stopped = false;
        for (int step = 0; step < kGuessSteps; ++step) {
            uint16_t entry = PeekEntry(truth, table);
            if ((entry & kStops) || truth.next > end) {
                stop = entry & kStops ? entry : 0;
                stopped = true;
                break;
            }
            TakeEntry(truth, entry);
            if (!guessStopped) {
                places[placed++] = WalkerPlace(guess, data);
                uint16_t guessEntry = PeekEntry(guess, table);
                if ((guessEntry & kStops) || guess.next > end) {
                    guessStopped = true;
                    guessStop = guess.next > end ? 0 : guessEntry;
                } else {
                    TakeEntry(guess, guessEntry);
                }
            }
        }
        if (stopped) break;
        if (!guessStopped) places[placed++] = WalkerPlace(guess, data);
        lead = WalkerPosition(truth, data) - from;
        // The true walk on alone until it meets the guess or passes it.
        int seen = 0;
        bool met = false;
        while (!stopped) {
            uint64_t place = WalkerPlace(truth, data);
            while (seen < placed && places[seen] < place) ++seen;
            if (seen == placed) break;
            if (places[seen] == place) {
                met = true;
                break;
            }
            uint16_t entry = PeekEntry(truth, table);
            if ((entry & kStops) || truth.next > end) {
                stop = entry & kStops ? entry : 0;
                stopped = true;
                break;
            }
            TakeEntry(truth, entry);
        }
        if (stopped) break;
        if (met) {
            truth = guess;
            if (guessStopped) {
                stop = guessStop;
                if (stop == 0) stop = WalkAlone(truth, table, end);
                break;
            }
        }
    }
    cursor.position = WalkerPosition(truth, data);
    *distanceNext = truth.half != 0;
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
