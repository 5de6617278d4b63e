// The tool's command line: what a user asked for, checked against the
// effect's declared parameter ranges.
#ifndef INNERGLOW_TOOL_OPTIONS_H
#define INNERGLOW_TOOL_OPTIONS_H

#include <cstdint>
#include <string>
#include <vector>

#include "host/effect_host.h"

enum BlendMode { BlendScreen, BlendNormal };

// The largest image side the host accepts, in pixels.
constexpr int32_t kMaxImageSide = 30000;

struct ToolOptions {
    std::vector<std::string> inputs;
    std::string output;      // empty when -o was not given
    std::string modulePath;  // empty: innerglow.so beside the executable

    // Effect parameters, in the host's units; defaults are the declared ones.
    int32_t blur = 5 << 16;  // 16.16 pixels
    int32_t intensity = 0;   // 16.16
    int32_t glowType = 2;    // 1 Center, 2 Edge
    Pixel8 color = {255, 250, 250, 190};
    DownsampleFactor downsampleX = {1, 1};
    DownsampleFactor downsampleY = {1, 1};
    int32_t quality = 1;  // 1 high, 0 draft

    int32_t opacityPercent = 75;
    BlendMode mode = BlendScreen;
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
