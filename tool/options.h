// The tool's command line: what a user asked for. The effect's parameter
// values are checked against the ranges and choices the module declares, so
// they are settled in two steps: the command line is parsed before the module
// is loaded (a malformed option is a usage error at once), and the values are
// resolved against the declared parameters once it is.
#ifndef INNERGLOW_TOOL_OPTIONS_H
#define INNERGLOW_TOOL_OPTIONS_H

#include <cstdint>
#include <string>
#include <vector>

#include "host/effect_host.h"
#include "composite/composite.h"
#include "session/declared_effect.h"
#include "session/effect_options.h"
#include "session/effect_session.h"
#include "png/png_encode.h"
#include "tool/frame_range.h"
#include "tool/memory_budget.h"
#include "tool/progress.h"

// What the command line asked of the effect's parameters; whatever it did
// not ask takes the module's declared default.
struct EffectRequest {
    NumberRequest blur;
    NumberRequest intensity;
    std::string glowType;  // as given; empty: not given
    bool colorGiven = false;
    Pixel8 color = {255, 0, 0, 0};
};

struct ToolOptions {
    std::vector<std::string> inputs;
    std::string output;      // empty when -o was not given
    std::string modulePath;  // empty: innerglow.so beside the executable

    EffectRequest request;
    // Resolution and quality from the command line; the parameter values
    // filled by ResolveEffectSettings.
    EffectSettings effect;
    CompositeSettings composite;
    bool matte = false;
    // --max-memory, or once parsed the default (tool/memory_budget.h).
    uint64_t memoryBudgetBytes = 0;
    int32_t jobs = 0;  // frames rendered at once; 0: one per usable CPU
    PngCompression compression = CompressionDefault;
    bool compressionGiven = false;  // else an EXR written from an EXR keeps its compression
    FrameList frames;               // the frames of a pattern input (--frames)
    bool skipExisting = false;      // leave outputs that are there already
    ProgressStyle progress = ProgressAuto;
    bool verify = false;    // check the outputs instead of rendering them
    int64_t chunkSize = 0;  // print --frames in chunks of this many instead

    bool about = false;
    bool info = false;
    bool help = false;
};

enum ParseOutcome { ParseOk, ParseUsageError };

// Fills options from argv; on a malformed option or combination returns
// ParseUsageError with a one-line message naming the option.
ParseOutcome ParseOptions(int argc, char **argv, ToolOptions *options, std::string *message);

// Puts the requested parameter values, or the declared defaults, into
// options->effect. A value outside the declared range or choices gives false
// and a one-line message naming the option and the module's range: a usage
// error, found only once the module is loaded.
bool ResolveEffectSettings(const DeclaredEffect &declared, ToolOptions *options,
                           std::string *message);

// The text printed for --help. With the declared parameters it gives their
// ranges and defaults; with null it says they could not be read and why
// (unreadable). The default memory budget is shown as budget gives it.
std::string UsageText(const DeclaredEffect *declared, const std::string &unreadable,
                      const BudgetChoice &budget);

#endif
