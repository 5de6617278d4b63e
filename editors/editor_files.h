// The video editors' files for the effect, made from the MLT service's
// property table (mlt/service_properties.h) so that every name, range,
// default and list comes from the module's declared parameters:
//
// - Kdenlive: an effect description for the native service innerglow, one
//   for the frei0r filter frei0r.innerglow, hidden from the effect list
//   (projects that use it still open with its controls), and the presets;
// - Shotcut: the filter's metadata and its controls, meta_innerglow.qml and
//   ui_innerglow.qml.
#ifndef INNERGLOW_EDITORS_EDITOR_FILES_H
#define INNERGLOW_EDITORS_EDITOR_FILES_H

#include <string>
#include <utility>
#include <vector>

#include "mlt/service_properties.h"

// A property as the frei0r filter carries it: under its frei0r name, a
// number as a fraction 0..1 of the property's maximum, a word property as a
// bool that is 1 for the word whose value is trueValue, or, with a
// wordScale, as the number (value + 1) / wordScale.
struct Frei0rParam {
    const char *name = "";
    int32_t trueValue = 0;  // for a word property
    int32_t wordScale = 0;
};

// A start that shows the effect, named for its look: settings of MLT
// property texts by identifier ("blur", "24"); a property not named keeps
// its default.
struct EditorPreset {
    const char *title;
    std::vector<std::pair<const char *, std::string>> settings;
};
const std::vector<EditorPreset> &EditorPresets();

// Why the files cannot be made from the table, naming the text or preset,
// or empty: a preset setting outside the module's property; a control
// character (XML holds none but line breaks and tabs), or a "," in a choice
// title, which Kdenlive's list splits at.
std::string PresetRefusal(const std::vector<ServiceProperty> &properties);
std::string KdenliveRefusal(const std::vector<ServiceProperty> &properties);

std::string KdenliveEffect(const std::vector<ServiceProperty> &properties);

// frei0r has one parameter per service property, in the same order.
std::string KdenliveFrei0rEffect(const std::vector<ServiceProperty> &properties,
                                 const std::vector<Frei0rParam> &params);

// Kdenlive's presets of the native effect, in the form of its own
// effects/presets/innerglow.json.
std::string KdenlivePresets(const std::vector<ServiceProperty> &properties);

std::string ShotcutMetadata(const std::vector<ServiceProperty> &properties);
std::string ShotcutControls(const std::vector<ServiceProperty> &properties);

// File names, as the editors look for them.
constexpr const char *kKdenliveEffectFile = "innerglow.xml";
constexpr const char *kKdenliveFrei0rEffectFile = "frei0r_innerglow.xml";
constexpr const char *kShotcutMetadataFile = "meta_innerglow.qml";
constexpr const char *kShotcutControlsFile = "ui_innerglow.qml";
constexpr const char *kKdenlivePresetsFile = "innerglow.json";

#endif
