// The tool's side of the image library: the plug-in is loaded on first use
// (tool/image_library_table.h), from beside the tool in the build folder or
// from lib/innerglow/ in an installed prefix, as the effect module is.
// Outputs are opened here, so that their temporary files are the tool's
// own (tool/output_file.h) whatever writes their bytes.
#include "tool/image_library.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cctype>
#include <climits>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <vector>

#include "tool/image_library_table.h"
#include "tool/module_path.h"
#include "tool/output_file.h"

const char *const kImageLibraryPackage = "libopenimageio-dev";

namespace {

const char kPluginFileName[] = "innerglow_formats.so";

struct LoadedLibrary {
    const ImageLibraryTable *table = nullptr;
    std::string failure;
};

LoadedLibrary Load() {
    LoadedLibrary loaded;
#if defined(INNERGLOW_IMAGE_LIBRARY_BUILT)
    std::vector<std::string> candidates;
    for (const std::string &module : DefaultModuleCandidates())
        candidates.push_back(std::filesystem::path(module).parent_path() / kPluginFileName);
    std::string error;
    for (const std::string &candidate : candidates) {
        if (access(candidate.c_str(), F_OK) != 0) continue;
        void *handle = dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            error = dlerror();
            continue;
        }
        auto entry = reinterpret_cast<const ImageLibraryTable *(*)()>(
            dlsym(handle, INNERGLOW_IMAGE_LIBRARY_SYMBOL));
        if (entry) {
            loaded.table = entry();
            return loaded;
        }
    }
    loaded.failure = std::string("only PNG is read and written: ") + kPluginFileName +
                     (error.empty() ? " was not found beside the tool" : " did not load: " + error);
#else
    loaded.failure = std::string("only PNG is read and written: the tool was built without ") +
                     kImageLibraryPackage;
#endif
    return loaded;
}

const LoadedLibrary &Library() {
    static const LoadedLibrary loaded = Load();
    return loaded;
}

const ImageLibraryTable *Table(std::string *reason) {
    const LoadedLibrary &loaded = Library();
    if (!loaded.table) *reason = loaded.failure;
    return loaded.table;
}

std::string LowerExtension(const std::string &path) {
    std::string base = BaseName(path);
    size_t dot = base.rfind('.');
    if (dot == std::string::npos || dot == 0) return "";
    std::string extension = base.substr(dot + 1);
    for (char &c : extension) c = char(std::tolower(static_cast<unsigned char>(c)));
    return extension;
}

// Without the library: the extensions of the formats it is known for, so
// that such a name is refused rather than given a PNG.
const char *const kKnownExtensions[] = {"exr", "tif",  "tiff", "dpx",  "cin", "jpg", "jpeg", "jpe",
                                        "jp2", "j2k",  "webp", "tga",  "bmp", "psd", "hdr",  "rgbe",
                                        "sgi", "rgb",  "iff",  "pnm",  "ppm", "pgm", "pbm",  "ico",
                                        "gif", "heic", "avif", "fits", "dds", "tx"};

// Opens the output, has the plug-in write it by name (a replaced file's
// temporary file) or into memory (a device, a FIFO, standard output), and
// puts it in place.
template <typename WriteCall>
bool WriteOutput(const std::string &path, const ImageLibraryTable &table, std::string *reason,
                 WriteCall write) {
    OutputFile output;
    if (!OpenOutput(path, &output, reason)) return false;
    std::vector<unsigned char> memory;
    LibraryTarget target;
    target.formatPath = path;
    target.memory = &memory;
    if (output.kind == OutputReplaced) {
        // The temporary file by its name in the output's folder, held open.
        target.fileName = "/proc/self/fd/" + std::to_string(output.folder) + "/" + output.temporary;
    } else if (!table.writesToMemory(path)) {
        *reason = "cannot write this format to a device or standard output; name a file";
        return false;
    }
    if (!write(target)) return false;
    if (!memory.empty() && !WriteOutputBytes(&output, memory.data(), memory.size())) {
        *reason = std::string("cannot write: ") + std::strerror(output.writeErrno);
        return false;
    }
    return FinishOutput(&output, reason);
}

}  // namespace

void LibraryHeaderDeleter::operator()(LibraryHeader *header) const {
    if (header && Library().table) Library().table->deleteHeader(header);
}

bool LibraryPresent() {
#if defined(INNERGLOW_IMAGE_LIBRARY_BUILT)
    return true;
#else
    return false;
#endif
}

bool HasPngExtension(const std::string &path) { return LowerExtension(path) == "png"; }

bool WrittenThroughLibrary(const std::string &path) {
    std::string extension = LowerExtension(path);
    if (extension.empty() || extension == "png" || IsStandardOutput(path)) return false;
    if (!LibraryPresent()) {
        for (const char *known : kKnownExtensions)
            if (extension == known) return true;
        return false;
    }
    std::string reason;
    const ImageLibraryTable *table = Table(&reason);
    return table && table->writesExtension(path);
}

bool ProbeLibraryImage(const std::string &path, LibraryImageInfo *info, std::string *reason) {
    const ImageLibraryTable *table = Table(reason);
    return table && table->probe(path, info, reason);
}

uint64_t LibraryWorkingBytes(const LibraryImageInfo &info) {
    std::string reason;
    const ImageLibraryTable *table = Table(&reason);
    return table ? table->workingBytes(info) : 0;
}

bool ReadLibraryImage(const std::string &path, LibraryImage *image, std::string *reason) {
    const ImageLibraryTable *table = Table(reason);
    return table && table->read(path, image, reason);
}

bool WriteLibraryImage(const std::string &path, LibraryImage *image,
                       const LibraryWriteSettings &settings, std::string *notice,
                       std::string *reason) {
    const ImageLibraryTable *table = Table(reason);
    return table && WriteOutput(path, *table, reason, [&](const LibraryTarget &target) {
               return table->write(target, image, settings, notice, reason);
           });
}

bool WriteLibraryMatte(const std::string &path, const PixelBuffer &matte,
                       const LibraryWriteSettings &settings, std::string *notice,
                       std::string *reason) {
    const ImageLibraryTable *table = Table(reason);
    return table && WriteOutput(path, *table, reason, [&](const LibraryTarget &target) {
               return table->writeMatte(target, matte, settings, notice, reason);
           });
}
