// The module's string table exactly as GlobalSetup hands it to the string
// service: the descriptor's four fields, all 13 rows with their keys and
// default texts (also the rows this effect never fetches), and the slot that
// ends the table. The descriptor and slots are copied the moment
// OpenStringTable is called, before our host marks the service words.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "loaded_module.h"

using namespace minihost;

namespace {

// Records what the module passes to OpenStringTable during GlobalSetup and checks it field by
// field and row by row. The fixture saves the host's function, puts CopyingOpenStringTable in its
// place and only then runs the command; the replacement copies everything and forwards the call.
// The copies live at file level because the callback has no parameter through which a test could
// pass its own storage.
StringTableDescriptor handedDescriptor;
// The text pointers in these copies still lead into the module's memory, so the characters are
// kept separately in handedTexts.
std::vector<LocalizedString> handedSlots;
std::vector<std::string> handedTexts;
int32_t (*hostOpenStringTable)(void **, int32_t);

// Trusts slotCount to be the number of readable slots, and copies the ending slot along with the
// rows.
int32_t CopyingOpenStringTable(void **table, int32_t format) {
    handedDescriptor = *static_cast<const StringTableDescriptor *>(*table);
    handedSlots.assign(handedDescriptor.slots, handedDescriptor.slots + handedDescriptor.slotCount);
    // These variables outlive a single test, so texts from an earlier setup have to go.
    handedTexts.clear();
    for (const LocalizedString &slot : handedSlots)
        handedTexts.push_back(slot.text ? slot.text : "(null)");
    return hostOpenStringTable(table, format);
}

// Pads the row to four digits and ends with the equals sign, so row 4 gives a key ending in
// "0004=" and the default text can be appended directly.
std::string Key(int row) {
    char key[64];
    std::snprintf(key, sizeof key, "$$$/Vela/OrvaneLayerStyleSupport/LStr/%04d=", row);
    return key;
}

class StringTableRows : public LoadedModule {
  protected:
    void SetUp() override {
        LoadedModule::SetUp();
        // Must be saved before the next line replaces it, or the wrapper would end up calling
        // itself.
        hostOpenStringTable = host.context.OpenStringTable;
        host.context.OpenStringTable = CopyingOpenStringTable;
        ASSERT_EQ(RunCommand(host, CommandGlobalSetup), 0) << Problems();
    }
    void TearDown() override {
        // Closing the table clears marks in slots that belong to the module, so it has to happen
        // before the module is unloaded.
        RunCommand(host, CommandGlobalSetdown);
        UnloadModule(host);
        EXPECT_TRUE(host.record.problems.empty()) << Problems();
    }
};

}  // namespace

TEST_F(StringTableRows, TheDescriptorNamesFourteenSlotsUnderTheTagFX) {
    EXPECT_STREQ(handedDescriptor.tag, "FX");
    EXPECT_EQ(handedDescriptor.slotCount, 14);
    EXPECT_EQ(handedDescriptor.reserved, 0);
    ASSERT_EQ(handedSlots.size(), 14u);
    // Slot 13 is the fourteenth and ends the table; it has no text.
    EXPECT_EQ(handedSlots[13].text, nullptr);
    EXPECT_EQ(handedSlots[13].serviceWords[0], -1);
    EXPECT_EQ(handedSlots[13].serviceWords[1], -1);
    EXPECT_EQ(handedSlots[13].serviceWords[2], 0);
    for (int row = 0; row < 13; ++row)
        for (int word = 0; word < 3; ++word)
            EXPECT_EQ(handedSlots[row].serviceWords[word], 0) << "row " << row << " word " << word;
}

TEST_F(StringTableRows, RowsZeroToEightHoldTheirKeysAndDefaultTexts) {
    const char *texts[] = {
        "unused",    "Color",       "Angle",
        "Distance",  "Blur",        "Intensity",
        "Glow Type", "Center|Edge", "Not enough memory to create blur for Orvane Layer Effect."};
    ASSERT_EQ(handedTexts.size(), 14u);
    // The index in texts is the row number, and each row must equal key plus default text exactly.
    for (int row = 0; row <= 8; ++row) EXPECT_EQ(handedTexts[row], Key(row) + texts[row]);
}

TEST_F(StringTableRows, RowsNineToTwelveAreTheFamilysAboutTexts) {
    const char *effects[] = {"Drop Shadow", "Inner Shadow", "Inner Glow", "Outer Glow"};
    ASSERT_EQ(handedTexts.size(), 14u);
    for (int row = 9; row <= 12; ++row) {
        SCOPED_TRACE("row " + std::to_string(row));
        // Row 9 takes the first name and row 12 the fourth.
        const std::string effect = effects[row - 9];
        // The row is compared raw: the placeholders and the markup are replaced only later, when
        // the text is shown.
        const std::string head = Key(row) + "Orvane " + effect + ", v%ld.%ld#{cr}#{cr}";
        const std::string tail = "#{cr}#{cr}Recreates Orvane#{rsquo}s " + effect + " layer effect.";
        const std::string &text = handedTexts[row];
        ASSERT_TRUE(StartsWith(text, head)) << text;
        ASSERT_TRUE(EndsWith(text, tail)) << text;
        // A strictly greater size means that head and tail do not overlap and something stands
        // between them. It also keeps the length passed to substr below from wrapping around.
        ASSERT_GT(text.size(), head.size() + tail.size());
        // Between them one copyright line: no markup, no conversion.
        const std::string copyright =
            text.substr(head.size(), text.size() - head.size() - tail.size());
        EXPECT_EQ(copyright.find("#{"), std::string::npos) << copyright;
        EXPECT_EQ(copyright.find('%'), std::string::npos) << copyright;
    }
}
