// The module's command entry through our host: routing of unknown commands,
// About, GlobalSetup with its failure paths, GlobalSetdown, the commands
// that show text when GlobalSetup never ran, and localized parameter names
// too long for their slot.
#include <gtest/gtest.h>

#include <ostream>

#include <cstdio>
#include <cstring>
#include <fstream>

#include "loaded_module.h"

using namespace minihost;

namespace {

// Runs the loaded module's commands through RunCommand and compares the reply and the context with
// what the host recorded: handle events, string table calls and problems. Tests that need global
// data run CommandGlobalSetup first, and the others start without it. Faults and localized texts
// go into the host before the command that should meet them. The tests that check cleanup call
// UnloadModule before their last look at the problems, so that anything noted while unloading
// counts too.
constexpr uint32_t SomeHostFlag = 0x1;
// Differs from the version that setup stores, so finding it again after a failed setup shows that
// the field was not written.
constexpr int32_t UnsetVersion = -7;
const char SetupFailedMessage[] = "Orvane Inner Glow could not be initialized.";

// Follows two pointers: the handle leads to its block, and the block's first bytes are the table
// pointer. The handle must not be null, so the caller asserts that first.
void *OpenedTableIn(HostHandle handle) { return *static_cast<void **>(*handle); }

}  // namespace

// --- Unknown commands -------------------------------------------------

class UnknownCommand : public LoadedModule, public ::testing::WithParamInterface<int32_t> {};

// Setup runs first so that there is a live handle and an open table which an unknown command could
// disturb.
TEST_P(UnknownCommand, ReturnsZeroAndLeavesReplyAndHostUntouched) {
    ASSERT_EQ(RunCommand(host, CommandGlobalSetup), 0) << Problems();
    // A pattern in every byte makes a stray write to a field show up in the memcmp below. It also
    // covers reply.globalData, while the context keeps the real handle.
    std::memset(&host.reply, 0x5A, sizeof host.reply);
    EffectReply before = host.reply;
    HostContext contextBefore = host.context;
    // Setup itself made a handle and opened a table. Without clearing, those events would be
    // counted against the unknown command.
    ClearRecord(host);

    EXPECT_EQ(RunCommand(host, GetParam()), 0);

    EXPECT_EQ(std::memcmp(&before, &host.reply, sizeof before), 0);
    EXPECT_EQ(std::memcmp(&contextBefore, &host.context, sizeof contextBefore), 0);
    EXPECT_TRUE(host.record.handleEvents.empty());
    // The counts cannot go below zero, so a sum of 0 means that none of the four callbacks ran.
    EXPECT_EQ(host.record.getStringCalls + host.record.openStringTableCalls +
                  host.record.closeStringTableCalls + host.record.addParamCalls,
              0);
}

// Each number becomes a test with its own fixture, so one command cannot hide the effect of
// another.
INSTANTIATE_TEST_SUITE_P(Commands, UnknownCommand, ::testing::Values(2, 5, 6, 7, 8, 9, 12, -1));

// --- GlobalSetup and GlobalSetdown ------------------------------------

using GlobalSetup = LoadedModule;

TEST_F(GlobalSetup, StoresTheOpenedTableInOneHandleAndSetsVersionAndFlags) {
    // A flag that is already set tells adding from overwriting: the result must be 0x1 | 0x200200
    // = 0x200201.
    host.reply.flags = SomeHostFlag;
    host.reply.version = UnsetVersion;

    ASSERT_EQ(RunCommand(host, CommandGlobalSetup), 0) << Problems();

    EXPECT_EQ(host.reply.version, 591361);
    EXPECT_EQ(host.reply.flags, SomeHostFlag | 0x200200u);
    ASSERT_NE(host.reply.globalData, nullptr);
    EXPECT_EQ(host.context.globalData, host.reply.globalData);
    ASSERT_EQ(host.record.handleEvents.size(), 1u);
    EXPECT_EQ(host.record.handleEvents[0].kind, HandleEventKind::Made);
    // Eight bytes hold one 64-bit pointer, which is what OpenedTableIn reads.
    EXPECT_EQ(host.record.handleEvents[0].size, 8u);
    ASSERT_EQ(host.tables.size(), 1u);
    EXPECT_TRUE(host.tables[0]->open);
    // The block holds the table object the host made when opening, not the module's own
    // descriptor.
    EXPECT_EQ(OpenedTableIn(host.reply.globalData), host.tables[0].get());
    // The slot that ends the table has no text and is not counted.
    EXPECT_EQ(host.tables[0]->texts.size(), 13u);
    EXPECT_TRUE(host.record.problems.empty()) << Problems();
}

