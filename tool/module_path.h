// Where the tool finds the effect module when --module is not given.
#ifndef INNERGLOW_TOOL_MODULE_PATH_H
#define INNERGLOW_TOOL_MODULE_PATH_H

#include <string>
#include <vector>

// The places to look, in order: innerglow.so in the folder of the running
// executable (a build folder), then in ../lib/innerglow/ from it (an
// installed prefix), so either works wherever it lies; just "innerglow.so"
// (searched by the loader) when the executable cannot be located.
std::vector<std::string> DefaultModuleCandidates();

// The first candidate that exists, else the first one (whose load then
// fails with the loader's reason).
std::string DefaultModulePath();

// The module's file name, and the folder an installed tool finds it in,
// relative to the tool's own.
extern const char kModuleFileName[];
extern const char kInstalledModuleFolder[];

#endif
