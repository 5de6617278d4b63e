// Reading the effect's values from text. Numbers are kept as their text and
// its 16.16 value until the module's range is known, so that an
// out-of-range message quotes what the user wrote.
#include "session/effect_options.h"

#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <limits>

#include "session/fraction_to_whole.h"

namespace {

// Reads a plain decimal number ("12", "0.5", ".25", "-3") into 16.16 fixed
// point, rounded to the nearest 1/65536. Returns false when text is not
// such a number; *tooLarge is set for numbers far beyond any range here.
bool ParseFixed16(const char *text, int64_t *fixed, bool *tooLarge) {
    *tooLarge = false;
    // The sign is taken off first and put back only at the end, so the rounding below works on the
    // magnitude. A lone sign fails later, as no digit has been counted.
    bool negative = *text == '-';
    if (*text == '-' || *text == '+') ++text;
    int64_t whole = 0;
    int wholeDigits = 0;
    for (; *text >= '0' && *text <= '9'; ++text, ++wholeDigits) {
        // Stops whole from growing past nine significant digits, which keeps the product with
        // 65536 far inside 64 bits. Leading zeros cost nothing, since whole stays 0 through them.
        if (whole < 100000000)
            whole = whole * 10 + (*text - '0');
        else
            *tooLarge = true;
    }
    int64_t fraction = 0, scale = 1;
    int fractionDigits = 0;
    if (*text == '.') {
        for (++text; *text >= '0' && *text <= '9'; ++text, ++fractionDigits) {
            // Nine decimals are kept, so the scaled fraction below cannot overflow; later digits
            // are still read and counted, but do not change the value.
            if (scale < 1000000000) {
                fraction = fraction * 10 + (*text - '0');
                scale *= 10;
            }
        }
    }
    // Counting the digits on both sides lets "5." and ".5" through and refuses "." and the empty
    // text.
    if (*text != '\0' || wholeDigits + fractionDigits == 0) return false;
    // Adding scale, half of the divisor 2 * scale, rounds to nearest: for "0.00001" fraction is 1
    // and scale 100000, so (131072 + 100000) / 200000 gives 1. Halves go away from zero, because
    // the sign is applied afterwards.
    int64_t value = whole * 65536 + (fraction * 65536 * 2 + scale) / (2 * scale);
    *fixed = negative ? -value : value;
    // A number marked tooLarge still counts as parsed; ResolveNumber turns it into a range
    // message.
    return true;
}

std::string Quoted(const char *value) { return std::string("'") + value + "'"; }

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// One factor "X/Y" with 1 <= X <= Y: a host renders at full or reduced
// resolution. Both numbers fit the host record's signed 32-bit numerator;
// how small a resolution still leaves room for a frame is the module's to
// say, frame by frame.
bool ParseFactor(const std::string &text, DownsampleFactor *factor) {
    // Splits at the first slash; a second one stays in the denominator's text, where ParseWhole
    // refuses it.
    size_t slash = text.find('/');
    if (slash == std::string::npos) return false;
    int64_t numerator = 0, denominator = 0;
    if (!ParseWhole(text.substr(0, slash).c_str(), &numerator) ||
        !ParseWhole(text.substr(slash + 1).c_str(), &denominator))
        return false;
    // The numerator is at most the denominator, so the one upper bound covers both and the casts
    // below lose nothing.
    if (numerator < 1 || numerator > denominator ||
        denominator > std::numeric_limits<int32_t>::max())
        return false;
    *factor = DownsampleFactor{static_cast<int32_t>(numerator), static_cast<uint32_t>(denominator)};
    return true;
}

// The quality words.
struct NamedValue {
    const char *word;
    int32_t value;
};
// The one table behind ReadQuality, QualityWord and QualityWords; its order is the order of the
// words in messages.
const NamedValue kQualities[] = {{"draft", 0}, {"high", 1}};

// Whether text is a plain decimal number without a sign: "12", "0.5", ".25".
bool IsPlainDecimal(const char *text) {
    int digits = 0;
    for (; *text >= '0' && *text <= '9'; ++text) ++digits;
    if (*text == '.')
        for (++text; *text >= '0' && *text <= '9'; ++text) ++digits;
    return *text == '\0' && digits > 0;
}

}  // namespace

