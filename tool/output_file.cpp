// The temporary file of a replaced output lives in the target's own folder,
// since a rename across file systems would not be atomic, and for a link it
// is the folder of the file the link names. A replaced file keeps its owner
// where the user may give it, and its permission bits: when its group could
// not be kept, the group gets only what others had, so no one gains access.
//
// Only a regular file is synced to the disk: fsync fails on a pipe, and a
// device has no file to keep.
#include "tool/output_file.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <random>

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

std::string SystemReason(const char *what, int error) {
    return std::string(what) + ": " + std::strerror(error);
}

// What a path names once symbolic links are followed: the last link's
// target, which may not exist yet (then it is made there).
struct FollowedPath {
    std::string path;
    bool exists = false;
    struct stat info {};
};

bool FollowLinks(const std::string &given, FollowedPath *followed, std::string *reason) {
    std::string path = given;
    // As many links as the kernel itself follows before ELOOP.
    for (int hop = 0; hop <= 40; ++hop) {
        struct stat info;
        if (lstat(path.c_str(), &info) != 0) {
            if (errno != ENOENT) {
                *reason = SystemReason("cannot write", errno);
                return false;
            }
            followed->path = path;
            followed->exists = false;
            return true;
        }
        if (!S_ISLNK(info.st_mode)) {
            followed->path = path;
            followed->exists = true;
            followed->info = info;
            return true;
        }
        std::string link(size_t(info.st_size > 0 ? info.st_size : 4095) + 1, '\0');
        ssize_t length = readlink(path.c_str(), link.data(), link.size());
        if (length < 0 || size_t(length) >= link.size()) {
            *reason = SystemReason("cannot follow the link", length < 0 ? errno : ENAMETOOLONG);
            return false;
        }
        link.resize(size_t(length));
        path = link.front() == '/' ? link : FolderOfPath(path) + "/" + link;
    }
    *reason = SystemReason("cannot follow the link", ELOOP);
    return false;
}

// Gives the new file the permissions an ordinary new file would get.
void ApplyUmask(int fd) {
    mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
}

// Gives the new file the old one's owner, where allowed, and permission bits.
void KeepOwnerAndMode(int fd, const struct stat &old) {
    mode_t mode = old.st_mode & 0777;
    if (fchown(fd, old.st_uid, old.st_gid) != 0) {
        struct stat now;
        if (fstat(fd, &now) == 0 && now.st_gid != old.st_gid)
            mode = (mode & 0707) | ((mode & 07) << 3);
    }
    fchmod(fd, mode);
}

bool AttachStream(int fd, OutputFile *output, std::string *reason) {
    output->stream = fdopen(fd, "wb");
    if (!output->stream) {
        int failure = errno;
        close(fd);
        *reason = SystemReason("cannot write", failure);
        return false;
    }
    GiveLargeBuffer(output->stream);
    return true;
}

// A hidden temporary file beside the target, ".NAME." and the placeholder.
// The placeholder for the unique part of the name: as many letters and digits.
constexpr char kTemporaryPlaceholder[] = "XXXXXX";
constexpr size_t kTemporaryUniqueLength = sizeof kTemporaryPlaceholder - 1;

// Fills the placeholder at the end of name with letters and digits, as
// mkstemp would.
void FillUniqueLetters(std::string *name) {
    static constexpr char kLetters[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    thread_local std::mt19937_64 generator{std::random_device{}()};
    for (size_t i = name->size() - kTemporaryUniqueLength; i < name->size(); ++i)
        (*name)[i] = kLetters[generator() % (sizeof kLetters - 1)];
}

// A terminating signal and the creation of a temporary file must not cross:
// the handler raises the flag, waits until no thread is inside a creation,
// then removes every held file. A creation holds its name before making the
// file and runs with those signals blocked on its own thread, so the handler
// never waits on the thread it runs on.
std::atomic<bool> terminating{false};
std::atomic<int> creating{0};

int CreateHeldTemporary(std::string *name, int *slot) {
    sigset_t terminatingSignals, previous;
    sigemptyset(&terminatingSignals);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&terminatingSignals, signal);
    pthread_sigmask(SIG_BLOCK, &terminatingSignals, &previous);
    creating.fetch_add(1);
    int fd = -1, error = EINTR;
    for (int attempt = 0; attempt < 100 && !terminating.load(); ++attempt) {
        FillUniqueLetters(name);
        *slot = HoldPendingTemporary(*name);
        fd = open(name->c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) break;
        error = errno;
        ReleasePendingTemporary(*slot);
        *slot = -1;
        if (error != EEXIST) break;
    }
    creating.fetch_sub(1);
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    if (fd < 0) errno = error;
    return fd;
}

