// The property table. The effect's four properties take their titles,
// ranges, defaults, display precision and Glow Type choices from the
// declared parameters (the choices' words are their names in lower case);
// opacity and mode take theirs from the composite. What is written here is
// only what belongs to the MLT service itself: the identifiers, the
// descriptions and the units.
#include "mlt/service_properties.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "minihost/minihost.h"

namespace {

// 16.16 fixed point to a number: 98304 gives 1.5. A double holds every such value exactly, and
// FixedPoint turns it back into the same integer.
double Pixels(int32_t fixed) { return fixed / 65536.0; }

std::string LowerCase(std::string text) {
    // tolower is undefined for negative values other than EOF, which a plain char can hold, hence
    // the cast.
    for (char &c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The bounds are the slider's valid range, converted from fixed point; ClampedNumber later holds
// values set by the user to them.
ServiceProperty Slider(const char *identifier, const std::string &title, const char *description,
                       const DeclaredSlider &slider, const char *unit) {
    ServiceProperty property;
    property.identifier = identifier;
    property.kind = ValueNumber;
    property.mltType = "float";
    property.title = title;
    property.description = description;
    property.minimum = Pixels(slider.validMin);
    property.maximum = Pixels(slider.validMax);
    property.defaultNumber = Pixels(slider.defaultValue);
    property.decimals = slider.precision;
    property.unit = unit;
    return property;
}

// Sets no range, since bounds are read for ValueNumber properties only.
ServiceProperty ColorProperty(const DeclaredEffect &declared) {
    ServiceProperty property;
    property.identifier = "color";
    property.kind = ValueColor;
    property.mltType = "color";
    property.title = declared.names.color;
    property.description = "The glow's colour (its alpha is not used)";
    property.defaultColor = declared.colorDefault;
    return property;
}

ServiceProperty TypeProperty(const DeclaredEffect &declared) {
    ServiceProperty property;
    property.identifier = "type";
    property.kind = ValueWord;
    property.mltType = "string";
    property.title = declared.names.glowType;
    property.description =
        "edge: the glow comes in from the border of the frame's shape; center: it spreads out "
        "from the shape's middle";
    for (size_t i = 0; i < declared.glowTypeChoices.size(); ++i) {
        const std::string &name = declared.glowTypeChoices[i];
        // Choices count from 1, so the first name gets value 1. defaultWord must use the same
        // numbering, because DefaultText finds the default's word by comparing the two.
        property.words.push_back(ServiceWord{LowerCase(name), name, int32_t(i + 1)});
    }
    property.defaultWord = declared.glowTypeDefault;
    return property;
}

// A whole number to MLT but held as a double here, like the sliders; WholePercent rounds what is
// read.
ServiceProperty OpacityProperty() {
    ServiceProperty property;
    property.identifier = "opacity";
    property.kind = ValueNumber;
    property.mltType = "integer";
    property.title = "Opacity";
    property.description = "How strongly the glow is laid over the frame, in whole percent";
    property.minimum = 0;
    property.maximum = MaxOpacityPercent;
    // Taken from a fresh CompositeSettings, so the default shown to users and the one the
    // composite starts with cannot drift apart.
    property.defaultNumber = CompositeSettings{}.opacityPercent;
    property.unit = "%";
    return property;
}

ServiceProperty ModeProperty() {
    ServiceProperty property;
    property.identifier = "mode";
    property.kind = ValueWord;
    property.mltType = "string";
    property.title = "Mode";
    property.description = "How the glow's colour is laid over the frame's";
    // Each word carries the mode's own value, so the number FindWord gives can be cast straight
    // back to BlendMode.
    for (const BlendModeName &mode : kBlendModeNames)
        property.words.push_back(ServiceWord{mode.word, mode.title, mode.mode});
    property.defaultWord = CompositeSettings{}.mode;
    return property;
}

std::string ColorText(Pixel8 color) {
    // MLT's colour text is 0xRRGGBBAA; the glow ignores the alpha, so an
    // opaque colour stands for it.
    char text[16];
    // Red 255, green 128, blue 0 gives 0xff8000ff: ten characters and the terminator, within the
    // buffer's 16.
    std::snprintf(text, sizeof text, "0x%02x%02x%02xff", color.red, color.green, color.blue);
    return text;
}

// A text as a YAML scalar in double quotes, for texts with ":" or "#".
std::string Quoted(const std::string &text) {
    std::string quoted = "\"";
    for (char c : text) {
        // Inside double quotes a bare quote would end the scalar and a backslash would start an
        // escape, so each gets a backslash before it.
        if (c == '"' || c == '\\') quoted += '\\';
        quoted += c;
    }
    return quoted + "\"";
}

// ValueNumber is the kind that falls to the default case.
const char *WidgetOf(const ServiceProperty &property) {
    switch (property.kind) {
        case ValueColor: return "color";
        case ValueWord: return "combo";
        default: return "slider";
    }
}

// Appends one list entry. Its indentation places it under the "parameters:" line, which
// MetadataYaml must have written just before the first entry.
void AppendYamlProperty(const ServiceProperty &property, std::string *yaml) {
    std::string &out = *yaml;
    out += "  - identifier: " + std::string(property.identifier) + "\n";
    out += "    title: " + Quoted(property.title) + "\n";
    out += "    description: " + Quoted(property.description) + "\n";
    out += "    type: " + std::string(property.mltType) + "\n";
    if (property.kind == ValueNumber) {
        out += "    minimum: " + NumberText(property.minimum) + "\n";
        out += "    maximum: " + NumberText(property.maximum) + "\n";
        // Left out at 0 decimals, as the unit below is when empty (intensity has none). The unit
        // test reads the first character, so unit must point to a string, never be null.
        if (property.decimals > 0) out += "    scale: " + std::to_string(property.decimals) + "\n";
        if (*property.unit) out += "    unit: " + Quoted(property.unit) + "\n";
    }
    if (property.kind == ValueWord) {
        out += "    values:\n";
        for (const ServiceWord &word : property.words) out += "      - " + word.word + "\n";
    }
    out += "    default: " + DefaultText(property) + "\n";
    out += "    mutable: yes\n";
    out += "    animation: yes\n";
    out += "    widget: " + std::string(WidgetOf(property)) + "\n";
}

}  // namespace

// The shortest plain decimal that reads back as the same double: 100 gives "100", while 0.5 fails
// at no places and gives "0.5". Sixteen places are enough for every 16.16 value, since 1/65536 is
// 0.0000152587890625.
std::string NumberText(double value) {
    char text[64];
    for (int places = 0; places <= 16; ++places) {
        std::snprintf(text, sizeof text, "%.*f", places, value);
        if (std::strtod(text, nullptr) == value) return text;
    }
    // For values that need more than 16 places: 17 significant digits bring back any finite
    // double, perhaps with an exponent.
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

// Joins the words, or their titles, in table order with the separator only between them: a and b
// with "|" give a|b.
std::string JoinedWords(const ServiceProperty &property, bool titles, const char *separator) {
    std::string text;
    for (const ServiceWord &word : property.words) {
        if (!text.empty()) text += separator;
        text += titles ? word.title : word.word;
    }
    return text;
}

// The order must stay that of ServicePropertyIndex: the MLT service picks entries by that index,
// so a swapped pair would feed one property's value into another's setting.
std::vector<ServiceProperty> ServiceProperties(const DeclaredEffect &declared) {
    return {
        ColorProperty(declared),
        Slider("blur", declared.names.blur,
               "The glow's size: its blur radius in pixels of the full-size frame", declared.blur,
               "pixels"),
        Slider("intensity", declared.names.intensity,
               "The glow's strength: its matte is made 1 + intensity / 100 times stronger",
               declared.intensity, ""),
        TypeProperty(declared),
        OpacityProperty(),
        ModeProperty(),
    };
}

// The default as MLT reads it from text. The metadata, the listing and the values set on a new
// filter all use it, so they agree. A word default that matches no entry gives an empty text.
std::string DefaultText(const ServiceProperty &property) {
    switch (property.kind) {
        case ValueColor: return ColorText(property.defaultColor);
        case ValueNumber: return NumberText(property.defaultNumber);
        case ValueWord:
            for (const ServiceWord &word : property.words)
                if (word.value == property.defaultWord) return word.word;
            return "";
    }
    return "";
}

// One key=value per line, with the property's identifier before its own keys, as in blur.minimum.
// Texts go in as they are, without quoting.
std::string PropertyListing(const std::vector<ServiceProperty> &properties) {
    std::string text = "service=" + std::string(kServiceName) + "\n";
    text += "metadata=" + std::string(kMetadataFileName) + "\n";
    std::string identifiers;
    // Gives color|blur|intensity|type|opacity|mode for the table ServiceProperties makes.
    for (const ServiceProperty &property : properties)
        identifiers += (identifiers.empty() ? "" : "|") + std::string(property.identifier);
    text += "properties=" + identifiers + "\n";
    for (const ServiceProperty &property : properties) {
        std::string prefix = std::string(property.identifier) + ".";
        text += prefix + "type=" + property.mltType + "\n";
        text += prefix + "title=" + property.title + "\n";
        text += prefix + "description=" + property.description + "\n";
        text += prefix + "default=" + DefaultText(property) + "\n";
        if (property.kind == ValueNumber) {
            text += prefix + "minimum=" + NumberText(property.minimum) + "\n";
            text += prefix + "maximum=" + NumberText(property.maximum) + "\n";
            // Written even when 0, and the unit even when empty, so every number property has the
            // same keys; the YAML leaves those out.
            text += prefix + "decimals=" + std::to_string(property.decimals) + "\n";
            text += prefix + "unit=" + property.unit + "\n";
        }
        if (property.kind == ValueWord) {
            text += prefix + "values=" + JoinedWords(property, false, "|") + "\n";
            text += prefix + "titles=" + JoinedWords(property, true, "|") + "\n";
        }
    }
    return text;
}

std::string MetadataYaml(const std::vector<ServiceProperty> &properties) {
    std::string yaml = "# Made at build time from the effect module's declared parameters.\n";
    yaml += "schema_version: 7.0\n";
    yaml += "type: filter\n";
    yaml += "identifier: " + std::string(kServiceName) + "\n";
    yaml += "title: " + std::string(kServiceTitle) + "\n";
    yaml += "language: en\n";
    yaml += "tags:\n  - Video\n";
    yaml += "description: " + Quoted(kServiceDescription) + "\n";
    yaml += "notes: " +
            Quoted(
                "At a reduced preview size the glow is rendered at that scale, so the preview "
                "looks like the full-size render. Every property can be animated.") +
            "\n";
    // Must be the last top-level key, as the entries appended next belong to it.
    yaml += "parameters:\n";
    for (const ServiceProperty &property : properties) AppendYamlProperty(property, &yaml);
    return yaml;
}

// NaN is tested first because it compares false with both bounds and would pass through.
// Infinities end at a bound, so with finite bounds the result is finite: -5 with a minimum of 0
// gives 0.
double ClampedNumber(const ServiceProperty &property, double value) {
    if (std::isnan(value)) return property.defaultNumber;
    return value < property.minimum   ? property.minimum
           : value > property.maximum ? property.maximum
                                      : value;
}

// Rounds to the nearest 1/65536, halves upwards: 1.5 gives 98304. The value must lie from -32768
// to just below 32768, or the cast is undefined, so clamp it first.
int32_t FixedPoint(double value) { return int32_t(std::floor(value * 65536.0 + 0.5)); }

// Halves go up: 49.5 gives 50 and 49.4 gives 49. As with FixedPoint, the value should already be
// clamped.
int32_t WholePercent(double value) { return int32_t(std::floor(value + 0.5)); }

// Case does not matter: "EDGE" finds "edge". Both sides are lowered because the mode words come
// from their table as written. Without a match *value is left alone.
bool FindWord(const ServiceProperty &property, const std::string &word, int32_t *value) {
    std::string wanted = LowerCase(word);
    for (const ServiceWord &entry : property.words) {
        if (LowerCase(entry.word) != wanted) continue;
        *value = entry.value;
        return true;
    }
    return false;
}

// Opens the module in a host of its own just long enough to read the declarations. *properties is
// replaced only on success.
bool ReadServiceProperties(const std::string &modulePath, std::vector<ServiceProperty> *properties,
                           std::string *reason) {
    minihost::Options options;
    options.threads = 1;
    minihost::HostPtr host = minihost::NewHost(options);
    if (!OpenEffect(*host, modulePath, reason)) return false;
    DeclaredEffect declared;
    bool read = ReadDeclaredEffect(*host, &declared, reason);
    // Closed whether or not the read worked, and before the complaints are taken, so those raised
    // on closing count as well.
    CloseEffect(*host);
    std::vector<std::string> complaints = minihost::TakeComplaints(*host);
    // A module that reads well but drew a complaint is still refused, with the first one as the
    // reason. After a failed read, the reason already set is kept.
    if (read && !complaints.empty()) {
        *reason = "module \"" + modulePath + "\": " + complaints.front();
        return false;
    }
    if (read) *properties = ServiceProperties(declared);
    return read;
}
