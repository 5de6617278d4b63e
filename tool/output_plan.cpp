// Maps inputs to outputs. Several inputs keep their file names inside the
// output folder; two inputs with the same name would overwrite each other's
// result, so that is refused before any work.
#include "tool/output_plan.h"

#include <sys/stat.h>

#include <set>

#include "tool/complete_file.h"
#include "tool/numbered_frames.h"
#include "tool/output_file.h"
#include "tool/output_folders.h"

bool PlanFrames(const ToolOptions &options, FramePlans *plans, std::string *message) {
    if (AsksForNumberedFrames(options)) return PlanNumberedFrames(options, plans, message);
    const std::string &output = options.output;
    if (options.inputs.size() == 1) {
        const std::string &input = options.inputs.front();
        // "-" is ruled out first, so it stays standard output even where a folder of that name
        // exists.
        bool intoFolder = !IsStandardOutput(output) && NamesFolder(output);
        plans->listed.push_back({input, intoFolder ? PathInside(output, BaseName(input)) : output});
        return true;
    }
    struct stat info;
    // A path that stat cannot find passes here: the folder may still be made when a frame is
    // written.
    if (stat(output.c_str(), &info) == 0 && !S_ISDIR(info.st_mode)) {
        *message = "-o " + output + ": several inputs need an output folder, not a file";
        return false;
    }
    std::set<std::string> names;
    for (const std::string &input : options.inputs) {
        std::string name = BaseName(input);
        // Only the last parts are compared: a/x.png and b/x.png both give x.png, so the second
        // insert fails. Plans listed before that stay in plans.
        if (!names.insert(name).second) {
            *message = "two inputs are named " + name + " and would write the same output";
            return false;
        }
        plans->listed.push_back({input, PathInside(output, name)});
    }
    return true;
}

size_t PlanCount(const FramePlans &plans) {
    return plans.range ? plans.count : plans.listed.size();
}

// The index must be below PlanCount, as the list is read unchecked; with a range, the plan is
// worked out from the index at each call.
FramePlan PlanAt(const FramePlans &plans, size_t index) {
    return plans.range ? NumberedFramePlan(plans, index) : plans.listed[index];
}

bool PrepareOutputs(const ToolOptions &options, const FramePlans &plans, std::string *message) {
    size_t count = PlanCount(plans);
    // Stops at the first frame not skipped: with skipExisting and frames 0 and 1 complete, only
    // frame 2 is checked. When all are complete, no folder is checked.
    for (size_t frame = 0; frame < count; ++frame) {
        FramePlan plan = PlanAt(plans, frame);
        if (options.skipExisting && ExistingOutputState(plan.output) == OutputState::Complete)
            continue;
        if (!CheckOutputPlace(plan.output, message)) return false;
        break;
    }
    if (options.skipExisting) {
        std::vector<std::string> outputs;
        // Complete outputs are included too, and all go in one call, which groups them by folder
        // so that each folder is listed once.
        for (size_t frame = 0; frame < count; ++frame)
            outputs.push_back(PlanAt(plans, frame).output);
        RemoveStaleTemporaries(outputs);
    }
    return true;
}
