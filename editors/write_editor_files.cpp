// innerglow_editor_files: loads the effect module through our host, makes
// the MLT service's property table from its declared parameters, and writes
// the video editors' files from it into a folder laid out as they are
// installed:
//
//   DIR/kdenlive/effects/innerglow.xml (and frei0r_innerglow.xml)
//   DIR/shotcut/qml/filters/innerglow/meta_innerglow.qml, ui_innerglow.qml
//   DIR/innerglow/kdenlive-presets/innerglow.json
//
// Kdenlive reads effect presets from the user's own folder only
// (~/.local/share/kdenlive/effects/presets/), so its presets are installed
// beside for a user to copy there.
//
// A name or preset that one of the files cannot hold is refused with a
// message, and nothing is written.
//
//   innerglow_editor_files --module PATH --out DIR
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "editors/editor_files.h"
#include "minihost/minihost.h"
#include "mlt/generated_file.h"
#include "session/declared_effect.h"
#include "session/effect_session.h"
#ifdef INNERGLOW_WITH_FREI0R
#include "frei0r/filter_params.h"
#endif

namespace {

#ifdef INNERGLOW_WITH_FREI0R
// The frei0r filter's parameters under their own names, one per service
// property: Edge a bool, true for Edge; the mode list is Mode's numbers,
// which win over Screen, so Screen is not listed.
std::vector<Frei0rParam> Frei0rParams() {
    std::vector<Frei0rParam> params;
    for (int32_t i = 0; i < FilterParamCount; ++i) {
        if (i == FilterParamScreen) continue;
        Frei0rParam param;
        param.name = FilterParamAt(i)->name;
        if (i == FilterParamEdge) param.trueValue = GlowTypeEdge;
        if (i == FilterParamMode) param.wordScale = FilterModeScale;
        params.push_back(param);
    }
    return params;
}
#endif

}  // namespace

int main(int argc, char **argv) {
    if (argc != 5 || std::strcmp(argv[1], "--module") != 0 || std::strcmp(argv[3], "--out") != 0) {
        std::fputs("usage: innerglow_editor_files --module PATH --out DIR\n", stderr);
        return 2;
    }
    std::vector<ServiceProperty> properties;
    std::string reason;
    if (!ReadServiceProperties(argv[2], &properties, &reason)) {
        std::fprintf(stderr, "innerglow_editor_files: %s\n", reason.c_str());
        return 1;
    }
    for (const std::string &refusal : {PresetRefusal(properties), KdenliveRefusal(properties)}) {
        if (refusal.empty()) continue;
        std::fprintf(stderr, "innerglow_editor_files: module \"%s\": %s\n", argv[2],
                     refusal.c_str());
        return 1;
    }
    std::filesystem::path out = argv[4];
    std::filesystem::path kdenlive = out / "kdenlive" / "effects";
    std::filesystem::path shotcut = out / "shotcut" / "qml" / "filters" / kServiceName;
    std::vector<std::pair<std::filesystem::path, std::string>> files = {
        {kdenlive / kKdenliveEffectFile, KdenliveEffect(properties)},
        {shotcut / kShotcutMetadataFile, ShotcutMetadata(properties)},
        {shotcut / kShotcutControlsFile, ShotcutControls(properties)},
        {out / "innerglow" / "kdenlive-presets" / kKdenlivePresetsFile,
         KdenlivePresets(properties)},
    };
#ifdef INNERGLOW_WITH_FREI0R
    files.push_back(
        {kdenlive / kKdenliveFrei0rEffectFile, KdenliveFrei0rEffect(properties, Frei0rParams())});
#endif
    for (const auto &[path, text] : files) {
        if (WriteGeneratedFile(path.string(), text)) continue;
        std::fprintf(stderr, "innerglow_editor_files: cannot write %s: %s\n", path.c_str(),
                     std::strerror(errno));
        return 1;
    }
    return 0;
}
