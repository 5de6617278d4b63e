/*
 * Walks folders with std::filesystem, recursively to list files and one level deep to find a
 * package.
 */
#include "tests/support/installed_files.h"

#include <algorithm>
#include <filesystem>

namespace fs = std::filesystem;

std::vector<std::string> FilesUnder(const std::string &root) {
    std::vector<std::string> files;
    for (const fs::directory_entry &entry : fs::recursive_directory_iterator(root))
        if (!entry.is_directory()) files.push_back(fs::relative(entry.path(), root).string());
    // Directory iteration has no specified order; sorting lets callers compare whole lists.
    std::sort(files.begin(), files.end());
    return files;
}

std::string PackageNamed(const std::string &folder, const std::string &namePrefix) {
    // rfind with position 0 matches at the start of the name alone.
    for (const fs::directory_entry &entry : fs::directory_iterator(folder))
        if (entry.path().filename().string().rfind(namePrefix, 0) == 0)
            return entry.path().string();
    return "";
}
