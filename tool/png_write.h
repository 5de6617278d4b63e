// Writing an 8-bit RGBA image as a PNG file without ever leaving a partial one.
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

// Writes the image to a temporary file in the target's folder and renames it
// onto path once complete. On failure nothing at path changes, no temporary
// file remains, and reason holds a one-line explanation.
bool WritePngRowsAtomically(const std::string &path, const RgbaRows &rows,
                            const PngWriteSettings &settings, std::string *reason);

// The same for an image in memory, at the default setting, on this thread.
bool WritePngAtomically(const std::string &path, const RgbaImage &image, std::string *reason);

// Whether a folder entry has the name of a temporary file of a write (one
// that a killed run may have left), and if so the name of the output it was
// for.
bool IsTemporaryFile(const std::string &entry, std::string *outputName);

// Deletes the temporary files of the writes in progress, if any. Safe to call
// from a signal handler, so an interrupted run leaves no stray file.
void RemovePendingTemporaryFile();

#endif
