// The frei0r 1.2 entry points. Each one accepts a null instance and does
// nothing with it (MLT 7 sets parameters and updates a null instance after a
// failed construct), and none lets an exception out into the host.
//
// f0r_init and f0r_deinit hold nothing: ffmpeg calls them once per
// instance, so deinit runs while other instances live, and MLT calls deinit
// before destructing its own instances. Everything an instance uses is its
// own, made in f0r_construct and freed in f0r_destruct.
#include <cstdio>

#include "frei0r/filter_instance.h"
#include "frei0r/filter_params.h"
#include "frei0r/frei0r_api.h"
#include "session/host_boundary.h"

namespace {

FilterInstance *AsInstance(f0r_instance_t instance) {
    return static_cast<FilterInstance *>(instance);
}

template <typename Action>
void Guarded(const char *entry, Action action) {
    if (const char *failure = CatchAtHostBoundary(action))
        std::fprintf(stderr, "innerglow frei0r filter: %s: %s\n", entry, failure);
}

}  // namespace

extern "C" {

// GStreamer drops a plug-in whose f0r_init returns 0.
__attribute__((visibility("default"))) int f0r_init(void) { return 1; }

__attribute__((visibility("default"))) void f0r_deinit(void) {}

__attribute__((visibility("default"))) void f0r_get_plugin_info(f0r_plugin_info_t *info) {
    if (info == nullptr) return;
    info->name = "innerglow";
    info->author = INNERGLOW_CREATOR;
    info->plugin_type = F0R_PLUGIN_TYPE_FILTER;
    info->color_model = F0R_COLOR_MODEL_RGBA8888;
    info->frei0r_version = FREI0R_MAJOR_VERSION;
    info->major_version = INNERGLOW_VERSION_MAJOR;
    info->minor_version = INNERGLOW_VERSION_MINOR;
    info->num_params = FilterParamCount;
    info->explanation = "An inner glow inside the frame's alpha shape (or from its border)";
}

__attribute__((visibility("default"))) void f0r_get_param_info(f0r_param_info_t *info,
                                                               int param_index) {
    const FilterParamInfo *param = FilterParamAt(param_index);
    if (info == nullptr || param == nullptr) return;
    info->name = param->name;
    info->type = param->type;
    info->explanation = param->explanation;
}

__attribute__((visibility("default"))) f0r_instance_t f0r_construct(unsigned int width,
                                                                    unsigned int height) {
    FilterInstance *made = nullptr;
    Guarded("f0r_construct", [&] { made = ConstructInstance(width, height); });
    return made;
}

__attribute__((visibility("default"))) void f0r_destruct(f0r_instance_t instance) {
    if (instance == nullptr) return;
    Guarded("f0r_destruct", [&] { DestroyInstance(AsInstance(instance)); });
}

__attribute__((visibility("default"))) void f0r_set_param_value(f0r_instance_t instance,
                                                                f0r_param_t param,
                                                                int param_index) {
    if (instance == nullptr || param == nullptr) return;
    Guarded("f0r_set_param_value",
            [&] { SetInstanceParam(*AsInstance(instance), param_index, param); });
}

__attribute__((visibility("default"))) void f0r_get_param_value(f0r_instance_t instance,
                                                                f0r_param_t param,
                                                                int param_index) {
    if (instance == nullptr || param == nullptr) return;
    Guarded("f0r_get_param_value",
            [&] { GetInstanceParam(*AsInstance(instance), param_index, param); });
}

__attribute__((visibility("default"))) void f0r_update(f0r_instance_t instance, double time,
                                                       const uint32_t *inframe,
                                                       uint32_t *outframe) {
    (void)time;
    if (instance == nullptr || inframe == nullptr || outframe == nullptr) return;
    Guarded("f0r_update", [&] { UpdateInstance(*AsInstance(instance), inframe, outframe); });
}

}  // extern "C"
