// The editors' files as text. Everything about a property comes from the
// table; what is written here is each editor's own markup.
#include "editors/editor_files.h"

#include <cstdio>

namespace {

std::string XmlEscaped(const std::string &text) {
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

// A text as a QML string literal in single quotes.
std::string QmlString(const std::string &text) {
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'' || c == '\\') quoted += '\\';
        quoted += c;
    }
    return quoted + "'";
}

// What an editor shows after a number: " px" for pixels, "%" for percent.
std::string Suffix(const ServiceProperty &property, const char *percentSpacing) {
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
    std::snprintf(text, sizeof text, "#%02x%02x%02x", color.red, color.green, color.blue);
    return text;
}

// --- Kdenlive ----------------------------------------------------------

std::string KdenliveHeader(const std::string &tag, const std::string &title,
                           const std::string &description) {
    std::string xml = "<?xml version=\"1.0\"?>\n<!DOCTYPE kpartgui>\n";
    xml += "<!-- Made at build time from the effect module's declared parameters. -->\n";
    xml += "<effect tag=\"" + tag + "\" id=\"" + tag + "\">\n";
    xml += "    <name>" + XmlEscaped(title) + "</name>\n";
    xml += "    <description>" + XmlEscaped(description) + "</description>\n";
    xml += "    <author>innerglow</author>\n";
    return xml;
}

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
    std::string xml = "    <parameter type=\"animated\" name=\"" + name + "\" default=\"" +
                      defaultText + "\" min=\"" + NumberText(property.minimum) + "\" max=\"" +
                      NumberText(property.maximum) + "\" decimals=\"" +
                      std::to_string(property.decimals) + "\"";
    if (factor != 1.0) xml += " factor=\"" + NumberText(factor) + "\"";
    std::string suffix = Suffix(property, "");
    if (!suffix.empty()) xml += " suffix=\"" + XmlEscaped(suffix) + "\"";
    return xml + ">\n" + KdenliveParameterBody(property);
}

std::string KdenliveList(const std::string &name, const ServiceProperty &property,
                         const std::string &defaultText, const std::string &values) {
    return "    <parameter type=\"list\" name=\"" + name + "\" default=\"" + defaultText +
           "\" paramlist=\"" + values + "\">\n" + KdenliveParameterBody(property);
}

std::string KdenliveColor(const std::string &name, const ServiceProperty &property) {
    return "    <parameter type=\"color\" name=\"" + name + "\" default=\"" +
           DefaultText(property) + "\">\n" + KdenliveParameterBody(property);
}

// --- Shotcut -----------------------------------------------------------

// The QML id stem of a property's control: "blur" gives blurSlider, ...
std::string ControlName(const ServiceProperty &property, const char *kind) {
    return std::string(property.identifier) + kind;
}

std::string ShotcutRowLabel(const ServiceProperty &property) {
    return "        Label {\n            text: qsTr(" + QmlString(property.title) +
           ")\n            Layout.alignment: Qt.AlignRight\n        }\n\n";
}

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
    qml += "        Shotcut.UndoButton {\n            onClicked: " + slider +
           ".value = " + NumberText(property.defaultNumber) + "\n        }\n\n";
    qml += "        Shotcut.KeyframesButton {\n            id: " + button + "\n\n";
    qml += "            onToggled: {\n                enableControls(true);\n";
    qml += "                toggleKeyframes(checked, " + QmlString(id) + ", " + slider +
           ".value);\n            }\n        }\n\n";
    return qml;
}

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
    qml += "            property bool isReady: false\n\n";
    qml += "            Component.onCompleted: isReady = true\n";
    qml += "            onValueChanged: {\n                if (isReady)\n";
    qml += "                    filter.set(" + QmlString(property.identifier) + ", value);\n";
    qml += "            }\n        }\n\n";
    qml += "        Shotcut.UndoButton {\n            Layout.columnSpan: 2\n";
    qml += "            onClicked: " + picker +
           ".value = " + QmlString(HashColor(property.defaultColor)) + "\n        }\n\n";
    return qml;
}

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
        if (property.kind != ValueNumber) continue;
        if (!keyframable.empty()) keyframable += ", ";
        keyframable += QmlString(property.identifier);
        if (!defaults.empty()) defaults += ", ";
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
    std::string xml = KdenliveHeader(kServiceName, kServiceTitle, kServiceDescription);
    for (const ServiceProperty &property : properties) {
        switch (property.kind) {
            case ValueColor: xml += KdenliveColor(property.identifier, property); break;
            case ValueNumber:
                xml += KdenliveNumber(property.identifier, property, DefaultText(property), 1.0);
                break;
            case ValueWord:
                xml += KdenliveList(property.identifier, property, DefaultText(property),
                                    JoinedWords(property, false, ";"));
                break;
        }
    }
    return xml + "</effect>\n";
}