TEST_F(GlobalSetup, ThenSetdownLeavesNoGlobalDataNoOpenTableAndNoLiveHandle) {
    ASSERT_EQ(RunCommand(host, CommandGlobalSetup), 0);
    ASSERT_EQ(RunCommand(host, CommandGlobalSetdown), 0);

    EXPECT_EQ(host.reply.globalData, nullptr);
    EXPECT_EQ(host.context.globalData, nullptr);
    EXPECT_FALSE(AnyTableOpen(host));
    EXPECT_EQ(host.record.closeStringTableCalls, 1);
    EXPECT_EQ(LiveHandleCount(host), 0);
    ASSERT_EQ(host.record.handleEvents.size(), 2u);
    EXPECT_EQ(host.record.handleEvents[1].kind, HandleEventKind::Disposed);
    // Equal ids show that the handle disposed of is the one setup made.
    EXPECT_EQ(host.record.handleEvents[1].id, host.record.handleEvents[0].id);
    UnloadModule(host);
    EXPECT_TRUE(host.record.problems.empty()) << Problems();
}

TEST_F(GlobalSetup, SetdownWithoutSetupReturnsZeroAndDoesNothing) {
    std::memset(&host.reply, 0x33, sizeof host.reply);
    // Has to follow the fill, or the reply would carry the pattern 0x33 as if it were a handle.
    host.reply.globalData = nullptr;
    EffectReply before = host.reply;

    EXPECT_EQ(RunCommand(host, CommandGlobalSetdown), 0);

    EXPECT_EQ(std::memcmp(&before, &host.reply, sizeof before), 0);
    EXPECT_EQ(host.record.closeStringTableCalls, 0);
    EXPECT_TRUE(host.record.handleEvents.empty());
    EXPECT_TRUE(host.record.problems.empty()) << Problems();
}

// Each way GlobalSetup can fail ends with the host's or the out-of-memory
// code, the fixed message, flag 0x100 added and nothing else written.
struct SetupFailure {
    // Becomes part of the test's name through the generator below, so it must be unique and use
    // only letters, digits and underscores.
    const char *name;
    int32_t openCode;      // OpenStringTable's injected code, 0 for none
    bool openLeavesValue;  // ...and it leaves an opened table in the variable
    // The handle is requested after the table was opened, so this failure also needs one close.
    bool newHandleFails;
    int32_t expectedCode;
    int32_t expectedCloses;  // the module closes what the variable holds
    // GoogleTest finds this by argument lookup and prints the name instead of the struct's raw
    // bytes.
    friend void PrintTo(const SetupFailure &c, std::ostream *os) { *os << c.name; }
};

class GlobalSetupFailure : public LoadedModule,
                           public ::testing::WithParamInterface<SetupFailure> {};

TEST_P(GlobalSetupFailure, ReturnsTheCodeWithFixedMessageAndLeavesNothingBehind) {
    const SetupFailure &failure = GetParam();
    // With code 0 and no value left behind, these two lines inject nothing, and the open succeeds.
    host.faults.openStringTableCode = failure.openCode;
    host.faults.openStringTableLeaveValue = failure.openLeavesValue;
    if (failure.newHandleFails) FailNthNewHandleFromNow(host, 1);
    host.reply.flags = SomeHostFlag;
    host.reply.version = UnsetVersion;

    EXPECT_EQ(RunCommand(host, CommandGlobalSetup), failure.expectedCode);

    // The host's flag survives and only 0x100 joins it, giving 0x101. The flags of a successful
    // setup must be absent.
    EXPECT_EQ(host.reply.flags, SomeHostFlag | 0x100u);
    EXPECT_EQ(ReplyMessage(host.reply), SetupFailedMessage);
    EXPECT_EQ(host.reply.version, UnsetVersion);
    EXPECT_EQ(host.reply.globalData, nullptr);
    EXPECT_EQ(host.context.globalData, nullptr);
    // Closing depends on the variable, not on the code: 77 leaves it null and needs no close,
    // while 78 leaves an opened table and needs one.
    EXPECT_EQ(host.record.closeStringTableCalls, failure.expectedCloses);
    EXPECT_FALSE(AnyTableOpen(host));
    EXPECT_EQ(LiveHandleCount(host), 0);
    UnloadModule(host);
    EXPECT_TRUE(host.record.problems.empty()) << Problems();
}

