// The MLT plug-in libmltinnerglow.so: it registers the filter "innerglow"
// and its metadata. A filter asks MLT for each frame whole, as RGBA (never in
// slices: a blur cannot be cut into bands), reads its properties at the
// frame's place in the filter (every property may be animated), and renders
// the glow into the frame on a host of its pool (host_pool.h).
//
// Without a module that loads and sets up, the filter still exists: one
// message says why, and every frame passes through untouched.
#include <framework/mlt.h>

#include <atomic>
#include <new>
#include <string>

#include "mlt/host_pool.h"
#include "mlt/service_properties.h"
#include "session/host_boundary.h"
#include "session/plugin_location.h"

namespace {

// One MLT filter's state, its child.
struct ServiceFilter {
    HostPool pool;
    bool ready = false;  // the module loaded and set up
    std::atomic<bool> wordReported{false};
    std::atomic<bool> passThroughReported{false};
};

std::string OwnFolder() {
    static const int anchor = 0;
    return FolderOfLoadedFile(&anchor);
}

// The installed layout's module, then the build tree's, each relative to
// this file's folder (the paths come from the build's install folders).
std::vector<std::string> ServiceModuleCandidates() {
    return ModuleCandidatesIn(OwnFolder(), {INNERGLOW_INSTALLED_MODULE, INNERGLOW_BUILT_MODULE});
}

// MLT's data folder first (MLT_DATA, or the one MLT was built with), then
// the installed layout's share/mlt-7/ under the same prefix as this file,
// then the build tree's data folder.
std::string MetadataPath() {
    std::string tried;
    std::string name = std::string(kServiceName) + "/" + kMetadataFileName;
    std::vector<std::string> candidates;
    if (const char *data = mlt_environment("MLT_DATA"))
        candidates.push_back(std::string(data) + "/" + name);
    std::string folder = OwnFolder();
    for (const char *relative : {INNERGLOW_INSTALLED_DATA, INNERGLOW_BUILT_DATA})
        candidates.push_back(folder + "/" + relative + "/" + name);
    return ChooseExistingPath(candidates, &tried);
}

void ReportNoModuleOnce(mlt_filter filter, const std::string &reason) {
    static std::atomic<bool> reported{false};
    if (reported.exchange(true)) return;
    mlt_log_error(MLT_FILTER_SERVICE(filter),
                  "%s: the effect module cannot be used, frames pass through unchanged: %s\n",
                  kServiceName, reason.c_str());
}

void ReportOnce(mlt_filter filter, std::atomic<bool> &flag, const std::string &text) {
    if (!flag.exchange(true)) mlt_log_warning(MLT_FILTER_SERVICE(filter), "%s\n", text.c_str());
}

// A word property's value at the frame, or its default when the word is not
// one it accepts (reported once).
int32_t WordAt(mlt_filter filter, ServiceFilter &state, const ServiceProperty &property,
               int position, int length) {
    const char *text = mlt_properties_anim_get(MLT_FILTER_PROPERTIES(filter), property.identifier,
                                               position, length);
    int32_t value = property.defaultWord;
    if (text != nullptr && FindWord(property, text, &value)) return value;
    ReportOnce(filter, state.wordReported,
               std::string("\"") + (text ? text : "") + "\" is not a value of " +
                   property.identifier + ", which takes " + DefaultText(property) +
                   " instead (values: see melt -query filter=innerglow)");
    return property.defaultWord;
}

double NumberAt(mlt_filter filter, const ServiceProperty &property, int position, int length) {
    double value = mlt_properties_anim_get_double(MLT_FILTER_PROPERTIES(filter),
                                                  property.identifier, position, length);
    return ClampedNumber(property, value);
}

// The service's lock, given back however the holder leaves, an exception
// included: a lock left held would stop every later frame.
struct ServiceLock {
    mlt_service service;
    explicit ServiceLock(mlt_service locked) : service(locked) { mlt_service_lock(service); }
    ~ServiceLock() { Release(); }
    void Release() {
        if (service != nullptr) mlt_service_unlock(service);
        service = nullptr;
    }
};

// Every property at the frame's place in the filter, and the frame's size
// against the profile's.
GlowFrameSettings SettingsAt(mlt_filter filter, mlt_frame frame, ServiceFilter &state, int width,
                             int height) {
    const std::vector<ServiceProperty> &table = state.pool.properties;
    GlowFrameSettings settings = DefaultFrameSettings(state.pool);
    mlt_position position = mlt_filter_get_position(filter, frame);
    mlt_position length = mlt_filter_get_length2(filter, frame);
    ServiceLock held(MLT_FILTER_SERVICE(filter));
    mlt_color color = mlt_properties_anim_get_color(
        MLT_FILTER_PROPERTIES(filter), table[PropertyColor].identifier, position, length);
    settings.effect.color = Pixel8{255, color.r, color.g, color.b};
    settings.effect.blur = FixedPoint(NumberAt(filter, table[PropertyBlur], position, length));
    settings.effect.intensity =
        FixedPoint(NumberAt(filter, table[PropertyIntensity], position, length));
    settings.effect.glowType = WordAt(filter, state, table[PropertyType], position, length);
    settings.composite.opacityPercent =
        WholePercent(NumberAt(filter, table[PropertyOpacity], position, length));
    settings.composite.mode =
        BlendMode(WordAt(filter, state, table[PropertyMode], position, length));
    held.Release();
    mlt_profile profile = mlt_service_profile(MLT_FILTER_SERVICE(filter));
    settings.scaleX = mlt_profile_scale_width(profile, width);
    settings.scaleY = mlt_profile_scale_height(profile, height);
    return settings;
}

// The glow of the frame MLT gives (read only: a copy of it would be
// overwritten whole) into a new image that becomes the frame's; the frame
// stays as it is when the glow cannot be rendered.
bool GlowIntoNewImage(mlt_filter filter, mlt_frame frame, ServiceFilter &state, uint8_t **image,
                      int width, int height, std::string *reason) {
    int size = mlt_image_format_size(mlt_image_rgba, width, height, nullptr);
    uint8_t *out = static_cast<uint8_t *>(mlt_pool_alloc(size));
    if (out == nullptr) {
        *reason = "out of memory";
        return false;
    }
    bool rendered = false;
    // Caught here too, so that the new image is given back.
    if (const char *failure = CatchAtHostBoundary([&] {
            GlowFrameSettings settings = SettingsAt(filter, frame, state, width, height);
            rendered =
                GlowFrameInto(state.pool, settings, RgbaView{*image, width, height}, out, reason);
        }))
        *reason = failure;
    if (!rendered) {
        mlt_pool_release(out);
        return false;
    }
    mlt_frame_set_image(frame, out, size, mlt_pool_release);
    *image = out;
    return true;
}

// A host's callback that failed in our code: one line in MLT's log.
void LogFailure(mlt_filter filter, const char *callback, const char *failure) {
    mlt_log_error(MLT_FILTER_SERVICE(filter), "%s: %s: %s\n", kServiceName, callback, failure);
}

void GlowIntoFrame(mlt_filter filter, mlt_frame frame, uint8_t **image, mlt_image_format *format,
                   int *width, int *height) {
    ServiceFilter &state = *static_cast<ServiceFilter *>(filter->child);
    std::string reason;
    if (*format != mlt_image_rgba)
        reason =
            std::string("MLT gave the frame as ") + mlt_image_format_name(*format) + ", not rgba";
    else if (GlowIntoNewImage(filter, frame, state, image, *width, *height, &reason))
        return;
    ReportOnce(filter, state.passThroughReported,
               std::to_string(*width) + " x " + std::to_string(*height) +
                   " frames pass through unchanged: " + reason);
}

// A frame the glow cannot be laid over passes through as MLT gave it.
int GetImage(mlt_frame frame, uint8_t **image, mlt_image_format *format, int *width, int *height,
             int) {
    mlt_filter filter = static_cast<mlt_filter>(mlt_frame_pop_service(frame));
    *format = mlt_image_rgba;
    int error = mlt_frame_get_image(frame, image, format, width, height, 0);
    if (error != 0 || *image == nullptr) return error;
    if (const char *failure = CatchAtHostBoundary(
            [&] { GlowIntoFrame(filter, frame, image, format, width, height); }))
        LogFailure(filter, "get_image", failure);
    return 0;
}

mlt_frame Process(mlt_filter filter, mlt_frame frame) {
    ServiceFilter &state = *static_cast<ServiceFilter *>(filter->child);
    if (!state.ready) return frame;
    mlt_frame_push_service(frame, filter);
    mlt_frame_push_get_image(frame, GetImage);
    return frame;
}

void Close(mlt_filter filter) {
    ServiceFilter *state = static_cast<ServiceFilter *>(filter->child);
    if (state != nullptr) {
        if (const char *failure = CatchAtHostBoundary([&] {
                for (const std::string &line : CloseHostPool(state->pool))
                    mlt_log_error(MLT_FILTER_SERVICE(filter), "the effect module: %s\n",
                                  line.c_str());
            }))
            LogFailure(filter, "close", failure);
        delete state;
    }
    filter->child = nullptr;
    filter->close = nullptr;
    filter->parent.close = nullptr;
    mlt_service_close(&filter->parent);
}

// Properties the user did not set start at their defaults.
void SetDefaults(mlt_filter filter, const std::vector<ServiceProperty> &properties) {
    mlt_properties own = MLT_FILTER_PROPERTIES(filter);
    for (const ServiceProperty &property : properties)
        if (mlt_properties_get(own, property.identifier) == nullptr)
            mlt_properties_set(own, property.identifier, DefaultText(property).c_str());
}

// The property Kdenlive sets on every filter it makes.
constexpr const char *kKdenliveMark = "kdenlive_id";

// Kdenlive's lists store a choice by its number and show the choice whose
// number the filter holds; a choice given by its word they would show as
// their first. So in a filter Kdenlive made, a choice's word is kept as its
// number, which the filter reads the same.
void KeepChoicesAsNumbers(mlt_filter filter, const ServiceFilter &state) {
    mlt_properties own = MLT_FILTER_PROPERTIES(filter);
    if (mlt_properties_get(own, kKdenliveMark) == nullptr) return;
    for (const ServiceProperty &property : state.pool.properties) {
        const char *text = mlt_properties_get(own, property.identifier);
        int32_t value = 0;
        if (property.kind != ValueWord || text == nullptr || !FindWord(property, text, &value))
            continue;
        std::string number = std::to_string(value);
        if (number != text) mlt_properties_set(own, property.identifier, number.c_str());
    }
}

// Whether the property changed is a choice or Kdenlive's mark.
bool BearsOnChoices(const ServiceFilter &state, const std::string &changed) {
    if (changed == kKdenliveMark) return true;
    for (const ServiceProperty &property : state.pool.properties)
        if (property.kind == ValueWord && changed == property.identifier) return true;
    return false;
}

// MLT's "property-changed". Setting a choice's number fires it again, and
// finds nothing left to change.
void OnPropertyChanged(mlt_properties, void *data, mlt_event_data event) {
    mlt_filter filter = static_cast<mlt_filter>(data);
    const char *name = mlt_event_data_to_string(event);
    if (filter->child == nullptr || name == nullptr) return;  // closing
    const ServiceFilter &state = *static_cast<const ServiceFilter *>(filter->child);
    if (const char *failure = CatchAtHostBoundary([&] {
            if (BearsOnChoices(state, name)) KeepChoicesAsNumbers(filter, state);
        }))
        LogFailure(filter, "property-changed", failure);
}

// Without a module that opens, the filter passes every frame through.
void OpenServiceFilter(mlt_filter filter, ServiceFilter &state) {
    std::string tried;
    std::string path = ChooseExistingPath(ServiceModuleCandidates(), &tried);
    std::string reason;
    state.ready = OpenHostPool(state.pool, path, &reason);
    if (state.ready) {
        SetDefaults(filter, state.pool.properties);
        mlt_events_listen(MLT_FILTER_PROPERTIES(filter), filter, "property-changed",
                          OnPropertyChanged);
    } else {
        if (tried != path) reason += " (looked for the module at " + tried + ")";
        ReportNoModuleOnce(filter, reason);
    }
}

void *CreateFilter(mlt_profile, mlt_service_type, const char *, const void *) {
    mlt_filter filter = mlt_filter_new();
    if (filter == nullptr) return nullptr;
    ServiceFilter *state = new (std::nothrow) ServiceFilter;
    if (state == nullptr) {
        mlt_filter_close(filter);
        return nullptr;
    }
    filter->child = state;
    filter->process = Process;
    filter->close = Close;
    if (const char *failure = CatchAtHostBoundary([&] { OpenServiceFilter(filter, *state); })) {
        state->ready = false;
        LogFailure(filter, "create", failure);
    }
    return filter;
}

mlt_properties Metadata(mlt_service_type, const char *, void *) {
    mlt_properties metadata = nullptr;
    if (CatchAtHostBoundary(
            [&] { metadata = mlt_properties_parse_yaml(MetadataPath().c_str()); }) != nullptr)
        return nullptr;
    return metadata;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) MLT_REPOSITORY {
    MLT_REGISTER(mlt_service_filter_type, kServiceName, CreateFilter);
    MLT_REGISTER_METADATA(mlt_service_filter_type, kServiceName, Metadata, nullptr);
}
