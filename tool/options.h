// The tool's command line: what a user asked for, checked against the
// effect's declared parameter ranges.
#ifndef INNERGLOW_TOOL_OPTIONS_H
#define INNERGLOW_TOOL_OPTIONS_H

#include <cstdint>
#include <string>
#include <vector>

#include "host/effect_host.h"
#include "session/composite.h"
#include "session/effect_session.h"

// The largest image side the host accepts, in pixels.
constexpr int32_t kMaxImageSide = 30000;

struct ToolOptions {
    std::vector<std::string> inputs;
    std::string output;      // empty when -o was not given
    std::string modulePath;  // empty: innerglow.so beside the executable

    EffectSettings effect;  // defaults are the declared ones
    CompositeSettings composite;
    bool matte = false;
    uint64_t memoryBudgetBytes = uint64_t(2048) << 20;

    bool about = false;
    bool info = false;
    bool help = false;
};

enum ParseOutcome { ParseOk, ParseUsageError };

// Fills options from argv; on a usage error returns ParseUsageError with a
// one-line message naming the option.
ParseOutcome ParseOptions(int argc, char **argv, ToolOptions *options, std::string *message);

// The text printed for --help.
const char *UsageText();

#endif
