/*
 * Puts a reused per-thread buffer under stdio streams.
 */
#include "tool/file_io.h"

void GiveLargeBuffer(FILE *file) {
    constexpr size_t kBufferBytes = size_t(1) << 20;
    thread_local std::unique_ptr<char[]> buffer(new char[kBufferBytes]);
    // Must precede any I/O on the file.
    std::setvbuf(file, buffer.get(), _IOFBF, kBufferBytes);
}
