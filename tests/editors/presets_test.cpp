// The editors' presets show on a 1080p clip, through the tool with each
// preset's values: every preset visibly changes a white title or a plain
// opaque frame, and the one for white titles changes the white title, which
// the module's defaults leave as it is. Visibly: more than 32 levels in
// some channel, over a band at least a few pixels deep.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "editors/editor_files.h"
#include "tests/frei0r/frei0r_test_support.h"
#include "tests/support/scratch_folder.h"

namespace {

const int kWidth = 1920, kHeight = 1080;

// A white title: an opaque white box on a transparent frame.
std::vector<uint8_t> WhiteTitle() {
    std::vector<uint8_t> rgba(size_t(kWidth) * kHeight * 4, 0);
    for (int y = 440; y < 640; ++y)
        for (int x = 560; x < 1360; ++x)
            for (int c = 0; c < 4; ++c) rgba[(size_t(y) * kWidth + x) * 4 + c] = 255;
    return rgba;
}

// A video frame of one mid grey, opaque.
std::vector<uint8_t> GreyVideo() {
    std::vector<uint8_t> rgba(size_t(kWidth) * kHeight * 4, 255);
    for (size_t i = 0; i < rgba.size(); i += 4) rgba[i] = rgba[i + 1] = rgba[i + 2] = 128;
    return rgba;
}

// The tool's options for a preset, its words as the tool takes them.
std::vector<std::string> ToolOptions(const EditorPreset &preset,
                                     const std::vector<ServiceProperty> &properties) {
    std::vector<std::string> options;
    for (const auto &[identifier, text] : preset.settings) {
        const ServiceProperty *property = nullptr;
        for (const ServiceProperty &candidate : properties)
            if (std::string(identifier) == candidate.identifier) property = &candidate;
        if (property == nullptr) continue;
        std::string value = text;
        if (property->kind == ValueColor) value = text.substr(2, 6);  // 0xRRGGBBAA
        if (property->kind == ValueWord) {
            int32_t number = 0;
            FindWord(*property, text, &number);
            for (const ServiceWord &word : property->words)
                if (word.value == number) value = word.word;
        }
        options.insert(options.end(), {"--" + std::string(identifier), value});
    }
    return options;
}

struct Change {
    size_t pixels = 0;  // visible pixels changed by more than 32 levels
    int depth = 0;      // of them, along the middle row from the left of the shape
};

Change Visible(const std::vector<uint8_t> &before, const std::vector<uint8_t> &after) {
    Change change;
    bool counting = true;
    for (size_t i = 0; i + 3 < before.size(); i += 4) {
        if (before[i + 3] == 0) continue;
        bool changed = false;
        for (int c = 0; c < 3; ++c) changed |= std::abs(before[i + c] - after[i + c]) > 32;
        change.pixels += changed;
        size_t pixel = i / 4;
        if (pixel / kWidth == kHeight / 2 && pixel % kWidth < kWidth / 2) {
            if (changed && counting) ++change.depth;
            if (!changed && change.depth > 0) counting = false;
        }
    }
    return change;
}

class PresetsTest : public testing::Test {
  protected:
    void SetUp() override {
        folder_ = ScratchFolder();
        std::string reason;
        ASSERT_TRUE(ReadServiceProperties(INNERGLOW_MODULE_PATH, &properties_, &reason)) << reason;
    }
    std::string folder_;
    std::vector<ServiceProperty> properties_;
};

TEST_F(PresetsTest, EachShowsOnA1080pClipAndOneOnAWhiteTitle) {
    const std::vector<uint8_t> title = WhiteTitle(), video = GreyVideo();
    Change defaults = Visible(title, ToolOutput(folder_, kWidth, kHeight, title, {}));
    EXPECT_EQ(defaults.pixels, 0u) << "the defaults on a white title";
    bool whiteTitleShown = false;
    for (const EditorPreset &preset : EditorPresets()) {
        std::vector<std::string> options = ToolOptions(preset, properties_);
        Change onTitle = Visible(title, ToolOutput(folder_, kWidth, kHeight, title, options));
        Change onVideo = Visible(video, ToolOutput(folder_, kWidth, kHeight, video, options));
        Change best = onTitle.pixels > onVideo.pixels ? onTitle : onVideo;
        EXPECT_GT(best.pixels, 10000u) << preset.title;
        EXPECT_GE(best.depth, 5) << preset.title;
        whiteTitleShown |= onTitle.pixels > 10000 && onTitle.depth >= 5;
    }
    EXPECT_TRUE(whiteTitleShown) << "no preset shows on a white title";
}

}  // namespace
