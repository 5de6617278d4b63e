/*
 * Creates one uniquely named folder on first use, hands the same path to later callers, and
 * deletes the folder through an exit handler.
 */
#include "tests/support/scratch_folder.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <vector>

namespace {

// Never destroyed, so that the removal at exit still finds the name.
const std::string *made = nullptr;

void RemoveScratchFolder() {
    // With an error code given, a failed removal is ignored rather than thrown during exit.
    std::error_code ignored;
    std::filesystem::remove_all(*made, ignored);
}

}  // namespace

const std::string &ScratchFolder() {
    if (made != nullptr) return *made;
    std::string pattern =
        (std::filesystem::temp_directory_path() / "innerglow_test_XXXXXX").string();
    // mkdtemp overwrites the X characters in place, so it needs a writable, null-terminated copy.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (mkdtemp(name.data()) == nullptr) {
        ADD_FAILURE() << "cannot make a folder like " << pattern;
        std::abort();
    }
    made = new std::string(name.data());
    std::atexit(RemoveScratchFolder);
    return *made;
}
