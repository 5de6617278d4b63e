// Maps inputs to outputs and runs them in order. Several inputs keep their
// file names inside the output folder; two inputs with the same name would
// overwrite each other's result, so that is refused before any work.
#include "tool/sequence.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <set>

#include "tool/frame_runner.h"
#include "tool/progress.h"

namespace {

std::string BaseName(const std::string &path) {
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool IsFolder(const std::string &path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool EnsureFolder(const std::string &path, std::string *message) {
    if (IsFolder(path)) return true;
    if (mkdir(path.c_str(), 0777) == 0) return true;
    *message = path + ": cannot make the output folder: " + std::strerror(errno);
    return false;
}

std::string Inside(const std::string &folder, const std::string &name) {
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

void PrintFailure(ProgressBar *bar, const FrameReport &report) {
    std::string line = "innerglow: " + report.failedPath + ": " + report.reason;
    PrintAboveProgress(bar, stderr, line.c_str());
}

// A frame too large for the memory at hand fails alone; the next may fit.
FrameReport RunFrameGuarded(minihost::Host &host, const ToolOptions &options,
                            const FramePlan &plan) {
    try {
        return RunFrame(host, options, plan.input, plan.output);
    } catch (const std::bad_alloc &) {
        FrameReport report;
        report.failedPath = plan.input;
        report.reason = "out of memory";
        return report;
    }
}

}  // namespace

bool PlanFrames(const ToolOptions &options, std::vector<FramePlan> *plans, std::string *message) {
    const std::string &output = options.output;
    if (options.inputs.size() == 1) {
        const std::string &input = options.inputs.front();
        plans->push_back({input, IsFolder(output) ? Inside(output, BaseName(input)) : output});
        return true;
    }
    struct stat info;
    if (stat(output.c_str(), &info) == 0 && !S_ISDIR(info.st_mode)) {
        *message = "-o " + output + ": several inputs need an output folder, not a file";
        return false;
    }
    std::set<std::string> names;
    for (const std::string &input : options.inputs) {
        std::string name = BaseName(input);
        if (!names.insert(name).second) {
            *message = "two inputs are named " + name + " and would write the same output";
            return false;
        }
        plans->push_back({input, Inside(output, name)});
    }
    return true;
}

bool PrepareOutputFolder(const ToolOptions &options, std::string *message) {
    return options.inputs.size() == 1 || EnsureFolder(options.output, message);
}

int RunFrames(minihost::Host &host, const ToolOptions &options,
              const std::vector<FramePlan> &plans) {
    bool sequence = plans.size() > 1;
    ProgressBar bar = StartProgress(sequence ? stderr : nullptr, int(plans.size()));
    int failed = 0;
    for (const FramePlan &plan : plans) {
        FrameReport report = RunFrameGuarded(host, options, plan);
        if (!report.ok) {
            ++failed;
            PrintFailure(&bar, report);
        } else if (options.matte) {
            std::string line =
                "origin " + std::to_string(report.originX) + " " + std::to_string(report.originY);
            if (sequence) line += " " + plan.output;
            PrintAboveProgress(&bar, stdout, line.c_str());
            std::fflush(stdout);
        }
        AdvanceProgress(&bar);
    }
    FinishProgress(&bar);
    return failed;
}
