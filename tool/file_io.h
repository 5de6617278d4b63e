// Files as the tool opens them: closed by their owner on every way out,
// and read or written through a large buffer.
#ifndef INNERGLOW_TOOL_FILE_IO_H
#define INNERGLOW_TOOL_FILE_IO_H

#include <cstdio>
#include <memory>

struct FileCloser {
    void operator()(FILE *file) const { std::fclose(file); }
};
using OwnedFile = std::unique_ptr<FILE, FileCloser>;

// Gives the file a buffer of a mebibyte, one per thread and kept, so that a
// frame is read or written in a few system calls however its chunks are
// cut (system calls are dear on some machines). The file must be closed
// before the thread opens its next one: a frame closes its input once it
// is decoded, before its output is opened.
void GiveLargeBuffer(FILE *file);

#endif
