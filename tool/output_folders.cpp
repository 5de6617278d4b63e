// Output folders. Each part of a folder path is made with mkdir, and only
// when mkdir fails is the part looked at: looked at first, it could be made
// by another task of a farm job between the look and the mkdir, which then
// fails with EEXIST.
#include "tool/output_folders.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <set>

#include "tool/output_file.h"

namespace {

bool MakeOneFolder(const std::string &part, const std::string &whole, std::string *message) {
    if (mkdir(part.c_str(), 0777) == 0) return true;
    // An existing folder may also answer EROFS or EACCES, from a read-only
    // file system or a folder above that may not be written.
    int failure = errno;
    if (IsFolder(part)) return true;
    *message = whole + ": cannot make the output folder: " +
               (failure == EEXIST ? part + " is not a folder" : std::strerror(failure));
    return false;
}

// Removes the stale temporary files of the named outputs found in folder.
void RemoveTemporariesIn(const std::string &folder, const std::set<std::string> &names) {
    DIR *listing = opendir(folder.c_str());
    if (!listing) return;
    int fd = dirfd(listing);
    size_t longestName = LongestNameIn(fd);
    std::set<std::string> parts;
    for (const std::string &name : names) parts.insert(TemporaryOutputPart(name, longestName));
    while (const dirent *entry = readdir(listing)) {
        std::string entryName = entry->d_name, outputPart;
        if (ParseTemporaryName(entryName, &outputPart) && parts.count(outputPart))
            RemoveIfStale(fd, entryName);
    }
    closedir(listing);
}

// The folder itself when it exists, or the nearest one above that does:
// the one a new folder is made in.
std::string NearestExisting(const std::string &folder) {
    std::string path = folder;
    struct stat info;
    while (lstat(path.c_str(), &info) != 0 && (errno == ENOENT || errno == ENOTDIR) &&
           path != "." && path != "/")
        path = FolderOfPath(path);
    return path;
}

}  // namespace

bool MakeFolders(const std::string &path, std::string *message) {
    for (size_t end = path.find('/', 1);; end = path.find('/', end + 1)) {
        if (!MakeOneFolder(path.substr(0, end), path, message)) return false;
        if (end == std::string::npos) return true;
    }
}

void RemoveStaleTemporaries(const std::vector<std::string> &outputs) {
    std::map<std::string, std::set<std::string>> namesByFolder;
    for (const std::string &output : outputs)
        namesByFolder[FolderOfPath(output)].insert(BaseName(output));
    for (const auto &[folder, names] : namesByFolder) RemoveTemporariesIn(folder, names);
}

bool CheckOutputFolder(const std::string &output, std::string *message) {
    std::string folder = FolderOfPath(output);
    std::string existing = NearestExisting(folder);
    if (!IsFolder(existing)) {
        *message = folder + ": cannot make the output folder: " + existing + " is not a folder";
        return false;
    }
    if (faccessat(AT_FDCWD, existing.c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
        *message = (existing == folder ? "cannot write in " : "cannot make the output folder in ") +
                   existing + ": " + std::strerror(errno);
        return false;
    }
    return true;
}