INSTANTIATE_TEST_SUITE_P(
    Paths, GlobalSetupFailure,
    ::testing::Values(SetupFailure{"OpenFailsVariableNull", 77, false, false, 77, 0},
                      SetupFailure{"OpenFailsVariableHoldsTable", 78, true, false, 78, 1},
                      SetupFailure{"NewHandleFails", 0, false, true, ErrOutOfMemory, 1}),
    [](const ::testing::TestParamInfo<SetupFailure> &info) { return info.param.name; });

// --- About ------------------------------------------------------------

using About = LoadedModule;

TEST_F(About, AfterSetupShowsRowElevenWithVersionOneTwoAndKeepsFlags) {
    ASSERT_EQ(RunCommand(host, CommandGlobalSetup), 0);
    // Setup has added its own flags to the reply. Resetting them lets the check below show that
    // About adds none.
    host.reply.flags = SomeHostFlag;

    EXPECT_EQ(RunCommand(host, CommandAbout), 0);

    std::string message = ReplyMessage(host.reply);
    // Only the start and the end are compared, so the line between them may change without
    // breaking this test.
    EXPECT_TRUE(StartsWith(message, AboutTitle)) << message;
    EXPECT_TRUE(EndsWith(message, AboutDescription)) << message;
    EXPECT_EQ(host.reply.flags, SomeHostFlag);
    // The message still carries the string service's markup, and DisplayText turns it into the
    // line breaks and the quote expected below.
    std::string shown = DisplayText(message);
    EXPECT_TRUE(StartsWith(shown, "Orvane Inner Glow, v1.2\n\n")) << shown;
    EXPECT_TRUE(EndsWith(shown, "\n\nRecreates Orvane\xE2\x80\x99s Inner Glow layer effect."))
        << shown;
    EXPECT_TRUE(host.record.problems.empty()) << Problems();
}

// With no table opened there is no row to fetch, yet the title and description must be the same as
// after setup.
TEST_F(About, WithoutSetupFallsBackToTheBuiltInText) {
    EXPECT_EQ(RunCommand(host, CommandAbout), 0);

    std::string message = ReplyMessage(host.reply);
    EXPECT_TRUE(StartsWith(message, AboutTitle)) << message;
    EXPECT_TRUE(EndsWith(message, AboutDescription)) << message;
    EXPECT_EQ(host.reply.flags, 0u);
}

TEST_F(About, LocalizedTextWithMorePlaceholdersThanValuesKeepsTheExtraOneLiteral) {
    // The key is written without the equals sign of the module's row. It is set before
    // GlobalSetup, because that is when the table is opened.
    host.localized["$$$/Vela/OrvaneLayerStyleSupport/LStr/0011"] = "Glow %ld.%ld build %ld";
    ASSERT_EQ(RunCommand(host, CommandGlobalSetup), 0);

    EXPECT_EQ(RunCommand(host, CommandAbout), 0);

    // The two values 1 and 2 fill the first two placeholders, and the third finds no value and
    // stays as text.
    EXPECT_EQ(ReplyMessage(host.reply), "Glow 1.2 build %ld");
}

// --- ParamsSetup without GlobalData -----------------------------------

TEST_F(LoadedModule, ParamsSetupWithoutSetupDeclaresTheFourParametersWithDefaultNames) {
    EXPECT_EQ(RunCommand(host, CommandParamsSetup), 0);

    // Entry 0 is not one of the module's four, so their names start at index 1 and the count is 5.
    ASSERT_EQ(host.params.size(), 5u);
    EXPECT_STREQ(host.params[1].name, "Color");
    EXPECT_STREQ(host.params[2].name, "Blur");
    EXPECT_STREQ(host.params[3].name, "Intensity");
    EXPECT_STREQ(host.params[4].name, "Glow Type");
    EXPECT_EQ(host.popupChoices[4], "Center|Edge");
    EXPECT_EQ(host.reply.paramCount, 5);
}

