// The values a user gives the effect and its composite as text, the way every
// host that takes them from a person reads them: numbers kept as given until
// the module's declared range is known, the colour in hexadecimal, the
// downsample factors, the quality, opacity and mode words, and the Glow Type
// among the module's declared choices. Each reader names the option as the
// user wrote it ("--blur" for the tool, "blur" for a keyword) in its
// one-line message, so the same mistake reads the same in every host.
#ifndef INNERGLOW_SESSION_EFFECT_OPTIONS_H
#define INNERGLOW_SESSION_EFFECT_OPTIONS_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "host/effect_host.h"
#include "composite/composite.h"
#include "session/declared_effect.h"

// A decimal number as given, kept until the module's range is known.
struct NumberRequest {
    bool given = false;
    std::string text;
    int64_t fixed = 0;      // 16.16, rounded to the nearest 1/65536
    bool tooLarge = false;  // far beyond any range a slider can declare
};

// A whole number without a sign ("12"); values past 10^9 stay past it.
bool ParseWhole(const char *text, int64_t *value);

// A plain decimal number ("12", "0.5", ".25", "-3") as a request; false
// with "NAME: 'TEXT' is not a number" otherwise.
bool ReadNumber(const char *name, const char *value, NumberRequest *target, std::string *message);

// A colour RRGGBB in hexadecimal, optionally after '#', as an opaque pixel.
bool ReadColor(const char *name, const char *value, Pixel8 *color, std::string *message);

// "X/Y" for both axes or "X1/Y1,X2/Y2" for horizontal, vertical, with
// whole numbers 1 <= X <= Y < 2^31.
bool ReadDownsample(const char *name, const char *value, DownsampleFactor *x, DownsampleFactor *y,
                    std::string *message);

// A table's words joined by separator, in its order, for the messages and
// help texts that list the choices.
std::string JoinedWords(const char *const *words, size_t count, const char *separator);
template <size_t Count>
std::string JoinedWords(const char *const (&words)[Count], const char *separator) {
    return JoinedWords(words, Count, separator);
}

// Text in lower case (ASCII letters only), as the hosts match words.
std::string LowerCase(std::string text);

// "draft" (0) or "high" (1), the word of a quality, and the quality words
// joined by separator.
bool ReadQuality(const char *name, const char *value, int32_t *quality, std::string *message);
const char *QualityWord(int32_t quality);
std::string QualityWords(const char *separator);

// A percent with decimals, 0 to 100, rounded to a whole one as the frei0r
// filter rounds its Opacity of PERCENT / 100, so that the hosts give equal
// frames.
bool ReadOpacity(const char *name, const char *value, int32_t *percent, std::string *message);

// One of the composite's mode words (kBlendModeNames), and a mode's word.
bool ReadMode(const char *name, const char *value, BlendMode *mode, std::string *message);
const char *ModeWord(BlendMode mode);
// The mode words joined by separator, in the table's order.
std::string ModeWords(const char *separator);

// A requested number within the declared slider's range, or its default
// when not given; false with "NAME: TEXT is out of range (MIN to MAX UNIT)".
bool ResolveNumber(const char *name, const NumberRequest &request, const DeclaredSlider &slider,
                   const char *unit, int32_t *target, std::string *message);

// A Glow Type word (any case) as the declared choice's number, or the
// declared default when given is empty.
bool ResolveGlowType(const char *name, const DeclaredEffect &declared, const std::string &given,
                     int32_t *target, std::string *message);

// The words of the Glow Type choices: their declared names in lower case,
// choice 1 first, joined by separator; and the default's word.
std::string GlowTypeWords(const DeclaredEffect &declared, const char *separator);
std::string DefaultGlowTypeWord(const DeclaredEffect &declared);

// A slider's range as "0 to 50 pixels" (unit " pixels" or "").
std::string RangeText(const DeclaredSlider &slider, const char *unit);

// A colour as RRGGBB.
std::string HexColor(Pixel8 color);

#endif
