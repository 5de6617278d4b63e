// The editors' files as text. Everything about a property comes from the
// table; what is written here is each editor's own markup.
#include "editors/editor_files.h"

#include <cstdio>
#include <cstdlib>

namespace {

// What Kdenlive's info pane shows first is what a user needs first: what
// the glow does, then how to see it.
const std::string kEditorDescription =
    std::string(kServiceDescription) +
    ". At the defaults the glow is faint: start from a preset. On white, use Mode Normal.";
// Both descriptions are strings built at program start from kServiceDescription. The "+
// std::string(...)" matters: two literals side by side join by themselves, but adding a literal to
// a plain C string would not compile.
const std::string kFrei0rEditorDescription =
    "The frei0r filter, kept for projects that use it: in a reduced preview its glow is too "
    "wide. Use Inner Glow. " +
    std::string(kServiceDescription) + ".";

// Starts that show the effect on a 1080p clip, named for their look. A
// property not named keeps its default; every value is checked against the
// module's declared ranges and words when the files are made. The Glow Type
// by its choice's number, whatever the module calls it.
const std::string kEdge = std::to_string(GlowTypeEdge);
// The initializers copy kEdge, so it has to stay declared above this table: objects in one file
// are built in order of declaration. Colours are written 0xRRGGBBAA, the form ParseColor reads.
// Numbers are in the property's own units, as minimum and maximum are.
const EditorPreset kPresets[] = {
    {"Soft title glow",
     {{"color", "0xffe0a0ff"},
      {"blur", "24"},
      {"intensity", "150"},
      {"type", kEdge},
      {"opacity", "85"},
      {"mode", "screen"}}},
    {"Gold glow on white titles",
     {{"color", "0xffa000ff"},
      {"blur", "16"},
      {"intensity", "200"},
      {"type", kEdge},
      {"opacity", "90"},
      {"mode", "normal"}}},
    {"Neon edge",
     {{"color", "0x20f0ffff"},
      {"blur", "8"},
      {"intensity", "500"},
      {"type", kEdge},
      {"opacity", "100"},
      {"mode", "screen"}}},
    {"Dark vignette edge",
     {{"color", "0x000000ff"},
      {"blur", "50"},
      {"intensity", "100"},
      {"type", kEdge},
      {"opacity", "80"},
      {"mode", "normal"}}},
};

// Returns the preset's text for this property, or null when the preset leaves it at its default.
// The first setting with the name wins. The pointer leads into the preset's own string, so it
// lives as long as the preset does.
const char *PresetText(const EditorPreset &preset, const ServiceProperty &property) {
    // Bound by reference on purpose: with a copy, c_str() would point into a string that dies with
    // the loop step.
    for (const auto &[identifier, text] : preset.settings)
        if (std::string(identifier) == property.identifier) return text.c_str();
    return nullptr;
}

// Fills color and returns true, or returns false and leaves color as it was; PresetColor relies on
// the latter to keep its default. The last byte, the alpha, is read but dropped, and the result is
// opaque. "0xffa000ff" gives red 255, green 160, blue 0.
bool ParseColor(const char *text, Pixel8 *color) {
    unsigned value = 0;
    int used = 0;
    // %n stores how many characters were read and does not count in sscanf's result, hence the 1.
    // Ten characters are "0x" and a number of full width: "0xffa000" stops at 8 and is refused,
    // and "0xffa000ff1" is refused because text[10] is not the end.
    if (std::sscanf(text, "0x%8x%n", &value, &used) != 1 || used != 10 || text[used]) return false;
    *color = Pixel8{255, uint8_t(value >> 24), uint8_t(value >> 16), uint8_t(value >> 8)};
    return true;
}

// The default stands both when the preset does not name the property and when its text is no
// colour. ShotcutPresets calls this for properties of every kind, so a text such as "24" does come
// here; it fails to parse and the result goes unused.
Pixel8 PresetColor(const EditorPreset &preset, const ServiceProperty &property) {
    Pixel8 color = property.defaultColor;
    const char *text = PresetText(preset, property);
    if (text) ParseColor(text, &color);
    return color;
}

// strtod reads as far as the text looks like a number and gives 0 if it does not, so "screen"
// yields 0 here. That is harmless for a word property, where ShotcutValue ignores the number; for
// number properties PresetSettingRefusal tests the text.
double PresetNumber(const EditorPreset &preset, const ServiceProperty &property) {
    const char *text = PresetText(preset, property);
    return text ? std::strtod(text, nullptr) : property.defaultNumber;
}

// The text goes through FindWord, as it does in PresetSettingRefusal, so what the check accepts is
// what gets used. The glow type reaches it as a number in text form, the mode as a word.
int32_t PresetWord(const EditorPreset &preset, const ServiceProperty &property) {
    int32_t value = property.defaultWord;
    const char *text = PresetText(preset, property);
    if (text) FindWord(property, text, &value);
    return value;
}

// Why a preset's setting does not fit the module's property, or empty.
std::string PresetSettingRefusal(const EditorPreset &preset, const ServiceProperty &property,
                                 const char *text) {
    // The common start of each message, for example: preset "Neon edge": blur 8. The cases below
    // add what is wrong with it.
    std::string what =
        std::string("preset \"") + preset.title + "\": " + property.identifier + " " + text;
    // These two only receive what the parsers write; the check needs their yes or no and drops the
    // values.
    Pixel8 color;
    int32_t word;
    char *end = nullptr;
    switch (property.kind) {
        case ValueColor: return ParseColor(text, &color) ? "" : what + " is not 0xRRGGBBAA";
        case ValueWord: return FindWord(property, text, &word) ? "" : what + " is not a choice";
        case ValueNumber: {
            double number = std::strtod(text, &end);
            // A character left after the number, as in "24px", refuses the text. The range test is
            // written as a negation so that NaN, which strtod can read and which compares false
            // with everything, is refused too. Both ends of the range are allowed.
            if (*end || !(number >= property.minimum && number <= property.maximum))
                return what + " is outside " + NumberText(property.minimum) + " to " +
                       NumberText(property.maximum);
            return "";
        }
    }
    return "";
}

// MLT's colour text, 0xRRGGBBAA, opaque.
std::string ColorText(Pixel8 color) {
    char text[16];
    // The alpha is the fixed "ff"; the colour's own alpha is not looked at. The text is ten
    // characters, so it fits with its terminator, and ParseColor reads it back to the same red,
    // green and blue.
    std::snprintf(text, sizeof text, "0x%02x%02x%02xff", color.red, color.green, color.blue);
    return text;
}

// A text as a JSON string.
std::string JsonString(const std::string &text) {
    std::string quoted = "\"";
    for (char c : text) {
        // Where char is signed, the bytes of UTF-8 text above 0x7f are negative and would pass for
        // control characters below 0x20. As unsigned they go through unchanged, and so the text
        // stays UTF-8.
        unsigned char byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            quoted += '\\';
            quoted += c;
        } else if (byte < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", byte);
            quoted += escape;
        } else {
            quoted += c;
        }
    }
    return quoted + "\"";
}

