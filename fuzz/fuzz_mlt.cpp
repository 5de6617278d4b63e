// fuzz_mlt: the MLT filter in-process through MLT's own API, as melt and the
// editors drive it. Each input makes a profile of any size from 1 to 64 on a
// side (the frames asked for may be another size: a preview), a colour
// producer of any colour and alpha, and one or two filters "innerglow" on it
// with any in and out points, then sets any of the filter's properties (and
// a few it does not have) to numbers of every kind (NaN, infinities, huge,
// negative), words, colours, animations by frame and by time, or any bytes,
// and asks for up to eight frames at any positions, in any image format, at
// any size, writable or not. Every image given back must be as large as its
// format and size say, and MLT's sanitized build must see no fault.
//
// One filter made at the start lives as long as the process, so that the
// module its hosts load stays loaded, with libFuzzer's coverage counters
// where they were registered.
#include <framework/mlt.h>
#include <fuzzer/FuzzedDataProvider.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#if !defined(INNERGLOW_MLT_MODULE_PATH) || !defined(MLT_SYSTEM_MODULE_DIR)
#error "INNERGLOW_MLT_MODULE_PATH and MLT_SYSTEM_MODULE_DIR must name the MLT modules"
#endif

namespace {

mlt_profile keeperProfile = nullptr;
mlt_filter keeper = nullptr;

[[noreturn]] void Fail(const char *what, long detail) {
    std::fprintf(stderr, "fuzz_mlt: %s (%ld)\n", what, detail);
    std::abort();
}

const char *const kProperties[] = {"color", "blur", "intensity", "type",    "opacity", "mode",
                                   "in",    "out",  "threads",   "disable", "length",  "position"};

std::string PickNumber(FuzzedDataProvider &data) {
    switch (data.ConsumeIntegralInRange<int>(0, 5)) {
        case 0: return std::to_string(data.ConsumeIntegralInRange<int>(-10, 700));
        case 1: return std::to_string(data.ConsumeFloatingPoint<double>());
        case 2: return data.PickValueInArray({"nan", "inf", "-inf", "1e308", "-0", "0x10", ""});
        case 3: return std::to_string(data.ConsumeIntegral<int64_t>());
        case 4: return std::to_string(data.ConsumeProbability<double>() * 60);
        default: return std::to_string(data.ConsumeIntegralInRange<int>(0, 50)) + ".5";
    }
}

std::string PickValue(FuzzedDataProvider &data) {
    switch (data.ConsumeIntegralInRange<int>(0, 6)) {
        case 0: return PickNumber(data);
        case 1:
            return data.PickValueInArray(
                {"edge", "center", "CENTER", "screen", "normal", "middle", "", " edge"});
        case 2: {
            char text[16];
            std::snprintf(text, sizeof text, data.ConsumeBool() ? "#%06x" : "0x%08x",
                          data.ConsumeIntegral<uint32_t>());
            return text;
        }
        case 3:  // keyframes by frame
            return std::to_string(data.ConsumeIntegralInRange<int>(-5, 40)) + "=" +
                   PickNumber(data) + ";" +
                   std::to_string(data.ConsumeIntegralInRange<int>(-5, 40)) +
                   data.PickValueInArray({"=", "|=", "~=", "!="}) + PickNumber(data);
        case 4:  // keyframes by time
            return "00:00:00.000=" + PickNumber(data) + ";00:00:0" +
                   std::to_string(data.ConsumeIntegralInRange<int>(0, 9)) +
                   ".960=" + PickNumber(data);
        default: return data.ConsumeRandomLengthString(24);
    }
}

mlt_image_format PickFormat(FuzzedDataProvider &data) {
    return data.PickValueInArray({mlt_image_rgba, mlt_image_rgba, mlt_image_rgb, mlt_image_yuv422,
                                  mlt_image_yuv420p, mlt_image_none});
}

// Reads every byte of the image an MLT frame handed back, so that a buffer
// shorter than its format and size say is caught.
void CheckImage(const uint8_t *image, mlt_image_format format, int width, int height) {
    if (image == nullptr || width <= 0 || height <= 0) return;
    int size = mlt_image_format_size(format, width, height, nullptr);
    if (size <= 0) return;
    unsigned sum = 0;
    for (int i = 0; i < size; ++i) sum += image[i];
    if (sum == 1u << 31) std::fprintf(stderr, "%u\n", sum);  // keeps the reads
}

mlt_filter MakeFilter(FuzzedDataProvider &data, mlt_profile profile) {
    mlt_filter filter = mlt_factory_filter(profile, "innerglow", nullptr);
    if (filter == nullptr) Fail("no filter innerglow", 0);
    int steps = data.ConsumeIntegralInRange<int>(0, 8);
    for (int i = 0; i < steps; ++i)
        mlt_properties_set(MLT_FILTER_PROPERTIES(filter), data.PickValueInArray(kProperties),
                           PickValue(data).c_str());
    if (data.ConsumeBool())
        mlt_filter_set_in_and_out(filter, data.ConsumeIntegralInRange<int>(-2, 20),
                                  data.ConsumeIntegralInRange<int>(-2, 40));
    return filter;
}

}  // namespace

