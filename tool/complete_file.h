// Whether an output already there is a whole file, as --skip-existing and
// --verify judge it: a file a killed run or a full disk cut short, written
// by another program or copied in part, is not.
#ifndef INNERGLOW_TOOL_COMPLETE_FILE_H
#define INNERGLOW_TOOL_COMPLETE_FILE_H

#include <string>

enum class OutputState {
    Missing,     // nothing there
    Incomplete,  // there, but not a regular file ending as its format's files end
    Complete,
};

// Two small reads: the file's first bytes name its format (a PNG signature),
// its last bytes must be that format's end (PNG's IEND chunk, JPEG's end of
// image); a format with no end of its own (EXR, TIFF, DPX) is judged by its
// first bytes, and one the tool does not know (an extension such as .bmp)
// by the file having bytes. Standard output, a device, a FIFO or a folder
// is never complete.
OutputState ExistingOutputState(const std::string &path);

#endif
