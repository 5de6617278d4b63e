// Finds the final block of a raw deflate stream by walking its blocks: the
// block headers and Huffman tables are read, and every symbol is decoded and
// skipped with its extra bits, without producing the data (nothing is
// copied, so a walk costs a fraction of decompressing). Knowing where the
// final block starts and ends is all that joining needs: its final bit is
// cleared and an empty stored block appended, as a sync flush would have
// ended the data.
//
// The symbols are skipped through a table of the next kFastBits bits per
// step (WalkTable), the rare longer codes through a second table for the
// bits past those; the last bytes of the data are decoded code by code in
// canonical order.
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
    bool hasFast;                      // the block's own codes go through the walk's table
    int firstPastFast, indexPastFast;  // DecodeSymbol's state past kFastBits bits
    uint16_t fast[1 << kFastBits];     // length << 9 | symbol; 0 when longer
};

struct ReversedBytes {
    uint8_t of[256];
};

constexpr ReversedBytes MakeReversedBytes() {
    ReversedBytes made{};
    for (int b = 0; b < 256; ++b)
        for (int i = 0; i < 8; ++i) made.of[b] |= static_cast<uint8_t>(((b >> i) & 1) << (7 - i));
    return made;
}

constexpr ReversedBytes kReversedBytes = MakeReversedBytes();

// A code of `length` bits (at most 16), its bits in the stream's order.
uint32_t ReverseBits(uint32_t code, int length) {
    uint32_t reversed =
        uint32_t(kReversedBytes.of[code & 0xFF]) << 8 | kReversedBytes.of[code >> 8 & 0xFF];
    return reversed >> (16 - length);
}

// Where the codes of more than kFastBits bits begin: the first of them and
// the index of its symbol in canonical order.
struct PastShortCodes {
    uint32_t canonical;
    int index;
};

// Lays out the entries of a code's codes of at most kFastBits bits in a
// table of 1 << kFastBits: each in every index whose low bits are its own.
// Built up length by length, the table doubled before each: every shorter
// code is then in place, and each code is written once. Indices no such code
// begins keep `empty`. `entryOf(symbol, length)` makes an entry.
template <typename EntryOf>
PastShortCodes LayOutShortCodes(const HuffmanCode &code, uint16_t *table, uint16_t empty,
                                EntryOf entryOf) {
    table[0] = empty;
    uint32_t canonical = 0;
    int index = 0;
    for (int length = 1; length <= kFastBits; ++length) {
        std::memcpy(table + (1 << (length - 1)), table, sizeof(uint16_t) << (length - 1));
        for (int k = 0; k < code.count[length]; ++k, ++canonical)
            table[ReverseBits(canonical, length)] = entryOf(code.symbols[index + k], length);
        index += code.count[length];
        canonical <<= 1;
    }
    return {canonical, index};
}

// Builds the code from its lengths; false when it is over-subscribed.
bool BuildCode(const uint8_t *lengths, int symbolCount, HuffmanCode *code, bool withFast) {
    std::memset(code->count, 0, sizeof code->count);
    for (int s = 0; s < symbolCount; ++s) code->count[lengths[s]]++;
    int left = 1;
    for (int length = 1; length <= kMaxBits; ++length) {
        left = 2 * left - code->count[length];
        if (left < 0) return false;
    }
    uint16_t offsets[kMaxBits + 2];
    offsets[1] = 0;
    for (int length = 1; length <= kMaxBits; ++length)
        offsets[length + 1] = offsets[length] + code->count[length];
    code->firstPastFast = 0;
    code->indexPastFast = 0;
    for (int length = 1; length <= kFastBits; ++length) {
        code->indexPastFast += code->count[length];
        code->firstPastFast = (code->firstPastFast + code->count[length]) << 1;
    }
    for (int s = 0; s < symbolCount; ++s)
        if (lengths[s] != 0) code->symbols[offsets[lengths[s]]++] = static_cast<uint16_t>(s);
    code->hasFast = withFast;
    if (withFast)
        LayOutShortCodes(*code, code->fast, 0, [](int symbol, int length) {
            return static_cast<uint16_t>(length << 9 | symbol);
        });
    return true;
}

int DecodeFrom(BitCursor &cursor, const HuffmanCode &code, int length, int canonical, int first,
               int index);

