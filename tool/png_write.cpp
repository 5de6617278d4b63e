// Encodes an 8-bit RGBA image as a PNG through libpng and puts it in place
// with a rename, so readers of the target see either the old file or the
// whole new one. The temporary file lives in the target's own folder: a
// rename across file systems would not be atomic.
//
// libpng reports errors by longjmp; the function that calls setjmp holds no
// local that needs a destructor.
#include "tool/png_write.h"

#include <fcntl.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csetjmp>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// The temporary file being written, for RemovePendingTemporaryFile.
char pendingTemporary[4096];
volatile sig_atomic_t hasPendingTemporary = 0;

void SetPendingTemporary(const std::string &path) {
    hasPendingTemporary = 0;
    if (path.size() >= sizeof pendingTemporary) return;
    std::memcpy(pendingTemporary, path.c_str(), path.size() + 1);
    hasPendingTemporary = 1;
}

// Removes the temporary file on every failure path.
void Discard(const std::string &temporary) {
    unlink(temporary.c_str());
    hasPendingTemporary = 0;
}

struct WriteState {
    char message[200] = {0};
};

void OnPngError(png_structp png, png_const_charp text) {
    auto *state = static_cast<WriteState *>(png_get_error_ptr(png));
    std::snprintf(state->message, sizeof state->message, "%s", text);
    png_longjmp(png, 1);
}

void OnPngWarning(png_structp, png_const_charp) {}

std::string FolderOf(const std::string &path) {
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string NameOf(const std::string &path) {
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Returns true when the whole image went into file; message filled otherwise.
bool Encode(FILE *file, const RgbaImage &image, png_bytep *rows, WriteState *state) {
    png_structp png =
        png_create_write_struct(PNG_LIBPNG_VER_STRING, state, OnPngError, OnPngWarning);
    if (!png) {
        std::snprintf(state->message, sizeof state->message, "out of memory");
        return false;
    }
    png_infop info = png_create_info_struct(png);
    volatile bool written = false;  // read again after a jump out of libpng
    if (info && setjmp(png_jmpbuf(png)) == 0) {
        png_init_io(png, file);
        png_set_IHDR(png, info, image.width, image.height, 8, PNG_COLOR_TYPE_RGB_ALPHA,
                     PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        png_write_image(png, rows);
        png_write_end(png, nullptr);
        written = true;
    } else if (!info) {
        std::snprintf(state->message, sizeof state->message, "out of memory");
    }
    png_destroy_write_struct(&png, info ? &info : nullptr);
    return written;
}

// Gives the temporary file the permissions an ordinary new file would get.
void ApplyUmask(int fd) {
    mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
}

// Creates a hidden temporary file beside path; returns it open for writing,
// or null with reason filled.
FILE *OpenTemporary(const std::string &path, std::string *temporary, std::string *reason) {
    std::string pattern = FolderOf(path) + "/." + NameOf(path) + ".XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    int fd = mkstemp(name.data());
    if (fd < 0) {
        *reason = "cannot create a file in " + FolderOf(path) + ": " + std::strerror(errno);
        return nullptr;
    }
    temporary->assign(name.data());
    SetPendingTemporary(*temporary);
    ApplyUmask(fd);
    FILE *file = fdopen(fd, "wb");
    if (!file) {
        *reason = std::string("cannot write: ") + std::strerror(errno);
        close(fd);
        Discard(*temporary);
    }
    return file;
}

// Encodes the image into file, flushes it to the disk and closes it.
bool WriteAndClose(FILE *file, const RgbaImage &image, std::string *reason) {
    std::vector<png_bytep> rows(image.height);
    for (int32_t y = 0; y < image.height; ++y)
        rows[y] = const_cast<png_bytep>(image.rgba.data()) + size_t(y) * image.width * 4;
    WriteState state;
    bool encoded = Encode(file, image, rows.data(), &state);
    int failure = 0;
    if (encoded && (std::fflush(file) != 0 || fsync(fileno(file)) != 0)) failure = errno;
    if (std::fclose(file) != 0 && !failure) failure = errno;
    if (!encoded)
        *reason = std::string("cannot write: ") + state.message;
    else if (failure)
        *reason = std::string("cannot write: ") + std::strerror(failure);
    return encoded && !failure;
}

}  // namespace

bool WritePngAtomically(const std::string &path, const RgbaImage &image, std::string *reason) {
    if (image.width <= 0 || image.height <= 0) {
        *reason = "cannot write an empty image";
        return false;
    }
    std::string temporary;
    FILE *file = OpenTemporary(path, &temporary, reason);
    if (!file) return false;
    if (!WriteAndClose(file, image, reason)) {
        Discard(temporary);
        return false;
    }
    if (rename(temporary.c_str(), path.c_str()) != 0) {
        *reason = std::string("cannot replace: ") + std::strerror(errno);
        Discard(temporary);
        return false;
    }
    hasPendingTemporary = 0;
    return true;
}

void RemovePendingTemporaryFile() {
    if (hasPendingTemporary) unlink(pendingTemporary);
}
