// The tool's side of the host: one loaded effect instance, set up once and
// used for every frame.
#ifndef INNERGLOW_TOOL_EFFECT_SESSION_H
#define INNERGLOW_TOOL_EFFECT_SESSION_H

#include <string>

#include "minihost/minihost.h"
#include "tool/options.h"

// Loads the module, registers it, runs GlobalSetup and ParamsSetup. On
// failure returns false with a one-line reason; the host is left unloaded.
bool OpenEffect(minihost::Host &host, const std::string &modulePath, std::string *reason);

// Puts the user's parameter values into the declared slots.
bool ApplyParameters(minihost::Host &host, const ToolOptions &options, std::string *reason);

// GlobalSetdown, then unload. Returns the host's complaints about the
// module (leaked handles, tables left open), one per line, or "".
std::string CloseEffect(minihost::Host &host);

// The About text as a host shows it.
bool AboutText(minihost::Host &host, std::string *text, std::string *reason);

// The registration record and the declared parameters, for --info.
std::string InfoText(const minihost::Host &host);

#endif
