// Where the tool finds the effect module when --module is not given.
#ifndef INNERGLOW_TOOL_MODULE_PATH_H
#define INNERGLOW_TOOL_MODULE_PATH_H

#include <string>

// innerglow.so in the folder of the running executable (a build folder), or
// else in ../lib/innerglow/ from it (an installed prefix), so either works
// wherever it lies; "innerglow.so"
// (searched by the loader) when the executable cannot be located.
std::string DefaultModulePath();

#endif
