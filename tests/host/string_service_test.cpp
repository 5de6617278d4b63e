// The host's string service against descriptors built in the test: rows by
// number with their default or localized text, bounds on what is read from a
// descriptor, and the open/close life of a table.
#include <gtest/gtest.h>

#include <cstdint>

#include "minihost/inspection.h"

using namespace minihost;

namespace {

// Tests the host's OpenStringTable, GetString and CloseStringTable on a four-slot descriptor built
// in memory, with no module loaded. Open puts the descriptor's address in a variable, a successful
// call replaces it with the opened table, and the other two calls work on that. The callbacks take
// no host argument, so a CurrentHostScope has to name the host they act for. Opening also marks
// the slots themselves, which is state that hosts sharing one descriptor have in common.
char rowZero[] = "$$$/T/0000=Zero";
char rowOne[] = "$$$/T/0001=One";
char rowNoKey[] = "plain text";

class StringService : public ::testing::Test {
  protected:
    StringService() {
        slots[0].text = rowZero;
        slots[1].text = rowOne;
        slots[2].text = rowNoKey;
        // The null text and the two -1 words end the table.
        slots[3] = LocalizedString{nullptr, {-1, -1, 0}};
        // The count of 4 includes the ending slot, so the rows with text are 0 to 2.
        descriptor = StringTableDescriptor{"FX", 4, slots, 0};
    }

    // The variable is both input and output. It is set anew on each call, so a table left from an
    // earlier one is not passed in by mistake.
    int32_t Open(void **variable, int32_t format = StringTableFormat) {
        *variable = &descriptor;
        return host.context.OpenStringTable(variable, format);
    }

    Host host;
    // Declared after host because it refers to it. Members are destroyed in reverse order, so the
    // scope ends first.
    CurrentHostScope scope{host};
    LocalizedString slots[4] = {};
    StringTableDescriptor descriptor{};
};

}  // namespace

TEST_F(StringService, RowsGiveTheirTextAfterTheKeyAndOutOfRangeRowsGiveEmpty) {
    void *table = nullptr;
    ASSERT_EQ(Open(&table), 0);
    ASSERT_NE(table, nullptr);
    ASSERT_NE(table, static_cast<void *>(&descriptor));

    EXPECT_STREQ(host.context.GetString(table, 0, 0, 0), "Zero");
    EXPECT_STREQ(host.context.GetString(table, 1, 0, 0), "One");
    // A row without a key is given whole.
    EXPECT_STREQ(host.context.GetString(table, 2, 0, 0), "plain text");
    EXPECT_TRUE(host.record.problems.empty());
    EXPECT_STREQ(host.context.GetString(table, 3, 0, 0), "");
    EXPECT_STREQ(host.context.GetString(table, -1, 0, 0), "");
    // Row 3, the ending slot, and row -1 each add one problem; the three good rows added none.
    EXPECT_EQ(host.record.problems.size(), 2u);

    EXPECT_EQ(host.context.CloseStringTable(&table), 0);
    EXPECT_EQ(table, nullptr);
    EXPECT_FALSE(AnyTableOpen(host));
}

TEST_F(StringService, LocalizedTextReplacesTheDefaultByKey) {
    host.localized["$$$/T/0001"] = "Eins";
    void *table = nullptr;
    ASSERT_EQ(Open(&table), 0);

    EXPECT_STREQ(host.context.GetString(table, 0, 0, 0), "Zero");
    EXPECT_STREQ(host.context.GetString(table, 1, 0, 0), "Eins");
    host.context.CloseStringTable(&table);
}

TEST_F(StringService, TheServiceWordsAreMarkedOnlyWhileTheTableIsOpen) {
    void *table = nullptr;
    ASSERT_EQ(Open(&table), 0);
    // While the table is open, the first service word of a row with text is 2.
    EXPECT_EQ(slots[1].serviceWords[0], 2);

    host.context.CloseStringTable(&table);

    for (int row = 0; row < 3; ++row) EXPECT_EQ(slots[row].serviceWords[0], 0) << row;
    // The ending slot's words must survive both opening and closing, or the table could not be
    // recognised as ended the next time.
    EXPECT_EQ(slots[3].serviceWords[0], -1);
    EXPECT_EQ(slots[3].serviceWords[1], -1);
}

