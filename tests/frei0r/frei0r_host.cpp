// Loading the filter file and calling it as a frei0r host does.
#include "tests/frei0r/frei0r_host.h"

#include <dlfcn.h>

#include <cstring>

namespace {

// Loads a frei0r filter's entry points into a table of function pointers and drives an instance
// through it. OpenFilter fills the table and CloseFilter empties it; SetValues and UpdateFrame
// call through it and keep no state of their own. Init, construct, destruct and deinit are left to
// the caller, so an instance must be constructed before SetValues or UpdateFrame and the library
// must stay open until the last call.
template <typename Function>
bool Resolve(void *library, const char *name, Function *function, std::string *error) {
    *function = reinterpret_cast<Function>(dlsym(library, name));
    if (*function == nullptr) *error = std::string("no ") + name;
    return *function != nullptr;
}

}  // namespace

bool OpenFilter(const std::string &path, Frei0rFilter *filter, std::string *error) {
    *filter = Frei0rFilter{};
    // RTLD_NOW makes an unresolved symbol fail here instead of at a later call; RTLD_LOCAL keeps
    // the f0r_ names out of other libraries' symbol lookup.
    filter->library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (filter->library == nullptr) {
        const char *why = dlerror();
        *error = why != nullptr ? why : "dlopen failed";
        return false;
    }
    void *library = filter->library;
    // The chain stops at the first missing symbol, so error names that one.
    bool found = Resolve(library, "f0r_init", &filter->init, error) &&
                 Resolve(library, "f0r_deinit", &filter->deinit, error) &&
                 Resolve(library, "f0r_get_plugin_info", &filter->getPluginInfo, error) &&
                 Resolve(library, "f0r_get_param_info", &filter->getParamInfo, error) &&
                 Resolve(library, "f0r_construct", &filter->construct, error) &&
                 Resolve(library, "f0r_destruct", &filter->destruct, error) &&
                 Resolve(library, "f0r_set_param_value", &filter->setParam, error) &&
                 Resolve(library, "f0r_get_param_value", &filter->getParam, error) &&
                 Resolve(library, "f0r_update", &filter->update, error);
    // Also clears the pointers already resolved, which would otherwise point into the unloaded
    // library.
    if (!found) CloseFilter(filter);
    return found;
}

void CloseFilter(Frei0rFilter *filter) {
    if (filter->library != nullptr) dlclose(filter->library);
    *filter = Frei0rFilter{};
}

void SetValues(const Frei0rFilter &filter, f0r_instance_t instance, const FilterValues &values) {
    f0r_param_color_t color = values.color;
    // Order is the parameter index less one: blur is numbers[0] and index 1, screen is numbers[4]
    // and index 5.
    double numbers[] = {values.blur, values.intensity, values.edge, values.opacity, values.screen};
    filter.setParam(instance, &color, 0);
    for (int index = 1; index <= 5; ++index) filter.setParam(instance, &numbers[index - 1], index);
}

std::vector<uint8_t> UpdateFrame(const Frei0rFilter &filter, f0r_instance_t instance,
                                 const std::vector<uint8_t> &rgba, double time) {
    // uint32_t words, as frei0r hands frames, so the buffers are aligned.
    std::vector<uint32_t> in(rgba.size() / 4), out(rgba.size() / 4);
    // An empty vector's data() may be null, which memcpy must not be given even for zero bytes.
    if (!rgba.empty()) std::memcpy(in.data(), rgba.data(), rgba.size());
    filter.update(instance, time, in.data(), out.data());
    std::vector<uint8_t> result(rgba.size());
    if (!rgba.empty()) std::memcpy(result.data(), out.data(), rgba.size());
    return result;
}
