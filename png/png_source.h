// Where the decoder's bytes come from. The caller opens the file, pipe or
// block of memory and hands the decoder a source that reads it front to
// back; the decoder never seeks, so a pipe reads as a file does.
#ifndef INNERGLOW_PNG_PNG_SOURCE_H
#define INNERGLOW_PNG_PNG_SOURCE_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

struct PngSource {
    // Reads up to length bytes into data and returns how many it read. Fewer
    // than asked means the data ended, or the read failed: then it sets
    // *errorNumber to the system's reason (errno).
    size_t (*read)(void *self, uint8_t *data, size_t length, int *errorNumber) = nullptr;
    void *self = nullptr;
    // The bytes the source holds from its start, when known (a regular
    // file's size); 0 when not (a pipe).
    uint64_t knownBytes = 0;
};

// A source reading a file the caller opened and keeps open.
PngSource FileSource(FILE *file, uint64_t knownBytes);

#endif