// --- Long localized names ---------------------------------------------

// A localized name longer than the slot's 31 bytes is cut to the longest
// start that does not split a UTF-8 character. Row 4 names Blur.
struct LongName {
    const char *name;
    std::string text;      // the localized row
    std::string expected;  // the name the slot gets
    friend void PrintTo(const LongName &c, std::ostream *os) { *os << c.name; }
};

// A count of zero or less gives an empty string.
std::string Repeated(const std::string &text, int times) {
    std::string all;
    for (int i = 0; i < times; ++i) all += text;
    return all;
}

class LongLocalizedName : public LoadedModule, public ::testing::WithParamInterface<LongName> {};

TEST_P(LongLocalizedName, IsCutToTheNameFieldAtACharacterBoundary) {
    const LongName &c = GetParam();
    // The case's name is part of the path, so cases running side by side do not share a file.
    std::string path = std::string(HOST_TEST_SCRATCH_DIR) + "/long_name_" + c.name + ".txt";
    {
        // The stream closes at the end of this block, so the line is written out before
        // LoadLocalization reads the file.
        std::ofstream file(path);
        file << "$$$/Vela/OrvaneLayerStyleSupport/LStr/0004=" << c.text << "\n";
    }
    std::string error;
    ASSERT_TRUE(LoadLocalization(host, path, &error)) << error;
    // The texts are in the host by now, so the file is no longer needed.
    std::remove(path.c_str());
    ASSERT_EQ(RunCommand(host, CommandGlobalSetup), 0);

    EXPECT_EQ(RunCommand(host, CommandParamsSetup), 0);

    ASSERT_EQ(host.params.size(), 5u);
    const std::string name = host.params[2].name;
    EXPECT_EQ(name, c.expected);
    EXPECT_LE(name.size(), 31u);
    // Comparing the first name.size() bytes proves that the name is an unchanged start of the
    // text.
    EXPECT_EQ(c.text.compare(0, name.size(), name), 0) << name;
    // The cut may not leave half a character: the next byte starts one.
    if (name.size() < c.text.size()) { EXPECT_NE(uint8_t(c.text[name.size()]) & 0xC0, 0x80); }
    // Only row 4 was localized, so the neighbouring name must keep its default.
    EXPECT_STREQ(host.params[1].name, "Color");
    EXPECT_TRUE(host.record.problems.empty()) << Problems();
}

// Worked lengths: 30 letters and a two-byte character end at byte 32, so 30 bytes stay. 28 letters
// and a four-byte character also end at 32, so 28 stay. The first word and its space take 11
// bytes, and ten two-byte letters bring that to exactly 31. Literals such as "bc" stand apart
// because a hex escape would otherwise take in the letters after it.
INSTANTIATE_TEST_SUITE_P(
    Cuts, LongLocalizedName,
    ::testing::Values(
        // A 3-byte euro sign over bytes 29 to 31: only the letters fit.
        LongName{"ThreeByteAcrossTheEnd", std::string(29, 'a') + "\xE2\x82\xAC tail",
                 std::string(29, 'a')},
        LongName{"TwoByteAcrossTheEnd", std::string(30, 'a') + "\xC3\xA4" + "bc",
                 std::string(30, 'a')},
        LongName{"FourByteAcrossTheEnd", std::string(28, 'a') + "\xF0\x9F\x98\x80" + "x",
                 std::string(28, 'a')},
        // Two-byte letters whose 31st byte ends one: nothing more is cut.
        LongName{"TwoByteLettersEndingAtTheEnd",
                 "Unsch\xC3\xA4rfe " + Repeated("\xC3\xA4", 14) + "\xE2\x82\xAC und mehr",
                 "Unsch\xC3\xA4rfe " + Repeated("\xC3\xA4", 10)},
        LongName{"ExactlyThirtyOneBytes", std::string(31, 'b'), std::string(31, 'b')},
        LongName{"ThirtyTwoBytes", std::string(32, 'b'), std::string(31, 'b')}),
    [](const ::testing::TestParamInfo<LongName> &info) { return info.param.name; });
