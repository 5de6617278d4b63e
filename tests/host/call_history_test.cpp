// A host without call history: after every command it has dropped the handle
// events, progress reports and disposed handles of the frames it ran, so its
// records do not grow with the number of frames; what a module left behind
// (a handle never disposed, a string table never closed) is still reported
// at unload, and the frames are those of a host that keeps everything.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "loaded_module.h"

using namespace minihost;

namespace {

constexpr int32_t ParamBlur = 2;
constexpr int32_t Fixed = 65536;

std::vector<Pixel8> SoftLayer(int32_t width, int32_t height) {
    std::vector<Pixel8> pixels;
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            pixels.push_back(Pixel8{uint8_t(x * 37 + y * 11), uint8_t(x), uint8_t(y), 3});
    return pixels;
}

class CallHistory : public LoadedModule {
  protected:
    void SetUp() override {
        LoadedModule::SetUp();
        host.options.keepCallHistory = false;
        ASSERT_EQ(SetupEffect(host), 0) << Problems();
        ASSERT_TRUE(SetSliderValue(host, ParamBlur, 3 * Fixed));
        request.layer = layer.data();
        request.width = 13;
        request.height = 9;
    }

    bool HasProblem(const std::string &text) const {
        for (const std::string &problem : host.record.problems)
            if (problem == text) return true;
        return false;
    }

    std::vector<Pixel8> layer = SoftLayer(13, 9);
    FrameRequest request;
    FrameResult result;
};

}  // namespace

TEST_F(CallHistory, FramesLeaveNoHistoryAndEqualThoseOfAHostThatKeepsIt) {
    Host keeping;
    std::string error;
    ASSERT_TRUE(LoadModule(keeping, INNERGLOW_MODULE_PATH, &error)) << error;
    ASSERT_EQ(SetupEffect(keeping), 0);
    ASSERT_TRUE(SetSliderValue(keeping, ParamBlur, 3 * Fixed));
    FrameResult kept;

    for (int frame = 0; frame < 30; ++frame) {
        ASSERT_EQ(RenderFrame(host, request, &result), 0) << result.error;
        ASSERT_EQ(RenderFrame(keeping, request, &kept), 0) << kept.error;
        ASSERT_EQ(result.pixels.size(), kept.pixels.size());
        for (size_t i = 0; i < kept.pixels.size(); ++i)
            ASSERT_EQ(std::memcmp(&result.pixels[i], &kept.pixels[i], sizeof(Pixel8)), 0) << i;
    }

    // The history host made 3 handles and one progress report per frame.
    EXPECT_EQ(keeping.record.progress.size(), 30u);
    EXPECT_EQ(keeping.handles.size(), 1u + 30u * 3u);
    // The global data handle, live since GlobalSetup, the newest disposed
    // entries and the open table remain.
    EXPECT_TRUE(host.record.handleEvents.empty());
    EXPECT_TRUE(host.record.progress.empty());
    EXPECT_EQ(host.handles.size(), 1u + MaxRetiredHandles);
    EXPECT_EQ(host.handleByAddress.size(), 1u + MaxRetiredHandles);
    EXPECT_EQ(host.tables.size(), 1u);
    EXPECT_EQ(LiveHandleCount(host), 1);
    EXPECT_TRUE(AnyTableOpen(host));
    // Handle ids go on counting: the last frame's three were 89, 90 and 91.
    EXPECT_EQ(host.handlesMade, 91);
    EXPECT_EQ(host.handles.back()->id, 91);
    EXPECT_EQ(host.record.newHandleCalls, 91);
    EXPECT_TRUE(host.record.problems.empty()) << Problems();

    EXPECT_EQ(RunCommand(host, CommandGlobalSetdown), 0);
    EXPECT_EQ(LiveHandleCount(host), 0);
    EXPECT_EQ(host.handles.size(), MaxRetiredHandles);
    EXPECT_EQ(host.tables.size(), 0u);
    UnloadModule(host);
    EXPECT_TRUE(host.record.problems.empty()) << Problems();
}

TEST_F(CallHistory, WhatAModuleLeavesBehindIsStillReported) {
    ASSERT_EQ(RenderFrame(host, request, &result), 0) << result.error;
    {
        // A handle made outside the module's commands and never disposed.
        CurrentHostScope scope(host);
        ASSERT_NE(host.utilities.NewHandle(40), nullptr);
    }
    for (int frame = 0; frame < 3; ++frame)
        ASSERT_EQ(RenderFrame(host, request, &result), 0) << result.error;

    // No GlobalSetdown: the global data handle and the string table stay too.
    UnloadModule(host);

    EXPECT_TRUE(HasProblem("handle 5 of 40 bytes was never disposed")) << Problems();
    EXPECT_TRUE(HasProblem("handle 1 of 8 bytes was never disposed")) << Problems();
    EXPECT_EQ(host.record.problems.size(), 3u) << Problems();
    EXPECT_NE(Problems().find("was never closed"), std::string::npos) << Problems();
}

TEST_F(CallHistory, AHandleDisposedAgainInALaterFrameIsStillCaught) {
    HostHandle stale = nullptr;
    {
        CurrentHostScope scope(host);
        stale = host.utilities.NewHandle(16);
        host.utilities.DisposeHandle(stale);
    }
    for (int frame = 0; frame < 10; ++frame)
        ASSERT_EQ(RenderFrame(host, request, &result), 0) << result.error;
    {
        CurrentHostScope scope(host);
        host.utilities.DisposeHandle(stale);
        EXPECT_EQ(host.utilities.LockHandle(stale), nullptr);
    }

    EXPECT_TRUE(HasProblem("DisposeHandle of handle 2, already disposed")) << Problems();
    EXPECT_TRUE(HasProblem("LockHandle of handle 2, already disposed")) << Problems();
    EXPECT_EQ(host.record.problems.size(), 2u) << Problems();
}

TEST_F(CallHistory, ProblemsStopGrowingWithALineThatSaysSo) {
    CurrentHostScope scope(host);
    for (size_t i = 0; i < MaxKeptProblems + 50; ++i) host.utilities.DisposeHandle(nullptr);

    ASSERT_EQ(host.record.problems.size(), MaxKeptProblems + 1);
    EXPECT_EQ(host.record.problems[MaxKeptProblems - 1], "DisposeHandle of a null handle");
    EXPECT_EQ(host.record.problems.back(), "further problems were not kept");

    host.options.keepCallHistory = true;
    host.utilities.DisposeHandle(nullptr);
    EXPECT_EQ(host.record.problems.size(), MaxKeptProblems + 2);
}
