// Frame lists and frame name patterns. A pattern's conversions are found
// by one scanner, used both to tell a pattern from a plain name and to make
// a frame's name, so the two can never disagree.
#include "tool/frame_range.h"

#include <cstdio>
#include <cstring>
#include <unordered_set>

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

namespace {

struct FramePiece {
    int64_t first = 0, last = 0, step = 1;
};

int64_t PieceCount(const FramePiece &piece) { return (piece.last - piece.first) / piece.step + 1; }

// Reads one piece of a list, up to the comma or the end; false with the
// reason when it is none of the forms.
bool ReadPiece(const char **at, FramePiece *piece, std::string *reason) {
    const char *start = *at;
    bool valid = ReadFrameNumber(at, &piece->first);
    piece->last = piece->first;
    if (valid && **at == '-') {
        ++*at;
        valid = ReadFrameNumber(at, &piece->last);
        if (valid && (**at == 'x' || **at == '/')) {
            ++*at;
            valid = ReadFrameNumber(at, &piece->step) && piece->step >= 1;
        }
    }
    const char *end = start;
    while (*end != '\0' && *end != ',') ++end;
    std::string text(start, end);
    if (!valid || (**at != '\0' && **at != ',')) {
        *reason = "'" + text +
                  "' is not FIRST-LAST, FIRST-LASTxSTEP, FIRST-LAST/STEP or one frame number";
        return false;
    }
    if (piece->last < piece->first) {
        *reason = text + " ends before it starts";
        return false;
    }
    return true;
}

bool TooMany(const char *text, int64_t count, std::string *message) {
    if (count <= kMostFramesInARange) return false;
    *message = std::string("--frames: ") + text + " has " + std::to_string(count) +
               " frames, more than one run takes (" + std::to_string(kMostFramesInARange) + ")";
    return true;
}

}  // namespace

bool ParseFrameList(const char *text, FrameList *list, std::string *message) {
    std::vector<FramePiece> pieces;
    int64_t total = 0;
    for (const char *at = text;;) {
        FramePiece piece;
        std::string reason;
        if (!ReadPiece(&at, &piece, &reason)) {
            *message = "--frames: " + reason;
            if (std::strchr(text, ',') != nullptr) *message += std::string(" (in ") + text + ")";
            return false;
        }
        pieces.push_back(piece);
        total += PieceCount(piece);
        if (TooMany(text, total, message)) return false;
        if (*at == '\0') break;
        ++at;  // the comma
    }
    FrameList parsed;
    parsed.given = true;
    parsed.numbers.reserve(size_t(total));
    std::unordered_set<int64_t> seen;
    bool repeats = pieces.size() > 1;
    for (const FramePiece &piece : pieces)
        for (int64_t frame = piece.first; frame <= piece.last; frame += piece.step)
            if (!repeats || seen.insert(frame).second) parsed.numbers.push_back(frame);
    *list = std::move(parsed);
    return true;
}

std::string FrameListText(const int64_t *numbers, size_t count) {
    std::string text;
    for (size_t at = 0; at < count;) {
        // The longest run of one step from here; a pair stays two numbers.
        size_t end = at + 1;
        int64_t step = end < count ? numbers[end] - numbers[at] : 0;
        while (step > 0 && end + 1 < count && numbers[end + 1] - numbers[end] == step) ++end;
        if (!text.empty()) text += ',';
        if (step > 0 && end - at >= 2) {
            text += std::to_string(numbers[at]) + "-" + std::to_string(numbers[end]);
            if (step > 1) text += "x" + std::to_string(step);
            at = end + 1;
        } else {
            text += std::to_string(numbers[at]);
            ++at;
        }
    }
    return text;
}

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