// A text as XML element content.
std::string XmlEscaped(const std::string &text) {
    // Built in one pass over the source, so the "&" of an escape already written is not escaped
    // again. Quotes need no escape in element content, but XmlAttribute passes its characters
    // through here and does need them.
    std::string escaped;
    for (char c : text) {
        switch (c) {
            case '&': escaped += "&amp;"; break;
            case '<': escaped += "&lt;"; break;
            case '>': escaped += "&gt;"; break;
            case '"': escaped += "&quot;"; break;
            case '\'': escaped += "&apos;"; break;
            default: escaped += c;
        }
    }
    return escaped;
}

// A text as an XML attribute value: a parser reads a line break or a tab
// written as itself in an attribute as a space, so they go as references.
std::string XmlAttribute(const std::string &text) {
    std::string escaped;
    // Characters are escaped one at a time because the two steps do not combine on a whole text:
    // escaping after the references were put in would turn "&#10;" into "&amp;#10;".
    for (char c : text) {
        switch (c) {
            case '\n': escaped += "&#10;"; break;
            case '\t': escaped += "&#9;"; break;
            default: escaped += XmlEscaped(std::string(1, c));
        }
    }
    return escaped;
}

// A text as a QML (JavaScript) string literal in single quotes; a line
// break, a control character and the two Unicode line separators, which end
// a literal, go as escapes.
std::string QmlString(const std::string &text) {
    std::string quoted = "'";
    for (size_t i = 0; i < text.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        // U+2028 and U+2029 are the UTF-8 bytes e2 80 a8 and e2 80 a9. Masking the last bit makes
        // a8 and a9 compare alike. The length test comes first so that a text ending in e2 is not
        // read past its end.
        bool separator = c == 0xe2 && i + 2 < text.size() &&
                         static_cast<unsigned char>(text[i + 1]) == 0x80 &&
                         (static_cast<unsigned char>(text[i + 2]) & 0xfe) == 0xa8;
        char escape[8];
        if (c == '\'' || c == '\\') {
            quoted += '\\';
            quoted += char(c);
        } else if (c == '\n') {
            quoted += "\\n";
        } else if (c < 0x20 || c == 0x7f) {
            std::snprintf(escape, sizeof escape, "\\u%04x", c);
            quoted += escape;
        } else if (separator) {
            // The third byte gives the low bits: 0xa8 - 0x80 is 0x28, and 0x2000 | 0x28 is 0x2028;
            // 0xa9 gives 0x2029 in the same way.
            std::snprintf(escape, sizeof escape, "\\u%04x",
                          0x2000 | (static_cast<unsigned char>(text[i + 2]) - 0x80));
            quoted += escape;
            // Skips the two bytes that belong to the separator; the loop's own step takes the
            // third. Without this they would be copied behind the escape as broken UTF-8.
            i += 2;
        } else {
            quoted += char(c);
        }
    }
    return quoted + "'";
}

