// Writing an 8-bit RGBA image as a PNG file without ever leaving a partial one
// in place of a regular file.
#ifndef INNERGLOW_TOOL_PNG_WRITE_H
#define INNERGLOW_TOOL_PNG_WRITE_H

#include <string>

#include "pixels/pixel_layout.h"
#include "png/png_encode.h"

// How to encode: the compression setting, the threads the bands run on
// (null: the calling thread) and band storage to reuse (null: its own).
struct PngWriteSettings {
    PngCompression compression = CompressionDefault;
    const BandRunner *runner = nullptr;
    PngEncoderBuffers *buffers = nullptr;
};

// Writes the image into the output path names (tool/output_file.h): a
// regular file through a temporary file in the target's folder, renamed onto
// it once complete; a device, a FIFO or standard output ("-") in place. On
// failure a regular file at path is unchanged, no temporary file remains,
// and reason holds a one-line explanation.
bool WritePngRowsAtomically(const std::string &path, const RgbaRows &rows,
                            const PngWriteSettings &settings, std::string *reason);

// The same for an image in memory, at the default setting, on this thread.
bool WritePngAtomically(const std::string &path, const RgbaImage &image, std::string *reason);

#endif
