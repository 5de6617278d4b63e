// Opening the file an output is written to, as users expect of a Unix tool.
// A new file, or an existing regular one, is replaced whole: the bytes go to a
// temporary file beside it, renamed onto it once complete, so readers see the
// old file or the whole new one. A device or a FIFO is written through in
// place, as cp and ffmpeg do (`-o /dev/null` works). "-" is standard output.
// A symbolic link is followed and the file it names is replaced; the link
// stays a link. A socket, a folder, or a file the user may not write is
// refused and left as it is.
#ifndef INNERGLOW_TOOL_OUTPUT_FILE_H
#define INNERGLOW_TOOL_OUTPUT_FILE_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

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
    std::string target;     // the file written or replaced, links followed
    std::string temporary;  // the temporary file, while one exists
    FILE *stream = nullptr;
    int writeErrno = 0;  // why the stream refused bytes, when it did
    int pendingSlot = -1;
    OutputFile() = default;
    OutputFile(const OutputFile &) = delete;
    OutputFile &operator=(const OutputFile &) = delete;
    ~OutputFile();
};

// The last part of a path, after its last slash.
std::string BaseName(const std::string &path);

// The folder a path's file is in: "." for a bare name.
std::string FolderOfPath(const std::string &path);

// Whether path is the name of standard output ("-").
bool IsStandardOutput(const std::string &path);

// Whether path names a regular file that is there, links followed: an
// output written already. Standard output, a device or a FIFO never is.
bool IsWrittenFile(const std::string &path);

// Opens path for writing, as the comment at the top says; false with a
// one-line reason ("is a socket ...", "cannot write: Permission denied"),
// and then nothing was touched.
bool OpenOutput(const std::string &path, OutputFile *output, std::string *reason);

// A byte sink for the encoder, output being an OutputFile: false once the
// stream refuses bytes, with the reason in writeErrno.
bool WriteOutputBytes(void *output, const uint8_t *bytes, size_t length);

// Flushes the output (to the disk for a regular file), closes it and puts a
// replaced file in place; false with a one-line reason.
bool FinishOutput(OutputFile *output, std::string *reason);

// Whether a folder entry has the name of a temporary file of an output (one
// that a killed run may have left), and if so the name of the output it was
// for.
bool IsTemporaryFile(const std::string &entry, std::string *outputName);

// Deletes the temporary files of the outputs being written, if any. Safe to
// call from a signal handler, so an interrupted run leaves no stray file.
void RemovePendingTemporaryFile();

#endif