// What an editor shows after a number: " px" for pixels, "%" for percent.
std::string Suffix(const ServiceProperty &property, const char *percentSpacing) {
    // percentSpacing applies to "%" alone: Kdenlive's caller passes "" and gets "%", Shotcut's
    // passes a space and gets " %". Any other unit is set off by a space. An empty result tells
    // both callers to leave the suffix out.
    std::string unit = property.unit;
    if (unit == "pixels") return " px";
    if (unit == "%") return percentSpacing + unit;
    return unit.empty() ? "" : " " + unit;
}

const ServiceWord *DefaultWord(const ServiceProperty &property) {
    for (const ServiceWord &word : property.words)
        if (word.value == property.defaultWord) return &word;
    return property.words.empty() ? nullptr : &property.words.front();
}

// "#rrggbb", the colour text Qt's colour controls take.
std::string HashColor(Pixel8 color) {
    char text[16];
    // The alpha is left out, as it is in ColorText. Red 255, green 224, blue 160 give "#ffe0a0".
    std::snprintf(text, sizeof text, "#%02x%02x%02x", color.red, color.green, color.blue);
    return text;
}

// --- Kdenlive ----------------------------------------------------------

std::string KdenliveHeader(const std::string &tag, const std::string &title,
                           const std::string &description, const std::string &attributes) {
    // Leaves the effect element open: the caller appends the parameters and then "</effect>". The
    // tag serves as the id as well. attributes is written as it comes, so it must be escaped
    // already and begin with a space, as " type=\"hidden\"" does.
    std::string xml = "<?xml version=\"1.0\"?>\n<!DOCTYPE kpartgui>\n";
    xml += "<!-- Made at build time from the effect module's declared parameters. -->\n";
    xml += "<effect tag=\"" + XmlAttribute(tag) + "\" id=\"" + XmlAttribute(tag) + "\"" +
           attributes + ">\n";
    xml += "    <name>" + XmlEscaped(title) + "</name>\n";
    xml += "    <description>" + XmlEscaped(description) + "</description>\n";
    xml += "    <author>innerglow</author>\n";
    return xml;
}

// Ends the parameter element that KdenliveNumber, KdenliveList or KdenliveColor has opened, so it
// has to come last. For a word property it first adds the titles shown in the list. Kdenlive pairs
// them by position with the paramlist values, so both must follow the order of property.words.
std::string KdenliveParameterBody(const ServiceProperty &property) {
    std::string xml;
    if (property.kind == ValueWord)
        xml += "        <paramlistdisplay>" + XmlEscaped(JoinedWords(property, true, ",")) +
               "</paramlistdisplay>\n";
    xml += "        <name>" + XmlEscaped(property.title) + "</name>\n";
    xml += "        <comment>" + XmlEscaped(property.description) + "</comment>\n";
    return xml + "    </parameter>\n";
}

// Every number is "animated": Kdenlive keeps one set of keyframe times for
// all of an effect's animated parameters.
std::string KdenliveNumber(const std::string &name, const ServiceProperty &property,
                           const std::string &defaultText, double factor) {
    // minimum and maximum are written in the property's own units even when a factor is given,
    // while defaultText must be in the stored units, which are the shown ones divided by the
    // factor.
    std::string xml = "    <parameter type=\"animated\" name=\"" + XmlAttribute(name) +
                      "\" default=\"" + XmlAttribute(defaultText) + "\" min=\"" +
                      NumberText(property.minimum) + "\" max=\"" + NumberText(property.maximum) +
                      "\" decimals=\"" + std::to_string(property.decimals) + "\"";
    // A factor of 1 changes nothing and is left out. The exact comparison is enough, since the
    // native effect passes the literal 1.0.
    if (factor != 1.0) xml += " factor=\"" + NumberText(factor) + "\"";
    std::string suffix = Suffix(property, "");
    if (!suffix.empty()) xml += " suffix=\"" + XmlAttribute(suffix) + "\"";
    return xml + ">\n" + KdenliveParameterBody(property);
}

// values is the choices as stored, joined by ";". defaultText has to be spelled exactly like one
// of them to select it, so both callers make the default and the entries with the same conversion.
std::string KdenliveList(const std::string &name, const ServiceProperty &property,
                         const std::string &defaultText, const std::string &values) {
    return "    <parameter type=\"list\" name=\"" + XmlAttribute(name) + "\" default=\"" +
           XmlAttribute(defaultText) + "\" paramlist=\"" + XmlAttribute(values) + "\">\n" +
           KdenliveParameterBody(property);
}

