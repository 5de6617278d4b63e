// ParamsSetup: declares Color, Blur, Intensity and Glow Type, in the order that
// fixes their indices. The host adds the input layer as parameter 0 itself.
#include <cstring>

#include "entry/handlers.h"
#include "entry/string_table.h"
#include "params/params.h"

namespace {

void DescribeColor(HostContext *, ParamSlot *slot) {
    // alpha 255, red 250, green 250, blue 190: the word 0xBEFAFAFF in memory.
    const Pixel8 glow = {255, 250, 250, 190};
    slot->u.color.value = glow;
    slot->u.color.defaultValue = glow;
}

void DescribeSlider(ParamSlot *slot, int32_t value, int32_t max) {
    slot->u.slider.value = value;
    slot->u.slider.validMin = 0;
    slot->u.slider.validMax = max;
    slot->u.slider.sliderMin = 0;
    slot->u.slider.sliderMax = max;
    slot->u.slider.defaultValue = value;
    slot->u.slider.precision = 1;
}

void DescribeBlur(HostContext *, ParamSlot *slot) { DescribeSlider(slot, kBlurDefault, kBlurMax); }

void DescribeIntensity(HostContext *, ParamSlot *slot) { DescribeSlider(slot, 0, kIntensityMax); }

void DescribeGlowType(HostContext *context, ParamSlot *slot) {
    // The choices text stays owned by the string table, open until GlobalSetdown.
    slot->u.popup.value = GlowEdge;
    slot->u.popup.choiceCount = 2;
    slot->u.popup.defaultChoice = GlowEdge;
    slot->u.popup.choices = FetchString(context, StringGlowTypeChoices);
}

struct ParamDeclaration {
    int32_t type;
    int32_t nameRow;
    void (*describe)(HostContext *context, ParamSlot *slot);
};

// Parameters 1 to 4, in index order.
const ParamDeclaration kDeclarations[] = {
    {ParamTypeColor, StringColor, DescribeColor},
    {ParamTypeSlider, StringBlur, DescribeBlur},
    {ParamTypeSlider, StringIntensity, DescribeIntensity},
    {ParamTypePopup, StringGlowType, DescribeGlowType},
};

void CopyName(HostContext *context, ParamSlot *slot, int32_t row) {
    // The host's CopyText cuts a long localized name to the field; the last
    // byte is zeroed as well so a careless host cannot leave it open.
    context->utilities->CopyText(slot->name, ParamNameCapacity, FetchString(context, row));
    slot->name[ParamNameCapacity - 1] = '\0';
}

}  // namespace

int32_t ParamsSetup(HostContext *context, EffectReply *reply, ParamSlot **, PixelBuffer *) {
    if (context->AddParam == nullptr || context->utilities == nullptr ||
        context->utilities->CopyText == nullptr) {
        return ErrInvalidArgument;
    }
    ParamSlot slot;
    for (const ParamDeclaration &declaration : kDeclarations) {
        std::memset(&slot, 0, sizeof slot);
        slot.type = declaration.type;
        CopyName(context, &slot, declaration.nameRow);
        declaration.describe(context, &slot);
        const int32_t code = context->AddParam(context->effectRef, -1, &slot);
        if (code != ErrNone) return code;
    }
    reply->paramCount = ParamCount;
    return ErrNone;
}