bool OpenTemporary(const FollowedPath &target, OutputFile *output, std::string *reason) {
    std::string name =
        FolderOfPath(target.path) + "/." + BaseName(target.path) + "." + kTemporaryPlaceholder;
    int slot = -1;
    int fd = CreateHeldTemporary(&name, &slot);
    if (fd < 0) {
        *reason =
            "cannot create a file in " + FolderOfPath(target.path) + ": " + std::strerror(errno);
        return false;
    }
    output->temporary.swap(name);
    output->pendingSlot = slot;
    if (target.exists)
        KeepOwnerAndMode(fd, target.info);
    else
        ApplyUmask(fd);
    return AttachStream(fd, output, reason);
}

// A regular file that exists is replaced only when the user may write it,
// as cp would: the folder being writable is not enough.
bool OpenReplaced(const FollowedPath &target, OutputFile *output, std::string *reason) {
    if (target.exists && faccessat(AT_FDCWD, target.path.c_str(), W_OK, AT_EACCESS) != 0) {
        *reason = SystemReason("cannot write", errno);
        return false;
    }
    output->kind = OutputReplaced;
    return OpenTemporary(target, output, reason);
}

bool OpenInPlace(const FollowedPath &target, OutputFile *output, std::string *reason) {
    int fd = open(target.path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        *reason = SystemReason("cannot open", errno);
        return false;
    }
    output->kind = OutputWrittenThrough;
    return AttachStream(fd, output, reason);
}

// A stream of its own on standard output, closed on its own.
bool OpenStandardOutput(OutputFile *output, std::string *reason) {
    int fd = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    if (fd < 0) {
        *reason = SystemReason("cannot write to standard output", errno);
        return false;
    }
    output->kind = OutputStandard;
    output->target = "-";
    return AttachStream(fd, output, reason);
}

const char *RefusedKind(mode_t mode) {
    if (S_ISSOCK(mode)) return "is a socket, not a file to write";
    if (S_ISDIR(mode)) return "is a folder, not a file to write";
    return "is not a file, device or FIFO to write";
}

}  // namespace

std::string BaseName(const std::string &path) {
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string FolderOfPath(const std::string &path) {
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

OutputFile::~OutputFile() {
    if (stream) std::fclose(stream);
    if (temporary.empty()) return;
    unlink(temporary.c_str());
    ReleasePendingTemporary(pendingSlot);
}

bool IsStandardOutput(const std::string &path) { return path == "-"; }

bool IsWrittenFile(const std::string &path) {
    struct stat info;
    return !IsStandardOutput(path) && stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool OpenOutput(const std::string &path, OutputFile *output, std::string *reason) {
    if (IsStandardOutput(path)) return OpenStandardOutput(output, reason);
    FollowedPath target;
    if (!FollowLinks(path, &target, reason)) return false;
    output->target = target.path;
    mode_t mode = target.info.st_mode;
    if (!target.exists || S_ISREG(mode)) return OpenReplaced(target, output, reason);
    if (S_ISCHR(mode) || S_ISBLK(mode) || S_ISFIFO(mode))
        return OpenInPlace(target, output, reason);
    *reason = RefusedKind(mode);
    return false;
}

bool WriteOutputBytes(void *context, const uint8_t *bytes, size_t length) {
    auto *output = static_cast<OutputFile *>(context);
    if (std::fwrite(bytes, 1, length, output->stream) == length) return true;
    output->writeErrno = errno ? errno : EIO;
    return false;
}

bool FinishOutput(OutputFile *output, std::string *reason) {
    int failure = 0;
    if (std::fflush(output->stream) != 0) failure = errno;
    if (!failure && output->kind == OutputReplaced && fsync(fileno(output->stream)) != 0)
        failure = errno;
    if (std::fclose(output->stream) != 0 && !failure) failure = errno;
    output->stream = nullptr;
    if (failure) {
        *reason = SystemReason("cannot write", failure);
        return false;
    }
    if (output->kind != OutputReplaced) return true;
    if (rename(output->temporary.c_str(), output->target.c_str()) != 0) {
        *reason = SystemReason("cannot replace", errno);
        return false;
    }
    ReleasePendingTemporary(output->pendingSlot);
    output->temporary.clear();
    return true;
}

void RemovePendingTemporaryFile() {
    terminating.store(true);
    // Bounded, in case a creation is stuck in the file system.
    for (int wait = 0; wait < 2000 && creating.load() != 0; ++wait) {
        struct timespec pause = {0, 100000};
        nanosleep(&pause, nullptr);
    }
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