// Only the name differs between the two effects: the native one passes the property's identifier,
// the frei0r one the frei0r parameter's name. The default colour is the same text in both.
std::string KdenliveColor(const std::string &name, const ServiceProperty &property) {
    return "    <parameter type=\"color\" name=\"" + XmlAttribute(name) + "\" default=\"" +
           XmlAttribute(DefaultText(property)) + "\">\n" + KdenliveParameterBody(property);
}

// --- Shotcut -----------------------------------------------------------

// The QML id stem of a property's control: "blur" gives blurSlider, ...
std::string ControlName(const ServiceProperty &property, const char *kind) {
    // The identifier goes into the QML unquoted, so it must itself be a legal start of an id: a
    // lower-case letter or an underscore first, no dashes or dots. The rows declare these ids and
    // setControls refers to them, so a kind such as "Slider" must be spelled alike in both places.
    return std::string(property.identifier) + kind;
}

// A control's label, its tip the property's description (Kdenlive's
// comment on the same control).
std::string ShotcutRowLabel(const ServiceProperty &property) {
    // The first cell of a row in the four-column grid that ShotcutControls opens. What a row
    // builder adds after it has to fill the other three columns, or the rows below shift.
    return "        Label {\n            text: qsTr(" + QmlString(property.title) +
           ")\n            Layout.alignment: Qt.AlignRight\n\n" +
           "            Shotcut.HoverTip {\n                text: qsTr(" +
           QmlString(property.description) + ")\n            }\n        }\n\n";
}

// A property's value as the Shotcut controls set it.
std::string ShotcutValue(const ServiceProperty &property, Pixel8 color, double number,
                         int32_t word) {
    // The caller passes a value for each kind and only the one that matches property.kind is used.
    // Colours and words come out quoted, numbers bare. A word is written as its text, so a glow
    // type given by number in a preset is stored as the word. A number no entry has ends in the
    // empty literal.
    switch (property.kind) {
        case ValueColor: return QmlString(HashColor(color));
        case ValueNumber: return NumberText(number);
        case ValueWord:
            for (const ServiceWord &entry : property.words)
                if (entry.value == word) return QmlString(entry.word);
    }
    return "''";
}

// Shotcut's own filters save their presets the first time they are added,
// into the user's preset folder, where its Preset menu lists them.
std::string ShotcutPresets(const std::vector<ServiceProperty> &properties) {
    std::string qml;
    for (const EditorPreset &preset : EditorPresets()) {
        // Every property is set, also those the preset does not name: the filter still holds the
        // values of the preset before, and savePreset would store them as part of this one.
        for (const ServiceProperty &property : properties)
            qml += "            filter.set(" + QmlString(property.identifier) + ", " +
                   ShotcutValue(property, PresetColor(preset, property),
                                PresetNumber(preset, property), PresetWord(preset, property)) +
                   ");\n";
        qml += "            filter.savePreset(defaultParameters, qsTr(" + QmlString(preset.title) +
               "));\n";
    }
    return qml;
}

// Fills the row with a slider, an undo button and a keyframes button. The slider's handler hands
// the value to updateFilter along with the button, whose state tells whether the property has
// keyframes, and the position of the playhead.
std::string ShotcutSliderRow(const ServiceProperty &property) {
    std::string id = property.identifier;
    std::string slider = ControlName(property, "Slider");
    std::string button = ControlName(property, "KeyframesButton");
    std::string qml = ShotcutRowLabel(property);
    qml += "        Shotcut.SliderSpinner {\n            id: " + slider + "\n\n";
    qml += "            minimumValue: " + NumberText(property.minimum) + "\n";
    qml += "            maximumValue: " + NumberText(property.maximum) + "\n";
    qml += "            decimals: " + std::to_string(property.decimals) + "\n";
    std::string suffix = Suffix(property, " ");
    if (!suffix.empty()) qml += "            suffix: " + QmlString(suffix) + "\n";
    qml += "            onValueChanged: updateFilter(" + QmlString(id) + ", value, " + button +
           ", getPosition())\n        }\n\n";
    // Setting the slider is enough: its onValueChanged then writes the filter, at the playhead if
    // the property is animated.
    qml += "        Shotcut.UndoButton {\n            onClicked: " + slider +
           ".value = " + NumberText(property.defaultNumber) + "\n        }\n\n";
    qml += "        Shotcut.KeyframesButton {\n            id: " + button + "\n\n";
    // The sliders can be disabled by setControls, so they are enabled before the keyframes are
    // switched on or off.
    qml += "            onToggled: {\n                enableControls(true);\n";
    qml += "                toggleKeyframes(checked, " + QmlString(id) + ", " + slider +
           ".value);\n            }\n        }\n\n";
    return qml;
}

