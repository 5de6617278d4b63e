// A small frei0r host of our own, for the tests and the fuzz target: it
// loads the filter file as ffmpeg, MLT and GStreamer do (dlopen, the f0r_*
// symbols by name) and hands it packed frames, rows of width x 4 bytes as
// frei0r defines them, of any width. Real hosts cannot be trusted with
// every width (ffmpeg 5.1 pads rows) or made to call in every order.
// No GoogleTest here, so that the fuzz target links it too.
#ifndef INNERGLOW_TESTS_FREI0R_FREI0R_HOST_H
#define INNERGLOW_TESTS_FREI0R_FREI0R_HOST_H

#include <inttypes.h>

#include <cstdint>
#include <string>
#include <vector>

extern "C" {
#include <frei0r.h>
}

struct Frei0rFilter {
    void *library = nullptr;
    int (*init)() = nullptr;
    void (*deinit)() = nullptr;
    void (*getPluginInfo)(f0r_plugin_info_t *) = nullptr;
    void (*getParamInfo)(f0r_param_info_t *, int) = nullptr;
    f0r_instance_t (*construct)(unsigned int, unsigned int) = nullptr;
    void (*destruct)(f0r_instance_t) = nullptr;
    void (*setParam)(f0r_instance_t, f0r_param_t, int) = nullptr;
    void (*getParam)(f0r_instance_t, f0r_param_t, int) = nullptr;
    void (*update)(f0r_instance_t, double, const uint32_t *, uint32_t *) = nullptr;
};

// dlopen and every entry point by name; false with the loader's reason.
bool OpenFilter(const std::string &path, Frei0rFilter *filter, std::string *error);
void CloseFilter(Frei0rFilter *filter);

// The filter's parameters in frei0r's units, in the filter's order.
struct FilterValues {
    f0r_param_color_t color{250 / 255.0f, 250 / 255.0f, 190 / 255.0f};
    double blur = 0.1;
    double intensity = 0.0;
    double edge = 1.0;
    double opacity = 0.75;
    double screen = 1.0;
};

void SetValues(const Frei0rFilter &filter, f0r_instance_t instance, const FilterValues &values);

// One update of a packed RGBA frame (width x height x 4 bytes) into a fresh
// output, which is returned.
std::vector<uint8_t> UpdateFrame(const Frei0rFilter &filter, f0r_instance_t instance,
                                 const std::vector<uint8_t> &rgba, double time = 0.0);

#endif
