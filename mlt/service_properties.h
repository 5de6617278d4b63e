// The MLT service "innerglow" and its six properties, as its metadata
// describes them and its filter reads them: color, blur, intensity and type
// with the names, ranges and defaults the module declares, opacity and mode
// with the composite's. The metadata file, the editors' files and the
// filter's reading of a frame's properties all come from this one table, so nothing about a
// property is written twice.
//
// Nothing here needs MLT itself: the table is made at build time by
// innerglow_describe, and read again by the filter at run time.
#ifndef INNERGLOW_MLT_SERVICE_PROPERTIES_H
#define INNERGLOW_MLT_SERVICE_PROPERTIES_H

#include <cstdint>
#include <string>
#include <vector>

#include "composite/composite.h"
#include "session/declared_effect.h"
#include "session/effect_session.h"

// The name MLT creates the filter by, and its metadata file's.
constexpr const char *kServiceName = "innerglow";
constexpr const char *kMetadataFileName = "filter_innerglow.yml";
// The title MLT's metadata gives it, and the editors list it under.
constexpr const char *kServiceTitle = "Inner Glow";
constexpr const char *kServiceDescription =
    "Glows inside the clip's shape (its alpha): in from the transparent border (Edge) or out from "
    "the middle (Center)";

enum ServicePropertyIndex {
    PropertyColor,
    PropertyBlur,
    PropertyIntensity,
    PropertyType,
    PropertyOpacity,
    PropertyMode,
    PropertyCount
};

enum ServiceValueKind { ValueColor, ValueNumber, ValueWord };

// One value of a word property: the word MLT carries, the title an editor
// shows, and the number it stands for (a Glow Type choice or a BlendMode).
struct ServiceWord {
    std::string word;
    std::string title;
    int32_t value = 0;
};

struct ServiceProperty {
    const char *identifier = "";
    ServiceValueKind kind = ValueNumber;
    const char *mltType = "";  // the metadata's type: color, float, integer, string
    std::string title;
    const char *description = "";
    // Numbers: the range and default in the property's own units.
    double minimum = 0.0;
    double maximum = 0.0;
    double defaultNumber = 0.0;
    int32_t decimals = 0;  // digits an editor shows after the point
    const char *unit = "";
    // Words: every accepted word, and the default's value.
    std::vector<ServiceWord> words;
    int32_t defaultWord = 0;
    Pixel8 defaultColor = {0, 0, 0, 0};
};

// The six properties, in ServicePropertyIndex order.
std::vector<ServiceProperty> ServiceProperties(const DeclaredEffect &declared);

// Loads the module file at modulePath on a host of its own, reads its
// declared parameters and makes the service's properties from them; false
// with a reason when it cannot be loaded or misuses the host.
bool ReadServiceProperties(const std::string &modulePath, std::vector<ServiceProperty> *properties,
                           std::string *reason);

// The shortest plain decimal text (no exponent) that reads back as the same
// double: "50", "0.5".
std::string NumberText(double value);

// The accepted words of a word property, or their titles, joined by the
// separator.
std::string JoinedWords(const ServiceProperty &property, bool titles, const char *separator);

// A property's default as the text of an MLT property ("0xfafabeff", "5",
// "edge").
std::string DefaultText(const ServiceProperty &property);

// The metadata file in MLT's schema (schema_version 7.0). Every text is
// written so that MLT's reader and a YAML parser read it back unchanged.
std::string MetadataYaml(const std::vector<ServiceProperty> &properties);

// Every text of a property that a generated file holds: its title,
// description and unit, and each word and choice title, with what a
// build's message calls it ("type's word \"edge\"").
enum PropertyTextRole { TextOwn, TextWord, TextChoiceTitle };
struct PropertyText {
    std::string what;
    std::string text;
    PropertyTextRole role = TextOwn;
};
std::vector<PropertyText> PropertyTexts(const ServiceProperty &property);

// Why the metadata cannot hold a title, description, unit, word or choice
// title of the table as it is (a control character, or a text neither of
// its forms holds), naming it; empty when every text fits. The build-time
// program refuses to write such a file.
std::string MetadataRefusal(const std::vector<ServiceProperty> &properties);

// --- Reading values ----------------------------------------------------

// A number for a numeric property: clamped to its range; NaN gives the
// default.
double ClampedNumber(const ServiceProperty &property, double value);

// A number of pixels or of intensity as the module's 16.16 value, rounded
// to the nearest 1/65536 (halves up), as the tool rounds its options.
int32_t FixedPoint(double value);

// The opacity as whole percent, rounded halves up.
int32_t WholePercent(double value);

// The value a word stands for, the word compared without regard to case,
// or given as that value's decimal number (as Kdenlive stores its lists);
// false for a word the property does not accept.
bool FindWord(const ServiceProperty &property, const std::string &word, int32_t *value);

#endif
