// Opening a PNG input for the decoder, and reading a whole image from a
// file for the tools beside the innerglow tool.
#ifndef INNERGLOW_TOOL_PNG_INPUT_H
#define INNERGLOW_TOOL_PNG_INPUT_H

#include <cstdint>
#include <string>

#include "pixels/pixel_layout.h"
#include "tool/file_io.h"

// Opens path for reading, "-" being standard input; *knownBytes is its size
// when it is a regular file, 0 otherwise (a pipe, a terminal). Null with a one-line reason that
// does not repeat the path when it cannot be read.
OwnedFile OpenPngInput(const std::string &path, uint64_t *knownBytes, std::string *reason);

// Reads the PNG at path into an RGBA image, with the decoder's default
// limits.
bool ReadPngFile(const std::string &path, RgbaImage *image, std::string *reason);

#endif
