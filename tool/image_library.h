// Image files of every format other than 8-bit PNG, read and written
// through an image library (OpenImageIO, where the build has it) at their
// own precision. The records here name no type of the library, so the rest
// of the tool does not depend on it; without it, LibraryPresent() is false
// and every call fails with a reason naming the package.
#ifndef INNERGLOW_TOOL_IMAGE_LIBRARY_H
#define INNERGLOW_TOOL_IMAGE_LIBRARY_H

#include <cstdint>
#include <memory>
#include <string>

#include "host/effect_host.h"
#include "png/png_encode.h"
#include "composite/composite_wide.h"

// What loading the library and the libraries it needs takes, once per
// process, beside the budget and the fixed allowance (tool/memory_budget.h).
constexpr uint64_t kImageLibraryAllowanceBytes = uint64_t(160) << 20;

// Whether the tool was built with the library.
bool LibraryPresent();

// The Debian package the library comes in, for messages.
extern const char *const kImageLibraryPackage;

// Whether the name ends in .png, in any case.
bool HasPngExtension(const std::string &path);

// Whether a file of this name would be written by the library: its
// extension names a format the library writes, other than PNG. Without the
// library, whether it names one of the formats it is known for.
bool WrittenThroughLibrary(const std::string &path);

// What a file's header says, before any pixel is read.
struct LibraryImageInfo {
    int32_t width = 0;  // the data window: the pixels there are
    int32_t height = 0;
    int32_t channels = 0;
    WideSample type = WideU8;  // the type the samples are held in
    bool gray = false;         // one colour channel, laid out as three in memory
};

// The file's own header, opaque here: copied to the output.
struct LibraryHeader;
struct LibraryHeaderDeleter {
    void operator()(LibraryHeader *header) const;
};

// An image in memory: width x height pixels of layout.channels samples,
// rows packed, in the layout's sample type; gray images are expanded to
// red, green and blue (in that order, before the file's other channels).
struct LibraryImage {
    int32_t width = 0;
    int32_t height = 0;
    WideRow layout;  // samples: the first pixel
    std::unique_ptr<uint8_t[]> samples;
    std::unique_ptr<LibraryHeader, LibraryHeaderDeleter> header;
};

// Reads the header. False with a one-line reason that does not name the
// file: unreadable, or a multi-part or deep file, which the tool refuses.
bool ProbeLibraryImage(const std::string &path, LibraryImageInfo *info, std::string *reason);

// The bytes the library's reader and writer hold beside the image, at most.
uint64_t LibraryWorkingBytes(const LibraryImageInfo &info);

// Reads the whole image (the header was probed).
bool ReadLibraryImage(const std::string &path, LibraryImage *image, std::string *reason);

// How to write: the compression asked for, or (compressionGiven false) the
// input's own where both are EXR.
struct LibraryWriteSettings {
    PngCompression compression = CompressionDefault;
    bool compressionGiven = false;
};

// Writes the image to the output path names (tool/output_file.h) in the
// format its extension names, with the input's header; the samples may be
// premultiplied in place for a format that stores premultiplied colour.
// *notice is one line when the format cannot hold the image as it is (its
// sample type, its channels), empty otherwise.
bool WriteLibraryImage(const std::string &path, LibraryImage *image,
                       const LibraryWriteSettings &settings, std::string *notice,
                       std::string *reason);

// Writes the module's 8-bit matte (alpha, red, green, blue pixels, straight)
// as an 8-bit RGBA file of the format path names, or the nearest type it
// holds (*notice then says so).
bool WriteLibraryMatte(const std::string &path, const PixelBuffer &matte,
                       const LibraryWriteSettings &settings, std::string *notice,
                       std::string *reason);

#endif
