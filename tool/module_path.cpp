// Locates the module beside the running executable through /proc/self/exe,
// which names the real file even when the tool was started through a link
// or from another working folder. Beside it means the same folder in the
// build tree, and ../lib/innerglow/ in the installed layout (bin/ and
// lib/innerglow/ under one prefix), where the module is kept out of the
// frei0r filter folder.
#include "tool/module_path.h"

#include <unistd.h>

#include <climits>

std::string DefaultModulePath() {
    char buffer[PATH_MAX];
    ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (length <= 0) return "innerglow.so";
    std::string executable(buffer, static_cast<size_t>(length));
    size_t slash = executable.find_last_of('/');
    if (slash == std::string::npos) return "innerglow.so";
    std::string folder = executable.substr(0, slash + 1);
    std::string beside = folder + "innerglow.so";
    std::string installed = folder + "../lib/innerglow/innerglow.so";
    if (access(beside.c_str(), F_OK) != 0 && access(installed.c_str(), F_OK) == 0) return installed;
    return beside;
}
