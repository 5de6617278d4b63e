// Writes a PNG through our encoder and puts it in place with a rename, so
// readers of the target see either the old file or the whole new one. The
// temporary file lives in the target's own folder: a rename across file
// systems would not be atomic.
//
// The temporary file and the open file are owned by records, which release
// them on every way out, an allocation failing included. A failed write is
// reported with the system's reason ("No space left on device").
#include "tool/png_write.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "tool/file_io.h"

namespace {

// The temporary files being written, one slot per write in progress (a
// sequence writes several at once), for RemovePendingTemporaryFile. A slot
// is free, being filled, or holds a path; the signal handler reads only the
// last kind, through lock-free atomics. The paths take memory only once used.
enum : int { SlotFree = 0, SlotFilling = 1, SlotHeld = 2 };
constexpr int kPendingSlots = 1024;
constexpr size_t kPendingPathBytes = 4096;
std::atomic<int> pendingState[kPendingSlots];
char pendingPath[kPendingSlots][kPendingPathBytes];

static_assert(std::atomic<int>::is_always_lock_free, "the signal handler reads the slots");

// Records path in a free slot; returns the slot, or -1 when none is free
// (an interrupt then leaves that one file behind).
int HoldPendingTemporary(const std::string &path) {
    if (path.size() >= kPendingPathBytes) return -1;
    for (int slot = 0; slot < kPendingSlots; ++slot) {
        int expected = SlotFree;
        if (!pendingState[slot].compare_exchange_strong(expected, SlotFilling)) continue;
        std::memcpy(pendingPath[slot], path.c_str(), path.size() + 1);
        pendingState[slot].store(SlotHeld);
        return slot;
    }
    return -1;
}

void ReleasePendingTemporary(int slot) {
    if (slot >= 0) pendingState[slot].store(SlotFree);
}

// The temporary file of one write, removed when the record goes unless it
// was put in place. Its name is made without allocating once the file
// exists, so no failure can come between creating it and owning it.
struct TemporaryFile {
    std::string path;  // empty while no file exists
    bool placed = false;
    int pendingSlot = -1;
    TemporaryFile() = default;
    TemporaryFile(const TemporaryFile &) = delete;
    TemporaryFile &operator=(const TemporaryFile &) = delete;
    ~TemporaryFile() {
        if (path.empty()) return;
        if (!placed) unlink(path.c_str());
        ReleasePendingTemporary(pendingSlot);
    }
};

struct WriteState {
    FILE *file = nullptr;  // owned by the caller
    int writeErrno = 0;    // why the file refused bytes, when it did
};

bool WriteToFile(void *context, const uint8_t *bytes, size_t length) {
    auto *state = static_cast<WriteState *>(context);
    if (std::fwrite(bytes, 1, length, state->file) == length) return true;
    state->writeErrno = errno ? errno : EIO;
    return false;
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

// Gives the temporary file the permissions an ordinary new file would get.
void ApplyUmask(int fd) {
    mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
}

// mkstemp's placeholder, which it replaces with as many letters and digits.
constexpr char kTemporaryPlaceholder[] = "XXXXXX";
constexpr size_t kTemporaryUniqueLength = sizeof kTemporaryPlaceholder - 1;

// Creates a hidden temporary file beside path, named in temporary->path;
// returns it open for writing, or null with reason filled.
OwnedFile OpenTemporary(const std::string &path, TemporaryFile *temporary, std::string *reason) {
    std::string name = FolderOf(path) + "/." + NameOf(path) + "." + kTemporaryPlaceholder;
    int fd = mkstemp(name.data());
    if (fd < 0) {
        *reason = "cannot create a file in " + FolderOf(path) + ": " + std::strerror(errno);
        return nullptr;
    }
    temporary->path.swap(name);
    temporary->pendingSlot = HoldPendingTemporary(temporary->path);
    ApplyUmask(fd);
    OwnedFile file(fdopen(fd, "wb"));
    if (!file) {
        int failure = errno;
        close(fd);
        *reason = std::string("cannot write: ") + std::strerror(failure);
        return file;
    }
    GiveLargeBuffer(file.get());
    return file;
}

// Encodes the rows into file, flushes it to the disk and closes it.
bool WriteAndClose(OwnedFile file, const RgbaRows &rows, const PngWriteSettings &settings,
                   std::string *reason) {
    WriteState state;
    state.file = file.get();
    PngEncodeSettings encode;
    encode.compression = settings.compression;
    encode.buffers = settings.buffers;
    PngSink sink;
    sink.write = WriteToFile;
    sink.self = &state;
    PngEncodeOutcome outcome = EncodePng(rows, encode, settings.runner, sink);
    bool encoded = outcome == PngEncodeOutcome::Done;
    int failure = 0;
    if (encoded && (std::fflush(file.get()) != 0 || fsync(fileno(file.get())) != 0))
        failure = errno;
    if (std::fclose(file.release()) != 0 && !failure) failure = errno;
    if (outcome == PngEncodeOutcome::SinkRefused)
        *reason = std::string("cannot write: ") + std::strerror(state.writeErrno);
    else if (outcome == PngEncodeOutcome::OutOfMemory)
        *reason = "cannot write: out of memory";
    else if (failure)
        *reason = std::string("cannot write: ") + std::strerror(failure);
    return encoded && !failure;
}

void CopyImageRow(const void *context, int32_t y, uint8_t *out) {
    const auto &image = *static_cast<const RgbaImage *>(context);
    std::memcpy(out, image.rgba.data() + size_t(y) * image.width * 4, size_t(image.width) * 4);
}

}  // namespace

bool WritePngRowsAtomically(const std::string &path, const RgbaRows &rows,
                            const PngWriteSettings &settings, std::string *reason) {
    if (rows.width <= 0 || rows.height <= 0) {
        *reason = "cannot write an empty image";
        return false;
    }
    TemporaryFile temporary;
    OwnedFile file = OpenTemporary(path, &temporary, reason);
    if (!file) return false;
    if (!WriteAndClose(std::move(file), rows, settings, reason)) return false;
    if (rename(temporary.path.c_str(), path.c_str()) != 0) {
        *reason = std::string("cannot replace: ") + std::strerror(errno);
        return false;
    }
    temporary.placed = true;
    return true;
}

bool WritePngAtomically(const std::string &path, const RgbaImage &image, std::string *reason) {
    RgbaRows rows;
    rows.width = image.width;
    rows.height = image.height;
    rows.produce = CopyImageRow;
    rows.context = &image;
    return WritePngRowsAtomically(path, rows, PngWriteSettings(), reason);
}

void RemovePendingTemporaryFile() {
    for (int slot = 0; slot < kPendingSlots; ++slot)
        if (pendingState[slot].load() == SlotHeld) unlink(pendingPath[slot]);
}

bool IsTemporaryFile(const std::string &entry, std::string *outputName) {
    // "." NAME "." and the unique letters and digits.
    size_t uniqueStart =
        entry.size() >= kTemporaryUniqueLength ? entry.size() - kTemporaryUniqueLength : 0;
    if (uniqueStart < 3 || entry[0] != '.' || entry[uniqueStart - 1] != '.') return false;
    for (size_t at = uniqueStart; at < entry.size(); ++at)
        if (!std::isalnum(static_cast<unsigned char>(entry[at]))) return false;
    *outputName = entry.substr(1, uniqueStart - 2);
    return true;
}
