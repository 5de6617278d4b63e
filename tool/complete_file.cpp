// A format is known by the bytes its files start with and complete when it
// ends with the bytes its files end with; one more format is one more row.
// Some formats have no end of their own (EXR, TIFF, DPX): their files are
// judged by their first bytes alone. An output named for a format without a
// row is complete when it is a file with bytes in it.
#include "tool/complete_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "tool/output_file.h"

namespace {

struct FileFormat {
    const char *extensions[2];  // the extensions naming it, in lower case
    const char *head;
    size_t headBytes;
    const char *tail;  // null: the format has no end of its own
    size_t tailBytes;
};

const FileFormat kFormats[] = {
    // The signature, and the IEND chunk (no data, its CRC) that ends every
    // PNG file.
    {{"png", nullptr}, "\x89PNG\r\n\x1a\n", 8, "\0\0\0\0IEND\xae\x42\x60\x82", 12},
    // Start and end of image markers.
    {{"jpg", "jpeg"}, "\xff\xd8\xff", 3, "\xff\xd9", 2},
    {{"exr", nullptr}, "\x76\x2f\x31\x01", 4, nullptr, 0},
    {{"tif", "tiff"}, "II*\0", 4, nullptr, 0},
    {{"tif", "tiff"}, "MM\0*", 4, nullptr, 0},
    {{"dpx", nullptr}, "SDPX", 4, nullptr, 0},
    {{"dpx", nullptr}, "XPDS", 4, nullptr, 0},
};

constexpr size_t kMostBytesRead = 16;

bool ReadAt(int fd, char *bytes, size_t count, off_t offset) {
    return count <= kMostBytesRead && pread(fd, bytes, count, offset) == ssize_t(count);
}

// The extension of the path's file name, in lower case; empty for none.
std::string Extension(const std::string &path) {
    std::string name = BaseName(path);
    size_t dot = name.find_last_of('.');
    if (dot == std::string::npos || dot == 0) return "";
    std::string extension = name.substr(dot + 1);
    for (char &c : extension) c = char(std::tolower(static_cast<unsigned char>(c)));
    return extension;
}

// Whether some row names the extension. Outputs are PNG files unless their
// extension names another format, so no extension counts as PNG's.
bool HasRow(const std::string &extension) {
    if (extension.empty()) return true;
    for (const FileFormat &format : kFormats)
        for (const char *name : format.extensions)
            if (name != nullptr && extension == name) return true;
    return false;
}

bool IsComplete(int fd, off_t size, const std::string &path) {
    char head[kMostBytesRead], tail[kMostBytesRead];
    for (const FileFormat &format : kFormats) {
        if (size < off_t(format.headBytes + format.tailBytes)) continue;
        if (!ReadAt(fd, head, format.headBytes, 0) ||
            std::memcmp(head, format.head, format.headBytes) != 0)
            continue;
        if (format.tail == nullptr) return true;
        return ReadAt(fd, tail, format.tailBytes, size - off_t(format.tailBytes)) &&
               std::memcmp(tail, format.tail, format.tailBytes) == 0;
    }
    return size > 0 && !HasRow(Extension(path));
}

}  // namespace

OutputState ExistingOutputState(const std::string &path) {
    if (IsStandardOutput(path)) return OutputState::Incomplete;
    struct stat info;
    if (stat(path.c_str(), &info) != 0)
        return errno == ENOENT || errno == ENOTDIR ? OutputState::Missing : OutputState::Incomplete;
    if (!S_ISREG(info.st_mode)) return OutputState::Incomplete;
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return OutputState::Incomplete;
    bool complete = IsComplete(fd, info.st_size, path);
    close(fd);
    return complete ? OutputState::Complete : OutputState::Incomplete;
}
