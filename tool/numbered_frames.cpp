/*
 * Turns an input pattern and a frame range into a list of render plans, one for each frame,
 * without rendering. A caller can first ask whether the command line is a numbered one at all,
 * then have the plans made. Planning checks the usage rules first, and the loop after them relies
 * on the input being a pattern and the output suiting the range.
 */
#include "tool/numbered_frames.h"

#include "tool/output_folders.h"

namespace {

// A trailing slash means a folder even where none exists yet. The text must not be empty, as
// back() needs a last character.
bool OutputIsFolder(const std::string &output) { return output.back() == '/' || IsFolder(output); }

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
    // A range of one frame may go to a plain file; with more frames each plan would name that same
    // file.
    if (FrameCount(options.frames) > 1 && !IsFramePattern(options.output) &&
        !OutputIsFolder(options.output))
        return "-o " + options.output +
               ": several frames need an output pattern, such as glow.%04d.png, or a folder";
    return "";
}

}  // namespace

bool AsksForNumberedFrames(const ToolOptions &options) {
    if (options.frames.given || IsFramePattern(options.output)) return true;
    for (const std::string &input : options.inputs)
        if (IsFramePattern(input)) return true;
    return false;
}

bool PlanNumberedFrames(const ToolOptions &options, std::vector<FramePlan> *plans,
                        std::string *message) {
    *message = NumberedUsageError(options);
    if (!message->empty()) return false;
    const std::string &input = options.inputs.front(), &output = options.output;
    bool outputPattern = IsFramePattern(output),
         intoFolder = !outputPattern && OutputIsFolder(output);
    const FrameRange &range = options.frames;
    // A step need not land on the last frame: first 1, last 10, step 4 gives 1, 5 and 9.
    for (int64_t frame = range.first; frame <= range.last; frame += range.step) {
        FramePlan plan;
        plan.input = FrameName(input, frame);
        plan.output = outputPattern ? FrameName(output, frame)
                      : intoFolder  ? PathInside(output, BaseName(plan.input))
                                    : output;
        plan.numbered = true;
        plan.frame = frame;
        plans->push_back(std::move(plan));
    }
    return true;
}
