// The property table. The effect's four properties take their titles,
// ranges, defaults, display precision and Glow Type choices from the
// declared parameters (the choices' words are their names in lower case);
// opacity and mode take theirs from the composite. What is written here is
// only what belongs to the MLT service itself: the identifiers, the
// descriptions and the units.
#include "mlt/service_properties.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "minihost/minihost.h"
#include "session/effect_options.h"

namespace {

// Turns a 16.16 value into a plain number: 327680 gives 5. Dividing by a power of two is exact, so
// the table keeps the declared limits without rounding, and FixedPoint turns them back into the
// same integers. Slider uses it for intensity as well as for pixels.
double Pixels(int32_t fixed) { return fixed / 65536.0; }

// The title is copied into the property, but identifier, description and unit are kept as bare
// pointers. They must outlive every copy of the table, which the string literals passed by
// ServiceProperties do.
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
        // Choice values count from 1, so the first choice gets 1 and the second 2, the numbering
        // of the GlowType enum. A zero-based value here would select the wrong glow and leave
        // DefaultText looking for the wrong word.
        property.words.push_back(ServiceWord{LowerCase(name), name, int32_t(i + 1)});
    }
    property.defaultWord = declared.glowTypeDefault;
    return property;
}

ServiceProperty OpacityProperty() {
    ServiceProperty property;
    property.identifier = "opacity";
    property.kind = ValueNumber;
    property.mltType = "integer";
    property.title = "Opacity";
    property.description = "How strongly the glow is laid over the frame, in whole percent";
    property.minimum = 0;
    property.maximum = MaxOpacityPercent;
    // Read from a default-constructed CompositeSettings, so a changed composite default reaches
    // the metadata by itself. ModeProperty does the same for its default.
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
    property.description =
        "How the glow's colour is laid over the frame's. Screen only lightens, so it cannot "
        "brighten white: on a white title use Normal, which lays the colour itself over";
    for (const BlendModeName &mode : kBlendModeNames)
        property.words.push_back(ServiceWord{mode.word, mode.title, mode.mode});
    property.defaultWord = CompositeSettings{}.mode;
    return property;
}

std::string ColorText(Pixel8 color) {
    // MLT's colour text is 0xRRGGBBAA; the glow ignores the alpha, so an
    // opaque colour stands for it.
    char text[16];
    // Each channel is padded to two digits, which keeps the text at a fixed ten characters: red
    // 250, green 250 and blue 190 give 0xfafabeff.
    std::snprintf(text, sizeof text, "0x%02x%02x%02xff", color.red, color.green, color.blue);
    return text;
}

// A text as a YAML scalar that MLT's own reader and a YAML parser both read
// back as it is: in double quotes when it holds no quote, backslash or line
// break (MLT strips the quotes but reads no escapes), else as a literal
// block, "|-" and its lines indented under the key. MetadataRefusal names
// the texts neither form holds.
std::string YamlText(const std::string &text, const std::string &indent) {
    if (text.find_first_of("\"\\\n") == std::string::npos) return "\"" + text + "\"";
    std::string block = "|-";
    size_t begin = 0;
    // The test is <= so that a text ending in a line break still yields its last, empty line. For
    // "a\nb" (size 3) begin goes 0, 2, 4 and the loop ends after two lines; at begin == size
    // substr returns an empty string rather than throwing.
    while (begin <= text.size()) {
        size_t end = std::min(text.find('\n', begin), text.size());
        // Two spaces deeper than the key, as a YAML block needs: six columns for a property's
        // title, two for a top-level key, whose indent is empty.
        block += "\n" + indent + "  " + text.substr(begin, end - begin);
        begin = end + 1;
    }
    return block;
}

// Why a text cannot be written as YamlText writes it, or empty: a control
// character other than a line break, and in a text written as a block an
// empty line or one that starts or ends with a space (the block's
// indentation and MLT's trimming would change it).
std::string YamlTextRefusal(const std::string &text) {
    // The cast matters where char is signed: the bytes of a UTF-8 letter would be negative there,
    // compare below 0x20 and be refused as control characters. Tabs are refused too.
    for (char c : text)
        if ((static_cast<unsigned char>(c) < 0x20 && c != '\n') || c == 0x7f)
            return "a control character";
    // This must be the same character set YamlText tests, since it decides which form the text
    // will take. The line rules below apply to the block form alone.
    if (text.find_first_of("\"\\\n") == std::string::npos) return "";
    size_t begin = 0;
    while (begin <= text.size()) {
        size_t end = std::min(text.find('\n', begin), text.size());
        std::string line = text.substr(begin, end - begin);
        // Comes before the front and back tests, which are undefined on an empty string.
        if (line.empty()) return "an empty line";
        if (std::isspace(static_cast<unsigned char>(line.front())) ||
            std::isspace(static_cast<unsigned char>(line.back())))
            return "a line that starts or ends with a space";
        begin = end + 1;
    }
    return "";
}

}  // namespace

