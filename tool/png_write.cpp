// Encodes an 8-bit RGBA image as a PNG through libpng and puts it in place
// with a rename, so readers of the target see either the old file or the
// whole new one. The temporary file lives in the target's own folder: a
// rename across file systems would not be atomic.
//
// libpng reports errors by longjmp; the function that calls setjmp holds no
// local that needs a destructor. The temporary file, the open file and
// libpng's state are owned by records one level up, which release them on
// every way out, an allocation failing included. libpng's bytes go out
// through our own write function, so a failed write is reported with the
// system's reason ("No space left on device") rather than libpng's.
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
#include <memory>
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

// The temporary file of one write, removed when the record goes unless it
// was put in place. Its name is made without allocating once the file
// exists, so no failure can come between creating it and owning it.
struct TemporaryFile {
    std::string path;  // empty while no file exists
    bool placed = false;
    TemporaryFile() = default;
    TemporaryFile(const TemporaryFile &) = delete;
    TemporaryFile &operator=(const TemporaryFile &) = delete;
    ~TemporaryFile() {
        if (path.empty()) return;
        if (!placed) unlink(path.c_str());
        hasPendingTemporary = 0;
    }
};

struct FileCloser {
    void operator()(FILE *file) const { std::fclose(file); }
};
using OwnedFile = std::unique_ptr<FILE, FileCloser>;

// libpng's write state, destroyed with the record.
struct PngWriter {
    png_structp png = nullptr;
    png_infop info = nullptr;
    PngWriter() = default;
    PngWriter(const PngWriter &) = delete;
    PngWriter &operator=(const PngWriter &) = delete;
    ~PngWriter() {
        if (png) png_destroy_write_struct(&png, info ? &info : nullptr);
    }
};

struct WriteState {
    FILE *file = nullptr;  // owned by the caller
    int writeErrno = 0;    // why the file refused bytes, when it did
    char message[200] = {0};
};

void OnPngError(png_structp png, png_const_charp text) {
    auto *state = static_cast<WriteState *>(png_get_error_ptr(png));
    std::snprintf(state->message, sizeof state->message, "%s", text);
    png_longjmp(png, 1);
}

void OnPngWarning(png_structp, png_const_charp) {}

void WriteToFile(png_structp png, png_bytep data, size_t length) {
    auto *state = static_cast<WriteState *>(png_get_io_ptr(png));
    if (std::fwrite(data, 1, length, state->file) == length) return;
    state->writeErrno = errno ? errno : EIO;
    png_error(png, "write failed");
}

void FlushFile(png_structp png) {
    auto *state = static_cast<WriteState *>(png_get_io_ptr(png));
    if (std::fflush(state->file) == 0) return;
    state->writeErrno = errno ? errno : EIO;
    png_error(png, "write failed");
}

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

// Returns true when the whole image went into the state's file; message
// filled otherwise. The writer record receives libpng's state.
bool Encode(PngWriter *writer, const RgbaImage &image, png_bytep *rows, WriteState *state) {
    writer->png = png_create_write_struct(PNG_LIBPNG_VER_STRING, state, OnPngError, OnPngWarning);
    if (writer->png) writer->info = png_create_info_struct(writer->png);
    if (!writer->info) {
        std::snprintf(state->message, sizeof state->message, "out of memory");
        return false;
    }
    png_structp png = writer->png;
    png_infop info = writer->info;
    if (setjmp(png_jmpbuf(png)) != 0) return false;
    png_set_write_fn(png, state, WriteToFile, FlushFile);
    png_set_IHDR(png, info, image.width, image.height, 8, PNG_COLOR_TYPE_RGB_ALPHA,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    png_write_image(png, rows);
    png_write_end(png, nullptr);
    return true;
}

// Gives the temporary file the permissions an ordinary new file would get.
void ApplyUmask(int fd) {
    mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
}

// Creates a hidden temporary file beside path, named in temporary->path;
// returns it open for writing, or null with reason filled.
OwnedFile OpenTemporary(const std::string &path, TemporaryFile *temporary, std::string *reason) {
    std::string name = FolderOf(path) + "/." + NameOf(path) + ".XXXXXX";
    int fd = mkstemp(name.data());
    if (fd < 0) {
        *reason = "cannot create a file in " + FolderOf(path) + ": " + std::strerror(errno);
        return nullptr;
    }
    temporary->path.swap(name);
    SetPendingTemporary(temporary->path);
    ApplyUmask(fd);
    OwnedFile file(fdopen(fd, "wb"));
    if (!file) {
        int failure = errno;
        close(fd);
        *reason = std::string("cannot write: ") + std::strerror(failure);
    }
    return file;
}

std::vector<png_bytep> RowAddresses(const RgbaImage &image) {
    std::vector<png_bytep> rows(image.height);
    for (int32_t y = 0; y < image.height; ++y)
        rows[y] = const_cast<png_bytep>(image.rgba.data()) + size_t(y) * image.width * 4;
    return rows;
}

// Encodes the image into file, flushes it to the disk and closes it.
bool WriteAndClose(OwnedFile file, const RgbaImage &image, png_bytep *rows, std::string *reason) {
    WriteState state;
    state.file = file.get();
    bool encoded = false;
    {
        PngWriter writer;
        encoded = Encode(&writer, image, rows, &state);
    }
    int failure = 0;
    if (encoded && (std::fflush(file.get()) != 0 || fsync(fileno(file.get())) != 0))
        failure = errno;
    if (std::fclose(file.release()) != 0 && !failure) failure = errno;
    if (!encoded)
        *reason = std::string("cannot write: ") +
                  (state.writeErrno ? std::strerror(state.writeErrno) : state.message);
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
    std::vector<png_bytep> rows = RowAddresses(image);
    TemporaryFile temporary;
    OwnedFile file = OpenTemporary(path, &temporary, reason);
    if (!file) return false;
    if (!WriteAndClose(std::move(file), image, rows.data(), reason)) return false;
    if (rename(temporary.path.c_str(), path.c_str()) != 0) {
        *reason = std::string("cannot replace: ") + std::strerror(errno);
        return false;
    }
    temporary.placed = true;
    return true;
}

void RemovePendingTemporaryFile() {
    if (hasPendingTemporary) unlink(pendingTemporary);
}
