// The scratch folders hold a link for every entry of the system's module
// and data folders, and ours: MLT_REPOSITORY names exactly one folder, so a
// module outside it is found only this way. An installed copy of ours in
// the system's folders is left out, so that the build's is the one tested.
#include "tests/mlt/melt_support.h"

#include <algorithm>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

// Links only the top level of a folder, so a subfolder becomes one link to the whole of it.
// create_symlink throws when the name is already taken, so no entry of the same name may exist in
// the target folder.
void LinkEntries(const std::string &from, const std::string &into) {
    fs::create_directories(into);
    // Bare names are compared, so a copy is left out wherever it is installed. This also keeps
    // those two names free for LinkOurs, whose links would otherwise collide.
    const fs::path ours[] = {fs::path(INNERGLOW_MLT_MODULE_PATH).filename(),
                             fs::path(INNERGLOW_MLT_DATA_DIR).filename()};
    for (const fs::directory_entry &entry : fs::directory_iterator(from))
        if (std::find(std::begin(ours), std::end(ours), entry.path().filename()) == std::end(ours))
            fs::create_symlink(entry.path(), fs::path(into) / entry.path().filename());
}

}  // namespace

void MeltTest::SetUp() {
    ToolTest::SetUp();
    repository_ = Path("mlt-repository");
    data_ = Path("mlt-data");
    LinkEntries(MLT_SYSTEM_MODULE_DIR, repository_);
    LinkEntries(MLT_SYSTEM_DATA_DIR, data_);
    // Taken out of the test process's own environment and not put back, so a value from the
    // calling shell does not outlast this point.
    unsetenv("INNERGLOW_MODULE");
}

// Each link takes the last component of its path. The paths should be absolute, since a relative
// link target is resolved from the link's folder, and have no trailing slash, which would leave
// that component empty.
void MeltTest::LinkOurs(const std::string &moduleFile, const std::string &dataFolder) {
    fs::create_symlink(moduleFile, fs::path(repository_) / fs::path(moduleFile).filename());
    fs::create_symlink(dataFolder, fs::path(data_) / fs::path(dataFolder).filename());
}

std::vector<std::string> MeltTest::MeltEnvironment() const {
    return {"MLT_REPOSITORY=" + repository_, "MLT_DATA=" + data_};
}

std::string MeltTest::WriteProfile(int width, int height) {
    std::string name = "profile_" + std::to_string(width) + "x" + std::to_string(height);
    std::string text = "description=test\nframe_rate_num=25\nframe_rate_den=1\n";
    text += "width=" + std::to_string(width) + "\nheight=" + std::to_string(height) + "\n";
    text += "progressive=1\nsample_aspect_num=1\nsample_aspect_den=1\n";
    // With square pixels the display aspect is simply width to height: 40 x 30 gives 40/30.
    text += "display_aspect_num=" + std::to_string(width) +
            "\ndisplay_aspect_den=" + std::to_string(height) + "\ncolorspace=709\n";
    WriteBytes(Path(name), text);
    return name;
}

ProcessRun MeltTest::Melt(const std::string &profile, const std::vector<std::string> &args,
                          const std::string &target, const std::vector<std::string> &consumer,
                          const std::vector<std::string> &env) {
    std::vector<std::string> argv = {"melt", "-silent", "-profile", profile};
    argv.insert(argv.end(), args.begin(), args.end());
    // real_time=-1: a render never drops a frame, however late it is on a
    // loaded machine (the consumer's own default drops late frames); a test
    // that gives real_time=-N after it renders on N threads, still without.
    argv.insert(argv.end(), {"-consumer", "avformat:" + target, "vcodec=png", "pix_fmt=rgba",
                             "mlt_image_format=rgba", "real_time=-1"});
    // One picture, not a numbered sequence, when the target has no number.
    if (target.find('%') == std::string::npos) argv.push_back("update=1");
    argv.insert(argv.end(), consumer.begin(), consumer.end());
    std::vector<std::string> environment = MeltEnvironment();
    environment.insert(environment.end(), env.begin(), env.end());
    return RunMelt(argv, environment, folder_, target);
}

std::vector<uint8_t> MeltTest::ToolOn(const std::string &png,
                                      const std::vector<std::string> &options) {
    std::vector<std::string> args = options;
    args.insert(args.end(), {png, "-o", "tool_out.png"});
    ToolRun run = Run(args);
    // EXPECT rather than ASSERT, which cannot be used in a function returning a value. A failed
    // run is recorded and yields no pixels.
    EXPECT_EQ(run.exitCode, 0) << run.err;
    if (run.exitCode != 0) return {};
    return Pixels("tool_out.png");
}

// The pattern is a printf format for one int: "out_%03d.png" with 7 gives "out_007.png". Names are
// cut at 255 characters.
std::string MeltTest::FrameName(const std::string &pattern, int i) {
    char name[256];
    std::snprintf(name, sizeof name, pattern.c_str(), i);
    return name;
}

std::vector<std::string> MeltTest::OurLines(const std::string &err) {
    std::vector<std::string> ours;
    for (const std::string &line : Lines(err))
        if (line.find("innerglow") != std::string::npos) ours.push_back(line);
    return ours;
}
