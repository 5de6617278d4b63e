// A plain model of what --frames accepts and of the names a frame pattern
// makes, written from the tool's documented forms rather than its code, for
// fuzz_frame_range to hold the tool's parser and formatter against.
//
// The model reads a range as a comma-separated list of spans, each
// FIRST-LAST with an optional step (xSTEP or /STEP), or a single frame: one
// form per entry of kRangeForms, so a new form is one more entry, not a
// rewrite.
#ifndef INNERGLOW_FUZZ_FRAME_RANGE_MODEL_H
#define INNERGLOW_FUZZ_FRAME_RANGE_MODEL_H

#include <cstdint>
#include <string>
#include <vector>

struct ModelSpan {
    int64_t first = 0;
    int64_t last = 0;
    int64_t step = 1;
};

// The spans text names, or false when the model refuses it.
bool ModelParseRange(const std::string &text, std::vector<ModelSpan> *spans);

// The frames in the spans, counted as written (a frame listed twice counts
// twice).
int64_t ModelFrameCount(const std::vector<ModelSpan> &spans);

// The frames the spans name, in order, a frame listed again left out.
std::vector<int64_t> ModelFrames(const std::vector<ModelSpan> &spans);

// Whether the name holds a frame number conversion.
bool ModelIsPattern(const std::string &name);

// The name of frame number in the pattern.
std::string ModelFrameName(const std::string &pattern, int64_t number);

#endif
