// The 13 rows of user-visible text, keyed the way the host's string service
// expects, and the lookup that falls back to the built-in defaults.
#include "entry/string_table.h"

#include <cstring>

namespace {

// Adjacent literals join at compile time, so a row reads as prefix, four-digit number, "=" and
// default text. The prefix must stay free of "=", because DefaultStringText cuts at the first one.
#define ROW_KEY "$$$/Vela/OrvaneLayerStyleSupport/LStr/"
#define COPYRIGHT "Copyright 2026 KOVA Tavi. All rights reserved."

// The position is the StringRow value, so the order here, the digits in the keys and the enum must
// change together. A row left out would leave a null last entry, which strchr cannot take.
const char *const kRowTexts[StringRowCount] = {
    ROW_KEY "0000=unused",
    ROW_KEY "0001=Color",
    ROW_KEY "0002=Angle",
    ROW_KEY "0003=Distance",
    ROW_KEY "0004=Blur",
    ROW_KEY "0005=Intensity",
    ROW_KEY "0006=Glow Type",
    ROW_KEY "0007=Center|Edge",
    ROW_KEY "0008=Not enough memory to create blur for Orvane Layer Effect.",
    ROW_KEY "0009=Orvane Drop Shadow, v%ld.%ld#{cr}#{cr}" COPYRIGHT
            "#{cr}#{cr}Recreates Orvane#{rsquo}s Drop Shadow layer effect.",
    ROW_KEY "0010=Orvane Inner Shadow, v%ld.%ld#{cr}#{cr}" COPYRIGHT
            "#{cr}#{cr}Recreates Orvane#{rsquo}s Inner Shadow layer effect.",
    ROW_KEY "0011=Orvane Inner Glow, v%ld.%ld#{cr}#{cr}" COPYRIGHT
            "#{cr}#{cr}Recreates Orvane#{rsquo}s Inner Glow layer effect.",
    ROW_KEY "0012=Orvane Outer Glow, v%ld.%ld#{cr}#{cr}" COPYRIGHT
            "#{cr}#{cr}Recreates Orvane#{rsquo}s Outer Glow layer effect.",
};

// Writable, because the string service may keep its own state in the three
// words of each slot.
LocalizedString gSlots[StringRowCount + 1] = {
    {kRowTexts[0], {0, 0, 0}},  {kRowTexts[1], {0, 0, 0}},  {kRowTexts[2], {0, 0, 0}},
    {kRowTexts[3], {0, 0, 0}},  {kRowTexts[4], {0, 0, 0}},  {kRowTexts[5], {0, 0, 0}},
    {kRowTexts[6], {0, 0, 0}},  {kRowTexts[7], {0, 0, 0}},  {kRowTexts[8], {0, 0, 0}},
    {kRowTexts[9], {0, 0, 0}},  {kRowTexts[10], {0, 0, 0}}, {kRowTexts[11], {0, 0, 0}},
    {kRowTexts[12], {0, 0, 0}}, {nullptr, {-1, -1, 0}},  // end of the table
};

// The count includes the end slot: 13 rows + 1 = 14.
StringTableDescriptor gDescriptor = {"FX", StringRowCount + 1, gSlots, 0};

}  // namespace

StringTableDescriptor *const gStringTableDescriptorAddress = &gDescriptor;

// Returns a pointer into static text, which the caller must not free. Row 4 gives "Blur"; a row
// outside 0..12 gives an empty text, not null.
const char *DefaultStringText(int32_t row) {
    if (row < 0 || row >= StringRowCount) return "";
    const char *text = kRowTexts[row];
    const char *equals = std::strchr(text, '=');
    return equals ? equals + 1 : text;
}

void *OpenedStringTable(const HostContext *context) {
    if (context == nullptr || context->globalData == nullptr) return nullptr;
    void *block = *context->globalData;
    if (block == nullptr) return nullptr;
    // The table pointer has to be the first thing in the global block, since the block's start is
    // read as that pointer.
    return *static_cast<void **>(block);
}

const char *FetchString(const HostContext *context, int32_t row) {
    void *table = OpenedStringTable(context);
    // The table test comes first because a null context yields a null table, which keeps
    // context->GetString from being reached.
    if (table == nullptr || context->GetString == nullptr) return DefaultStringText(row);
    const char *text = context->GetString(table, row, 0, 0);
    return text ? text : DefaultStringText(row);
}