// Each entry pairs a text with the phrase a message names it by, and the role lets a caller apply
// different rules to words, choice titles and the rest. A text added to ServiceProperty has to be
// added here too, or MetadataRefusal will not look at it.
std::vector<PropertyText> PropertyTexts(const ServiceProperty &property) {
    std::string name = property.identifier;
    std::vector<PropertyText> texts = {{name + "'s title", property.title, TextOwn},
                                       {name + "'s description", property.description, TextOwn},
                                       {name + "'s unit", property.unit, TextOwn}};
    for (const ServiceWord &word : property.words) {
        texts.push_back({name + "'s word \"" + word.word + "\"", word.word, TextWord});
        texts.push_back(
            {name + "'s choice title \"" + word.title + "\"", word.title, TextChoiceTitle});
    }
    return texts;
}

namespace {

const char *WidgetOf(const ServiceProperty &property) {
    switch (property.kind) {
        case ValueColor: return "color";
        case ValueWord: return "combo";
        default: return "slider";
    }
}

void AppendYamlProperty(const ServiceProperty &property, std::string *yaml) {
    std::string &out = *yaml;
    out += "  - identifier: " + std::string(property.identifier) + "\n";
    // Four spaces line the remaining keys up with "identifier", which follows the "  - " of the
    // list item. Another depth would put them outside the property's mapping.
    const std::string indent = "    ";
    out += "    title: " + YamlText(property.title, indent) + "\n";
    out += "    description: " + YamlText(property.description, indent) + "\n";
    out += "    type: " + std::string(property.mltType) + "\n";
    if (property.kind == ValueNumber) {
        out += "    minimum: " + NumberText(property.minimum) + "\n";
        out += "    maximum: " + NumberText(property.maximum) + "\n";
        if (property.decimals > 0) out += "    scale: " + std::to_string(property.decimals) + "\n";
        // An empty unit, as intensity has, leaves the line out. The pointer itself must not be
        // null, which the field's default of "" ensures.
        if (*property.unit) out += "    unit: " + YamlText(property.unit, indent) + "\n";
    }
    if (property.kind == ValueWord) {
        out += "    values:\n";
        for (const ServiceWord &word : property.words)
            out += "      - " + YamlText(word.word, "      ") + "\n";
    }
    std::string defaultText = DefaultText(property);
    // A word is quoted just as in the values list, so both read back as the same text. Numbers and
    // colours stay unquoted.
    out += "    default: " +
           (property.kind == ValueWord ? YamlText(defaultText, indent) : defaultText) + "\n";
    out += "    mutable: yes\n";
    out += "    animation: yes\n";
    out += "    widget: " + std::string(WidgetOf(property)) + "\n";
}

}  // namespace