// MLT's repository leaves a table unfreed at exit, even after
// mlt_factory_close: the check at exit is left out, and libFuzzer's check
// after each input still finds what an input leaks.
extern "C" const char *__asan_default_options() { return "leak_check_at_exit=0"; }

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    // MLT's own core module for the colour producer, and ours, in a folder
    // of their own.
    char folder[] = "/tmp/fuzz_mlt.XXXXXX";
    if (mkdtemp(folder) == nullptr) Fail("no scratch folder", 0);
    std::string core = std::string(MLT_SYSTEM_MODULE_DIR) + "/libmltcore.so";
    std::string coreLink = std::string(folder) + "/libmltcore.so";
    std::string ownLink = std::string(folder) + "/libmltinnerglow.so";
    if (symlink(core.c_str(), coreLink.c_str()) != 0 ||
        symlink(INNERGLOW_MLT_MODULE_PATH, ownLink.c_str()) != 0)
        Fail("cannot link the modules", 0);
    mlt_log_set_level(MLT_LOG_QUIET);
    if (mlt_factory_init(folder) == nullptr) Fail("mlt_factory_init failed", 0);
    keeperProfile = mlt_profile_init(nullptr);
    keeper = mlt_factory_filter(keeperProfile, "innerglow", nullptr);
    if (keeper == nullptr) Fail("no filter innerglow", 0);
    // The filter finds the effect module from its own file's place, the link
    // in the folder, which stays until the end.
    static std::string folderMade = folder;
    std::atexit([] {
        mlt_filter_close(keeper);
        mlt_profile_close(keeperProfile);
        mlt_factory_close();
        for (const char *name : {"/libmltcore.so", "/libmltinnerglow.so"})
            unlink((folderMade + name).c_str());
        rmdir(folderMade.c_str());
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t size) {
    FuzzedDataProvider data(bytes, size);
    mlt_profile profile = mlt_profile_init(nullptr);
    profile->width = data.ConsumeIntegralInRange<int>(1, 64);
    profile->height = data.ConsumeIntegralInRange<int>(1, 64);
    profile->sample_aspect_num = data.ConsumeIntegralInRange<int>(1, 4);
    profile->sample_aspect_den = data.ConsumeIntegralInRange<int>(1, 4);
    profile->progressive = data.ConsumeBool();
    char colour[16];
    std::snprintf(colour, sizeof colour, "0x%08x", data.ConsumeIntegral<uint32_t>());
    mlt_producer producer = mlt_factory_producer(profile, "color", colour);
    if (producer == nullptr) Fail("no colour producer", 0);
    mlt_properties_set_int(MLT_PRODUCER_PROPERTIES(producer), "length", 50);
    mlt_properties_set_int(MLT_PRODUCER_PROPERTIES(producer), "out", 49);
    std::vector<mlt_filter> filters;
    int count = data.ConsumeIntegralInRange<int>(1, 2);
    for (int i = 0; i < count; ++i) {
        filters.push_back(MakeFilter(data, profile));
        mlt_producer_attach(producer, filters.back());
    }
    int frames = data.ConsumeIntegralInRange<int>(1, 8);
    for (int i = 0; i < frames && data.remaining_bytes() > 0; ++i) {
        mlt_producer_seek(producer, data.ConsumeIntegralInRange<int>(-3, 60));
        mlt_frame frame = nullptr;
        if (mlt_service_get_frame(MLT_PRODUCER_SERVICE(producer), &frame, 0) != 0 ||
            frame == nullptr)
            Fail("no frame", i);
        mlt_image_format format = PickFormat(data);
        int width = data.ConsumeBool() ? profile->width : data.ConsumeIntegralInRange<int>(0, 64);
        int height = data.ConsumeBool() ? profile->height : data.ConsumeIntegralInRange<int>(0, 64);
        uint8_t *image = nullptr;
        if (mlt_frame_get_image(frame, &image, &format, &width, &height, data.ConsumeBool()) == 0)
            CheckImage(image, format, width, height);
        mlt_frame_close(frame);
    }
    for (mlt_filter filter : filters) {
        mlt_producer_detach(producer, filter);
        mlt_filter_close(filter);
    }
    mlt_producer_close(producer);
    mlt_profile_close(profile);
    return 0;
}
