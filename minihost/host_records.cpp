// The Host record's set-up and tear-down, the thread's current host, what a
// host built on minihost may read of it, and the small queries over the call
// record.
//
// Callbacks such as NewHandle or GetString receive no context, so a host has
// to know which instance a call belongs to: the library keeps that in a
// thread_local pointer set around every call into the module.
#include "minihost/internal.h"

#include <algorithm>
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

void HostDeleter::operator()(Host *host) const { delete host; }

HostPtr NewHost(const Options &options) {
    HostPtr host(new Host);
    host->options = options;
    return host;
}

const Options &OptionsOf(const Host &host) { return host.options; }

void SetOptions(Host &host, const Options &options) { host.options = options; }

bool ModuleLoaded(const Host &host) { return host.library != nullptr; }

const std::vector<EffectRegistration> &RegistrationsOf(const Host &host) {
    return host.registrations;
}

const EffectReply &ReplyOf(const Host &host) { return host.reply; }

int32_t SlotCount(const Host &host) { return static_cast<int32_t>(host.params.size()); }

int32_t ReportedParamCount(const Host &host) { return host.reportedParamCount; }

const std::string &PopupChoicesOf(const Host &host, int32_t index) {
    static const std::string none;
    if (index < 0 || static_cast<size_t>(index) >= host.popupChoices.size()) return none;
    return host.popupChoices[static_cast<size_t>(index)];
}

std::vector<std::string> TakeComplaints(Host &host) {
    std::vector<std::string> complaints;
    complaints.swap(host.record.problems);
    return complaints;
}

CurrentHostScope::CurrentHostScope(Host &host) : previous(currentHost) { currentHost = &host; }

CurrentHostScope::~CurrentHostScope() { currentHost = previous; }

Host *CurrentHost() { return currentHost; }

void ReportProblem(Host *host, const std::string &what) {
    if (host == nullptr) return;
    std::vector<std::string> &problems = host->record.problems;
    if (host->options.keepCallHistory || problems.size() < MaxKeptProblems)
        problems.push_back(what);
    else if (problems.size() == MaxKeptProblems)
        problems.push_back("further problems were not kept");
}

void ClearRecord(Host &host) { host.record = CallRecord{}; }

void DropCallHistory(Host &host) {
    host.record.handleEvents.clear();
    host.record.progress.clear();
    // The newest disposed entries stay, so that their addresses are not
    // given to new handles while a stale copy of them may still come back.
    auto &handles = host.handles;
    size_t disposed = 0;
    for (const auto &entry : handles) disposed += entry->disposed ? 1 : 0;
    size_t toDrop = disposed > MaxRetiredHandles ? disposed - MaxRetiredHandles : 0;
    auto dropped = [&](const std::unique_ptr<HandleEntry> &entry) {
        if (!entry->disposed || toDrop == 0) return false;
        --toDrop;
        host.handleByAddress.erase(&entry->block);
        return true;
    };
    handles.erase(std::remove_if(handles.begin(), handles.end(), dropped), handles.end());
    auto &tables = host.tables;
    tables.erase(
        std::remove_if(tables.begin(), tables.end(),
                       [](const std::unique_ptr<StringTable> &table) { return !table->open; }),
        tables.end());
}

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
