#include "tool/numbered_frames.h"

#include <cstdint>

#include "tool/output_folders.h"

namespace {

// The output of the frame whose input is inputName: the output pattern's
// frame, the input's name in the output folder, or the output file.
std::string NumberedOutput(const std::string &output, bool intoFolder, const std::string &inputName,
                           int64_t frame) {
    if (IsFramePattern(output)) return FrameName(output, frame);
    return intoFolder ? PathInside(output, BaseName(inputName)) : output;
}

// Two frames whose outputs are one path would leave one file holding the
// last of them: the frame number must reach the output's name. Outputs are
// named from the number by one rule that either writes the number into the
// name or leaves it out, so any two numbers tell which.
std::string SharedOutputError(const ToolOptions &options) {
    const FrameList &frames = options.frames;
    if (FrameCount(frames) < 2) return "";
    const std::string &input = options.inputs.front(), &output = options.output;
    bool intoFolder = NamesFolder(output);
    int64_t first = frames.numbers[0], second = frames.numbers[1];
    std::string shared = NumberedOutput(output, intoFolder, FrameName(input, first), first);
    if (shared != NumberedOutput(output, intoFolder, FrameName(input, second), second)) return "";
    return "-o " + options.output + ": every frame would be written to " + shared +
           ", since the frame number is only in the input's folder; name the output with a " +
           "pattern, such as " + PathInside(FolderOfPath(shared), "%04d." + BaseName(shared));
}

// The usage errors of a numbered command line, or an empty text.
std::string NumberedUsageError(const ToolOptions &options) {
    bool inputPattern = options.inputs.size() == 1 && IsFramePattern(options.inputs.front());
    if (!inputPattern) {
        for (const std::string &input : options.inputs)
            if (IsFramePattern(input))
                return input + ": a frame pattern is the only input of its run";
        if (IsFramePattern(options.output))
            return "-o " + options.output + ": an output pattern needs an input pattern";
        return "--frames needs an input named with its frame number, such as plate.%04d.png";
    }
    const std::string &input = options.inputs.front();
    if (!options.frames.given)
        return input + " is a frame pattern: give the frames to render with --frames FIRST-LAST";
    if (FrameCount(options.frames) > 1 && !IsFramePattern(options.output) &&
        !NamesFolder(options.output))
        return "-o " + options.output +
               ": several frames need an output pattern, such as glow.%04d.png, or a folder";
    return SharedOutputError(options);
}

}  // namespace

bool AsksForNumberedFrames(const ToolOptions &options) {
    if (options.frames.given || IsFramePattern(options.output)) return true;
    for (const std::string &input : options.inputs)
        if (IsFramePattern(input)) return true;
    return false;
}

bool PlanNumberedFrames(const ToolOptions &options, FramePlans *plans, std::string *message) {
    *message = NumberedUsageError(options);
    if (!message->empty()) return false;
    plans->range = &options;
    plans->count = size_t(FrameCount(options.frames));
    plans->intoFolder = !IsFramePattern(options.output) && NamesFolder(options.output);
    return true;
}

FramePlan NumberedFramePlan(const FramePlans &plans, size_t index) {
    const ToolOptions &options = *plans.range;
    FramePlan plan;
    plan.frame = options.frames.numbers[index];
    plan.input = FrameName(options.inputs.front(), plan.frame);
    plan.output = NumberedOutput(options.output, plans.intoFolder, plan.input, plan.frame);
    plan.numbered = true;
    return plan;
}
