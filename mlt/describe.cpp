// innerglow_describe: loads the effect module through our host, reads the
// parameters it declares, and writes MLT's metadata file of the service's
// properties made from them. Run at build time, so no property's range,
// default or name is ever written by hand.
//
//   innerglow_describe --module PATH --yml [-o FILE]
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "minihost/minihost.h"
#include "mlt/generated_file.h"
#include "mlt/service_properties.h"
#include "session/declared_effect.h"
#include "session/effect_session.h"

namespace {

struct DescribeOptions {
    std::string modulePath;
    std::string output;  // empty: standard output
    bool yml = false;
};

const char kUsage[] = "usage: innerglow_describe --module PATH --yml [-o FILE]\n";

bool ParseArguments(int argc, char **argv, DescribeOptions *options) {
    for (int i = 1; i < argc; ++i) {
        std::string argument = argv[i];
        bool hasValue = i + 1 < argc;
        if (argument == "--module" && hasValue)
            options->modulePath = argv[++i];
        else if (argument == "-o" && hasValue)
            options->output = argv[++i];
        else if (argument == "--yml")
            options->yml = true;
        else
            return false;
    }
    return !options->modulePath.empty() && options->yml;
}

// Writes the whole text to the file, or to standard output without one.
bool WriteText(const std::string &path, const std::string &text) {
    if (path.empty()) return std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
    return WriteGeneratedFile(path, text);
}

}  // namespace

int main(int argc, char **argv) {
    DescribeOptions options;
    if (!ParseArguments(argc, argv, &options)) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    std::vector<ServiceProperty> properties;
    std::string reason;
    if (!ReadServiceProperties(options.modulePath, &properties, &reason)) {
        std::fprintf(stderr, "innerglow_describe: %s\n", reason.c_str());
        return 1;
    }
    // A text the file cannot hold is refused here, at build time, rather
    // than written into a file that MLT misreads.
    std::string refusal = MetadataRefusal(properties);
    if (!refusal.empty()) {
        std::fprintf(stderr, "innerglow_describe: module \"%s\": %s\n", options.modulePath.c_str(),
                     refusal.c_str());
        return 1;
    }
    std::string text = MetadataYaml(properties);
    if (!WriteText(options.output, text)) {
        std::fprintf(stderr, "innerglow_describe: cannot write %s: %s\n", options.output.c_str(),
                     std::strerror(errno));
        return 1;
    }
    return 0;
}
