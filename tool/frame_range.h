// Numbered frames as compositing tools name them: a file name holding a
// frame number conversion (plate.%04d.png), and the frames to render as
// render farms list them (--frames 1001-1240, 1001-1240x10 or 1001-1240/10,
// 1001, and lists of these: 1,5,9-12).
#ifndef INNERGLOW_TOOL_FRAME_RANGE_H
#define INNERGLOW_TOOL_FRAME_RANGE_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct FrameList {
    bool given = false;
    std::vector<int64_t> numbers;  // in the order given, each once
};

// The most frames one run takes: a list beyond it is a typing mistake
// rather than a shot, and its plans alone would fill the memory.
constexpr int64_t kMostFramesInARange = 1000000;

// The most missing frames a run names one by one; the rest are counted.
constexpr int64_t kMostMissingFramesListed = 100;

// Reads a comma-separated list of pieces, each "A", "A-B", "A-BxSTEP" or
// "A-B/STEP" (whole numbers, A <= B, STEP >= 1: every STEP-th frame from A
// up to B). A frame listed twice is rendered once, where it first appears.
// False with a message naming --frames and the piece at fault.
bool ParseFrameList(const char *text, FrameList *list, std::string *message);

// The number of frames in the list.
inline int64_t FrameCount(const FrameList &list) { return int64_t(list.numbers.size()); }

// The frames numbers[0] to numbers[count - 1] written as --frames takes
// them, runs of an even step joined: "1-19x2,40,41".
std::string FrameListText(const int64_t *numbers, size_t count);

// Whether name holds a frame number conversion: %d, or %0Nd for numbers
// padded with zeros to N digits (N from 1 to 9).
bool IsFramePattern(const std::string &name);

// The name with every conversion replaced by number and every "%%" by "%".
std::string FrameName(const std::string &pattern, int64_t number);

#endif
