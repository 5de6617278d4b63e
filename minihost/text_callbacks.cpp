// FormatText and CopyText: the host's bounded text writers.
//
// Both write at most capacity bytes including the terminating zero and cut
// a text that does not fit at a UTF-8 character boundary, so a cut never
// leaves half a character. FormatText replaces "%ld" only, each with the next
// of the integers it was given; a "%ld" beyond the given count stays literal
// text, so no value that was not passed is ever read.
#include "minihost/internal.h"

#include <cstring>

namespace minihost {

namespace {

bool ContinuationByte(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

std::string Substitute(const char *format, const int32_t *values, int32_t valueCount) {
    std::string out;
    int32_t used = 0;
    size_t length = strnlen(format, MaxStringBytes);
    for (size_t i = 0; i < length; ++i) {
        bool placeholder =
            format[i] == '%' && i + 2 < length && format[i + 1] == 'l' && format[i + 2] == 'd';
        if (placeholder && used < valueCount) {
            out += std::to_string(values[used++]);
            i += 2;
        } else {
            out += format[i];
        }
    }
    return out;
}

}  // namespace

void WriteBoundedText(char *destination, int32_t capacity, const std::string &text) {
    size_t limit = static_cast<size_t>(capacity) - 1;
    size_t length = text.size();
    if (length > limit) {
        length = limit;
        while (length > 0 && ContinuationByte(text[length])) --length;
        if (Host *host = CurrentHost()) host->record.textTruncations++;
    }
    std::memcpy(destination, text.data(), length);
    destination[length] = '\0';
}

int32_t FormatTextCallback(char *destination, int32_t capacity, const char *format,
                           const int32_t *values, int32_t valueCount) {
    if (destination == nullptr || capacity <= 0) return HostErrBadArgument;
    if (format == nullptr || valueCount < 0 || (valueCount > 0 && values == nullptr)) {
        destination[0] = '\0';
        return HostErrBadArgument;
    }
    WriteBoundedText(destination, capacity, Substitute(format, values, valueCount));
    return 0;
}

int32_t CopyTextCallback(char *destination, int32_t capacity, const char *text) {
    if (destination == nullptr || capacity <= 0) return HostErrBadArgument;
    if (text == nullptr) {
        destination[0] = '\0';
        return HostErrBadArgument;
    }
    WriteBoundedText(destination, capacity, std::string(text, strnlen(text, MaxStringBytes)));
    return 0;
}

}  // namespace minihost