// Tries ever more decimal places until the text reads back as the same double. For 0.5, no places
// gives a whole number, which differs, and one place gives "0.5". Sixteen places are enough for
// any 16.16 value, because 1/65536 has exactly sixteen decimals.
std::string NumberText(double value) {
    char text[64];
    for (int places = 0; places <= 16; ++places) {
        std::snprintf(text, sizeof text, "%.*f", places, value);
        if (std::strtod(text, nullptr) == value) return text;
    }
    // Reached by values that need more places, such as 1e-20. Seventeen significant digits
    // identify any finite double.
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

std::string JoinedWords(const ServiceProperty &property, bool titles, const char *separator) {
    std::string text;
    for (const ServiceWord &word : property.words) {
        if (!text.empty()) text += separator;
        text += titles ? word.title : word.word;
    }
    return text;
}

// The order is part of the contract: PropertyType is 3, so the type property must stay fourth.
// Adding or moving an entry means changing ServicePropertyIndex in step.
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

std::string DefaultText(const ServiceProperty &property) {
    switch (property.kind) {
        case ValueColor: return ColorText(property.defaultColor);
        case ValueNumber: return NumberText(property.defaultNumber);
        case ValueWord:
            for (const ServiceWord &word : property.words)
                if (word.value == property.defaultWord) return word.word;
            // No word carries the default's value, so the metadata would get an empty default.
            return "";
    }
    return "";
}

// Writes whatever it is given without checking it, so MetadataRefusal has to be asked first about
// the same properties.
std::string MetadataYaml(const std::vector<ServiceProperty> &properties) {
    std::string yaml = "# Made at build time from the effect module's declared parameters.\n";
    yaml += "schema_version: 7.0\n";
    yaml += "type: filter\n";
    yaml += "identifier: " + std::string(kServiceName) + "\n";
    yaml += "title: " + std::string(kServiceTitle) + "\n";
    // The quotes keep a version such as 1.10 a text; unquoted, a YAML parser could read it as the
    // number 1.1.
    yaml += "version: " + YamlText(INNERGLOW_VERSION, "") + "\n";
    yaml += "creator: " + YamlText(INNERGLOW_CREATOR, "") + "\n";
    yaml += "language: en\n";
    yaml += "tags:\n  - Video\n";
    yaml += "description: " + YamlText(kServiceDescription, "") + "\n";
    yaml += "notes: " +
            YamlText(
                "At a reduced preview size the glow is rendered at that scale, so the preview "
                "looks like the full-size render. Every property can be animated.",
                "") +
            "\n";
    yaml += "parameters:\n";
    for (const ServiceProperty &property : properties) AppendYamlProperty(property, &yaml);
    return yaml;
}

// Stops at the first text that does not fit, in table order, and the message names that one alone.
std::string MetadataRefusal(const std::vector<ServiceProperty> &properties) {
    for (const ServiceProperty &property : properties)
        for (const PropertyText &text : PropertyTexts(property)) {
            std::string reason = YamlTextRefusal(text.text);
            if (!reason.empty())
                return "MLT's metadata cannot hold " + text.what + ": it has " + reason;
        }
    return "";
}

double ClampedNumber(const ServiceProperty &property, double value) {
    // NaN must be caught first: both comparisons below are false for it, so it would pass through,
    // and converting it to an integer afterwards is undefined. Infinities need no such care and
    // end at the nearer limit.
    if (std::isnan(value)) return property.defaultNumber;
    return value < property.minimum   ? property.minimum
           : value > property.maximum ? property.maximum
                                      : value;
}

// Clamp first: the result must fit 32 bits, so value has to lie within about 32768 either side of
// zero. For example, 2.3 becomes 150732.8 and rounds to 150733.
int32_t FixedPoint(double value) { return int32_t(std::floor(value * 65536.0 + 0.5)); }

int32_t WholePercent(double value) { return int32_t(std::floor(value + 0.5)); }

bool FindWord(const ServiceProperty &property, const std::string &word, int32_t *value) {
    std::string wanted = LowerCase(word);
    for (const ServiceWord &entry : property.words) {
        // The number is compared as text, so "2" matches the value 2 but "02" and "2.0" do not.
        // When nothing matches, *value is left as it was.
        if (LowerCase(entry.word) != wanted && std::to_string(entry.value) != word) continue;
        *value = entry.value;
        return true;
    }
    return false;
}

bool ReadServiceProperties(const std::string &modulePath, std::vector<ServiceProperty> *properties,
                           std::string *reason) {
    minihost::Options options;
    options.threads = 1;
    minihost::HostPtr host = minihost::NewHost(options);
    if (!OpenEffect(*host, modulePath, reason)) return false;
    DeclaredEffect declared;
    // The result is kept instead of returned at once, so that the effect is closed whether or not
    // the read succeeded.
    bool read = ReadDeclaredEffect(*host, &declared, reason);
    CloseEffect(*host);
    // Taken after CloseEffect, so misuse of the host while closing counts as well. A failed read
    // keeps its own reason, and *properties is written only when everything succeeded.
    std::vector<std::string> complaints = minihost::TakeComplaints(*host);
    if (read && !complaints.empty()) {
        *reason = "module \"" + modulePath + "\": " + complaints.front();
        return false;
    }
    if (read) *properties = ServiceProperties(declared);
    return read;
}
