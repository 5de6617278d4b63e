/*
 * Builds the wording of read failures as plain strings, fixed or formatted from an error number,
 * detail or byte limit.
 */
#include "png/read_faults.h"

#include <cmath>
#include <cstdio>
#include <cstring>

const char *const kTruncated = "truncated PNG file (the data ends early)";
const char *const kDamagedImageData = "IDAT: the compressed image data is damaged";

std::string ReadFailure(int errorNumber) {
    return std::string("read error: ") + std::strerror(errorNumber);
}

std::string CorruptData(const std::string &what) { return "corrupt PNG data: " + what; }

std::string OverBudget(uint64_t limitBytes) {
    // Even the largest 64-bit limit prints 14 digits, 71 characters in all.
    char text[96];
    // Rounded up: 1572864 bytes (1.5 MiB) prints as 2, and a nonzero limit never as 0.
    std::snprintf(text, sizeof text,
                  "over the memory budget: more than %.0f MiB held while reading",
                  std::ceil(limitBytes / 1048576.0));
    return text;
}
