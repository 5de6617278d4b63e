// The module's localized string table and the one way the rest of the module
// reads a text from it.
#ifndef INNERGLOW_ENTRY_STRING_TABLE_H
#define INNERGLOW_ENTRY_STRING_TABLE_H

#include "host/effect_host.h"

enum StringRow : int32_t {
    StringUnused = 0,
    StringColor = 1,
    StringAngle = 2,
    StringDistance = 3,
    StringBlur = 4,
    StringIntensity = 5,
    StringGlowType = 6,
    StringGlowTypeChoices = 7,
    StringOutOfMemory = 8,
    StringAboutDropShadow = 9,
    StringAboutInnerShadow = 10,
    StringAboutInnerGlow = 11,
    StringAboutOuterGlow = 12,
    StringRowCount = 13
};

// Address of the descriptor handed to OpenStringTable.
extern StringTableDescriptor *const gStringTableDescriptorAddress;

// The built-in default text of a row: the part of its "key=text" after "=".
const char *DefaultStringText(int32_t row);

// The opened table kept in the GlobalData block, or null when GlobalSetup has
// not succeeded.
void *OpenedStringTable(const HostContext *context);

// A row's text: from the opened table when there is one, otherwise the
// built-in default, so that commands reached without GlobalData still show
// something sensible.
const char *FetchString(const HostContext *context, int32_t row);

#endif