TEST_F(StringService, HostsSharingAModulesTableKeepItsMarksUntilTheLastCloses) {
    Host other;
    void *mine = nullptr, *theirs = nullptr;
    ASSERT_EQ(Open(&mine), 0);
    {
        // Makes the other host current for this block only, so that the close of mine below acts
        // for the first host again.
        CurrentHostScope otherScope(other);
        theirs = &descriptor;
        ASSERT_EQ(other.context.OpenStringTable(&theirs, StringTableFormat), 0);
    }

    host.context.CloseStringTable(&mine);
    EXPECT_EQ(slots[1].serviceWords[0], 2);  // still open in the other host

    {
        CurrentHostScope otherScope(other);
        other.context.CloseStringTable(&theirs);
    }
    // The last close clears the marks.
    for (int row = 0; row < 3; ++row) EXPECT_EQ(slots[row].serviceWords[0], 0) << row;
}

TEST_F(StringService, ClosedOrUnknownTablesAreRefusedAndGiveNoText) {
    void *table = nullptr;
    ASSERT_EQ(Open(&table), 0);
    // Closing sets table to null, so a copy is needed to try the closed table again.
    void *kept = table;
    ASSERT_EQ(host.context.CloseStringTable(&table), 0);

    EXPECT_STREQ(host.context.GetString(kept, 0, 0, 0), "");
    EXPECT_EQ(host.context.CloseStringTable(&kept), HostErrBadTable);
    void *stranger = &descriptor;
    EXPECT_EQ(host.context.CloseStringTable(&stranger), HostErrBadTable);
    EXPECT_EQ(host.context.CloseStringTable(nullptr), HostErrBadArgument);
    // One problem for the text request and one for each of the three refused closes.
    EXPECT_EQ(host.record.problems.size(), 4u);
}

TEST_F(StringService, UnreadableDescriptorsAreRefusedWithoutReadingThem) {
    void *table = nullptr;
    EXPECT_EQ(Open(&table, 4131), HostErrBadTable);

    // Reading that many slots would run far past the four that exist, so the count must be refused
    // before any slot is read.
    descriptor.slotCount = int64_t(1) << 40;
    EXPECT_EQ(Open(&table), HostErrBadTable);
    descriptor.slotCount = 0;
    EXPECT_EQ(Open(&table), HostErrBadTable);
    // The good count is restored so that the null slot pointer is the only thing wrong.
    descriptor.slotCount = 4;
    descriptor.slots = nullptr;
    EXPECT_EQ(Open(&table), HostErrBadTable);
    table = nullptr;
    // Calls the service directly, because the helper would put the descriptor's address into the
    // variable.
    EXPECT_EQ(host.context.OpenStringTable(&table, StringTableFormat), HostErrBadTable);
    EXPECT_TRUE(host.tables.empty());
}

TEST_F(StringService, ASlotCountWithoutTerminatorBoundsTheRowsRead) {
    // Leaves only rows 0 and 1 in range and no ending slot among them. Row 2 still has text in
    // memory, but it must be neither given out nor marked.
    descriptor.slotCount = 2;
    void *table = nullptr;

    ASSERT_EQ(Open(&table), 0);

    ASSERT_EQ(host.tables.size(), 1u);
    EXPECT_EQ(host.tables[0]->texts.size(), 2u);
    EXPECT_STREQ(host.context.GetString(table, 2, 0, 0), "");
    EXPECT_EQ(slots[2].serviceWords[0], 0);
    host.context.CloseStringTable(&table);
}

TEST_F(StringService, InjectedFailureCanLeaveAnOpenedTableInTheVariable) {
    host.faults.openStringTableCode = 42;
    void *table = nullptr;
    EXPECT_EQ(Open(&table), 42);
    // The helper had stored the descriptor's address, so null here shows that the failing call
    // cleared the variable.
    EXPECT_EQ(table, nullptr);

    host.faults.openStringTableLeaveValue = true;
    EXPECT_EQ(Open(&table), 42);
    ASSERT_NE(table, nullptr);
    EXPECT_TRUE(AnyTableOpen(host));
    // The code was the same 42, but this time a table is open, and the caller has to close it
    // despite the failure.
    EXPECT_EQ(host.context.CloseStringTable(&table), 0);
    // Failed opens are counted as well.
    EXPECT_EQ(host.record.openStringTableCalls, 2);
}
