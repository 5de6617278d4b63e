// Writing an 8-bit RGBA image as a PNG file without ever leaving a partial one.
#ifndef INNERGLOW_TOOL_PNG_WRITE_H
#define INNERGLOW_TOOL_PNG_WRITE_H

#include <string>

#include "session/rgba_image.h"

// Writes the image to a temporary file in the target's folder and renames it
// onto path once complete. On failure nothing at path changes, no temporary
// file remains, and reason holds a one-line explanation.
bool WritePngAtomically(const std::string &path, const RgbaImage &image, std::string *reason);

// Deletes the temporary file of a write in progress, if any. Safe to call
// from a signal handler, so an interrupted run leaves no stray file.
void RemovePendingTemporaryFile();

#endif
