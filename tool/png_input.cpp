/*
 * Opens a path or standard input as a stream with its size, and decodes such a stream into an RGBA
 * image. ReadPngFile takes the header and then the pixels from one stream, in that order. The
 * first step to fail ends the read.
 */
#include "tool/png_input.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "png/png_decode.h"

namespace {

uint8_t *ReserveInImage(void *self, size_t bytes) {
    auto *image = static_cast<RgbaImage *>(self);
    image->rgba.resize(bytes);
    return image->rgba.data();
}

// "-" is standard input, read through a stream of its own.
OwnedFile OpenStandardInput(uint64_t *knownBytes, std::string *reason) {
    struct stat info;
    // Closing the stream closes this duplicate and leaves descriptor 0 open; the 3 keeps the copy
    // off 0 to 2 even if one is free.
    int fd = fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 3);
    if (fd < 0 || fstat(fd, &info) != 0) {
        *reason = std::string("cannot read standard input: ") + std::strerror(errno);
        if (fd >= 0) close(fd);
        return nullptr;
    }
    *knownBytes = S_ISREG(info.st_mode) ? uint64_t(info.st_size) : 0;
    OwnedFile file(fdopen(fd, "rb"));
    if (!file) {
        *reason = std::string("cannot read standard input: ") + std::strerror(errno);
        // A failed fdopen does not take over the descriptor, so it is closed here.
        close(fd);
        return nullptr;
    }
    GiveLargeBuffer(file.get());
    return file;
}

}  // namespace

OwnedFile OpenPngInput(const std::string &path, uint64_t *knownBytes, std::string *reason) {
    if (path == "-") return OpenStandardInput(knownBytes, reason);
    struct stat info;
    if (stat(path.c_str(), &info) != 0) {
        *reason = std::string("cannot open: ") + std::strerror(errno);
        return nullptr;
    }
    // fopen can succeed on a directory and fail only at the first read.
    if (S_ISDIR(info.st_mode)) {
        *reason = "is a directory, not a PNG file";
        return nullptr;
    }
    *knownBytes = S_ISREG(info.st_mode) ? uint64_t(info.st_size) : 0;
    OwnedFile file(std::fopen(path.c_str(), "rb"));
    if (!file) {
        *reason = std::string("cannot open: ") + std::strerror(errno);
        return nullptr;
    }
    GiveLargeBuffer(file.get());
    return file;
}

bool ReadPngFile(const std::string &path, RgbaImage *image, std::string *reason) {
    uint64_t knownBytes = 0;
    OwnedFile file = OpenPngInput(path, &knownBytes, reason);
    if (!file) return false;
    PngSource source = FileSource(file.get(), knownBytes);
    PngHeader header;
    if (!ReadPngHeader(source, &header, reason)) return false;
    // Decoded aside, so a failure leaves *image as it was.
    RgbaImage decoded;
    PixelDestination destination;
    destination.reserve = ReserveInImage;
    destination.self = &decoded;
    destination.order = OrderRgba;
    if (!DecodePng(source, header, PngDecodeLimits(), destination, reason)) return false;
    decoded.width = int32_t(header.width);
    decoded.height = int32_t(header.height);
    // The storage reserved may exceed the pixels: a 10 by 10 image is cut to 400 bytes.
    decoded.rgba.resize(size_t(decoded.width) * decoded.height * 4);
    *image = std::move(decoded);
    return true;
}
