// A module file is read once, checked, and loaded from a sealed copy of the
// bytes that were checked, never from the path again.
//
// The dynamic loader maps a shared object's segments straight from its file
// and trusts their offsets: a segment that reaches past the end of a cut-off
// file (an interrupted copy or install) is mapped anyway, and the first touch
// of it raises SIGBUS in whatever program hosts us. So the file's header,
// program headers, loadable segments and section headers must all lie within
// it, and it must be an ELF shared object of the class, byte order and
// machine of the code loading it. Loading the path after that check would let
// the file be replaced, or cut short in place (as `cp` over it does), between
// the check and the load, or while the module runs; a sealed memory file can
// be neither.
//
// The copies live in one process-wide table keyed by the source file's
// identity, so every host that loads the same file shares one copy and one
// loaded library, as they would share the library loaded from its path. A
// copy's descriptor stays open while any host holds it: the loader knows the
// library by the name /proc/PID/fd/N, and an open descriptor keeps N from
// naming another file meanwhile.
#include "minihost/internal.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <vector>

// The ELF header of the object this code is linked into (the linker defines
// it), whose class, byte order and machine a module must share.
extern "C" const ElfW(Ehdr) __ehdr_start __attribute__((visibility("hidden")));

namespace minihost {

namespace {

// Larger than any module; a file this big is refused rather than copied.
constexpr uint64_t MaxModuleFileBytes = uint64_t(256) << 20;

struct SourceIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
    timespec changed{};
};

bool SameTime(const timespec &a, const timespec &b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

bool SameSource(const SourceIdentity &a, const SourceIdentity &b) {
    return a.device == b.device && a.inode == b.inode && a.size == b.size &&
           SameTime(a.modified, b.modified) && SameTime(a.changed, b.changed);
}

SourceIdentity IdentityOf(const struct stat &status) {
    return SourceIdentity{status.st_dev, status.st_ino, status.st_size, status.st_mtim,
                          status.st_ctim};
}

std::string ErrnoText(int code) { return std::strerror(code); }

// Whether [offset, offset + length) lies within size bytes, without wrapping.
bool WithinFile(uint64_t offset, uint64_t length, uint64_t size) {
    return offset <= size && length <= size - offset;
}

std::string CutShort(const char *what, uint64_t end, uint64_t size) {
    return "the file is cut short: " + std::string(what) + " end at byte " + std::to_string(end) +
           ", but the file has " + std::to_string(size) + " bytes";
}

std::string CheckIdentification(const ElfW(Ehdr) & header) {
    const ElfW(Ehdr) &own = __ehdr_start;
    const unsigned char fileClass = header.e_ident[EI_CLASS];
    if (fileClass != ELFCLASS32 && fileClass != ELFCLASS64) return "its ELF class is unknown";
    if (fileClass != own.e_ident[EI_CLASS])
        return std::string("it is a ") + (fileClass == ELFCLASS32 ? "32" : "64") +
               "-bit ELF file, this host is " + (fileClass == ELFCLASS32 ? "64" : "32") + "-bit";
    if (header.e_ident[EI_DATA] != own.e_ident[EI_DATA]) return "its byte order is not this host's";
    if (header.e_ident[EI_VERSION] != EV_CURRENT || header.e_version != EV_CURRENT)
        return "it is of an unknown ELF version";
    if (header.e_type != ET_DYN)
        return "it is an ELF file of type " + std::to_string(header.e_type) +
               ", not a shared object";
    if (header.e_machine != own.e_machine)
        return "it is built for machine " + std::to_string(header.e_machine) +
               ", this host runs on machine " + std::to_string(own.e_machine);
    return "";
}

std::string CheckProgramHeaders(const uint8_t *bytes, uint64_t size, const ElfW(Ehdr) & header) {
    if (header.e_phnum == 0 || header.e_phnum == PN_XNUM) return "it has no program headers";
    if (header.e_phentsize != sizeof(ElfW(Phdr))) return "its program headers have a foreign size";
    uint64_t tableBytes = uint64_t(header.e_phnum) * sizeof(ElfW(Phdr));
    if (!WithinFile(header.e_phoff, tableBytes, size))
        return CutShort("its program headers", header.e_phoff + tableBytes, size);
    int loadable = 0;
    for (uint64_t i = 0; i < header.e_phnum; ++i) {
        ElfW(Phdr) segment;
        std::memcpy(&segment, bytes + header.e_phoff + i * sizeof segment, sizeof segment);
        if (segment.p_type != PT_LOAD && segment.p_type != PT_DYNAMIC) continue;
        if (!WithinFile(segment.p_offset, segment.p_filesz, size))
            return CutShort(
                segment.p_type == PT_LOAD ? "its loadable segments" : "its dynamic part",
                segment.p_offset + segment.p_filesz, size);
        if (segment.p_type == PT_LOAD) {
            if (segment.p_filesz > segment.p_memsz)
                return "a loadable segment holds more bytes than it maps";
            ++loadable;
        }
    }
    return loadable == 0 ? "it has no loadable segment" : "";
}

// Section headers are not loaded, but they are written last: a file that
// holds them whole holds everything before them.
std::string CheckSectionHeaders(const uint8_t *bytes, uint64_t size, const ElfW(Ehdr) & header) {
    if (header.e_shoff == 0) return "";
    if (header.e_shentsize != sizeof(ElfW(Shdr))) return "its section headers have a foreign size";
    uint64_t count = header.e_shnum;
    if (count == 0) {  // the count is in the first header's size field
        if (!WithinFile(header.e_shoff, sizeof(ElfW(Shdr)), size))
            return CutShort("its section headers", header.e_shoff + sizeof(ElfW(Shdr)), size);
        ElfW(Shdr) first;
        std::memcpy(&first, bytes + header.e_shoff, sizeof first);
        count = first.sh_size;
    }
    if (count > size / sizeof(ElfW(Shdr))) return "it claims more section headers than it can hold";
    uint64_t tableBytes = count * sizeof(ElfW(Shdr));
    if (!WithinFile(header.e_shoff, tableBytes, size))
        return CutShort("its section headers", header.e_shoff + tableBytes, size);
    return "";
}

}  // namespace

std::string CheckModuleImage(const uint8_t *bytes, uint64_t size) {
    if (size == 0) return "the file is empty";
    if (size < SELFMAG || std::memcmp(bytes, ELFMAG, SELFMAG) != 0) return "it is not an ELF file";
    if (size < sizeof(ElfW(Ehdr))) return CutShort("its ELF header", sizeof(ElfW(Ehdr)), size);
    ElfW(Ehdr) header;
    std::memcpy(&header, bytes, sizeof header);
    for (std::string problem :
         {CheckIdentification(header), CheckProgramHeaders(bytes, size, header),
          CheckSectionHeaders(bytes, size, header)})
        if (!problem.empty()) return problem;
    return "";
}

struct ModuleCopy {
    SourceIdentity source;
    int descriptor = -1;
    ~ModuleCopy() {
        if (descriptor >= 0) close(descriptor);
    }
};

namespace {

std::mutex copiesLock;
std::vector<std::weak_ptr<ModuleCopy>> copies;  // guarded by copiesLock

std::shared_ptr<ModuleCopy> FindCopy(const SourceIdentity &source) {
    std::shared_ptr<ModuleCopy> found;
    for (auto it = copies.begin(); it != copies.end();) {
        std::shared_ptr<ModuleCopy> copy = it->lock();
        if (copy == nullptr) {
            it = copies.erase(it);
            continue;
        }
        if (SameSource(copy->source, source)) found = copy;
        ++it;
    }
    return found;
}

bool ReadWhole(int descriptor, uint64_t size, std::vector<uint8_t> *bytes, std::string *problem) {
    bytes->resize(size);
    uint64_t done = 0;
    while (done < size) {
        ssize_t got = pread(descriptor, bytes->data() + done, size - done, off_t(done));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            *problem = "cannot read it: " + ErrnoText(errno);
            return false;
        }
        if (got == 0) {
            *problem = "the file was cut short while it was read";
            return false;
        }
        done += uint64_t(got);
    }
    return true;
}

bool WriteWhole(int descriptor, const std::vector<uint8_t> &bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t put = write(descriptor, bytes.data() + done, bytes.size() - done);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        done += size_t(put);
    }
    return true;
}

