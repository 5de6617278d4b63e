// Numbered frames as compositing tools name them: a file name holding a
// frame number conversion (plate.%04d.png), and the range of frames to
// render (--frames 1001-1240, 1001-1240/10 or 1001).
#ifndef INNERGLOW_TOOL_FRAME_RANGE_H
#define INNERGLOW_TOOL_FRAME_RANGE_H

#include <cstdint>
#include <string>

struct FrameRange {
    bool given = false;
    int64_t first = 0;
    int64_t last = 0;
    int64_t step = 1;
};

// The most frames one run takes: a range beyond it is a typing mistake
// rather than a shot, and its plans alone would fill the memory.
constexpr int64_t kMostFramesInARange = 1000000;

// Reads "A-B", "A-B/STEP" or "A" (whole numbers, A <= B, STEP >= 1). False
// with a message naming --frames when text is none of these.
bool ParseFrameRange(const char *text, FrameRange *range, std::string *message);

// The number of frames in the range.
int64_t FrameCount(const FrameRange &range);

// Whether name holds a frame number conversion: %d, or %0Nd for numbers
// padded with zeros to N digits (N from 1 to 9).
bool IsFramePattern(const std::string &name);

// The name with every conversion replaced by number and every "%%" by "%".
std::string FrameName(const std::string &pattern, int64_t number);

#endif
