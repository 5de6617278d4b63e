// A source over a FILE the caller opened.
#include "png/png_source.h"

#include <cerrno>

namespace {

size_t ReadFromFile(void *self, uint8_t *data, size_t length, int *errorNumber) {
    auto *file = static_cast<FILE *>(self);
    size_t got = std::fread(data, 1, length, file);
    // End of file leaves *errorNumber alone; a failure must make it nonzero, because the readers
    // test it against zero, so EIO stands in when errno is 0.
    if (got < length && std::ferror(file)) *errorNumber = errno ? errno : EIO;
    return got;
}

}  // namespace

PngSource FileSource(FILE *file, uint64_t knownBytes) {
    PngSource source;
    source.read = ReadFromFile;
    source.self = file;
    // Kept as given; ReadFromFile never consults it.
    source.knownBytes = knownBytes;
    return source;
}