// The list shows translated titles, while the filter gets the untranslated word at the same index
// of the Words array that ShotcutProperties writes. Both are made from property.words in order;
// sorting one alone would store the wrong choice.
std::string ShotcutComboRow(const ServiceProperty &property) {
    std::string combo = ControlName(property, "Combo");
    std::string words = ControlName(property, "Words");
    const ServiceWord *fallback = DefaultWord(property);
    std::string qml = ShotcutRowLabel(property);
    qml += "        Shotcut.ComboBox {\n            id: " + combo + "\n\n";
    qml += "            implicitWidth: 180\n            model: [";
    for (size_t i = 0; i < property.words.size(); ++i)
        qml += (i ? ", qsTr(" : "qsTr(") + QmlString(property.words[i].title) + ")";
    qml += "]\n            onActivated: filter.set(" + QmlString(property.identifier) + ", " +
           words + "[currentIndex])\n        }\n\n";
    // Spans two columns, as a word has no keyframes button, which keeps the row at four. A change
    // of currentIndex from code does not raise onActivated, so unlike the slider's undo this one
    // must also call filter.set itself.
    qml += "        Shotcut.UndoButton {\n            Layout.columnSpan: 2\n";
    qml += "            onClicked: {\n                " + combo + ".currentIndex = " + words +
           ".indexOf(" + QmlString(fallback ? fallback->word : "") + ");\n";
    qml += "                filter.set(" + QmlString(property.identifier) + ", " + words + "[" +
           combo + ".currentIndex]);\n            }\n        }\n\n";
    return qml;
}

std::string ShotcutColorRow(const ServiceProperty &property) {
    std::string picker = ControlName(property, "Picker");
    std::string qml = ShotcutRowLabel(property);
    qml += "        Shotcut.ColorPicker {\n            id: " + picker + "\n\n";
    // Holds back the handler while the picker is being built: a value change at that stage is not
    // the user's and would overwrite the filter's stored colour.
    qml += "            property bool isReady: false\n\n";
    qml += "            Component.onCompleted: isReady = true\n";
    qml += "            onValueChanged: {\n                if (isReady)\n";
    qml += "                    filter.set(" + QmlString(property.identifier) + ", value);\n";
    qml += "            }\n        }\n\n";
    qml += "        Shotcut.UndoButton {\n            Layout.columnSpan: 2\n";
    // No filter.set is needed here, since the picker's onValueChanged does it once isReady is
    // true.
    qml += "            onClicked: " + picker +
           ".value = " + QmlString(HashColor(property.defaultColor)) + "\n        }\n\n";
    return qml;
}

// Writes the properties the rest of the QML leans on: a Words array for each word property,
// defaultParameters with all names for the presets, and the lists that Shotcut's KeyframableFilter
// reads.
std::string ShotcutProperties(const std::vector<ServiceProperty> &properties) {
    std::string keyframable, defaults, names;
    std::string qml;
    for (const ServiceProperty &property : properties) {
        if (!names.empty()) names += ", ";
        names += QmlString(property.identifier);
        if (property.kind == ValueWord) {
            std::string words;
            for (const ServiceWord &word : property.words)
                words += (words.empty() ? "" : ", ") + QmlString(word.word);
            qml += "    property var " + ControlName(property, "Words") + ": [" + words + "]\n";
        }
        // Only numbers can be keyframed. The names are collected above this line because presets
        // cover every kind; what follows it is for numbers alone.
        if (property.kind != ValueNumber) continue;
        if (!keyframable.empty()) keyframable += ", ";
        keyframable += QmlString(property.identifier);
        if (!defaults.empty()) defaults += ", ";
        // Added in step with keyframable, since a start, middle or end value belongs to the
        // parameter at the same index. All three lists begin as the defaults.
        defaults += NumberText(property.defaultNumber);
    }
    qml += "    property var defaultParameters: [" + names + "]\n\n";
    qml += "    keyframableParameters: [" + keyframable + "]\n";
    qml += "    startValues: [" + defaults + "]\n";
    qml += "    middleValues: [" + defaults + "]\n";
    qml += "    endValues: [" + defaults + "]\n";
    return qml;
}

}  // namespace

