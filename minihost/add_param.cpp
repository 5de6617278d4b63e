// AddParam and the parameter values the host keeps.
//
// A declared slot is copied as the module hands it; its value fields are the
// values the host later passes to FrameSetup and Render, unless a caller
// overrides them. The popup's choices text belongs to the string service, so
// the host keeps its own copy for display.
#include "minihost/internal.h"

#include <cstring>

namespace minihost {

namespace {

bool NameTerminated(const ParamSlot &slot) {
    return std::memchr(slot.name, 0, sizeof slot.name) != nullptr;
}

std::string ChoicesCopy(const ParamSlot &slot) {
    if (slot.type != ParamTypePopup || slot.u.popup.choices == nullptr) return std::string();
    const char *choices = slot.u.popup.choices;
    return std::string(choices, strnlen(choices, MaxStringBytes));
}

ParamSlot *SlotOfType(Host &host, int32_t index, int32_t type) {
    ParamSlot *slot = FindParamSlot(host, index);
    return slot != nullptr && slot->type == type ? slot : nullptr;
}

}  // namespace

int32_t AddParamCallback(EffectRef effectRef, int32_t index, const ParamSlot *slot) {
    Host *host = CurrentHost();
    if (host == nullptr) return HostErrNotReady;
    int32_t callIndex = host->record.addParamCalls++;
    if (effectRef != host->context.effectRef || index != -1 || slot == nullptr) {
        ReportProblem(host, "AddParam with a wrong effect reference, index or slot");
        return HostErrBadArgument;
    }
    if (callIndex == host->faults.failAddParamAt) return host->faults.addParamCode;
    if (host->params.size() > MaxParams) {
        ReportProblem(host, "AddParam beyond the host's parameter limit");
        return HostErrBadArgument;
    }
    ParamSlot copy = *slot;
    if (!NameTerminated(copy)) {
        ReportProblem(host, "AddParam with an unterminated name");
        copy.name[sizeof copy.name - 1] = '\0';
    }
    host->params.push_back(copy);
    host->popupChoices.push_back(ChoicesCopy(copy));
    return 0;
}

ParamSlot *FindParamSlot(Host &host, int32_t index) {
    if (index < 0 || static_cast<size_t>(index) >= host.params.size()) return nullptr;
    return &host.params[static_cast<size_t>(index)];
}

const ParamSlot *FindParam(const Host &host, int32_t index) {
    return FindParamSlot(const_cast<Host &>(host), index);
}

bool SetSliderValue(Host &host, int32_t index, int32_t value) {
    ParamSlot *slot = SlotOfType(host, index, ParamTypeSlider);
    if (slot == nullptr) return false;
    slot->u.slider.value = value;
    return true;
}

bool SetColorValue(Host &host, int32_t index, Pixel8 value) {
    ParamSlot *slot = SlotOfType(host, index, ParamTypeColor);
    if (slot == nullptr) return false;
    slot->u.color.value = value;
    return true;
}

bool SetPopupValue(Host &host, int32_t index, int32_t value) {
    ParamSlot *slot = SlotOfType(host, index, ParamTypePopup);
    if (slot == nullptr) return false;
    slot->u.popup.value = value;
    return true;
}

}  // namespace minihost
