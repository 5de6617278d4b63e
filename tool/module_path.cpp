// Locates the module beside the running executable through /proc/self/exe,
// which names the real file even when the tool was started through a link
// or from another working folder. Beside it means the same folder in the
// build tree, and ../lib/innerglow/ in the installed layout (bin/ and
// lib/innerglow/ under one prefix), where the module is kept out of the
// frei0r filter folder.
#include "tool/module_path.h"

#include <unistd.h>

#include <climits>
#include <filesystem>

#include "session/plugin_location.h"

const char kModuleFileName[] = "innerglow.so";
const char kInstalledModuleFolder[] = INNERGLOW_INSTALLED_MODULE_FOLDER;

std::vector<std::string> DefaultModuleCandidates() {
    char buffer[PATH_MAX];
    ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (length <= 0) return {kModuleFileName};
    std::filesystem::path folder =
        std::filesystem::path(std::string(buffer, size_t(length))).parent_path();
    if (folder.empty()) return {kModuleFileName};
    std::filesystem::path installed = folder / kInstalledModuleFolder / kModuleFileName;
    return {(folder / kModuleFileName).string(), installed.lexically_normal().string()};
}

std::string DefaultModulePath() {
    std::string tried;
    return ChooseExistingPath(DefaultModuleCandidates(), &tried);
}