std::string KdenliveEffect(const std::vector<ServiceProperty> &properties) {
    std::string xml = KdenliveHeader(kServiceName, kServiceTitle, kEditorDescription, "");
    for (const ServiceProperty &property : properties) {
        switch (property.kind) {
            case ValueColor: xml += KdenliveColor(property.identifier, property); break;
            case ValueNumber:
                // The native service takes the number in its own units, so the default is the
                // plain text and the factor is 1.
                xml += KdenliveNumber(property.identifier, property, DefaultText(property), 1.0);
                break;
            case ValueWord: {
                // A list stores each choice's number, which the service takes
                // as it takes the word: Kdenlive checks a value that is not a
                // number against the keyframes of the animated parameters.
                std::string values;
                for (const ServiceWord &word : property.words)
                    values += (values.empty() ? "" : ";") + std::to_string(word.value);
                xml += KdenliveList(property.identifier, property,
                                    std::to_string(property.defaultWord), values);
                break;
            }
        }
    }
    return xml + "</effect>\n";
}

std::string KdenliveFrei0rEffect(const std::vector<ServiceProperty> &properties,
                                 const std::vector<Frei0rParam> &params) {
    // Hidden: Kdenlive lists it nowhere, yet opens the projects that use it
    // with these controls. Unlisted, the frei0r filter would be listed from
    // its own metadata, beside the native effect and without this warning.
    std::string xml = KdenliveHeader(std::string("frei0r.") + kServiceName,
                                     std::string(kServiceTitle) + " (frei0r)",
                                     kFrei0rEditorDescription, " type=\"hidden\"");
    // The two lists are paired by position, so params must be in the order of properties. If one
    // is longer, its surplus gets no control.
    for (size_t i = 0; i < properties.size() && i < params.size(); ++i) {
        const ServiceProperty &property = properties[i];
        const Frei0rParam &param = params[i];
        switch (property.kind) {
            case ValueColor: xml += KdenliveColor(param.name, property); break;
            // The stored value is the number divided by the maximum, not its place between minimum
            // and maximum: a default of 10 with a maximum of 40 is stored as 0.25 and shown as
            // 0.25 * 40 = 10. The maximum must not be 0.
            case ValueNumber:
                // Kdenlive shows the value times the factor: the property's
                // own units over frei0r's 0..1.
                xml += KdenliveNumber(param.name, property,
                                      NumberText(property.defaultNumber / property.maximum),
                                      property.maximum);
                break;
            case ValueWord: {
                // The number frei0r stores for a choice. With a wordScale of 4, the choices 0, 1
                // and 2 become 0.25, 0.5 and 0.75; the cast keeps the division from being a
                // whole-number one. Without a scale the parameter is a switch, "1" for trueValue
                // and "0" for the rest.
                auto text = [&](int32_t value) -> std::string {
                    if (param.wordScale > 0) return NumberText(double(value + 1) / param.wordScale);
                    return value == param.trueValue ? "1" : "0";
                };
                std::string values;
                for (const ServiceWord &word : property.words)
                    values += (values.empty() ? "" : ";") + text(word.value);
                xml += KdenliveList(param.name, property, text(property.defaultWord), values);
                break;
            }
        }
    }
    return xml + "</effect>\n";
}

// Makes a JSON array with one object per preset, whose single key is the title and whose value is
// the list of settings. Every property is written, with its default where the preset is silent, so
// applying a preset leaves nothing over from earlier settings.
std::string KdenlivePresets(const std::vector<ServiceProperty> &properties) {
    std::string json = "[\n";
    for (const EditorPreset &preset : EditorPresets()) {
        std::string values;
        for (const ServiceProperty &property : properties) {
            // As Kdenlive saves its own: an animated number as a keyframe at
            // the effect's first frame, a list's choice as its number.
            std::string value;
            switch (property.kind) {
                case ValueColor:
                    value = JsonString(ColorText(PresetColor(preset, property)));
                    break;
                case ValueNumber:
                    value = JsonString("0=" + NumberText(PresetNumber(preset, property)));
                    break;
                // Written bare, as a JSON number, where the colour and the keyframe text are
                // quoted strings.
                case ValueWord: value = std::to_string(PresetWord(preset, property)); break;
            }
            values += std::string(values.empty() ? "" : ",\n") +
                      "        {\"name\": " + JsonString(property.identifier) +
                      ", \"value\": " + value + "}";
        }
        // The opening "[\n" is two characters, so a longer text means a preset is already in and a
        // comma is due.
        json += std::string(json.size() > 2 ? ",\n" : "") + "    {" + JsonString(preset.title) +
                ": [\n" + values + "\n    ]}";
    }
    return json + "\n]\n";
}

const std::vector<EditorPreset> &EditorPresets() {
    // Copied from kPresets on the first call and kept until the program ends, so references and
    // the pointers from PresetText stay good. kPresets is itself built at program start, so a
    // static initializer in another source file must not call this.
    static const std::vector<EditorPreset> presets(std::begin(kPresets), std::end(kPresets));
    return presets;
}

