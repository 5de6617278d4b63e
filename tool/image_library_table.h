// The image library's plug-in (innerglow_formats.so, built where
// OpenImageIO is): loaded by the tool only when a frame needs it, so a run
// on 8-bit PNG files never loads the library and its dependencies. Its one
// exported symbol returns this table. The plug-in writes a file by name or
// into memory; the tool owns the output file itself (tool/output_file.h).
#ifndef INNERGLOW_TOOL_IMAGE_LIBRARY_TABLE_H
#define INNERGLOW_TOOL_IMAGE_LIBRARY_TABLE_H

#include <string>
#include <vector>

#include "tool/image_library.h"

// Where a file goes: its format from the extension of formatPath, its
// bytes to the file fileName or, when that is empty, into memory.
struct LibraryTarget {
    std::string formatPath;
    std::string fileName;
    std::vector<unsigned char> *memory = nullptr;
};

struct ImageLibraryTable {
    bool (*writesExtension)(const std::string &path);
    bool (*writesToMemory)(const std::string &formatPath);
    bool (*probe)(const std::string &path, LibraryImageInfo *info, std::string *reason);
    uint64_t (*workingBytes)(const LibraryImageInfo &info);
    bool (*read)(const std::string &path, LibraryImage *image, std::string *reason);
    bool (*write)(const LibraryTarget &target, LibraryImage *image,
                  const LibraryWriteSettings &settings, std::string *notice, std::string *reason);
    bool (*writeMatte)(const LibraryTarget &target, const PixelBuffer &matte,
                       const LibraryWriteSettings &settings, std::string *notice,
                       std::string *reason);
    void (*deleteHeader)(LibraryHeader *header);
};

#define INNERGLOW_IMAGE_LIBRARY_SYMBOL "InnerglowImageLibrary"
extern "C" const ImageLibraryTable *InnerglowImageLibrary();

#endif
