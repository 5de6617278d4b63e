// The innerglow command: a host for the inner glow effect module that runs
// it on PNG files. Exit status 0 on success, 1 when an input, an output or
// the module failed (a module that misused the host included), 2 for a
// usage error.

#include <algorithm>
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "minihost/frame_memory.h"
#include "minihost/minihost.h"
#include "session/declared_effect.h"
#include "png/png_encode.h"
#include "session/effect_session.h"
#include "session/plugin_location.h"
#include "tool/image_library.h"
#include "tool/memory_budget.h"
#include "tool/module_info.h"
#include "tool/module_path.h"
#include "tool/options.h"
#include "tool/output_file.h"
#include "tool/output_plan.h"
#include "tool/sequence.h"
#include "tool/run_shape.h"
#include "tool/standard_streams.h"
#include "tool/terminating_signals.h"
#include "tool/verify.h"

namespace {

enum { ExitOk = 0, ExitFailed = 1, ExitUsage = 2 };

void PrintError(const std::string &message) {
    std::fprintf(stderr, "innerglow: %s\n", Printable(message).c_str());
    CheckStandardStream(stderr);
}

// Prints what the hosts noticed the module doing wrong, one line each: the
// complaints gathered from a run, then the host's own; returns whether
// there was anything: a module that misused the host has failed, whatever
// it rendered.
bool ReportComplaints(minihost::Host &host, std::vector<std::string> complaints = {}) {
    for (std::string &complaint : minihost::TakeComplaints(host))
        complaints.push_back(std::move(complaint));
    for (const std::string &complaint : complaints) PrintError("host: " + complaint);
    return !complaints.empty();
}

// --module names a file: a bare name means the one in the working folder,
// not one the dynamic loader would search for on its library path.
std::string ModuleFilePath(const std::string &given) {
    if (given.empty()) return DefaultModulePath();
    return given.find('/') == std::string::npos ? "./" + given : given;
}

// Both places the tool looked for the module, when neither holds one.
std::string NoDefaultModuleText() {
    std::vector<std::string> candidates = DefaultModuleCandidates();
    if (!FirstExistingPath(candidates).empty()) return "";
    std::string places;
    for (const std::string &candidate : candidates)
        places += (places.empty() ? "" : " and ") + candidate;
    return "cannot find the module: looked for " + places;
}

// Loads the module. When the tool chose the file itself, the message says
// where it looked and that --module names another.
bool OpenToolEffect(minihost::Host &host, const ToolOptions &options, std::string *message) {
    if (OpenEffect(host, ModuleFilePath(options.modulePath), message)) return true;
    if (!options.modulePath.empty()) return false;
    std::string notFound = NoDefaultModuleText();
    if (!notFound.empty()) *message = notFound;
    *message += " (--module PATH names another module file)";
    return false;
}

int PrintModuleInformation(minihost::Host &host, const ToolOptions &options) {
    if (options.info) {
        std::fputs(InfoText(host).c_str(), stdout);
        std::printf("png codec: %s\n", PngCodecName());
    }
    if (options.about) {
        std::string text, reason;
        if (!AboutText(host, &text, &reason)) {
            PrintError(reason);
            return ExitFailed;
        }
        std::printf("%s\n", text.c_str());
    }
    return ExitOk;
}

// Resolves the effect's values against the declared parameters, prepares
// the outputs' folders and renders every frame; the complaints of the run's
// other hosts are added to complaints.
int RenderFrames(minihost::Host &host, ToolOptions *options, const FramePlans &plans,
                 std::vector<std::string> *complaints) {
    std::string message;
    DeclaredEffect declared;
    if (!ReadDeclaredEffect(host, &declared, &message)) {
        PrintError(message);
        return ExitFailed;
    }
    if (!ResolveEffectSettings(declared, options, &message)) {
        PrintError(message);
        return ExitUsage;
    }
    if (!PrepareOutputs(*options, plans, &message) ||
        !ApplyParameters(host, options->effect, &message)) {
        PrintError(message);
        return ExitFailed;
    }
    int failed = RunFrames(host, ModuleFilePath(options->modulePath), *options, plans, complaints);
    return failed > 0 ? ExitFailed : ExitOk;
}

// Opens the module, runs what was asked and closes it again.
int RunEffect(minihost::Host &host, ToolOptions *options, const FramePlans &plans,
              std::vector<std::string> *complaints) {
    std::string message;
    if (!OpenToolEffect(host, *options, &message)) {
        PrintError(message);
        return ExitFailed;
    }
    int status = options->about || options->info ? PrintModuleInformation(host, *options)
                                                 : RenderFrames(host, options, plans, complaints);
    CloseEffect(host);
    return status;
}

// The help text with the module's own ranges and defaults; when the module
// cannot be loaded, the options without them and the reason. Always exit 0:
// the help was printed.
int PrintHelp(minihost::Host &host, const ToolOptions &options, const BudgetChoice &budget) {
    std::string reason;
    DeclaredEffect declared;
    bool read =
        OpenToolEffect(host, options, &reason) && ReadDeclaredEffect(host, &declared, &reason);
    if (minihost::ModuleLoaded(host)) CloseEffect(host);
    std::fputs(UsageText(read ? &declared : nullptr, Printable(reason), budget).c_str(), stdout);
    ReportComplaints(host);
    return ExitOk;
}

// --chunks: the frames of --frames cut into chunks, one line each, written
// as --frames takes them.
int PrintFrameChunks(const ToolOptions &options) {
    const std::vector<int64_t> &frames = options.frames.numbers;
    for (size_t at = 0; at < frames.size(); at += size_t(options.chunkSize)) {
        size_t count = std::min(frames.size() - at, size_t(options.chunkSize));
        std::printf("%s\n", FrameListText(frames.data() + at, count).c_str());
        CheckStandardStream(stdout);
    }
    return ExitOk;
}

// --verify: exit 1 when any output is missing or not complete.
int Verify(const ToolOptions &options) {
    VerifiedOutputs outputs;
    std::string message;
    if (!PlanVerifiedOutputs(options, &outputs, &message)) {
        PrintError(message);
        return ExitUsage;
    }
    return VerifyOutputs(outputs) > 0 ? ExitFailed : ExitOk;
}

// Whether a run may load the image library: a file of its own whose name
// is not a PNG's, in or out. The library holds memory of its own beside the
// frames, once per process.
bool MayLoadImageLibrary(const ToolOptions &options) {
    if (!LibraryPresent()) return false;
    for (const std::string &input : options.inputs)
        if (input != "-" && !HasPngExtension(input)) return true;
    return !options.output.empty() && WrittenThroughLibrary(options.output);
}

// The default budget, less what the image library holds where the run may
// load it, so that the whole run stays within the limit the budget came
// from. A given --max-memory is the user's and stays as it is.
uint64_t DefaultRunBudget(const ToolOptions &options, const BudgetChoice &budget) {
    constexpr uint64_t kLeast = uint64_t(1) << 20;
    if (!MayLoadImageLibrary(options)) return budget.bytes;
    if (budget.bytes <= kImageLibraryAllowanceBytes + kLeast) return kLeast;
    return budget.bytes - kImageLibraryAllowanceBytes;
}

int Run(int argc, char **argv) {
    ShareOneHeapUnderAnAddressLimit();
    CatchTerminatingSignals();
    ToolOptions options;
    std::string message;
    if (ParseOptions(argc, argv, &options, &message) != ParseOk) {
        PrintError(message);
        return ExitUsage;
    }
    if (options.chunkSize > 0 && !options.help) return PrintFrameChunks(options);
    if (options.verify && !options.help) return Verify(options);
    BudgetChoice budget = DefaultBudget(ReadMemoryFacts(MostThreadsOfARun(options)));
    if (options.memoryBudgetBytes == 0)
        options.memoryBudgetBytes = DefaultRunBudget(options, budget);
    minihost::Options hostOptions;
    hostOptions.keepCallHistory = false;  // a sequence may be long; leaks are still reported
    minihost::HostPtr host = minihost::NewHost(hostOptions);
    if (options.help) return PrintHelp(*host, options, budget);
    FramePlans plans;
    if (!options.about && !options.info && !PlanFrames(options, &plans, &message)) {
        PrintError(message);
        return ExitUsage;
    }
    std::vector<std::string> complaints;
    int status = RunEffect(*host, &options, plans, &complaints);
    if (ReportComplaints(*host, std::move(complaints))) status = ExitFailed;
    return status;
}

}  // namespace

// What was written to standard output must have got there, as with
// coreutils: a full disk or a closed descriptor fails the run.
int main(int argc, char **argv) {
    ReserveStandardDescriptors();
    minihost::KeepSmallBlocksOnTheHeap();
    int status;
    try {
        status = Run(argc, argv);
    } catch (const std::bad_alloc &) {
        PrintError("out of memory");
        status = ExitFailed;
    }
    std::string message;
    if (!FinishStandardOutput(&message)) {
        PrintError(message);
        status = ExitFailed;
    }
    return status;
}
