// The host calls each command makes, in order, with the arguments that
// matter: every callback of the context and the utility table is wrapped so
// that it writes one line to a log and then does what our host does.
//
// Handles are named by the order in which NewHandle made them (#1, #2...),
// counted from the start of the logged command.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "loaded_module.h"

using namespace minihost;

namespace {

std::vector<std::string> calls;
std::vector<HostHandle> madeHandles;
HostUtilities hostUtilities;
HostContext hostContext;

std::string Rect(const HostRect *rect) {
    if (rect == nullptr) return "null";
    return std::to_string(rect->left) + "," + std::to_string(rect->top) + "," +
           std::to_string(rect->right) + "," + std::to_string(rect->bottom);
}

std::string HandleName(HostHandle handle) {
    auto found = std::find(madeHandles.begin(), madeHandles.end(), handle);
    if (found == madeHandles.end()) return "unknown";
    return "#" + std::to_string(found - madeHandles.begin() + 1);
}

HostHandle LoggedNewHandle(uint64_t size) {
    HostHandle handle = hostUtilities.NewHandle(size);
    calls.push_back("NewHandle " + std::to_string(size) + (handle ? "" : " refused"));
    if (handle != nullptr) madeHandles.push_back(handle);
    return handle;
}

void *LoggedLockHandle(HostHandle handle) {
    calls.push_back("LockHandle " + HandleName(handle));
    return hostUtilities.LockHandle(handle);
}

void LoggedDisposeHandle(HostHandle handle) {
    calls.push_back("DisposeHandle " + HandleName(handle));
    hostUtilities.DisposeHandle(handle);
}

int32_t LoggedFillBuffer(EffectRef ref, const HostRect *area, const Pixel8 *color,
                         PixelBuffer *buffer) {
    calls.push_back("FillBuffer " + Rect(area) + (color ? " colour" : " null"));
    return hostUtilities.FillBuffer(ref, area, color, buffer);
}

int32_t LoggedCopyBuffer(EffectRef ref, const PixelBuffer *source, PixelBuffer *destination,
                         const HostRect *sourceRect, const HostRect *destinationRect) {
    calls.push_back("CopyBuffer " + Rect(sourceRect) + " to " + Rect(destinationRect));
    return hostUtilities.CopyBuffer(ref, source, destination, sourceRect, destinationRect);
}

int32_t LoggedIteratePixels8(HostContext *context, int32_t base, int32_t total,
                             const PixelBuffer *source, const HostRect *area, void *refcon,
                             PixelFunction function, PixelBuffer *destination) {
    calls.push_back("IteratePixels8 " + std::to_string(base) + " " + std::to_string(total) +
                    (source ? " source" : " in place") + " " + Rect(area));
    return hostUtilities.IteratePixels8(context, base, total, source, area, refcon, function,
                                        destination);
}

int32_t LoggedFormatText(char *destination, int32_t capacity, const char *format,
                         const int32_t *values, int32_t count) {
    std::string line = "FormatText";
    for (int32_t i = 0; i < count; ++i) line += " " + std::to_string(values[i]);
    calls.push_back(line);
    return hostUtilities.FormatText(destination, capacity, format, values, count);
}

int32_t LoggedCopyText(char *destination, int32_t capacity, const char *text) {
    calls.push_back("CopyText " + std::to_string(capacity));
    return hostUtilities.CopyText(destination, capacity, text);
}

int32_t LoggedAddParam(EffectRef ref, int32_t index, const ParamSlot *slot) {
    calls.push_back("AddParam " + std::to_string(index) + " type " + std::to_string(slot->type));
    return hostContext.AddParam(ref, index, slot);
}

int32_t LoggedOpenStringTable(void **table, int32_t format) {
    calls.push_back("OpenStringTable " + std::to_string(format));
    return hostContext.OpenStringTable(table, format);
}

const char *LoggedGetString(void *table, int32_t row, int32_t a, int32_t b) {
    calls.push_back("GetString " + std::to_string(row) + " " + std::to_string(a) + " " +
                    std::to_string(b));
    return hostContext.GetString(table, row, a, b);
}

int32_t LoggedCloseStringTable(void **table) {
    calls.push_back("CloseStringTable");
    return hostContext.CloseStringTable(table);
}

class CallOrder : public LoadedModule {
  protected:
    void SetUp() override {
        LoadedModule::SetUp();
        hostUtilities = host.utilities;
        hostContext = host.context;
        host.utilities = HostUtilities{LoggedNewHandle,  LoggedLockHandle, LoggedDisposeHandle,
                                       LoggedFillBuffer, LoggedCopyBuffer, LoggedIteratePixels8,
                                       LoggedFormatText, LoggedCopyText};
        host.context.utilities = &host.utilities;
        host.context.AddParam = LoggedAddParam;
        host.context.OpenStringTable = LoggedOpenStringTable;
        host.context.GetString = LoggedGetString;
        host.context.CloseStringTable = LoggedCloseStringTable;
        Log();
    }

