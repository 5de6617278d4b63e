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
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <random>

#include "tool/file_io.h"
#include "tool/output_folders.h"
#include "tool/terminating_signals.h"

namespace {

// The temporary files being written, one slot per write in progress (a
// sequence writes several at once), for RemovePendingTemporaryFiles. A slot
// is free, being filled, or holds a file's folder and name; the signal
// handler reads only the last kind, through lock-free atomics.
enum : int { SlotFree = 0, SlotFilling = 1, SlotHeld = 2 };
constexpr int kPendingSlots = 1024;
constexpr size_t kPendingNameBytes = NAME_MAX + 1;
std::atomic<int> pendingState[kPendingSlots];
int pendingFolder[kPendingSlots];
char pendingName[kPendingSlots][kPendingNameBytes];

static_assert(std::atomic<int>::is_always_lock_free, "the signal handler reads the slots");

// Records the name in folder in a free slot; returns the slot, or -1 when
// none is free (an interrupt then leaves that one file behind).
int HoldPendingTemporary(int folder, const std::string &name) {
    if (name.size() >= kPendingNameBytes) return -1;
    for (int slot = 0; slot < kPendingSlots; ++slot) {
        int expected = SlotFree;
        if (!pendingState[slot].compare_exchange_strong(expected, SlotFilling)) continue;
        pendingFolder[slot] = folder;
        std::memcpy(pendingName[slot], name.c_str(), name.size() + 1);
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
            // Not there, or a part of its folder is missing or not a folder
            // (which the folder's making then names).
            if (errno != ENOENT && errno != ENOTDIR) {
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

// A temporary file is named "." NAME kTemporaryMark and six letters or
// digits, NAME the output's: the mark is the tool's own, so no user's file
// or another program's temporary file is ever taken for one. Its writer
// holds an exclusive flock on it from its creation until it has been renamed
// into place, so one whose lock can be taken has no live writer: it is stale.
constexpr char kTemporaryMark[] = ".innerglow-";
constexpr size_t kMarkLength = sizeof kTemporaryMark - 1;
constexpr size_t kUniqueLength = 6;
// The room the name takes besides the output's: the dot, the mark and the
// unique letters.
constexpr size_t kTemporaryExtra = 1 + kMarkLength + kUniqueLength;

// The temporary name with its unique part still to be filled in.
std::string TemporaryNameTemplate(const std::string &outputName, size_t longestName) {
    return "." + TemporaryOutputPart(outputName, longestName) + kTemporaryMark +
           std::string(kUniqueLength, 'X');
}

// Fills the unique part at the end of name with letters and digits, as
// mkstemp would.
void FillUniqueLetters(std::string *name) {
    static constexpr char kLetters[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    thread_local std::mt19937_64 generator{std::random_device{}()};
    for (size_t i = name->size() - kUniqueLength; i < name->size(); ++i)
        (*name)[i] = kLetters[generator() % (sizeof kLetters - 1)];
}

// Whether name in folder is still the file open as fd.
bool NamesOpenFile(int folder, const std::string &name, int fd) {
    struct stat named, open;
    return fstatat(folder, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
           fstat(fd, &open) == 0 && named.st_dev == open.st_dev && named.st_ino == open.st_ino;
}

// Takes the writer's lock, waiting the moment a stale-file check may hold
// it. False only when the file system has no locks: the file is then never
// proven stale and never removed by another run.
bool LockAsWriter(int fd) {
    int result;
    do result = flock(fd, LOCK_EX);
    while (result != 0 && errno == EINTR);
    return result == 0;
}

// A terminating signal and the creation of a temporary file must not cross:
// the handler raises the flag, waits until no thread is inside a creation,
// then removes every held file. A creation holds its name before making the
// file and runs with those signals blocked on its own thread, so the handler
// never waits on the thread it runs on.
std::atomic<bool> terminating{false};
std::atomic<int> creating{0};

// Makes the file, locked. Between its creation and the lock another run's
// stale-file check may take it for stale and remove it: then the lock is
// taken on a file with no name, and another name is tried.
int CreateHeldTemporary(int folder, std::string *name, int *slot) {
    sigset_t terminatingSignals, previous;
    FillTerminatingSignals(&terminatingSignals);
    pthread_sigmask(SIG_BLOCK, &terminatingSignals, &previous);
    creating.fetch_add(1);
    int fd = -1, error = EINTR;
    for (int attempt = 0; attempt < 100 && !terminating.load(); ++attempt) {
        FillUniqueLetters(name);
        *slot = HoldPendingTemporary(folder, *name);
        fd = openat(folder, name->c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0 && (!LockAsWriter(fd) || NamesOpenFile(folder, *name, fd))) break;
        error = fd >= 0 ? EEXIST : errno;
        if (fd >= 0) close(fd);
        fd = -1;
        ReleasePendingTemporary(*slot);
        *slot = -1;
        if (error != EEXIST) break;
    }
    creating.fetch_sub(1);
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    if (fd < 0) errno = error;
    return fd;
}

// The target's folder, opened to make the temporary file in and rename it
// from, so that a path near PATH_MAX works as well as a short one. O_PATH
// needs no permission on the folder itself. A missing folder is made, with
// its parents, as `mkdir -p` would.
int OpenTargetFolder(const FollowedPath &target, std::string *reason) {
    std::string folderPath = FolderOfPath(target.path);
    int folder = open(folderPath.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0 && (errno == ENOENT || errno == ENOTDIR) && !target.exists) {
        if (!MakeFolders(folderPath, reason)) return -1;
        folder = open(folderPath.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    }
    if (folder < 0) *reason = "cannot create a file in " + folderPath + ": " + std::strerror(errno);
    return folder;
}

bool OpenTemporary(const FollowedPath &target, OutputFile *output, std::string *reason) {
    int folder = OpenTargetFolder(target, reason);
    if (folder < 0) return false;
    output->folder = folder;
    output->targetName = BaseName(target.path);
    std::string name = TemporaryNameTemplate(output->targetName, LongestNameIn(folder));
    int slot = -1;
    int fd = CreateHeldTemporary(folder, &name, &slot);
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

// The temporary file goes while its lock is held: a stale-file check
// never sees it unlocked.
OutputFile::~OutputFile() {
    if (!temporary.empty()) {
        unlinkat(folder, temporary.c_str(), 0);
        ReleasePendingTemporary(pendingSlot);
    }
    if (stream) std::fclose(stream);
    if (folder >= 0) close(folder);
}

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

bool CheckOutputPlace(const std::string &path, std::string *reason) {
    if (IsStandardOutput(path)) return true;
    FollowedPath target;
    if (!FollowLinks(path, &target, reason)) {
        *reason = path + ": " + *reason;
        return false;
    }
    if (target.exists && !S_ISREG(target.info.st_mode)) return true;
    return CheckOutputFolder(target.path, reason);
}

bool WriteOutputBytes(void *context, const uint8_t *bytes, size_t length) {
    auto *output = static_cast<OutputFile *>(context);
    if (std::fwrite(bytes, 1, length, output->stream) == length) return true;
    output->writeErrno = errno ? errno : EIO;
    // Whoever read standard output has gone: the run is over.
    if (output->writeErrno == EPIPE && output->kind == OutputStandard) EndRunBySignal(SIGPIPE);
    return false;
}

// A replaced file is renamed into place before it is closed, so its lock
// holds until it has its name: a run checking for stale files never
// removes one that is about to be renamed. Once fsync has succeeded the
// bytes are on the disk, and a failing close cannot take them back.
bool FinishOutput(OutputFile *output, std::string *reason) {
    int failure = 0;
    if (std::fflush(output->stream) != 0) failure = errno;
    bool replaced = output->kind == OutputReplaced;
    if (!failure && replaced && fsync(fileno(output->stream)) != 0) failure = errno;
    if (!failure && replaced &&
        renameat(output->folder, output->temporary.c_str(), output->folder,
                 output->targetName.c_str()) != 0) {
        *reason = SystemReason("cannot replace", errno);
        return false;
    }
    if (!failure && replaced) {
        ReleasePendingTemporary(output->pendingSlot);
        output->temporary.clear();
    }
    if (std::fclose(output->stream) != 0 && !failure && !replaced) failure = errno;
    output->stream = nullptr;
    if (failure == EPIPE && output->kind == OutputStandard) EndRunBySignal(SIGPIPE);
    if (failure) {
        *reason = SystemReason("cannot write", failure);
        return false;
    }
    return true;
}

void RemovePendingTemporaryFiles() {
    terminating.store(true);
    // Bounded, in case a creation is stuck in the file system.
    for (int wait = 0; wait < 2000 && creating.load() != 0; ++wait) {
        struct timespec pause = {0, 100000};
        nanosleep(&pause, nullptr);
    }
    for (int slot = 0; slot < kPendingSlots; ++slot)
        if (pendingState[slot].load() == SlotHeld)
            unlinkat(pendingFolder[slot], pendingName[slot], 0);
}

size_t LongestNameIn(int folder) {
    long longest = fpathconf(folder, _PC_NAME_MAX);
    return longest > 0 && longest < NAME_MAX ? size_t(longest) : NAME_MAX;
}

bool ParseTemporaryName(const std::string &entry, std::string *outputPart) {
    if (entry.size() < kTemporaryExtra || entry[0] != '.') return false;
    size_t markAt = entry.size() - kUniqueLength - kMarkLength;
    if (entry.compare(markAt, kMarkLength, kTemporaryMark) != 0) return false;
    for (size_t at = markAt + kMarkLength; at < entry.size(); ++at)
        if (!std::isalnum(static_cast<unsigned char>(entry[at]))) return false;
    *outputPart = entry.substr(1, markAt - 1);
    return true;
}

// When the whole output name does not fit, its beginning is kept, cut
// between characters (UTF-8), not inside one.
std::string TemporaryOutputPart(const std::string &outputName, size_t longestName) {
    size_t kept = outputName.size();
    if (kTemporaryExtra + kept > longestName) {
        kept = longestName > kTemporaryExtra ? longestName - kTemporaryExtra : 0;
        while (kept > 0 && (static_cast<unsigned char>(outputName[kept]) & 0xC0) == 0x80) --kept;
    }
    return outputName.substr(0, kept);
}

bool RemoveIfStale(int folder, const std::string &entry) {
    int fd = openat(folder, entry.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat info;
    bool removed = fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
                   flock(fd, LOCK_EX | LOCK_NB) == 0 && NamesOpenFile(folder, entry, fd) &&
                   unlinkat(folder, entry.c_str(), 0) == 0;
    close(fd);
    return removed;
}