// Decodes one symbol, or returns -1 for a code the table does not have.
inline int DecodeSymbol(BitCursor &cursor, const HuffmanCode &code) {
    uint16_t entry = code.hasFast ? code.fast[Peek(cursor, kFastBits)] : 0;
    if (entry != 0) {
        cursor.position += entry >> 9;
        return entry & 0x1FF;
    }
    return DecodeFrom(cursor, code, 1, 0, 0, 0);
}

// The canonical decoding from code length `length` on, with the code's bits
// so far, the first code of that length and the index of its first symbol.
int DecodeFrom(BitCursor &cursor, const HuffmanCode &code, int length, int canonical, int first,
               int index) {
    for (; length <= kMaxBits; ++length) {
        if (cursor.position > cursor.limitBits) return -1;
        canonical |= static_cast<int>(Take(cursor, 1));
        int count = code.count[length];
        if (canonical - count < first) return code.symbols[index + (canonical - first)];
        index += count;
        first = (first + count) << 1;
        canonical <<= 1;
    }
    return -1;
}

// Decodes a symbol whose code is known to be longer than kFastBits.
int DecodeLongSymbol(BitCursor &cursor, const HuffmanCode &code) {
    int canonical = static_cast<int>(ReverseBits(Take(cursor, kFastBits), kFastBits)) << 1;
    return DecodeFrom(cursor, code, kFastBits + 1, canonical, code.firstPastFast,
                      code.indexPastFast);
}

bool ReadFixedCodes(HuffmanCode *litLen, HuffmanCode *distance) {
    uint8_t lengths[kLitLenSymbols];
    for (int s = 0; s < kLitLenSymbols; ++s)
        lengths[s] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
    uint8_t distanceLengths[kDistanceSymbols];
    std::memset(distanceLengths, 5, sizeof distanceLengths);
    return BuildCode(lengths, kLitLenSymbols, litLen, false) &&
           BuildCode(distanceLengths, kDistanceSymbols, distance, false);
}

