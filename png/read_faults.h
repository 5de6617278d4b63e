// The decoder's reasons for refusing a file, each written once, so that the
// quick reader and libpng's path say the same thing of the same fault.
#ifndef INNERGLOW_PNG_READ_FAULTS_H
#define INNERGLOW_PNG_READ_FAULTS_H

#include <cstdint>
#include <string>

extern const char *const kTruncated;         // the data ends early
extern const char *const kDamagedImageData;  // the compressed image data does not decode

// "read error: " and the system's reason.
std::string ReadFailure(int errorNumber);

// "corrupt PNG data: " and what is wrong.
std::string CorruptData(const std::string &what);

// More than limitBytes would have to be held at once: of the file, or by
// libpng.
std::string OverBudget(uint64_t limitBytes);

inline bool Refuse(const std::string &text, std::string *reason) {
    *reason = text;
    return false;
}

#endif
