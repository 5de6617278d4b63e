/*
 * The rename comes last, after folder, open, write and close, so path changes only once the full
 * text is on file.
 */
#include "mlt/generated_file.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>

bool WriteGeneratedFile(const std::string &path, const std::string &text) {
    std::error_code ignored;  // a folder that cannot be made fails the open
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);
    std::string temporary = path + ".part";
    FILE *file = std::fopen(temporary.c_str(), "wb");
    if (file == nullptr) return false;
    bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    // Closing comes first so that it happens even after a short write; its flush can fail too.
    written = std::fclose(file) == 0 && written;
    if (written && std::rename(temporary.c_str(), path.c_str()) == 0) return true;
    // The cleanup may change errno, which main prints.
    int reason = errno;
    std::remove(temporary.c_str());
    errno = reason;
    return false;
}
