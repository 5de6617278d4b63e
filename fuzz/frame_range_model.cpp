// The model splits the text at its separators and checks each piece with
// the standard library's plain string functions, one form at a time.
#include "fuzz/frame_range_model.h"

#include <algorithm>
#include <cstdlib>
#include <set>

namespace {

// Frame numbers are at most nine digits; a run takes at most a million.
constexpr size_t kMostDigits = 9;
constexpr int64_t kMostFrames = 1000000;

bool Number(const std::string &text, int64_t *value) {
    if (text.empty()) return false;
    if (text.find_first_not_of("0123456789") != std::string::npos) return false;
    std::string digits = text.substr(std::min(text.find_first_not_of('0'), text.size()));
    if (digits.size() > kMostDigits) return false;
    *value = digits.empty() ? 0 : std::strtoll(digits.c_str(), nullptr, 10);
    return true;
}

// "A": one frame.
bool OneFrame(const std::string &text, ModelSpan *span) {
    if (!Number(text, &span->first)) return false;
    span->last = span->first;
    return true;
}

// "A-B": the frames from A to B.
bool FirstToLast(const std::string &text, ModelSpan *span) {
    size_t dash = text.find('-');
    return dash != std::string::npos && Number(text.substr(0, dash), &span->first) &&
           Number(text.substr(dash + 1), &span->last) && span->first <= span->last;
}

// "A-B" then the step mark and S: every S-th frame from A to B.
bool FirstToLastBy(char mark, const std::string &text, ModelSpan *span) {
    size_t at = text.find(mark);
    return at != std::string::npos && FirstToLast(text.substr(0, at), span) &&
           Number(text.substr(at + 1), &span->step) && span->step >= 1;
}

// "A-B/S", as tools have long written it, and "A-BxS", as farm managers do.
bool FirstToLastBySlash(const std::string &text, ModelSpan *span) {
    return FirstToLastBy('/', text, span);
}
bool FirstToLastByX(const std::string &text, ModelSpan *span) {
    return FirstToLastBy('x', text, span);
}

using RangeForm = bool (*)(const std::string &, ModelSpan *);
const RangeForm kRangeForms[] = {OneFrame, FirstToLast, FirstToLastBySlash, FirstToLastByX};

bool Span(const std::string &text, ModelSpan *span) {
    for (RangeForm form : kRangeForms) {
        *span = ModelSpan{};
        if (form(text, span)) return true;
    }
    return false;
}

}  // namespace

bool ModelParseRange(const std::string &text, std::vector<ModelSpan> *spans) {
    spans->clear();
    for (size_t start = 0;;) {
        size_t comma = text.find(',', start);
        ModelSpan span;
        if (!Span(text.substr(start, comma == std::string::npos ? comma : comma - start), &span))
            return false;
        spans->push_back(span);
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return ModelFrameCount(*spans) <= kMostFrames;
}

std::vector<int64_t> ModelFrames(const std::vector<ModelSpan> &spans) {
    std::vector<int64_t> frames;
    std::set<int64_t> seen;
    for (const ModelSpan &span : spans)
        for (int64_t frame = span.first; frame <= span.last; frame += span.step)
            if (spans.size() == 1 || seen.insert(frame).second) frames.push_back(frame);
    return frames;
}

int64_t ModelFrameCount(const std::vector<ModelSpan> &spans) {
    int64_t count = 0;
    for (const ModelSpan &span : spans) count += (span.last - span.first) / span.step + 1;
    return count;
}

namespace {

// The length of the conversion at the start of text ("%d" or "%0Nd", N
// from 1 to 9) and its width, or 0.
size_t Conversion(const std::string &text, int *width) {
    *width = 0;
    if (text.rfind("%d", 0) == 0) return 2;
    if (text.size() >= 4 && text[0] == '%' && text[1] == '0' && text[2] >= '1' && text[2] <= '9' &&
        text[3] == 'd') {
        *width = text[2] - '0';
        return 4;
    }
    return 0;
}

std::string Padded(int64_t number, int width) {
    std::string digits = std::to_string(number < 0 ? -number : number);
    int zeros = width - int(digits.size()) - (number < 0 ? 1 : 0);
    return (number < 0 ? "-" : "") + std::string(zeros > 0 ? size_t(zeros) : 0, '0') + digits;
}

}  // namespace

bool ModelIsPattern(const std::string &name) {
    for (size_t at = 0; at < name.size(); ++at) {
        int width;
        if (name.compare(at, 2, "%%") == 0)
            ++at;
        else if (Conversion(name.substr(at), &width) != 0)
            return true;
    }
    return false;
}

std::string ModelFrameName(const std::string &pattern, int64_t number) {
    std::string name;
    for (size_t at = 0; at < pattern.size();) {
        int width;
        size_t length = Conversion(pattern.substr(at), &width);
        if (pattern.compare(at, 2, "%%") == 0) {
            name += '%';
            at += 2;
        } else if (length != 0) {
            name += Padded(number, width);
            at += length;
        } else {
            name += pattern[at++];
        }
    }
    return name;
}
