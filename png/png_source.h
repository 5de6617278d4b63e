// Where the decoder's bytes come from. The caller opens the file, pipe or
// block of memory and hands the decoder a source that reads it front to
// back; the decoder never seeks, so a pipe reads as a file does.
#ifndef INNERGLOW_PNG_PNG_SOURCE_H
#define INNERGLOW_PNG_PNG_SOURCE_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

// Where the decoder keeps the bytes it holds from a source (a file's image
// data, read whole before it is decompressed): blocks of at least `bytes`
// bytes, or null when there is no room. Null functions take the heap's. A
// caller may give memory of its own kind, such as blocks that fault in as
// large pages.
struct HeldStorage {
    void *(*allocate)(size_t bytes) = nullptr;
    void (*release)(void *block, size_t bytes) = nullptr;
};

struct PngSource {
    // Reads up to length bytes into data and returns how many it read. Fewer
    // than asked means the data ended, or the read failed: then it sets
    // *errorNumber to the system's reason (errno).
    size_t (*read)(void *self, uint8_t *data, size_t length, int *errorNumber) = nullptr;
    void *self = nullptr;
    // The bytes the source holds from its start, when known (a regular
    // file's size); 0 when not (a pipe).
    uint64_t knownBytes = 0;
    HeldStorage storage;
};

// A source reading a file the caller opened and keeps open.
PngSource FileSource(FILE *file, uint64_t knownBytes);

#endif