    void TearDown() override {
        RunCommand(host, CommandGlobalSetdown);
        UnloadModule(host);
        EXPECT_TRUE(host.record.problems.empty()) << Problems();
    }

    // Starts a new log; handles made before keep no name.
    void Log() {
        calls.clear();
        madeHandles.clear();
    }

    FrameResult Frame(int32_t blur) {
        EXPECT_TRUE(SetSliderValue(host, 2, blur));
        FrameRequest request;
        request.layer = layer.data();
        request.width = 7;
        request.height = 5;
        FrameResult result;
        Log();
        EXPECT_EQ(RunFrameSetup(host, request, &result), 0) << result.error;
        EXPECT_TRUE(calls.empty()) << calls.front();  // FrameSetup needs no host call
        Log();
        return result;
    }

    std::vector<Pixel8> layer = std::vector<Pixel8>(35, Pixel8{200, 1, 2, 3});
};

using Calls = std::vector<std::string>;

}  // namespace

TEST_F(CallOrder, GlobalSetupOpensTheTableThenMakesOneHandleItNeverLocks) {
    ASSERT_EQ(RunCommand(host, CommandGlobalSetup), 0);
    EXPECT_EQ(calls, (Calls{"OpenStringTable 4130", "NewHandle 8"}));

    Log();
    ASSERT_EQ(RunCommand(host, CommandAbout), 0);
    EXPECT_EQ(calls, (Calls{"GetString 11 0 0", "FormatText 1 2"}));

    Log();
    madeHandles.push_back(host.context.globalData);
    ASSERT_EQ(RunCommand(host, CommandGlobalSetdown), 0);
    EXPECT_EQ(calls, (Calls{"CloseStringTable", "DisposeHandle #1"}));
}

TEST_F(CallOrder, AFailedGlobalSetupClosesWhatItOpenedBeforeWritingTheMessage) {
    FailNthNewHandleFromNow(host, 1);
    ASSERT_EQ(RunCommand(host, CommandGlobalSetup), ErrOutOfMemory);
    EXPECT_EQ(calls, (Calls{"OpenStringTable 4130", "NewHandle 8 refused", "CloseStringTable",
                            "CopyText " + std::to_string(ReplyMessageCapacity)}));
}

TEST_F(CallOrder, ParamsSetupNamesEachParameterThenAddsIt) {
    ASSERT_EQ(RunCommand(host, CommandGlobalSetup), 0);
    Log();
    ASSERT_EQ(RunCommand(host, CommandParamsSetup), 0);
    const std::string copy = "CopyText " + std::to_string(ParamNameCapacity);
    EXPECT_EQ(calls, (Calls{"GetString 1 0 0", copy, "AddParam -1 type 5", "GetString 4 0 0", copy,
                            "AddParam -1 type 2", "GetString 5 0 0", copy, "AddParam -1 type 2",
                            "GetString 6 0 0", copy, "GetString 7 0 0", "AddParam -1 type 7"}));
}

TEST_F(CallOrder, RenderClearsCopiesBuildsTheMatteThenColours) {
    ASSERT_EQ(SetupEffect(host), 0);

    const FrameResult frame = Frame(3 << 16);  // output 14 x 12, layer at (3, 3)
    std::vector<Pixel8> out(size_t(frame.width) * frame.height);
    host.output = PixelBuffer{out.data(), frame.width * 4, frame.width, frame.height,
                              HostRect{0, 0, frame.width, frame.height}};
    host.context.outputOriginX = frame.originX;
    host.context.outputOriginY = frame.originY;
    ASSERT_EQ(RunCommand(host, CommandRender), 0);
    const int32_t W = frame.width, H = frame.height;
    EXPECT_EQ(calls, (Calls{"FillBuffer null null", "CopyBuffer 0,0,7,5 to 3,3,10,8",
                            "NewHandle " + std::to_string(W * H), "LockHandle #1",
                            "NewHandle " + std::to_string(2 * W * H), "LockHandle #2",
                            "NewHandle " + std::to_string(8 * std::max(W, H)), "LockHandle #3",
                            "DisposeHandle #1", "DisposeHandle #2", "DisposeHandle #3",
                            "IteratePixels8 " + std::to_string(W + H) + " " +
                                std::to_string(W + 2 * H) + " in place null"}));

    Log();
    FailNthNewHandleFromNow(host, 2);
    ASSERT_EQ(RunCommand(host, CommandRender), ErrOutOfMemory);
    EXPECT_EQ(calls,
              (Calls{"FillBuffer null null", "CopyBuffer 0,0,7,5 to 3,3,10,8",
                     "NewHandle " + std::to_string(W * H), "LockHandle #1",
                     "NewHandle " + std::to_string(2 * W * H) + " refused", "GetString 8 0 0",
                     "CopyText " + std::to_string(ReplyMessageCapacity), "DisposeHandle #1"}));
    host.output = PixelBuffer{};
}
