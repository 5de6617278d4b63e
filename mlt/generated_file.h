// How the build-time programs (innerglow_describe, innerglow_editor_files)
// write what they generate: whole or not at all, so that an interrupted
// build never leaves a cut file that make would take for up to date.
#ifndef INNERGLOW_MLT_GENERATED_FILE_H
#define INNERGLOW_MLT_GENERATED_FILE_H

#include <string>

// Writes text to path through a temporary file beside it, renamed into
// place, making the folder when it is missing; false with errno set, and no
// file left behind, when it cannot.
bool WriteGeneratedFile(const std::string &path, const std::string &text);

#endif
