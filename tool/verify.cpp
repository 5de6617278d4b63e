/*
 * Checks the outputs a command line stands for by looking at the files themselves and rendering
 * nothing. Planning fills either a list of plans or a pointer to options holding a frame pattern,
 * and the helpers below hide which one it was. The check then walks the outputs by index, asks for
 * each file's state, and tallies and prints the bad ones.
 */
#include "tool/verify.h"

#include <cstdio>

#include "tool/complete_file.h"
#include "tool/frame_range.h"
#include "tool/output_file.h"
#include "tool/standard_streams.h"

namespace {

std::string FrameText(const FramePlan &plan) {
    return plan.numbered ? "frame " + std::to_string(plan.frame) + " " : "";
}

}  // namespace

bool PlanVerifiedOutputs(const ToolOptions &options, VerifiedOutputs *outputs,
                         std::string *message) {
    if (!options.inputs.empty()) return PlanFrames(options, &outputs->plans, message);
    if (IsStandardOutput(options.output)) {
        *message = "--verify: -o - is standard output, not a file to check";
        return false;
    }
    if (!IsFramePattern(options.output)) {
        if (options.frames.given) {
            *message = "--verify: -o " + Printable(options.output) +
                       " is not a frame pattern such as glow.%04d.png, for --frames";
            return false;
        }
        // A plain file name becomes a one-entry plan with an empty input, so it is checked like
        // any listed output.
        outputs->plans.listed.push_back({"", options.output});
        return true;
    }
    if (!options.frames.given) {
        *message = "--verify: -o " + Printable(options.output) +
                   " is a frame pattern: give the frames to check with --frames";
        return false;
    }
    // Only the pointer is kept; OutputAt builds each frame's name when the loop reaches it.
    outputs->pattern = &options;
    return true;
}

namespace {

size_t OutputCount(const VerifiedOutputs &outputs) {
    return outputs.pattern ? size_t(FrameCount(outputs.pattern->frames)) : PlanCount(outputs.plans);
}

FramePlan OutputAt(const VerifiedOutputs &outputs, size_t index) {
    if (!outputs.pattern) return PlanAt(outputs.plans, index);
    // The index is a position, not a frame number: if numbers holds 10 and 20, index 1 gives frame
    // 20.
    int64_t frame = outputs.pattern->frames.numbers[index];
    return {"", FrameName(outputs.pattern->output, frame), true, frame};
}

}  // namespace

int64_t VerifyOutputs(const VerifiedOutputs &outputs) {
    int64_t missing = 0, incomplete = 0;
    size_t count = OutputCount(outputs);
    for (size_t index = 0; index < count; ++index) {
        FramePlan plan = OutputAt(outputs, index);
        OutputState state = ExistingOutputState(plan.output);
        if (state == OutputState::Complete) continue;
        bool absent = state == OutputState::Missing;
        ++(absent ? missing : incomplete);
        // The tally already includes this output, so with a limit of 3 the third is still printed,
        // while the fourth is only counted.
        if (missing + incomplete > kMostMissingFramesListed) continue;
        std::printf("%s: %s%s\n", Printable(plan.output).c_str(), FrameText(plan).c_str(),
                    absent ? "is missing" : "is not a complete file");
        CheckStandardStream(stdout);
    }
    int64_t bad = missing + incomplete;
    if (bad > kMostMissingFramesListed)
        std::printf("and %lld more missing or not complete\n",
                    (long long)(bad - kMostMissingFramesListed));
    std::printf("%zu outputs: %lld complete, %lld missing, %lld not complete\n", count,
                (long long)(int64_t(count) - bad), (long long)missing, (long long)incomplete);
    return bad;
}
