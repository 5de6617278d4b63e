// The image library's plug-in (tool/image_library_table.h) on OpenImageIO. Files
// are read with the colour as stored (straight colour is not premultiplied
// on the way in) and written with the header they came with: windows,
// tiles, attributes and, EXR to EXR, compression.
#include <OpenImageIO/filesystem.h>
#include <OpenImageIO/imageio.h>

#include <algorithm>
#include <cctype>
#include <type_traits>
#include <cstring>
#include <vector>

#include "tool/image_library_table.h"

struct LibraryHeader {
    OIIO::ImageSpec spec;
    std::string format;  // the reader's format name ("openexr", "tiff")
};

// The plug-in's own copy, for headers it replaces; the tool's deletes
// through the table. Hidden, as every symbol here but the table's.
void LibraryHeaderDeleter::operator()(LibraryHeader *header) const { delete header; }

namespace {

bool IsStandardOutput(const std::string &path) { return path == "-"; }

std::string LowerExtension(const std::string &path) {
    std::string base = path.substr(path.rfind('/') + 1);
    size_t dot = base.rfind('.');
    if (dot == std::string::npos || dot == 0) return "";
    std::string extension = base.substr(dot + 1);
    for (char &c : extension) c = char(std::tolower(static_cast<unsigned char>(c)));
    return extension;
}

// The reader's open settings: colour as stored.
OIIO::ImageSpec ReadConfig() {
    OIIO::ImageSpec config;
    config.attribute("oiio:UnassociatedAlpha", 1);
    return config;
}

std::string LastError(OIIO::ImageInput *input) {
    std::string text = input ? input->geterror() : OIIO::geterror();
    if (text.empty()) text = "unreadable image";
    // The library's messages may run over lines; one is shown.
    size_t end = text.find('\n');
    return text.substr(0, end);
}

WideSample HeldType(const OIIO::ImageSpec &spec) {
    OIIO::TypeDesc widest = spec.format;
    for (const OIIO::TypeDesc &channel : spec.channelformats)
        if (channel.size() > widest.size() || channel.is_floating_point()) widest = channel;
    if (widest.is_floating_point() || widest.size() > 2) return WideFloat;
    return widest.size() == 2 ? WideU16 : WideU8;
}

OIIO::TypeDesc TypeOf(WideSample type) {
    switch (type) {
        case WideU8: return OIIO::TypeDesc::UINT8;
        case WideU16: return OIIO::TypeDesc::UINT16;
        case WideFloat: return OIIO::TypeDesc::FLOAT;
    }
    return OIIO::TypeDesc::FLOAT;
}

int32_t ChannelNamed(const OIIO::ImageSpec &spec, const char *name) {
    for (int32_t c = 0; c < spec.nchannels; ++c)
        if (spec.channel_name(c) == name) return c;
    return -1;
}

bool IsGray(const OIIO::ImageSpec &spec) {
    return ChannelNamed(spec, "R") < 0 && (spec.nchannels == 1 || spec.nchannels == 2);
}

struct OpenedInput {
    std::unique_ptr<OIIO::ImageInput> input;
};

// Opens the file and refuses what the tool does not render: several
// parts or subimages, deep data, fewer than three colour channels that are
// not gray.
bool OpenChecked(const std::string &path, OpenedInput *opened, std::string *reason) {
    OIIO::ImageSpec config = ReadConfig();
    opened->input = OIIO::ImageInput::open(path, &config);
    if (!opened->input) {
        *reason = LastError(nullptr);
        return false;
    }
    OIIO::ImageInput &input = *opened->input;
    const OIIO::ImageSpec &spec = input.spec();
    if (spec.deep) {
        *reason = "is a deep image; only flat images are rendered";
        return false;
    }
    if (spec.depth > 1) {
        *reason = "is a volume image; only flat images are rendered";
        return false;
    }
    if (input.seek_subimage(1, 0)) {
        *reason = "holds several parts or subimages; only a single-part image is rendered";
        return false;
    }
    input.seek_subimage(0, 0);
    input.geterror();  // the failed seek's message is not ours
    if (!IsGray(spec) && (ChannelNamed(spec, "R") < 0 || ChannelNamed(spec, "G") < 0 ||
                          ChannelNamed(spec, "B") < 0)) {
        if (spec.nchannels < 3) {
            *reason = "has no red, green and blue channels";
            return false;
        }
    }
    if (spec.width <= 0 || spec.height <= 0 || spec.width > INT32_MAX / 8 ||
        int64_t(spec.width) * spec.height > (int64_t(1) << 31)) {
        *reason = "has an image size the tool does not take";
        return false;
    }
    return true;
}

LibraryImageInfo InfoOf(const OIIO::ImageSpec &spec) {
    LibraryImageInfo info;
    info.width = spec.width;
    info.height = spec.height;
    info.gray = IsGray(spec);
    info.channels = info.gray ? spec.nchannels + 2 : spec.nchannels;
    info.type = HeldType(spec);
    return info;
}

// The channels of red, green, blue and alpha; without names, the first
// three are the colour.
void FindLayout(const OIIO::ImageSpec &spec, bool gray, WideRow *layout) {
    if (gray) {
        layout->colour[0] = 0, layout->colour[1] = 1, layout->colour[2] = 2;
        layout->alpha = spec.nchannels == 2 ? 3 : -1;
        return;
    }
    const char *names[3] = {"R", "G", "B"};
    for (int c = 0; c < 3; ++c) {
        int32_t named = ChannelNamed(spec, names[c]);
        layout->colour[c] = named >= 0 ? named : c;
    }
    layout->alpha = spec.alpha_channel;
    if (layout->alpha < 0) layout->alpha = ChannelNamed(spec, "A");
}

bool StoresPremultiplied(const OIIO::ImageSpec &spec, const std::string &format) {
    if (format == "openexr") return true;
    if (format == "png") return false;
    return spec.get_int_attribute("oiio:UnassociatedAlpha", 0) == 0;
}

// Gray and gray with alpha, read into channels 0 and 3 of the pixel, to
// red, green and blue.
template <typename T>
void ExpandGray(T *samples, int64_t pixels, int32_t channels) {
    for (int64_t p = 0; p < pixels; ++p) {
        T *pixel = samples + p * channels;
        pixel[1] = pixel[2] = pixel[0];
    }
}

bool WritesExtension(const std::string &path) {
    std::string extension = LowerExtension(path);
    if (extension.empty() || extension == "png" || IsStandardOutput(path)) return false;
    std::unique_ptr<OIIO::ImageOutput> output = OIIO::ImageOutput::create(extension);
    OIIO::geterror();
    return output != nullptr;
}

bool Probe(const std::string &path, LibraryImageInfo *info, std::string *reason) {
    OpenedInput opened;
    if (!OpenChecked(path, &opened, reason)) return false;
    *info = InfoOf(opened.input->spec());
    return true;
}

uint64_t WorkingBytes(const LibraryImageInfo &info) {
    // The readers and writers convert between the file's types and ours in
    // blocks of rows, of at most 64 MiB each way, and hold a block of
    // compressed rows (up to 256 for the EXR codecs that compress most).
    uint64_t pixelBytes = uint64_t(info.channels) * 4;
    uint64_t image = uint64_t(info.width) * info.height * pixelBytes;
    uint64_t block = std::min<uint64_t>(image, uint64_t(64) << 20);
    uint64_t compressed = std::min<uint64_t>(info.height, 256) * info.width * pixelBytes;
    return 2 * block + 2 * compressed;
}

bool Read(const std::string &path, LibraryImage *image, std::string *reason) {
    OpenedInput opened;
    if (!OpenChecked(path, &opened, reason)) return false;
    OIIO::ImageInput &input = *opened.input;
    const OIIO::ImageSpec &spec = input.spec();
    LibraryImageInfo info = InfoOf(spec);
    int32_t sampleBytes = WideSampleBytes(info.type);
    int64_t pixels = int64_t(info.width) * info.height;
    image->samples.reset(new uint8_t[size_t(pixels) * info.channels * sampleBytes]);
    OIIO::stride_t pixelStride = OIIO::stride_t(info.channels) * sampleBytes;
    bool read;
    if (info.gray) {
        // Gray into channel 0, alpha into 3; written before they are read.
        uint8_t *base = image->samples.get();
        read = input.read_image(0, 0, 0, 1, TypeOf(info.type), base, pixelStride);
        if (read && spec.nchannels == 2)
            read = input.read_image(0, 0, 1, 2, TypeOf(info.type), base + 3 * sampleBytes,
                                    pixelStride);
    } else {
        read = input.read_image(0, 0, 0, spec.nchannels, TypeOf(info.type), image->samples.get());
    }
    if (!read) {
        *reason = LastError(&input);
        return false;
    }
    image->width = info.width;
    image->height = info.height;
    image->layout.type = info.type;
    image->layout.channels = info.channels;
    image->layout.samples = image->samples.get();
    FindLayout(spec, info.gray, &image->layout);
    image->header.reset(new LibraryHeader{spec, input.format_name()});
    image->layout.premultiplied =
        image->layout.alpha >= 0 && StoresPremultiplied(spec, image->header->format);
    if (info.gray) {
        if (info.type == WideU8) ExpandGray(image->samples.get(), pixels, info.channels);
        if (info.type == WideU16)
            ExpandGray(reinterpret_cast<uint16_t *>(image->samples.get()), pixels, info.channels);
        if (info.type == WideFloat)
            ExpandGray(reinterpret_cast<float *>(image->samples.get()), pixels, info.channels);
        OIIO::ImageSpec &expanded = image->header->spec;
        std::vector<std::string> names = {"R", "G", "B"};
        if (spec.nchannels == 2) names.push_back("A");
        expanded.nchannels = int(names.size());
        expanded.channelnames = names;
        expanded.channelformats.clear();
        expanded.alpha_channel = spec.nchannels == 2 ? 3 : -1;
    }
    return true;
}

// The writer for the format a path's extension names; a name without one
// of a format the library writes (standard output, /dev/null) is PNG, as
// the project's own PNG path writes it.
std::unique_ptr<OIIO::ImageOutput> CreateWriter(const std::string &path) {
    std::string extension = LowerExtension(path);
    std::unique_ptr<OIIO::ImageOutput> writer;
    if (!extension.empty() && !IsStandardOutput(path))
        writer = OIIO::ImageOutput::create(extension);
    if (!writer) writer = OIIO::ImageOutput::create("png");
    OIIO::geterror();
    return writer;
}

// The compression of each format for fast, default and small (the README
// lists them); an empty name keeps the writer's own.
struct FormatCompression {
    const char *format;
    const char *names[3];
};
const FormatCompression kCompressions[] = {
    {"openexr", {"zip:1", "zip", "piz"}},
    {"tiff", {"zip:1", "zip", "zip:9"}},
    {"png", {"", "", ""}},
    {"jpeg", {"jpeg:95", "jpeg:95", "jpeg:95"}},
    {"dpx", {"", "", ""}},
};
const int kPngLevels[3] = {1, 6, 9};

void SetCompression(const std::string &format, const std::string &inputFormat,
                    const LibraryWriteSettings &settings, OIIO::ImageSpec *spec) {
    if (format == "openexr" && inputFormat == "openexr" && !settings.compressionGiven) return;
    spec->erase_attribute("compression");
    if (format == "png") {
        spec->attribute("png:compressionLevel", kPngLevels[settings.compression]);
        return;
    }
    for (const FormatCompression &entry : kCompressions)
        if (format == entry.format && entry.names[settings.compression][0] != '\0')
            spec->attribute("compression", entry.names[settings.compression]);
}

// The type asked of the writer: the file's own, but an EXR holds integers
// as float (16 bits) or half (8 bits), which keep every value, and a PNG
// holds float samples as 16-bit ones, its widest.
OIIO::TypeDesc AskedType(const std::string &format, const OIIO::ImageSpec &spec, WideSample held) {
    if (format == "png" && spec.format.is_floating_point()) return OIIO::TypeDesc::UINT16;
    if (format != "openexr" || spec.format.is_floating_point()) return spec.format;
    return held == WideU16
               ? OIIO::TypeDesc::HALF == spec.format ? spec.format : OIIO::TypeDesc::FLOAT
               : OIIO::TypeDesc::HALF;
}

template <typename T>
void PremultiplyPixels(T *samples, int64_t pixels, const WideRow &layout) {
    for (int64_t p = 0; p < pixels; ++p) {
        T *pixel = samples + p * layout.channels;
        if constexpr (std::is_same_v<T, float>) {
            float alpha = pixel[layout.alpha];
            for (int c = 0; c < 3; ++c) pixel[layout.colour[c]] *= alpha;
        } else {
            constexpr uint32_t max = T(~T(0));
            uint32_t alpha = pixel[layout.alpha];
            for (int c = 0; c < 3; ++c)
                pixel[layout.colour[c]] =
                    T((uint32_t(pixel[layout.colour[c]]) * alpha + max / 2) / max);
        }
    }
}

void Premultiply(LibraryImage *image) {
    int64_t pixels = int64_t(image->width) * image->height;
    uint8_t *samples = image->samples.get();
    switch (image->layout.type) {
        case WideU8: PremultiplyPixels(samples, pixels, image->layout); break;
        case WideU16:
            PremultiplyPixels(reinterpret_cast<uint16_t *>(samples), pixels, image->layout);
            break;
        case WideFloat:
            PremultiplyPixels(reinterpret_cast<float *>(samples), pixels, image->layout);
            break;
    }
    image->layout.premultiplied = true;
}

// The channels a format without arbitrary channels keeps: red, green, blue
// and alpha, when they come first in that order.
int KeptChannels(const OIIO::ImageOutput &output, const OIIO::ImageSpec &spec,
                 const WideRow &layout, std::string *notice) {
    bool rgbaFirst = layout.colour[0] == 0 && layout.colour[1] == 1 && layout.colour[2] == 2 &&
                     (layout.alpha < 0 || layout.alpha == 3);
    int kept = spec.nchannels;
    if (!output.supports("nchannels") && rgbaFirst) kept = std::min(kept, layout.alpha < 0 ? 3 : 4);
    if (!output.supports("alpha") && layout.alpha == 3 && kept >= 4) kept = 3;
    if (kept < spec.nchannels)
        *notice = std::string("the ") + output.format_name() + " format holds " +
                  std::to_string(kept) + " of the image's " + std::to_string(spec.nchannels) +
                  " channels; the others are left out";
    return kept;
}

// A file by name, or into memory for a device, a FIFO or standard output.
bool WriteInto(const LibraryTarget &target, OIIO::ImageOutput &writer, const OIIO::ImageSpec &spec,
               const void *samples, OIIO::TypeDesc type, OIIO::stride_t pixelStride,
               std::string *reason) {
    OIIO::Filesystem::IOVecOutput memoryFile(*target.memory);
    bool byName = !target.fileName.empty();
    if (!byName) writer.set_ioproxy(&memoryFile);
    const std::string &name = byName ? target.fileName : target.formatPath;
    bool written =
        writer.open(name, spec) && writer.write_image(type, samples, pixelStride) && writer.close();
    if (!written) {
        std::string own = writer.geterror();
        if (own.empty()) own = LastError(nullptr);
        *reason = "cannot write: " + own.substr(0, own.find('\n'));
    }
    return written;
}

std::string TypeWords(OIIO::TypeDesc type) {
    if (type == OIIO::TypeDesc::UINT8) return "8-bit";
    if (type == OIIO::TypeDesc::UINT16) return "16-bit";
    if (type == OIIO::TypeDesc::HALF) return "half float";
    if (type == OIIO::TypeDesc::FLOAT) return "float";
    return type.c_str();
}

std::string TypeNotice(const OIIO::ImageOutput &writer, OIIO::TypeDesc asked,
                       OIIO::TypeDesc written) {
    return std::string("the ") + writer.format_name() + " format holds no " + TypeWords(asked) +
           " samples; written as " + TypeWords(written);
}

void JoinNotice(std::string *notice, const std::string &more) {
    if (more.empty()) return;
    *notice = notice->empty() ? more : *notice + "; " + more;
}

// Opens the output and writes the samples, checking the type the writer
// takes; with the written type different from the asked one, says so.
bool WriteSamples(const LibraryTarget &target, OIIO::ImageSpec spec, const void *samples,
                  OIIO::TypeDesc held, OIIO::stride_t pixelStride, std::string *notice,
                  std::string *reason) {
    std::unique_ptr<OIIO::ImageOutput> writer = CreateWriter(target.formatPath);
    if (!writer->supports("tiles")) spec.tile_width = spec.tile_height = spec.tile_depth = 0;
    OIIO::TypeDesc asked = spec.format;
    if (!WriteInto(target, *writer, spec, samples, held, pixelStride, reason)) return false;
    OIIO::TypeDesc written = writer->spec().format;
    if (written != asked) JoinNotice(notice, TypeNotice(*writer, asked, written));
    return true;
}

// The header of an image read by the tool's own PNG reader: red, green,
// blue and alpha, straight.
OIIO::ImageSpec PlainSpec(const LibraryImage &image) {
    OIIO::ImageSpec spec(image.width, image.height, image.layout.channels,
                         TypeOf(image.layout.type));
    spec.channelnames = {"R", "G", "B", "A"};
    spec.alpha_channel = 3;
    return spec;
}

bool WritesToMemory(const std::string &formatPath) {
    return CreateWriter(formatPath)->supports("ioproxy") != 0;
}

bool Write(const LibraryTarget &target, LibraryImage *image, const LibraryWriteSettings &settings,
           std::string *notice, std::string *reason) {
    notice->clear();
    std::unique_ptr<OIIO::ImageOutput> probe = CreateWriter(target.formatPath);
    std::string format = probe->format_name();
    OIIO::ImageSpec spec = image->header ? image->header->spec : PlainSpec(*image);
    int kept = KeptChannels(*probe, spec, image->layout, notice);
    if (kept < spec.nchannels) {
        spec.nchannels = kept;
        spec.channelnames.resize(size_t(kept));
        if (!spec.channelformats.empty()) spec.channelformats.resize(size_t(kept));
        if (spec.alpha_channel >= kept) spec.alpha_channel = -1;
        if (spec.z_channel >= kept) spec.z_channel = -1;
    }
    OIIO::TypeDesc asked = AskedType(format, spec, image->layout.type);
    if (asked != spec.format && !asked.is_floating_point() && spec.format.is_floating_point())
        JoinNotice(notice, TypeNotice(*probe, spec.format, asked));
    if (asked != spec.format) {
        spec.format = asked;
        for (OIIO::TypeDesc &channel : spec.channelformats)
            if (!channel.is_floating_point()) channel = asked;
    }
    SetCompression(format, image->header ? image->header->format : "png", settings, &spec);
    bool hasAlpha = image->layout.alpha >= 0 && image->layout.alpha < kept;
    if (format == "openexr" && hasAlpha && !image->layout.premultiplied) Premultiply(image);
    spec.attribute("oiio:UnassociatedAlpha", hasAlpha && !image->layout.premultiplied ? 1 : 0);
    OIIO::stride_t pixelStride =
        OIIO::stride_t(image->layout.channels) * WideSampleBytes(image->layout.type);
    return WriteSamples(target, spec, image->samples.get(), TypeOf(image->layout.type), pixelStride,
                        notice, reason);
}

bool WriteMatte(const LibraryTarget &target, const PixelBuffer &matte,
                const LibraryWriteSettings &settings, std::string *notice, std::string *reason) {
    notice->clear();
    std::unique_ptr<OIIO::ImageOutput> probe = CreateWriter(target.formatPath);
    std::string format = probe->format_name();
    // Red, green, blue, alpha as floats of the bytes' values: an EXR holds
    // them premultiplied, as half; every other format as bytes, straight.
    bool premultiply = format == "openexr";
    int64_t pixels = int64_t(matte.width) * matte.height;
    std::vector<float> samples(size_t(pixels) * 4);
    for (int32_t y = 0; y < matte.height; ++y) {
        const Pixel8 *row = reinterpret_cast<const Pixel8 *>(
            reinterpret_cast<const uint8_t *>(matte.data) + int64_t(y) * matte.rowBytes);
        for (int32_t x = 0; x < matte.width; ++x) {
            float *out = &samples[(size_t(y) * matte.width + x) * 4];
            float alpha = row[x].alpha / 255.0f;
            float scale = premultiply ? alpha : 1.0f;
            out[0] = row[x].red / 255.0f * scale;
            out[1] = row[x].green / 255.0f * scale;
            out[2] = row[x].blue / 255.0f * scale;
            out[3] = alpha;
        }
    }
    OIIO::ImageSpec spec(matte.width, matte.height, 4,
                         premultiply ? OIIO::TypeDesc::HALF : OIIO::TypeDesc::UINT8);
    spec.attribute("oiio:UnassociatedAlpha", premultiply ? 0 : 1);
    SetCompression(format, "", settings, &spec);
    if (premultiply) *notice = "the openexr format holds no 8-bit samples; written as half float";
    return WriteSamples(target, spec, samples.data(), OIIO::TypeDesc::FLOAT,
                        OIIO::stride_t(4 * sizeof(float)), notice, reason);
}

void DeleteHeader(LibraryHeader *header) { delete header; }

const ImageLibraryTable kTable = {WritesExtension, WritesToMemory, Probe,       WorkingBytes, Read,
                                  Write,           WriteMatte,     DeleteHeader};

}  // namespace

extern "C" __attribute__((visibility("default"))) const ImageLibraryTable *InnerglowImageLibrary() {
    return &kTable;
}
