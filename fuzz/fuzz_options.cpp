// fuzz_options: the tool's command line, parsed and planned as the tool does
// before it loads the module, on any words: its options (with their values
// as separate words or after "="), numbers of every kind, words, frame
// ranges, and paths plain, numbered, ending in a slash, "-", or with control
// characters. A refusal must be one line; an accepted command line whose
// outputs can be planned must plan what the tool documents, checked against
// the frame pattern model of fuzz/frame_range_model.h:
// - numbered frames: one plan per frame of --frames, in order, each from the
//   input pattern's name of its frame, to the output pattern's when -o is
//   one, else into the folder or the file -o names;
// - plain inputs: one plan each, in order, several into distinct outputs.
// Planning touches nothing: the file system is only looked at.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "fuzz/frame_range_model.h"
#include "tool/options.h"
#include "tool/output_plan.h"

namespace {

// The plans checked at each end of a long run: the check is the same for
// the frames between, and a run's worth of them would only slow the fuzzer.
constexpr size_t kCheckedAtEachEnd = 2048;

[[noreturn]] void Fail(const char *what, const std::string &detail) {
    std::fprintf(stderr, "fuzz_options: %s: %s\n", what, detail.c_str());
    std::abort();
}

const char *const kOptions[] = {"--blur",
                                "--intensity",
                                "--type",
                                "--color",
                                "--downsample",
                                "--quality",
                                "--opacity",
                                "--mode",
                                "--matte",
                                "--module",
                                "--max-memory",
                                "--jobs",
                                "--compression",
                                "--frames",
                                "--skip-existing",
                                "--progress",
                                "--about",
                                "--info",
                                "--help",
                                "-o",
                                "--output",
                                "--",
                                "-",
                                "--frobnicate"};

const char *const kValues[] = {"5",
                               "50.01",
                               "-1",
                               "0",
                               "600",
                               "1e9",
                               "nan",
                               "12.5",
                               "center",
                               "edge",
                               "EDGE",
                               "FFC040",
                               "fafabe",
                               "#FFC040",
                               "1/2",
                               "1/1,2/3",
                               "0/1",
                               "draft",
                               "high",
                               "fast",
                               "small",
                               "lines",
                               "bar",
                               "screen",
                               "normal",
                               "386",
                               "99999999999999999999",
                               "1-10",
                               "1001-1240/10",
                               "7",
                               "5-4",
                               "1-1000000",
                               "1,5,9-12",
                               "1-100x2",
                               ""};

const char *const kPaths[] = {"in.png",
                              "plate.%04d.png",
                              "shot/plate.%d.png",
                              "out/",
                              "out",
                              "o/glow.%04d.png",
                              "of2/%d/glow.png",
                              "-",
                              "./-",
                              "/dev/null",
                              "a.png\norigin 0 0 x.png",
                              "100%.png",
                              "%%d.png",
                              "/",
                              ""};

std::string PickWord(FuzzedDataProvider &data) {
    switch (data.ConsumeIntegralInRange<int>(0, 5)) {
        case 0:
        case 1: return data.PickValueInArray(kOptions);
        case 2: return data.PickValueInArray(kValues);
        case 3: return data.PickValueInArray(kPaths);
        case 4:
            return std::string(data.PickValueInArray(kOptions)) + "=" +
                   data.PickValueInArray(kValues);
        default: return data.ConsumeRandomLengthString(32);
    }
}

std::string BaseNameModel(const std::string &path) {
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The plans at the start and at the end of the run, with their places:
// every plan of a run of up to twice kCheckedAtEachEnd.
std::vector<std::pair<size_t, FramePlan>> PlansToCheck(const FramePlans &plans) {
    std::vector<std::pair<size_t, FramePlan>> checked;
    size_t count = PlanCount(plans);
    for (size_t i = 0; i < count; ++i) {
        if (i == kCheckedAtEachEnd && count > 2 * kCheckedAtEachEnd) i = count - kCheckedAtEachEnd;
        checked.emplace_back(i, PlanAt(plans, i));
    }
    return checked;
}

void CheckNumberedPlans(const ToolOptions &options, const FramePlans &plans) {
    const FrameList &list = options.frames;
    size_t count = PlanCount(plans);
    if (int64_t(count) != FrameCount(list)) Fail("plans for the range", options.inputs[0]);
    bool outputPattern = ModelIsPattern(options.output);
    for (const auto &[index, plan] : PlansToCheck(plans)) {
        int64_t frame = list.numbers[index];
        if (!plan.numbered || plan.frame != frame) Fail("frame number of a plan", plan.input);
        if (plan.input != ModelFrameName(options.inputs[0], frame)) Fail("input name", plan.input);
        if (outputPattern && plan.output != ModelFrameName(options.output, frame))
            Fail("output name", plan.output);
        if (!outputPattern && count > 1 &&
            plan.output.size() < BaseNameModel(plan.input).size() + 1)
            Fail("output in a folder", plan.output);
    }
}

void CheckPlainPlans(const ToolOptions &options, const FramePlans &plans) {
    if (PlanCount(plans) != options.inputs.size()) Fail("plans for the inputs", options.output);
    std::set<std::string> outputs;
    for (const auto &[index, plan] : PlansToCheck(plans)) {
        if (plan.input != options.inputs[index] || plan.numbered) Fail("plan", plan.input);
        const std::string name = BaseNameModel(plan.input);
        if (options.inputs.size() > 1 &&
            plan.output.compare(plan.output.size() - name.size(), name.size(), name) != 0)
            Fail("output keeps the input's name", plan.output);
        outputs.insert(plan.output);
    }
    if (options.inputs.size() > 1 && outputs.size() != options.inputs.size())
        Fail("two inputs to one output", options.output);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t size) {
    FuzzedDataProvider data(bytes, size);
    std::vector<std::string> words = {"innerglow"};
    int count = data.ConsumeIntegralInRange<int>(0, 12);
    for (int i = 0; i < count && data.remaining_bytes() > 0; ++i) words.push_back(PickWord(data));
    std::vector<char *> argv;
    for (std::string &word : words) argv.push_back(&word[0]);
    argv.push_back(nullptr);

    // A message quotes the words it names; one holding a line end is checked
    // for a message only.
    bool lineEndGiven = false;
    for (const std::string &word : words) lineEndGiven |= word.find('\n') != std::string::npos;
    auto checkRefusal = [&](const std::string &message) {
        if (message.empty() || (!lineEndGiven && message.find('\n') != std::string::npos))
            Fail("a refusal is not one line", message);
    };

    ToolOptions options;
    std::string message;
    if (ParseOptions(int(words.size()), argv.data(), &options, &message) != ParseOk) {
        checkRefusal(message);
        return 0;
    }
    if (options.help || options.about || options.info || options.inputs.empty() ||
        options.output.empty())
        return 0;
    FramePlans plans;
    if (!PlanFrames(options, &plans, &message)) {
        checkRefusal(message);
        return 0;
    }
    if (PlanCount(plans) > 0 && PlanAt(plans, 0).numbered)
        CheckNumberedPlans(options, plans);
    else
        CheckPlainPlans(options, plans);
    return 0;
}
