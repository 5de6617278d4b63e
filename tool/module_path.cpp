// Locates the module beside the running executable through /proc/self/exe,
// which names the real file even when the tool was started through a link
// or from another working folder.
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
    return executable.substr(0, slash + 1) + "innerglow.so";
}
