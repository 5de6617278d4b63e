// What the install tests look at: the files an install or an unpacked
// package put under a folder, and the packages CPack made.
#ifndef INNERGLOW_TESTS_SUPPORT_INSTALLED_FILES_H
#define INNERGLOW_TESTS_SUPPORT_INSTALLED_FILES_H

#include <string>
#include <vector>

// Every file under root (folders left out), relative to it, sorted.
std::vector<std::string> FilesUnder(const std::string &root);

// The path of the package file in folder whose name starts with
// namePrefix ("innerglow_", "innerglow-mlt_"), or "" when there is none.
std::string PackageNamed(const std::string &folder, const std::string &namePrefix);

#endif