std::string JoinedWords(const char *const *words, size_t count, const char *separator) {
    std::string joined;
    for (size_t i = 0; i < count; ++i) joined += (i == 0 ? "" : separator) + std::string(words[i]);
    return joined;
}

std::string LowerCase(std::string text) {
    // tolower is undefined for negative values other than EOF, which a plain char above 127 may
    // be; hence the cast to unsigned char.
    for (char &c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

bool ParseWhole(const char *text, int64_t *value) {
    if (*text == '\0') return false;
    int64_t result = 0;
    for (; *text; ++text) {
        // Signs, spaces and points are refused along with letters, and value is left untouched
        // then.
        if (*text < '0' || *text > '9') return false;
        if (result < 1000000000) result = result * 10 + (*text - '0');
    }
    *value = result;
    return true;
}

bool ReadNumber(const char *name, const char *value, NumberRequest *target, std::string *message) {
    // Filled in a local, so that a failed parse leaves the target as it was.
    NumberRequest request;
    if (!ParseFixed16(value, &request.fixed, &request.tooLarge)) {
        *message = std::string(name) + ": " + Quoted(value) + " is not a number";
        return false;
    }
    // Tells a typed number, even 0, from an absent one, for which ResolveNumber takes the slider's
    // default.
    request.given = true;
    request.text = value;
    *target = request;
    return true;
}

bool ReadColor(const char *name, const char *value, Pixel8 *color, std::string *message) {
    const char *digits = *value == '#' ? value + 1 : value;
    uint8_t channel[3];
    // The length is checked before any digit is indexed; the loop relies on it to stay inside the
    // text.
    bool valid = std::strlen(digits) == 6;
    for (int i = 0; valid && i < 3; ++i) {
        int high = HexDigit(digits[2 * i]), low = HexDigit(digits[2 * i + 1]);
        valid = high >= 0 && low >= 0;
        // "FF8000" gives 255, 128 and 0. When a digit was bad, this value is meaningless but is
        // never used, since valid is already false.
        channel[i] = static_cast<uint8_t>(high * 16 + low);
    }
    if (!valid) {
        *message =
            std::string(name) + ": " + Quoted(value) + " is not a colour RRGGBB in hexadecimal";
        return false;
    }
    *color = Pixel8{255, channel[0], channel[1], channel[2]};
    return true;
}

bool ReadDownsample(const char *name, const char *value, DownsampleFactor *x, DownsampleFactor *y,
                    std::string *message) {
    std::string text(value);
    size_t comma = text.find(',');
    DownsampleFactor across, down;
    // A single factor serves both axes, while "1/2,1/4" sets x to 1/2 and y to 1/4. The results go
    // to locals first, so a bad second factor does not leave x changed alone.
    bool valid = comma == std::string::npos ? ParseFactor(text, &across) && ParseFactor(text, &down)
                                            : ParseFactor(text.substr(0, comma), &across) &&
                                                  ParseFactor(text.substr(comma + 1), &down);
    if (!valid) {
        *message = std::string(name) + ": " + Quoted(value) +
                   " is not X/Y or X1/Y1,X2/Y2 with whole numbers 1 <= X <= Y < 2^31";
        return false;
    }
    *x = across;
    *y = down;
    return true;
}

bool ReadQuality(const char *name, const char *value, int32_t *quality, std::string *message) {
    for (const NamedValue &entry : kQualities) {
        // The match is exact, including case, unlike that of the glow type names.
        if (std::strcmp(entry.word, value) != 0) continue;
        *quality = entry.value;
        return true;
    }
    *message = std::string(name) + ": " + Quoted(value) + " is not one of " + QualityWords(", ");
    return false;
}

const char *QualityWord(int32_t quality) {
    for (const NamedValue &entry : kQualities)
        if (entry.value == quality) return entry.word;
    return "?";
}

std::string QualityWords(const char *separator) {
    std::string words;
    for (const NamedValue &entry : kQualities)
        words += (words.empty() ? "" : separator) + std::string(entry.word);
    return words;
}

bool ReadOpacity(const char *name, const char *value, int32_t *percentOut, std::string *message) {
    double percent = 0.0;
    // from_chars alone would also take "-5", "1e2", "inf" and "nan", and would stop without an
    // error at trailing text such as "50x". The check before it rules these out.
    if (!IsPlainDecimal(value) ||
        std::from_chars(value, value + std::strlen(value), percent).ec != std::errc()) {
        *message = std::string(name) + ": " + Quoted(value) + " is not a number of percent";
        return false;
    }
    // Only the upper bound needs a test, since a number without a sign cannot be below 0.
    if (percent > double(MaxOpacityPercent)) {
        *message = std::string(name) + ": " + value + " is out of range (0 to " +
                   std::to_string(MaxOpacityPercent) + ")";
        return false;
    }
    *percentOut = ScaleUnitValue(percent / MaxOpacityPercent, MaxOpacityPercent);
    return true;
}

bool ReadMode(const char *name, const char *value, BlendMode *mode, std::string *message) {
    // Words come from the table shared through composite.h, so a mode added there is accepted here
    // and listed in the message.
    for (const BlendModeName &entry : kBlendModeNames) {
        if (std::strcmp(entry.word, value) != 0) continue;
        *mode = entry.mode;
        return true;
    }
    *message = std::string(name) + ": " + Quoted(value) + " is not one of " + ModeWords(", ");
    return false;
}

const char *ModeWord(BlendMode mode) {
    for (const BlendModeName &entry : kBlendModeNames)
        if (entry.mode == mode) return entry.word;
    return "?";
}

std::string ModeWords(const char *separator) {
    std::string words;
    for (const BlendModeName &entry : kBlendModeNames)
        words += (words.empty() ? "" : separator) + std::string(entry.word);
    return words;
}

std::string RangeText(const DeclaredSlider &slider, const char *unit) {
    // The unit is appended as it stands, once, after the upper bound; any space before it must be
    // part of it.
    return FixedText(slider.validMin) + " to " + FixedText(slider.validMax) + unit;
}

bool ResolveNumber(const char *name, const NumberRequest &request, const DeclaredSlider &slider,
                   const char *unit, int32_t *target, std::string *message) {
    if (!request.given) {
        *target = slider.defaultValue;
        return true;
    }
    // Both bounds are allowed, and the comparison runs in 64 bits before the value is narrowed, so
    // the cast below is exact. With a maximum of 50 (3276800), "50.00001" becomes 3276801 and is
    // refused, while "50.000001" rounds to 3276800 and passes.
    if (request.tooLarge || request.fixed < slider.validMin || request.fixed > slider.validMax) {
        *message = std::string(name) + ": " + request.text + " is out of range (" +
                   RangeText(slider, unit) + ")";
        return false;
    }
    *target = static_cast<int32_t>(request.fixed);
    return true;
}

std::string GlowTypeWords(const DeclaredEffect &declared, const char *separator) {
    std::string list;
    for (const std::string &choice : declared.glowTypeChoices)
        list += (list.empty() ? "" : separator) + LowerCase(choice);
    return list;
}

std::string DefaultGlowTypeWord(const DeclaredEffect &declared) {
    // Choice numbers start at 1 and the vector at 0. A default outside the list is shown by its
    // number, such as "choice 0", instead of indexing past the names.
    int32_t index = declared.glowTypeDefault - 1;
    if (index < 0 || index >= int32_t(declared.glowTypeChoices.size()))
        return "choice " + std::to_string(declared.glowTypeDefault);
    return LowerCase(declared.glowTypeChoices[index]);
}

bool ResolveGlowType(const char *name, const DeclaredEffect &declared, const std::string &given,
                     int32_t *target, std::string *message) {
    // An empty word stands for an option not given.
    if (given.empty()) {
        *target = declared.glowTypeDefault;
        return true;
    }
    for (size_t index = 0; index < declared.glowTypeChoices.size(); ++index) {
        // Both sides are lowered, so the words GlowTypeWords lists are accepted in any case. If
        // two choices differ only in case, the first wins.
        if (LowerCase(declared.glowTypeChoices[index]) == LowerCase(given)) {
            *target = int32_t(index) + 1;
            return true;
        }
    }
    *message = std::string(name) + ": " + Quoted(given.c_str()) + " is not one of " +
               GlowTypeWords(declared, ", ");
    return false;
}

std::string HexColor(Pixel8 color) {
    // Room for six digits and the terminator. Alpha is left out, and ReadColor accepts the text
    // and sets alpha to 255.
    char text[8];
    std::snprintf(text, sizeof text, "%02X%02X%02X", color.red, color.green, color.blue);
    return text;
}
