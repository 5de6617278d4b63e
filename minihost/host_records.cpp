// The Host record's set-up and tear-down, the thread's current host, and the
// small queries over the call record.
//
// Callbacks such as NewHandle or GetString receive no context, so a host has
// to know which instance a call belongs to: the library keeps that in a
// thread_local pointer set around every call into the module.
#include "minihost/internal.h"

#include <cstring>

namespace minihost {

namespace {

thread_local Host *currentHost = nullptr;

void FillUtilities(HostUtilities &utilities) {
    utilities.NewHandle = NewHandleCallback;
    utilities.LockHandle = LockHandleCallback;
    utilities.DisposeHandle = DisposeHandleCallback;
    utilities.FillBuffer = FillBufferCallback;
    utilities.CopyBuffer = CopyBufferCallback;
    utilities.IteratePixels8 = IteratePixels8Callback;
    utilities.FormatText = FormatTextCallback;
    utilities.CopyText = CopyTextCallback;
}

ParamSlot InputLayerSlot() {
    ParamSlot slot;
    std::memset(&slot, 0, sizeof slot);
    slot.type = HostParamTypeLayer;
    std::strcpy(slot.name, "Input");
    return slot;
}

}  // namespace

Host::Host() {
    FillUtilities(utilities);
    context.effectRef = reinterpret_cast<EffectRef>(this);
    context.downsampleX = DownsampleFactor{1, 1};
    context.downsampleY = DownsampleFactor{1, 1};
    context.utilities = &utilities;
    context.AddParam = AddParamCallback;
    context.OpenStringTable = OpenStringTableCallback;
    context.GetString = GetStringCallback;
    context.CloseStringTable = CloseStringTableCallback;
    params.reserve(MaxParams + 1);
    params.push_back(InputLayerSlot());
    popupChoices.push_back("");
}

Host::~Host() { UnloadModule(*this); }

CurrentHostScope::CurrentHostScope(Host &host) : previous(currentHost) { currentHost = &host; }

CurrentHostScope::~CurrentHostScope() { currentHost = previous; }

Host *CurrentHost() { return currentHost; }

void ReportProblem(Host *host, const std::string &what) {
    if (host != nullptr) host->record.problems.push_back(what);
}

void ClearRecord(Host &host) { host.record = CallRecord{}; }

int32_t LiveHandleCount(const Host &host) {
    int32_t live = 0;
    for (const auto &entry : host.handles) live += entry->disposed ? 0 : 1;
    return live;
}

bool AnyTableOpen(const Host &host) {
    for (const auto &table : host.tables)
        if (table->open) return true;
    return false;
}

void FailNthNewHandleFromNow(Host &host, int32_t n) {
    host.faults.failNewHandleAt = host.record.newHandleCalls + n;
}

}  // namespace minihost
