// The host calls each command makes, in order, with the arguments that
// matter: every callback of the context and the utility table is wrapped so
// that it writes one line to a log and then does what our host does.
//
// Handles are named by the order in which NewHandle made them (#1, #2...),
// counted from the start of the logged command.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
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

// Pixels no two alike, so that a pixel out of place shows.
std::vector<Pixel8> VariedLayer(int32_t width, int32_t height) {
    std::vector<Pixel8> pixels(size_t(width) * height);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = {uint8_t(40 + 5 * i), uint8_t(i), uint8_t(3 * i), uint8_t(200 - i)};
    return pixels;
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

    FrameResult Frame(int32_t blur, int32_t width, int32_t height) {
        EXPECT_TRUE(SetSliderValue(host, 2, blur));
        layer = VariedLayer(width, height);
        FrameRequest request;
        request.layer = layer.data();
        request.width = width;
        request.height = height;
        FrameResult result;
        Log();
        EXPECT_EQ(RunFrameSetup(host, request, &result), 0) << result.error;
        EXPECT_TRUE(calls.empty()) << calls.front();  // FrameSetup needs no host call
        Log();
        return result;
    }

    std::vector<Pixel8> layer;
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

// Render through the glow stage, and each of the stage's allocations
// failing in turn. The stage makes and locks its three blocks in order (the
// alpha plane W x H bytes, the wide plane 2 x W x H, the column sums
// 8 x max(W, H)) and disposes of them in the same order, still locked. A
// refused block writes row 8 of the table as the message and ends Render at
// once: what was made is disposed, the colouring is skipped and the output
// keeps the copied layer. With Blur 3 a layer grows by 7 on each axis and
// lands at (3, 3): a 7 x 5 layer gives a wide 14 x 12 output, a 3 x 9 one a
// tall 10 x 16 output.
struct GlowStageCase {
    const char *what;
    int32_t layerWidth, layerHeight;
    int32_t failingAllocation;  // 1 to 3, 0 for none
    int32_t code;
    Calls calls;  // after the clear and the copy
};

TEST_F(CallOrder, RenderClearsCopiesBuildsTheMatteThenColoursOrStopsAtARefusedBlock) {
    ASSERT_EQ(SetupEffect(host), 0);
    const std::string message = "CopyText " + std::to_string(ReplyMessageCapacity);
    const GlowStageCase cases[] = {
        {"wide, every block made",
         7,
         5,
         0,
         ErrNone,
         {"NewHandle 168", "LockHandle #1", "NewHandle 336", "LockHandle #2", "NewHandle 112",
          "LockHandle #3", "DisposeHandle #1", "DisposeHandle #2", "DisposeHandle #3",
          "IteratePixels8 26 38 in place null"}},
        {"tall, every block made",
         3,
         9,
         0,
         ErrNone,
         {"NewHandle 160", "LockHandle #1", "NewHandle 320", "LockHandle #2", "NewHandle 128",
          "LockHandle #3", "DisposeHandle #1", "DisposeHandle #2", "DisposeHandle #3",
          "IteratePixels8 26 42 in place null"}},
        {"the alpha plane refused",
         7,
         5,
         1,
         ErrOutOfMemory,
         {"NewHandle 168 refused", "GetString 8 0 0", message}},
        {"the wide plane refused",
         7,
         5,
         2,
         ErrOutOfMemory,
         {"NewHandle 168", "LockHandle #1", "NewHandle 336 refused", "GetString 8 0 0", message,
          "DisposeHandle #1"}},
        {"the column sums refused",
         3,
         9,
         3,
         ErrOutOfMemory,
         {"NewHandle 160", "LockHandle #1", "NewHandle 320", "LockHandle #2",
          "NewHandle 128 refused", "GetString 8 0 0", message, "DisposeHandle #1",
          "DisposeHandle #2"}},
    };
    for (const GlowStageCase &c : cases) {
        SCOPED_TRACE(c.what);
        const int32_t lw = c.layerWidth, lh = c.layerHeight;
        const FrameResult frame = Frame(3 << 16, lw, lh);
        ASSERT_EQ(frame.width, lw + 7);
        ASSERT_EQ(frame.height, lh + 7);
        ASSERT_EQ(frame.originX, 3);
        ASSERT_EQ(frame.originY, 3);
        std::vector<Pixel8> out(size_t(frame.width) * frame.height);
        host.output = PixelBuffer{out.data(), frame.width * 4, frame.width, frame.height,
                                  HostRect{0, 0, frame.width, frame.height}};
        host.context.outputOriginX = frame.originX;
        host.context.outputOriginY = frame.originY;
        host.reply.flags = 0;
        host.reply.message[0] = '\0';
        host.record.progress.clear();
        if (c.failingAllocation != 0) FailNthNewHandleFromNow(host, c.failingAllocation);

        EXPECT_EQ(RunCommand(host, CommandRender), c.code);

        Calls expected = {"FillBuffer null null",
                          "CopyBuffer 0,0," + std::to_string(lw) + "," + std::to_string(lh) +
                              " to 3,3," + std::to_string(lw + 3) + "," + std::to_string(lh + 3)};
        expected.insert(expected.end(), c.calls.begin(), c.calls.end());
        EXPECT_EQ(calls, expected);
        EXPECT_EQ(LiveHandleCount(host), 1);  // GlobalData only
        if (c.code == ErrNone) {
            EXPECT_EQ(host.record.progress.size(), 1u);
            EXPECT_EQ(host.reply.flags & ReplyErrorMessage, 0u);
        } else {
            EXPECT_EQ(ReplyMessage(host.reply),
                      "Not enough memory to create blur for Orvane Layer Effect.");
            EXPECT_TRUE(host.reply.flags & ReplyErrorMessage);
            EXPECT_TRUE(host.record.progress.empty());  // the colouring pass is skipped
            // The output keeps the copied layer, its alpha not replaced.
            for (int32_t y = 0; y < frame.height; ++y) {
                for (int32_t x = 0; x < frame.width; ++x) {
                    const bool inLayer = x >= 3 && x < lw + 3 && y >= 3 && y < lh + 3;
                    const Pixel8 want = inLayer ? layer[size_t(y - 3) * lw + x - 3] : Pixel8{};
                    ASSERT_EQ(std::memcmp(&out[size_t(y) * frame.width + x], &want, 4), 0)
                        << "x " << x << " y " << y;
                }
            }
        }
        host.output = PixelBuffer{};
    }
}
