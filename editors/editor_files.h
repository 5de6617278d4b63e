// The video editors' files for the effect, made from the MLT service's
// property table (mlt/service_properties.h) so that every name, range,
// default and list comes from the module's declared parameters:
//
// - Kdenlive: an effect description for the native service innerglow, and
//   one for the frei0r filter frei0r.innerglow, titled as the frei0r
//   version so that the editor's two entries are told apart;
// - Shotcut: the filter's metadata and its controls, meta_innerglow.qml and
//   ui_innerglow.qml.
#ifndef INNERGLOW_EDITORS_EDITOR_FILES_H
#define INNERGLOW_EDITORS_EDITOR_FILES_H

#include <string>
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

std::string KdenliveEffect(const std::vector<ServiceProperty> &properties);

// frei0r has one parameter per service property, in the same order.
std::string KdenliveFrei0rEffect(const std::vector<ServiceProperty> &properties,
                                 const std::vector<Frei0rParam> &params);

std::string ShotcutMetadata(const std::vector<ServiceProperty> &properties);
std::string ShotcutControls(const std::vector<ServiceProperty> &properties);

// File names, as the editors look for them.
constexpr const char *kKdenliveEffectFile = "innerglow.xml";
constexpr const char *kKdenliveFrei0rEffectFile = "frei0r_innerglow.xml";
constexpr const char *kShotcutMetadataFile = "meta_innerglow.qml";
constexpr const char *kShotcutControlsFile = "ui_innerglow.qml";

#endif