std::string DescriptorPath(int descriptor) { return "/proc/self/fd/" + std::to_string(descriptor); }

// A descriptor whose /proc/PID/fd name no library still loaded is known by:
// a library loaded through a descriptor since closed keeps that name, and the
// loader would hand it out again for the same name.
bool GiveUnusedName(int *descriptor) {
    for (int tries = 0; tries < 64; ++tries) {
        void *named = dlopen(DescriptorPath(*descriptor).c_str(), RTLD_LAZY | RTLD_NOLOAD);
        if (named == nullptr) return true;
        dlclose(named);
        int moved = fcntl(*descriptor, F_DUPFD_CLOEXEC, *descriptor + 1);
        if (moved < 0) return false;
        close(*descriptor);
        *descriptor = moved;
    }
    return false;
}

// A sealed memory file holding bytes, for the loader to map.
bool MakeSealedCopy(const std::string &baseName, const std::vector<uint8_t> &bytes, int *descriptor,
                    std::string *problem) {
    int made = memfd_create(baseName.c_str(), MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (made < 0) {
        *problem = "cannot make its copy in memory: " + ErrnoText(errno);
        return false;
    }
    constexpr int seals = F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL;
    if (!WriteWhole(made, bytes) || fcntl(made, F_ADD_SEALS, seals) != 0 ||
        !GiveUnusedName(&made)) {
        *problem = "cannot make its copy in memory: " + ErrnoText(errno);
        close(made);
        return false;
    }
    *descriptor = made;
    return true;
}

// Where the system will not run code from a memory file, the checked file
// itself, opened again and loaded through that descriptor if it is still
// the file that was checked: a file replaced since is refused, though one
// cut short in place while it runs is no longer out of reach.
bool ReopenCheckedFile(const std::string &path, const SourceIdentity &checked, int *descriptor,
                       std::string *problem) {
    int opened = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat status;
    if (opened < 0 || fstat(opened, &status) != 0 || !SameSource(IdentityOf(status), checked) ||
        !GiveUnusedName(&opened)) {
        if (opened >= 0) close(opened);
        *problem += ", and the file changed since it was checked";
        return false;
    }
    *descriptor = opened;
    return true;
}

std::string BaseName(const std::string &path) {
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::shared_ptr<ModuleCopy> OpenCheckedModule(Host &host, const std::string &path,
                                              std::string *problem) {
    int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) {
        *problem = ErrnoText(errno);
        return nullptr;
    }
    struct stat status;
    std::vector<uint8_t> bytes;
    bool read = false;
    if (fstat(descriptor, &status) != 0)
        *problem = "cannot examine it: " + ErrnoText(errno);
    else if (!S_ISREG(status.st_mode))
        *problem = "it is not a regular file";
    else if (uint64_t(status.st_size) > MaxModuleFileBytes)
        *problem = "the file is larger than any module";
    else
        read = true;
    std::lock_guard<std::mutex> guard(copiesLock);
    std::shared_ptr<ModuleCopy> copy = read ? FindCopy(IdentityOf(status)) : nullptr;
    read =
        read && copy == nullptr && ReadWhole(descriptor, uint64_t(status.st_size), &bytes, problem);
    close(descriptor);
    if (read) {
        *problem = CheckModuleImage(bytes.data(), bytes.size());
        if (problem->empty()) {
            if (host.faults.afterModuleCheck) host.faults.afterModuleCheck();
            copy = std::make_shared<ModuleCopy>();
            copy->source = IdentityOf(status);
            bool made = host.faults.refuseMemoryFile
                            ? (*problem = "cannot make its copy in memory: refused", false)
                            : MakeSealedCopy(BaseName(path), bytes, &copy->descriptor, problem);
            if (made || ReopenCheckedFile(path, copy->source, &copy->descriptor, problem)) {
                problem->clear();
                copies.push_back(copy);
            } else {
                copy = nullptr;
            }
        }
    }
    return copy;
}

std::string LoadPathOf(const ModuleCopy &copy) { return DescriptorPath(copy.descriptor); }

}  // namespace minihost