// Returns the first reason found, or an empty text when all presets fit. The file makers do not
// repeat these checks: they put a default or a misread number in place of a bad text without a
// word.
std::string PresetRefusal(const std::vector<ServiceProperty> &properties) {
    for (const EditorPreset &preset : EditorPresets()) {
        for (const auto &[identifier, text] : preset.settings) {
            // The search runs from setting to property, the reverse of PresetText. A misspelled
            // name matches no property there and would just be ignored; here it is reported.
            const ServiceProperty *property = nullptr;
            for (const ServiceProperty &candidate : properties)
                if (std::string(identifier) == candidate.identifier) property = &candidate;
            if (property == nullptr)
                return std::string("preset \"") + preset.title + "\": no property " + identifier;
            std::string reason = PresetSettingRefusal(preset, *property, text.c_str());
            if (!reason.empty()) return reason;
        }
    }
    return "";
}

std::string KdenliveRefusal(const std::vector<ServiceProperty> &properties) {
    for (const ServiceProperty &property : properties)
        for (const PropertyText &text : PropertyTexts(property)) {
            // XML 1.0 has no way to write most control characters, not even as a reference, and
            // XmlEscaped copies them as they are. The line break and the tab are allowed because
            // XmlAttribute has references for them. The cast lets UTF-8 bytes above 0x7f pass.
            for (char c : text.text)
                if ((static_cast<unsigned char>(c) < 0x20 && c != '\n' && c != '\t') || c == 0x7f)
                    return "Kdenlive's XML cannot hold " + text.what +
                           ": it has a control character";
            // A list's titles are one attribute, split at ",".
            if (text.role == TextChoiceTitle && text.text.find(',') != std::string::npos)
                return "Kdenlive's list cannot hold " + text.what + ": \",\" separates its titles";
        }
    return "";
}

std::string ShotcutMetadata(const std::vector<ServiceProperty> &properties) {
    std::string qml = "// Made at build time from the effect module's declared parameters.\n";
    qml += "import QtQuick 2.0\nimport org.shotcut.qml 1.0\n\nMetadata {\n";
    qml += "    type: Metadata.Filter\n";
    qml += "    name: qsTr(" + QmlString(kServiceTitle) + ")\n";
    // The last keyword stands outside qsTr so that a search for it works in every language; its
    // leading space keeps it apart from the translated ones.
    qml += "    keywords: qsTr('glow inner edge center alpha') + ' innerglow'\n";
    qml += "    mlt_service: " + QmlString(kServiceName) + "\n";
    qml += "    qml: " + QmlString(kShotcutControlsFile) + "\n\n";
    std::string simple, parameters;
    for (const ServiceProperty &property : properties) {
        // Colours and words are not listed for keyframes, in agreement with keyframableParameters
        // in ShotcutProperties; the two must name the same properties.
        if (property.kind != ValueNumber) continue;
        if (!simple.empty()) simple += ", ";
        simple += QmlString(property.identifier);
        if (!parameters.empty()) parameters += ",\n";
        parameters +=
            "            Parameter {\n                name: qsTr(" + QmlString(property.title) +
            ")\n                property: " + QmlString(property.identifier) +
            "\n                isCurve: true\n                minimum: " +
            NumberText(property.minimum) +
            "\n                maximum: " + NumberText(property.maximum) + "\n            }";
    }
    qml += "    keyframes {\n        allowAnimateIn: true\n        allowAnimateOut: true\n";
    qml += "        simpleProperties: [" + simple + "]\n";
    qml += "        parameters: [\n" + parameters + "\n        ]\n    }\n}\n";
    return qml;
}