std::string KdenliveFrei0rEffect(const std::vector<ServiceProperty> &properties,
                                 const std::vector<Frei0rParam> &params) {
    std::string xml = KdenliveHeader(std::string("frei0r.") + kServiceName,
                                     std::string(kServiceTitle) + " (frei0r)",
                                     std::string(kServiceDescription) +
                                         ". The frei0r filter: without the native filter's "
                                         "preview scaling.");
    for (size_t i = 0; i < properties.size() && i < params.size(); ++i) {
        const ServiceProperty &property = properties[i];
        const Frei0rParam &param = params[i];
        switch (property.kind) {
            case ValueColor: xml += KdenliveColor(param.name, property); break;
            case ValueNumber:
                // Kdenlive shows the value times the factor: the property's
                // own units over frei0r's 0..1.
                xml += KdenliveNumber(param.name, property,
                                      NumberText(property.defaultNumber / property.maximum),
                                      property.maximum);
                break;
            case ValueWord: {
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

std::string ShotcutMetadata(const std::vector<ServiceProperty> &properties) {
    std::string qml = "// Made at build time from the effect module's declared parameters.\n";
    qml += "import QtQuick 2.0\nimport org.shotcut.qml 1.0\n\nMetadata {\n";
    qml += "    type: Metadata.Filter\n";
    qml += "    name: qsTr(" + QmlString(kServiceTitle) + ")\n";
    qml += "    keywords: qsTr('glow inner edge center alpha') + ' innerglow'\n";
    qml += "    mlt_service: " + QmlString(kServiceName) + "\n";
    qml += "    qml: " + QmlString(kShotcutControlsFile) + "\n\n";
    std::string simple, parameters;
    for (const ServiceProperty &property : properties) {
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
                set += "        " + ControlName(property, "Combo") +
                       ".currentIndex = Math.max(0, " + ControlName(property, "Words") +
                       ".indexOf(filter.get(" + id + ").toLowerCase()));\n";
                break;
            case ValueNumber:
                set += "        " + ControlName(property, "Slider") + ".value = filter.getDouble(" +
                       id + ", position);\n";
                set += "        " + ControlName(property, "KeyframesButton") +
                       ".checked = filter.animateIn <= 0 && filter.animateOut <= 0 && "
                       "filter.keyframeCount(" +
                       id + ") > 0;\n";
                enable += "        " + ControlName(property, "Slider") + ".enabled = enabled;\n";
                break;
        }
    }
    qml += "\n    function setControls() {\n        var position = getPosition();\n";
    qml += "        blockUpdate = true;\n" + set + "        blockUpdate = false;\n";
    qml += "        enableControls(isSimpleKeyframesActive());\n    }\n\n";
    qml += "    function enableControls(enabled) {\n" + enable + "    }\n\n";

    std::string update, defaults;
    for (const ServiceProperty &property : properties) {
        std::string id = QmlString(property.identifier);
        if (property.kind == ValueNumber)
            update += "        updateFilter(" + id + ", " + ControlName(property, "Slider") +
                      ".value, " + ControlName(property, "KeyframesButton") + ", null);\n";
        defaults += "            filter.set(" + id + ", " +
                    (property.kind == ValueColor  ? QmlString(HashColor(property.defaultColor))
                     : property.kind == ValueWord ? QmlString(DefaultText(property))
                                                  : NumberText(property.defaultNumber)) +
                    ");\n";
    }
    qml += "    function updateSimpleKeyframes() {\n" + update + "    }\n\n";
    qml += "    width: 350\n    height: 250\n";
    qml += "    Component.onCompleted: {\n        presetItem.parameters = defaultParameters;\n";
    qml += "        if (filter.isNew) {\n" + defaults;
    qml += "            filter.savePreset(defaultParameters);\n        }\n";
    qml += "        setControls();\n    }\n\n";

    qml += "    GridLayout {\n        columns: 4\n        anchors.fill: parent\n";
    qml += "        anchors.margins: 8\n\n";
    qml += "        Label {\n            text: qsTr('Preset')\n";
    qml += "            Layout.alignment: Qt.AlignRight\n        }\n\n";
    qml += "        Shotcut.Preset {\n            id: presetItem\n\n";
    qml += "            Layout.columnSpan: 3\n";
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
    qml += "        Item {\n            Layout.fillHeight: true\n        }\n    }\n\n";

    qml += "    Connections {\n";
    qml += "        function onChanged() {\n            setControls();\n        }\n\n";
    for (const char *signal :
         {"onInChanged", "onOutChanged", "onAnimateInChanged", "onAnimateOutChanged"})
        qml += std::string("        function ") + signal +
               "() {\n            updateSimpleKeyframes();\n        }\n\n";
    qml += "        function onPropertyChanged(name) {\n            setControls();\n        }\n\n";
    qml += "        target: filter\n    }\n\n";
    qml += "    Connections {\n";
    qml += "        function onPositionChanged() {\n            setControls();\n        }\n\n";
    qml += "        target: producer\n    }\n}\n";
    return qml;
}
