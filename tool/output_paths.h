// Paths as the tool names its outputs: the parts of a path, a name inside a
// folder, and when an output path means a folder.
#ifndef INNERGLOW_TOOL_OUTPUT_PATHS_H
#define INNERGLOW_TOOL_OUTPUT_PATHS_H

#include <string>

// The last part of a path, after its last slash.
std::string BaseName(const std::string &path);

// The folder a path's file is in: "." for a bare name.
std::string FolderOfPath(const std::string &path);

// name inside folder.
std::string PathInside(const std::string &folder, const std::string &name);

// Whether path names an existing folder.
bool IsFolder(const std::string &path);

// Whether a (non-empty) output path means a folder to write into: a
// trailing slash always does, whether or not the folder is there yet;
// otherwise an existing folder does.
bool NamesFolder(const std::string &path);

// Whether path is the name of standard output ("-").
bool IsStandardOutput(const std::string &path);

#endif
