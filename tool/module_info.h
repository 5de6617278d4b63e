// The --info listing of the loaded module.
#ifndef INNERGLOW_TOOL_MODULE_INFO_H
#define INNERGLOW_TOOL_MODULE_INFO_H

#include <string>

#include "minihost/minihost.h"

// The registration record and the declared parameters.
std::string InfoText(const minihost::Host &host);

#endif
