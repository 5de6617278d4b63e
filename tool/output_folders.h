// The folders outputs go into: made as `mkdir -p` makes them, safely while
// other processes make the same ones, checked before a run, and cleared of
// the temporary files a killed run left beside its outputs.
#ifndef INNERGLOW_TOOL_OUTPUT_FOLDERS_H
#define INNERGLOW_TOOL_OUTPUT_FOLDERS_H

#include <string>
#include <vector>

#include "tool/output_file.h"

// Makes the folder and every missing one above it. A folder that exists
// already, or that another process makes at the same moment, is fine;
// false with a message when a part exists as something else or cannot be
// made.
bool MakeFolders(const std::string &path, std::string *message);

// Removes, beside each output, the temporary files a write to it leaves
// when its process is killed outright: only stale ones, never one another
// run is still writing (RemoveIfStale).
void RemoveStaleTemporaries(const std::vector<std::string> &outputs);

// Whether a file can be made at output: its folder is one the user may
// write in, or the nearest existing folder above it is one where the
// missing ones can be made. False with a message naming the folder.
bool CheckOutputFolder(const std::string &output, std::string *message);

#endif
