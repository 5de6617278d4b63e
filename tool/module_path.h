// Where the tool finds the effect module when --module is not given.
#ifndef INNERGLOW_TOOL_MODULE_PATH_H
#define INNERGLOW_TOOL_MODULE_PATH_H

#include <string>

// innerglow.so in the folder of the running executable, so a build folder
// or an installed pair of files works wherever it lies; "innerglow.so"
// (searched by the loader) when the executable cannot be located.
std::string DefaultModulePath();

#endif
