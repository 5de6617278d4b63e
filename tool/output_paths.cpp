/*
 * Splits and joins paths purely as text, at the last slash; only the folder tests ask the file
 * system, through stat, so a link to a folder counts as a folder.
 */
#include "tool/output_paths.h"

#include <sys/stat.h>

std::string BaseName(const std::string &path) {
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string FolderOfPath(const std::string &path) {
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    // Without this case "/a" would give an empty folder name instead of the root.
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string PathInside(const std::string &folder, const std::string &name) {
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

bool IsFolder(const std::string &path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool NamesFolder(const std::string &path) { return path.back() == '/' || IsFolder(path); }

bool IsStandardOutput(const std::string &path) { return path == "-"; }