// Collects the bodies of the QML functions in strings while walking the properties, then writes
// the functions, the start-up code, the grid of rows and the signal connections. The filter
// element opened here is closed by the last line of text.
std::string ShotcutControls(const std::vector<ServiceProperty> &properties) {
    std::string qml = "// Made at build time from the effect module's declared parameters.\n";
    qml += "import QtQuick 2.12\nimport QtQuick.Controls 2.12\nimport QtQuick.Layouts 1.12\n";
    qml += "import Shotcut.Controls 1.0 as Shotcut\n\nShotcut.KeyframableFilter {\n";
    qml += ShotcutProperties(properties);

    // setControls: every control from the filter at the playhead.
    std::string set, enable;
    for (const ServiceProperty &property : properties) {
        std::string id = QmlString(property.identifier);
        switch (property.kind) {
            case ValueColor:
                set += "        " + ControlName(property, "Picker") + ".value = filter.get(" + id +
                       ");\n";
                break;
            case ValueWord:
                // indexOf gives -1 for a word that is not in the list, and Math.max turns that
                // into the first choice. The filter's text is put in lower case before the search,
                // so the module's words have to be lower case to be found.
                set += "        " + ControlName(property, "Combo") +
                       ".currentIndex = Math.max(0, " + ControlName(property, "Words") +
                       ".indexOf(filter.get(" + id + ").toLowerCase()));\n";
                break;
            case ValueNumber:
                set += "        " + ControlName(property, "Slider") + ".value = filter.getDouble(" +
                       id + ", position);\n";
                // The button stands for keyframes set by hand. Shotcut's animate-in and
                // animate-out are stored as keyframes too, so a count above 0 ticks the button
                // only when both are off.
                set += "        " + ControlName(property, "KeyframesButton") +
                       ".checked = filter.animateIn <= 0 && filter.animateOut <= 0 && "
                       "filter.keyframeCount(" +
                       id + ") > 0;\n";
                enable += "        " + ControlName(property, "Slider") + ".enabled = enabled;\n";
                break;
        }
    }
    qml += "\n    function setControls() {\n        var position = getPosition();\n";
    // Setting a slider raises its onValueChanged, and updateFilter does nothing while blockUpdate
    // is true. Without it, merely moving the playhead would write the shown values back into the
    // filter.
    qml += "        blockUpdate = true;\n" + set + "        blockUpdate = false;\n";
    qml += "        enableControls(isSimpleKeyframesActive());\n    }\n\n";
    qml += "    function enableControls(enabled) {\n" + enable + "    }\n\n";

    std::string update, defaults;
    for (const ServiceProperty &property : properties) {
        std::string id = QmlString(property.identifier);
        // Runs when the filter's in or out point or its animation lengths change. It passes null
        // where the slider's handler passes getPosition(), as no value is being edited at the
        // playhead.
        if (property.kind == ValueNumber)
            update += "        updateFilter(" + id + ", " + ControlName(property, "Slider") +
                      ".value, " + ControlName(property, "KeyframesButton") + ", null);\n";
        defaults += "            filter.set(" + id + ", " +
                    ShotcutValue(property, property.defaultColor, property.defaultNumber,
                                 property.defaultWord) +
                    ");\n";
    }
    qml += "    function updateSimpleKeyframes() {\n" + update + "    }\n\n";
    qml += "    width: 350\n    height: 250\n";
    qml += "    Component.onCompleted: {\n        presetItem.parameters = defaultParameters;\n";
    // The order matters. Saving the presets leaves the filter with the values of the last one, so
    // the defaults are set after them, then saved without a name, and setControls reads the filter
    // last. A filter from a saved project is not new and keeps its values.
    qml += "        if (filter.isNew) {\n" + ShotcutPresets(properties) + defaults;
    qml += "            filter.savePreset(defaultParameters);\n        }\n";
    qml += "        setControls();\n    }\n\n";

    // Each row must add up to four columns: a number has label, slider, undo and keyframes button;
    // a colour or word has label, control and an undo two wide; the preset row has a label and a
    // box three wide.
    qml += "    GridLayout {\n        columns: 4\n        anchors.fill: parent\n";
    qml += "        anchors.margins: 8\n\n";
    qml += "        Label {\n            text: qsTr('Preset')\n";
    qml += "            Layout.alignment: Qt.AlignRight\n        }\n\n";
    qml += "        Shotcut.Preset {\n            id: presetItem\n\n";
    qml += "            Layout.columnSpan: 3\n";
    // Simple keyframes are reset before the preset's values arrive; once they are in, the controls
    // are read from the filter and the simple keyframes set up anew.
    qml += "            onBeforePresetLoaded: resetSimpleKeyframes()\n";
    qml += "            onPresetSelected: {\n                setControls();\n";
    qml += "                initializeSimpleKeyframes();\n            }\n        }\n\n";
    for (const ServiceProperty &property : properties) {
        switch (property.kind) {
            case ValueColor: qml += ShotcutColorRow(property); break;
            case ValueWord: qml += ShotcutComboRow(property); break;
            case ValueNumber: qml += ShotcutSliderRow(property); break;
        }
    }
    // An empty item that takes the height left over, so the rows stay together at the top.
    qml += "        Item {\n            Layout.fillHeight: true\n        }\n    }\n\n";

    qml += "    Connections {\n";
    qml += "        function onChanged() {\n            setControls();\n        }\n\n";
    for (const char *signal :
         {"onInChanged", "onOutChanged", "onAnimateInChanged", "onAnimateOutChanged"})
        qml += std::string("        function ") + signal +
               "() {\n            updateSimpleKeyframes();\n        }\n\n";
    qml += "        function onPropertyChanged(name) {\n            setControls();\n        }\n\n";
    qml += "        target: filter\n    }\n\n";
    // The playhead's position is signalled by the producer, not the filter, so it needs a
    // connection of its own. Each move reads the controls again, which makes the sliders follow
    // the keyframes.
    qml += "    Connections {\n";
    qml += "        function onPositionChanged() {\n            setControls();\n        }\n\n";
    qml += "        target: producer\n    }\n}\n";
    return qml;
}
