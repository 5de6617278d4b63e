// Opening the file an output is written to, as users expect of a Unix tool.
// A new file, or an existing regular one, is replaced whole: the bytes go to a
// temporary file beside it, renamed onto it once complete, so readers see the
// old file or the whole new one. A device or a FIFO is written through in
// place, as cp and ffmpeg do (`-o /dev/null` works). "-" is standard output.
// A symbolic link is followed and the file it names is replaced; the link
// stays a link. A socket, a folder, or a file the user may not write is
// refused and left as it is. A missing folder of a new file is made, with
// its parents.
#ifndef INNERGLOW_TOOL_OUTPUT_FILE_H
#define INNERGLOW_TOOL_OUTPUT_FILE_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "tool/output_paths.h"

enum OutputKind {
    OutputReplaced,        // a regular file, new or replaced through a temporary file
    OutputWrittenThrough,  // a device or a FIFO, written in place
    OutputStandard,        // standard output
};

// One output being written. It owns its stream and its temporary file: when
// the record goes without FinishOutput, the temporary file is removed and a
// replaced file stays as it was (a device or FIFO keeps what it was sent).
struct OutputFile {
    OutputKind kind = OutputReplaced;
    std::string target;      // the file written or replaced, links followed
    int folder = -1;         // a replaced file's folder, open (O_PATH)
    std::string targetName;  // the replaced file's name in folder
    std::string temporary;   // the temporary file's name in folder, while it exists
    FILE *stream = nullptr;  // on the temporary file, or the device, FIFO or standard output
    int writeErrno = 0;      // why the stream refused bytes, when it did
    int pendingSlot = -1;
    OutputFile() = default;
    OutputFile(const OutputFile &) = delete;
    OutputFile &operator=(const OutputFile &) = delete;
    ~OutputFile();
};

// Whether path names a regular file that is there, links followed: an
// output written already. Standard output, a device or a FIFO never is.
bool IsWrittenFile(const std::string &path);

// Opens path for writing, as the comment at the top says; false with a
// one-line reason ("is a socket ...", "cannot write: Permission denied"),
// and then nothing was touched.
bool OpenOutput(const std::string &path, OutputFile *output, std::string *reason);

// Whether an output can be opened at path as far as its folder goes: a new
// or replaced file needs a folder it may be made in (CheckOutputFolder).
// For a run to find an unwritable folder before its first frame; the
// message names the path or folder.
bool CheckOutputPlace(const std::string &path, std::string *reason);

// A byte sink for the encoder, output being an OutputFile: false once the
// stream refuses bytes, with the reason in writeErrno.
bool WriteOutputBytes(void *output, const uint8_t *bytes, size_t length);

// Flushes the output (to the disk for a regular file), closes it and puts a
// replaced file in place; false with a one-line reason.
bool FinishOutput(OutputFile *output, std::string *reason);

// The longest name a file in the folder (open) may have.
size_t LongestNameIn(int folder);

// Whether a folder entry is named as the tool names a temporary file
// (tool/output_file.cpp), and if so the part of it that comes from the
// output's name.
bool ParseTemporaryName(const std::string &entry, std::string *outputPart);

// That part for an output: its whole name, or where the temporary name
// would then be longer than the folder's longest name, its beginning.
std::string TemporaryOutputPart(const std::string &outputName, size_t longestName);

// Removes the temporary file named entry in folder when it is stale: a
// regular file that no live writer holds locked. One being written, or
// one whose lock cannot be had at all, is left as it is. Whether it was
// removed.
bool RemoveIfStale(int folder, const std::string &entry);

// Deletes the temporary files of the outputs being written, if any, and
// lets no more be made. Safe to call from a signal handler, so an
// interrupted run leaves no stray file.
void RemovePendingTemporaryFiles();

#endif
