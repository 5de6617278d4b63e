// Frame ranges and frame name patterns. A pattern's conversions are found
// by one scanner, used both to tell a pattern from a plain name and to make
// a frame's name, so the two can never disagree.
#include "tool/frame_range.h"

#include <cstdio>

namespace {

constexpr int64_t kLargestFrameNumber = 999999999;

// Reads whole digits from *text up to a character not a digit; false when
// there are none or the number is beyond the largest frame number.
bool ReadFrameNumber(const char **text, int64_t *number) {
    const char *start = *text;
    int64_t value = 0;
    for (; **text >= '0' && **text <= '9'; ++*text) {
        value = value * 10 + (**text - '0');
        if (value > kLargestFrameNumber) return false;
    }
    *number = value;
    return *text != start;
}

// What stands at position `at` of a name: a frame number conversion (its
// length and zero-padded width), an escaped percent sign, or a plain
// character.
struct NamePiece {
    enum Kind { Plain, Conversion, Percent } kind = Plain;
    size_t length = 1;
    int width = 0;
};

NamePiece PieceAt(const std::string &name, size_t at) {
    NamePiece piece;
    if (name[at] != '%' || at + 1 >= name.size()) return piece;
    char next = name[at + 1];
    if (next == '%') {
        piece.kind = NamePiece::Percent;
        piece.length = 2;
    } else if (next == 'd') {
        piece.kind = NamePiece::Conversion;
        piece.length = 2;
    } else if (next == '0' && at + 3 < name.size() && name[at + 2] >= '1' && name[at + 2] <= '9' &&
               name[at + 3] == 'd') {
        piece.kind = NamePiece::Conversion;
        piece.length = 4;
        piece.width = name[at + 2] - '0';
    }
    return piece;
}

}  // namespace

bool ParseFrameRange(const char *text, FrameRange *range, std::string *message) {
    const char *at = text;
    FrameRange parsed;
    parsed.given = true;
    bool valid = ReadFrameNumber(&at, &parsed.first);
    parsed.last = parsed.first;
    if (valid && *at == '-') {
        ++at;
        valid = ReadFrameNumber(&at, &parsed.last);
        if (valid && *at == '/') {
            ++at;
            valid = ReadFrameNumber(&at, &parsed.step) && parsed.step >= 1;
        }
    }
    if (!valid || *at != '\0') {
        *message = std::string("--frames: '") + text +
                   "' is not FIRST-LAST, FIRST-LAST/STEP or one frame number";
        return false;
    }
    if (parsed.last < parsed.first) {
        *message = std::string("--frames: ") + text + " ends before it starts";
        return false;
    }
    if (FrameCount(parsed) > kMostFramesInARange) {
        *message = std::string("--frames: ") + text + " has " + std::to_string(FrameCount(parsed)) +
                   " frames, more than one run takes (" + std::to_string(kMostFramesInARange) + ")";
        return false;
    }
    *range = parsed;
    return true;
}

int64_t FrameCount(const FrameRange &range) { return (range.last - range.first) / range.step + 1; }

bool IsFramePattern(const std::string &name) {
    for (size_t at = 0; at < name.size();) {
        NamePiece piece = PieceAt(name, at);
        if (piece.kind == NamePiece::Conversion) return true;
        at += piece.length;
    }
    return false;
}

std::string FrameName(const std::string &pattern, int64_t number) {
    std::string name;
    for (size_t at = 0; at < pattern.size();) {
        NamePiece piece = PieceAt(pattern, at);
        if (piece.kind == NamePiece::Conversion) {
            char digits[24];
            std::snprintf(digits, sizeof digits, "%0*lld", piece.width, (long long)number);
            name += digits;
        } else if (piece.kind == NamePiece::Percent) {
            name += '%';
        } else {
            name += pattern[at];
        }
        at += piece.length;
    }
    return name;
}