// Reads past the data's end only as far as its slack: every read starts at
// most at the end.
bool ReadDynamicCodes(BitCursor &cursor, HuffmanCode *litLen, HuffmanCode *distance) {
    if (cursor.position + 14 > cursor.limitBits) return false;
    int litLenCount = static_cast<int>(Take(cursor, 5)) + 257;
    int distanceCount = static_cast<int>(Take(cursor, 5)) + 1;
    int lengthCodeCount = static_cast<int>(Take(cursor, 4)) + 4;
    if (litLenCount > 286 || distanceCount > 30) return false;
    uint8_t lengthCodeLengths[19] = {0};
    for (int i = 0; i < lengthCodeCount; ++i) {
        if (cursor.position > cursor.limitBits) return false;
        lengthCodeLengths[kCodeLengthOrder[i]] = static_cast<uint8_t>(Take(cursor, 3));
    }
    HuffmanCode lengthCode;
    if (!BuildCode(lengthCodeLengths, 19, &lengthCode, true)) return false;
    uint8_t lengths[286 + 30] = {0};
    int total = litLenCount + distanceCount;
    for (int i = 0; i < total;) {
        if (cursor.position > cursor.limitBits) return false;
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
    return BuildCode(lengths, litLenCount, litLen, false) &&
           BuildCode(lengths + litLenCount, distanceCount, distance, false);
}

// The walk's table, one half for each thing that can come next in a Huffman
// block: a literal/length code, or a distance code. An entry, for the next
// kFastBits bits, tells how many bits the codes they hold take with their
// extra bits, and which half is read next. Where the bits hold more than one
// whole code (a literal and what follows it, a length and its distance), the
// entry takes them together. An entry counts only codes its bits determine
// completely; the extra bits, whose values do not matter, may reach past them. An end-of-block
// code and bits that are no code stop the walk for DecodeSymbol, as does the
// beginning of a code longer than kFastBits until the second table replaces
// it (PeekEntry): such an entry advances nothing and stays in its half, so
// that a walk taking it stays where it stopped.
constexpr uint16_t kAdvanceMask = 63;
constexpr uint16_t kEndOfBlock = 1 << 6;
constexpr uint16_t kCareful = 1 << 7;
constexpr uint16_t kStops = kEndOfBlock | kCareful;
constexpr uint16_t kLongPrefix = 1 << 8;  // a stop whose bits begin longer codes (WalkTable)
constexpr uint16_t kDistanceNext = 1 << kFastBits;  // the distance half's offset
constexpr uint64_t kIndexMask = (uint64_t(1) << kFastBits) - 1;

constexpr int kCodeLengthShift = 12;  // single entries and stops: the code's own length
static_assert(kFastBits < kCodeLengthShift, "the distance half's flag is below the code length");

bool IsLengthSymbol(int symbol) { return symbol > 256 && symbol < 286; }

// Codes longer than kFastBits are looked up in a second step: the entry for
// their first kFastBits bits is a stop marked kLongPrefix, and longStart at
// the same index tells where the entries for the following bits are in
// `longer` (start << 3 | the number of those bits). The entries there are
// single entries of the whole code. Canonical codes fill their prefixes in
// order of length, so only a prefix where the length changes (4 at most) has
// more entries than codes: both halves need at most 286 + 30 + 10 * 32 = 636.
// Were `longer` ever short, a prefix would stay an unmarked stop, decoded
// code by code.
constexpr int kLongerEntries = 1024;
constexpr int kLongerBitsShift = 3;
static_assert(kMaxBits - kFastBits < (1 << kLongerBitsShift), "the bits past the table fit");
static_assert(kLongerEntries << kLongerBitsShift <= 0xFFFF, "a start fits in longStart");

struct WalkTable {
    uint16_t single[2 << kFastBits];  // one code and its extra bits
    uint16_t entries[2 << kFastBits];
    uint16_t longStart[2 << kFastBits];  // set only where an entry is marked kLongPrefix
    uint16_t longer[kLongerEntries];
    int longerUsed;
};

// What a symbol adds to its code in a single entry.
uint16_t LiteralLengthUnit(int symbol) {
    if (symbol < 256) return 0;
    if (symbol == 256) return kEndOfBlock;
    if (symbol > 285) return kCareful;
    return static_cast<uint16_t>(kLengthExtra[symbol - 257] | kDistanceNext);
}

uint16_t DistanceUnit(int symbol) { return symbol < 30 ? kDistanceExtra[symbol] : kCareful; }

// A single entry: the code of `length` bits whose symbol adds `unit`.
uint16_t SingleEntry(uint16_t unit, int length, uint16_t half) {
    uint16_t taken = static_cast<uint16_t>(unit + length);
    uint16_t stay = static_cast<uint16_t>(unit | half);
    return static_cast<uint16_t>((unit & kStops ? stay : taken) | length << kCodeLengthShift);
}

// The entries for bits that are no code, or begin a code longer than
// kFastBits that is decoded code by code.
uint16_t NoCodeEntry(uint16_t half) {
    return static_cast<uint16_t>(kCareful | half | kMaxBits << kCodeLengthShift);
}

// How many bits past kFastBits the run of long codes that begins with one of
// `length` bits needs: the fewest that the codes still to place fill, at
// most as many as the longest code has.
int RunBits(const uint16_t *remaining, int length) {
    int bits = length - kFastBits;
    for (int left = 1 << bits; length < kMaxBits; ++length, ++bits, left <<= 1) {
        left -= remaining[length];
        if (left <= 0) break;
    }
    return bits;
}

// The codes longer than kFastBits, from `canonical`, the first code of
// kFastBits + 1 bits, and the symbol at `index`: each run of codes with the
// same first kFastBits bits (neighbours in canonical order) gets RunBits'
// entries in `longer`. `single` and `longStart` are the half's own.
void FillLonger(const HuffmanCode &code, const uint16_t *units, uint16_t half, uint32_t canonical,
                int index, uint16_t *single, uint16_t *longStart, WalkTable *table) {
    uint16_t remaining[kMaxBits + 1];
    std::memcpy(remaining, code.count, sizeof remaining);
    uint32_t runPrefix = ~0u;
    uint16_t *run = nullptr;
    int runBits = 0;
    for (int length = kFastBits + 1; length <= kMaxBits; ++length, canonical <<= 1) {
        int past = length - kFastBits;
        for (int k = 0; k < code.count[length]; ++k, ++canonical, --remaining[length]) {
            uint32_t prefix = canonical >> past;
            if (prefix != runPrefix) {
                runPrefix = prefix;
                runBits = RunBits(remaining, length);
                if (table->longerUsed + (1 << runBits) > kLongerEntries) return;
                uint32_t at = ReverseBits(prefix, kFastBits);
                run = table->longer + table->longerUsed;
                std::fill(run, run + (1 << runBits), NoCodeEntry(half));
                longStart[at] =
                    static_cast<uint16_t>(table->longerUsed << kLongerBitsShift | runBits);
                single[at] = static_cast<uint16_t>(single[at] | kLongPrefix);
                table->longerUsed += 1 << runBits;
            }
            uint16_t entry = SingleEntry(units[code.symbols[index + k]], length, half);
            uint32_t suffix = canonical & ((1u << past) - 1);
            for (uint32_t i = ReverseBits(suffix, past); i < (1u << runBits); i += 1u << past)
                run[i] = entry;
        }
        index += code.count[length];
    }
}

// The entries of one code alone; `half` is the half they are in.
void FillSingle(const HuffmanCode &code, const uint16_t *units, uint16_t half, uint16_t *single,
                uint16_t *longStart, WalkTable *table) {
    PastShortCodes past = LayOutShortCodes(
        code, single, NoCodeEntry(half),
        [&](int symbol, int length) { return SingleEntry(units[symbol], length, half); });
    FillLonger(code, units, half, past.canonical, past.index, single, longStart, table);
}

// Joins to each literal/length entry the next single code where its bits
// hold that code whole; the extra bits before it are skipped whatever their
// values. The distance half stays single: a distance's extra bits seldom
// leave room for another whole code, and joining costs more than it saves.
void JoinNextCode(const uint16_t *single, const uint16_t *from, uint16_t *to) {
    std::memcpy(to + kDistanceNext, from + kDistanceNext, sizeof(uint16_t) << kFastBits);
    for (uint32_t index = 0; index < (1u << kFastBits); ++index) {
        uint16_t entry = from[index];
        uint32_t advance = entry & kAdvanceMask;
        uint32_t rest = (index & kIndexMask) >> std::min<uint32_t>(advance, kFastBits);
        uint16_t next = single[(entry & kDistanceNext) | rest];
        bool whole =
            ((entry | next) & kStops) == 0 && advance + (next >> kCodeLengthShift) <= kFastBits;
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
    table->longerUsed = 0;
    FillSingle(litLen, units.litLen, 0, table->single, table->longStart, table);
    FillSingle(distance, units.distance, kDistanceNext, table->single + kDistanceNext,
               table->longStart + kDistanceNext, table);
    JoinNextCode(table->single, table->single, table->entries);
}

uint64_t LoadWord(const uint8_t *bytes) {
    uint64_t word;
    std::memcpy(&word, bytes, sizeof word);
    return word;
}

// A walk through the table: `bits` holds `left` bits of the data, 56 to 63
// after each refill, which two entries cannot use up (28 bits at most each:
// a long code of 15 bits and 13 extra bits; joined codes take kFastBits and
// 13 extra bits at most); `next` is the byte after them; `half` is the
// table's half read next, the address of its entries, so that the next
// entry's index is the bits alone (one step less from entry to entry). The
// fields' order keeps the compiler from packing two of them into one vector
// register, which makes each step wait longer.
struct Walker {
    uint64_t bits;
    const uint16_t *half;
    uint32_t left;
    const uint8_t *next;
};

// Starts with 56 to 63 bits in hand: all 64 would make the refill's shift
// as wide as the word.
Walker StartWalker(const uint8_t *data, uint64_t position, bool distanceNext,
                   const WalkTable &table) {
    const uint8_t *at = data + (position >> 3);
    uint32_t skip = static_cast<uint32_t>(position & 7);
    uint32_t whole = skip == 0 ? 1 : 0;
    return {LoadWord(at) >> skip, table.entries + (distanceNext ? kDistanceNext : 0u),
            64 - skip - 8 * whole, at + 8 - whole};
}

bool DistanceNext(const Walker &walker, const WalkTable &table) {
    return walker.half != table.entries;
}

uint64_t WalkerPosition(const Walker &walker, const uint8_t *data) {
    return 8 * uint64_t(walker.next - data) - walker.left;
}

// The position and the half, one number that grows along a walk.
uint64_t WalkerPlace(const Walker &walker, const uint8_t *data, const WalkTable &table) {
    return WalkerPosition(walker, data) << 1 | DistanceNext(walker, table);
}

// The entry for the walker's next bits; past a kLongPrefix stop, the long
// code's own (its bits are in hand: an entry leaves at least 28 of them).
uint16_t PeekEntry(const Walker &walker, const WalkTable &table) {
    uint32_t index = static_cast<uint32_t>(walker.bits & kIndexMask);
    uint16_t entry = walker.half[index];
    if (__builtin_expect((entry & kLongPrefix) != 0, 0)) {
        uint16_t startAndBits = table.longStart[(walker.half - table.entries) + index];
        uint32_t past = static_cast<uint32_t>(walker.bits >> kFastBits) &
                        ((1u << (startAndBits & ((1 << kLongerBitsShift) - 1))) - 1);
        entry = table.longer[(startAndBits >> kLongerBitsShift) + past];
    }
    return entry;
}

// Takes an entry without refilling: two entries fit in the bits in hand.
void SkipEntry(Walker &walker, uint16_t entry, const WalkTable &table) {
    uint32_t advance = entry & kAdvanceMask;
    walker.bits >>= advance;
    walker.left -= advance;
    walker.half = table.entries + (entry & kDistanceNext);
}

// `next` must be at most the data's end (the data has a word's slack past it).
void Refill(Walker &walker) {
    walker.bits |= LoadWord(walker.next) << walker.left;
    walker.next += (63 - walker.left) >> 3;
    walker.left |= 56;
}

// Takes an entry that does not stop the walk.
void TakeEntry(Walker &walker, uint16_t entry, const WalkTable &table) {
    SkipEntry(walker, entry, table);
    Refill(walker);
}

// One walk alone, up to a stopping entry (returned) or the data's end (0).
uint16_t WalkAlone(Walker &walker, const WalkTable &table, const uint8_t *end) {
    while (walker.next <= end) {
        uint16_t entry = PeekEntry(walker, table);
        if (entry & kStops) return entry;
        TakeEntry(walker, entry, table);
    }
    return 0;
}

// One symbol decoded code by code, with its extra bits: 1 when it ends the
// block (the cursor past it), -1 when the bits are no symbol, 0 otherwise.
// `isLong` tells that the code is longer than kFastBits.
int TakeCarefully(BitCursor &cursor, const HuffmanCode &litLen, const HuffmanCode &distance,
                  bool *distanceNext, bool isLong = false) {
    auto decode = [&](const HuffmanCode &code) {
        return isLong ? DecodeLongSymbol(cursor, code) : DecodeSymbol(cursor, code);
    };
    if (cursor.position > cursor.limitBits) return -1;
    if (*distanceNext) {
        int symbol = decode(distance);
        if (symbol < 0 || symbol >= 30) return -1;
        cursor.position += kDistanceExtra[symbol];
        *distanceNext = false;
        return 0;
    }
    int symbol = decode(litLen);
    if (symbol == 256) return 1;
    if (symbol < 0 || (symbol > 256 && !IsLengthSymbol(symbol))) return -1;
    if (symbol > 256) {
        cursor.position += kLengthExtra[symbol - 257];
        *distanceNext = true;
    }
    return 0;
}

struct BlockCodes {
    const HuffmanCode &litLen;
    const HuffmanCode &distance;
    const WalkTable &table;
};

// The walk at a stopping entry: past an end-of-block code (taken 1), or on
// past a symbol decoded code by code (taken 0, the walk started again after
// it), or failed (taken -1). The walkers stay in registers while the walk
// runs: they go to and come from here by value.
struct Stopped {
    int taken;
    Walker walker;
};

__attribute__((noinline)) Stopped TakeStop(BitCursor &cursor, const BlockCodes &codes,
                                           uint16_t entry, Walker walker) {
    cursor.position = WalkerPosition(walker, cursor.data);
    if (entry & kEndOfBlock) {
        cursor.position += entry >> kCodeLengthShift;
        return {1, walker};
    }
    bool distanceNext = DistanceNext(walker, codes.table);
    bool isLong = (entry >> kCodeLengthShift) > kFastBits;  // no code of kFastBits bits or fewer
    int taken = TakeCarefully(cursor, codes.litLen, codes.distance, &distanceNext, isLong);
    if (taken != 0) return {taken, walker};
    if (cursor.position > cursor.limitBits) return {-1, walker};
    return {0, StartWalker(cursor.data, cursor.position, distanceNext, codes.table)};
}

// A walk's steps wait on each other, one table read after the last. To
// keep the processor busy a second walk runs beside the true one, from a
// guessed position further on, noting its place every two steps. Once the
// true walk reaches a place the guess noted (the same bit, the same half), the
// guess from there on is the true walk, which then goes on from where the
// guess got to. Where the true walk reaches no such place, the guess is
// dropped: the walk is the same either way, only its speed depends on it.
// The guess takes its steps without a test for stops (a long code it looks
// up as the true walk does): at a stop it stays there.
constexpr int kGuessSteps = 256;
constexpr int kFewestGuessSteps = 16;
constexpr uint64_t kMostBitsPerStep = kMaxBits + 13;

// Walks the block's symbols: 1 past its end-of-block code, -1 where the
// bits are no symbol, 0 where the data's end is too near for the table's
// whole words (the cursor and `distanceNext` tell where the walk got to).
int WalkSymbols(BitCursor &cursor, const BlockCodes &codes, bool *distanceNext) {
    const uint8_t *data = cursor.data;
    const uint8_t *end = data + (cursor.limitBits >> 3);
    const WalkTable &table = codes.table;
    Walker truth = StartWalker(data, cursor.position, *distanceNext, table);
    uint64_t lead = kGuessSteps * 10;  // how far the true walk got in a round
    for (;;) {
        uint64_t from = WalkerPosition(truth, data);
        // Both walks must keep a word of data past their bits to the end:
        // near it, the rounds are shorter.
        int steps = kGuessSteps;
        uint64_t ahead = lead;
        while (steps >= kFewestGuessSteps &&
               from + ahead + 2 * uint64_t(steps) * kMostBitsPerStep + 128 > cursor.limitBits)
            steps /= 2, ahead /= 2;
        if (steps < kFewestGuessSteps) break;
        Walker guess = StartWalker(data, from + ahead, false, table);
        // The guess's place before each pair of steps: once the walks are
        // one, the true walk passes every place the guess notes.
        const int placeCount = steps / 2 + 1;
        uint64_t places[kGuessSteps / 2 + 1];
        for (int pair = 0; pair < placeCount - 1; ++pair) {
            places[pair] = WalkerPlace(guess, data, table);
            for (int step = 0; step < 2; ++step) {
                uint16_t entry = PeekEntry(truth, table);
                if (entry & kStops) {
                    Stopped stopped = TakeStop(cursor, codes, entry, truth);
                    if (stopped.taken != 0) return stopped.taken;
                    truth = stopped.walker;
                } else {
                    SkipEntry(truth, entry, table);
                }
                SkipEntry(guess, PeekEntry(guess, table), table);
            }
            Refill(truth);
            Refill(guess);
        }
        places[placeCount - 1] = WalkerPlace(guess, data, table);
        lead = (WalkerPosition(truth, data) - from) * (kGuessSteps / steps);
        // The true walk on alone until it meets the guess or passes it.
        for (int seen = 0;;) {
            uint64_t place = WalkerPlace(truth, data, table);
            while (seen < placeCount && places[seen] < place) ++seen;
            if (seen == placeCount) break;
            if (places[seen] == place) {
                truth = guess;
                break;
            }
            uint16_t entry = PeekEntry(truth, table);
            if (entry & kStops) {
                Stopped stopped = TakeStop(cursor, codes, entry, truth);
                if (stopped.taken != 0) return stopped.taken;
                truth = stopped.walker;
            } else {
                TakeEntry(truth, entry, table);
            }
        }
    }
    for (;;) {
        uint16_t stop = WalkAlone(truth, table, end);
        if (stop == 0) break;
        Stopped stopped = TakeStop(cursor, codes, stop, truth);
        if (stopped.taken != 0) return stopped.taken;
        truth = stopped.walker;
    }
    cursor.position = WalkerPosition(truth, data);
    *distanceNext = DistanceNext(truth, table);
    return 0;
}

// Skips the symbols of a Huffman block up to and past its end-of-block code:
// through the walk's table, and symbol by symbol near the data's end.
bool SkipCodedBlock(BitCursor &cursor, const BlockCodes &codes) {
    bool distanceNext = false;
    for (;;) {
        if (cursor.position > cursor.limitBits) return false;
        int walked = WalkSymbols(cursor, codes, &distanceNext);
        if (walked != 0) return walked > 0;
        int taken = TakeCarefully(cursor, codes.litLen, codes.distance, &distanceNext);
        if (taken != 0) return taken > 0;
    }
}

bool WalkCodedBlock(BitCursor &cursor, const HuffmanCode &litLen, const HuffmanCode &distance,
                    WalkTable *table) {
    BuildWalkTable(litLen, distance, table);
    return SkipCodedBlock(cursor, BlockCodes{litLen, distance, *table});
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
