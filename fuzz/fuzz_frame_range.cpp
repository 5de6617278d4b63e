// fuzz_frame_range: the tool's --frames parser and its frame pattern
// formatter against the plain model of fuzz/frame_range_model.h. The input
// is a range text, a name pattern and a frame number, one per line (its
// dictionary, frame_range.dict, holds the pieces that matter); the parser must accept exactly what
// the model accepts, with the same frames, and refuse the rest with a message naming --frames; the
// pattern must be told from a plain name as the model tells it and give the
// model's name for the number.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/frame_range_model.h"
#include "tool/frame_range.h"

namespace {

[[noreturn]] void Fail(const char *what, const std::string &text) {
    std::fprintf(stderr, "fuzz_frame_range: %s: '%s'\n", what, text.c_str());
    std::abort();
}

void CheckRange(const std::string &text) {
    std::vector<ModelSpan> spans;
    bool modelAccepts = text.find('\0') == std::string::npos && ModelParseRange(text, &spans);
    FrameList list;
    std::string message;
    bool accepted = ParseFrameList(text.c_str(), &list, &message);
    if (text.find('\0') != std::string::npos) return;  // the C string ends there
    if (accepted != modelAccepts) Fail(accepted ? "accepted, model refuses" : "refused", text);
    if (!accepted) {
        if (message.rfind("--frames", 0) != 0) Fail("message does not name --frames", message);
        return;
    }
    if (!list.given || list.numbers != ModelFrames(spans))
        Fail("frames differ from the model's", text);
}

void CheckPattern(const std::string &pattern, int64_t number) {
    if (IsFramePattern(pattern) != ModelIsPattern(pattern)) Fail("pattern or not", pattern);
    if (FrameName(pattern, number) != ModelFrameName(pattern, number))
        Fail(("name of frame " + std::to_string(number)).c_str(), pattern);
}

}  // namespace

// The input is the range text, a line end, the pattern, a line end and the
// frame number in decimal, so that seeds are plain text.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t size) {
    std::string input(reinterpret_cast<const char *>(bytes), size);
    size_t first = input.find('\n');
    size_t second = first == std::string::npos ? first : input.find('\n', first + 1);
    CheckRange(input.substr(0, first));
    if (second == std::string::npos) return 0;
    std::string pattern = input.substr(first + 1, second - first - 1);
    int64_t number = std::strtoll(input.c_str() + second + 1, nullptr, 10) % 1000000000;
    CheckPattern(pattern, number);
    return 0;
}
