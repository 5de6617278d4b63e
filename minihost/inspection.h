// What minihost keeps about a module's run, for tests and fuzz targets: the
// Host record itself with every table and handle, a record of the calls
// made, problems found, and faults to inject into NewHandle, AddParam,
// OpenStringTable and the registration callback. Hosts built on minihost use
// minihost/minihost.h only.
//
// A Host must stay at one address while a module is loaded: the effect
// reference handed to the module is the Host's address.
#ifndef INNERGLOW_MINIHOST_INSPECTION_H
#define INNERGLOW_MINIHOST_INSPECTION_H

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "host/effect_host.h"
#include "minihost/frame_memory.h"
#include "minihost/minihost.h"

namespace minihost {

// An opened string table: the rows read from the module's descriptor.
struct StringTable {
    std::string tag;
    std::vector<std::string> keys;   // part before "=" ("" when none)
    std::vector<std::string> texts;  // default text, or the localized one
    LocalizedString *slots =
        nullptr;  // the module's slots, whose service words the host marks while open
    bool open = false;
};

// A memory handle: `block` is the variable the HostHandle points at.
struct HandleEntry {
    void *block = nullptr;
    uint64_t size = 0;
    uint64_t capacity = 0;  // the block's bytes, at least size
    int32_t id = 0;         // 1, 2, 3... in order of creation
    bool locked = false;
    bool disposed = false;
};

enum class HandleEventKind { Made, Refused, Locked, Disposed };

struct HandleEvent {
    HandleEventKind kind;
    int32_t id;     // 0 for a refused NewHandle
    uint64_t size;  // the size asked for
};

struct ProgressReport {
    int32_t base;
    int32_t total;
};

// What the host saw. Cleared by ClearRecord. Without Options::keepCallHistory
// the two histories (handleEvents, progress) hold the current command's only,
// and problems stop growing at MaxKeptProblems.
struct CallRecord {
    std::vector<HandleEvent> handleEvents;
    int32_t newHandleCalls = 0;
    std::vector<ProgressReport> progress;  // one per IteratePixels8 call
    int32_t addParamCalls = 0;
    int32_t openStringTableCalls = 0;
    int32_t closeStringTableCalls = 0;
    int32_t getStringCalls = 0;
    int32_t textTruncations = 0;        // FormatText/CopyText cuts
    int32_t frameSetupCalls = 0;        // FilterMain calls with FrameSetup
    std::vector<std::string> problems;  // misuse found by the host
};

// Faults to inject. Zero means "no fault".
struct Faults {
    int32_t failNewHandleAt =
        0;  // the Nth NewHandle call (1-based, counted in CallRecord) returns null
    int32_t failAddParamAt = -1;             // 0-based index of the AddParam call that fails
    int32_t addParamCode = 0;                // its code
    int32_t openStringTableCode = 0;         // OpenStringTable returns this code
    bool openStringTableLeaveValue = false;  // ...and still leaves an opened table in the variable
    int32_t registrationRefusalCode = 0;     // the registration callback returns this code
    // Runs when LoadModule has read and checked a module file and before it
    // loads it, so a test can change the file in between.
    std::function<void()> afterModuleCheck;
    // LoadModule makes no memory copy of the module file, as on a system
    // that refuses to run code from one.
    bool refuseMemoryFile = false;
};

// Problems kept when the host keeps no call history; one more line then says
// that further ones were not kept.
constexpr size_t MaxKeptProblems = 100;

// Entries of disposed handles a host without call history keeps (the newest),
// so that a stale handle of a recent frame is still recognised.
constexpr size_t MaxRetiredHandles = 64;

// A host's worker threads (worker_pool.h); started on first use.
struct WorkerPool;
struct WorkerPoolDeleter {
    void operator()(WorkerPool *pool) const;
};

// Called with (progress base, progress total) when IteratePixels8 starts,
// then with (base + rows done, total) after every row, in row order, always
// on the thread that called IteratePixels8.
using ProgressObserver = std::function<void(int32_t current, int32_t total)>;

// The question and answer of the host's last successful FrameSetup, which
// RenderFrame takes instead of asking again (FrameRequest::reuseFrameSetup).
// Every command but FrameSetup and Render forgets it.
struct FrameSetupAnswer {
    bool valid = false;
    int32_t width = 0;
    int32_t height = 0;
    int32_t quality = 0;
    DownsampleFactor downsampleX{1, 1};
    DownsampleFactor downsampleY{1, 1};
    std::vector<ParamSlot> slots;  // the declared slots as FrameSetup saw them
    EffectReply reply{};
};

// The checked copy of a module file that a loaded module runs from
// (module_file.cpp); hosts that load the same file share it.
struct ModuleCopy;

struct Host {
    Host();
    ~Host();  // unloads the module if one is loaded
    Host(const Host &) = delete;
    Host &operator=(const Host &) = delete;

    // The loaded module.
    void *library = nullptr;
    PluginDataEntryFunctionType pluginDataEntry = nullptr;
    FilterMainFunction filterMain = nullptr;
    std::vector<EffectRegistration> registrations;
    std::shared_ptr<ModuleCopy> moduleCopy;

    // The records handed to FilterMain by RunCommand.
    HostUtilities utilities{};
    HostContext context{};
    EffectReply reply{};
    PixelBuffer output{};

    // Parameter slots: [0] is the input layer, then the declared slots in order.
    // Their values are handed to FrameSetup and Render.
    std::vector<ParamSlot> params;
    std::vector<std::string> popupChoices;  // host's copy of each slot's choices ("" if none)
    int32_t reportedParamCount = 0;         // reply paramCount after the last ParamsSetup

    // key -> text, replacing default texts of the string tables opened afterwards.
    std::map<std::string, std::string> localized;

    std::vector<std::unique_ptr<StringTable>> tables;
    std::vector<std::unique_ptr<HandleEntry>> handles;
    std::unordered_map<void **, HandleEntry *> handleByAddress;
    int32_t handlesMade = 0;  // the last handle id given out
    // Blocks of disposed handles kept for reuse (Options::reuseHandleBlocks).
    struct SpareBlock {
        void *block;
        uint64_t size;  // the block's capacity
    };
    std::vector<SpareBlock> spareBlocks;

    CallRecord record;
    Faults faults;
    Options options;
    ProgressObserver progressObserver;

    FrameSetupAnswer lastFrameSetup;

    // Storage of the layer and output buffers used by RenderFrame.
    FrameBytes layerStorage;
    FrameBytes outputStorage;

    // The worker threads of this host alone, at options.threads.
    std::unique_ptr<WorkerPool, WorkerPoolDeleter> pool;
    int32_t poolThreadsAsked = 0;
    // UsableCpus() as the host first found it, for options.threads 0: read
    // once, not on every callback (0: not read yet).
    int32_t usableCpus = 0;
};

// Sets the thread's current host for callbacks that get no context (NewHandle,
// the string service, text). RunCommand and LoadModule set it themselves; a
// test calling host.utilities directly uses this.
struct CurrentHostScope {
    explicit CurrentHostScope(Host &host);
    ~CurrentHostScope();
    CurrentHostScope(const CurrentHostScope &) = delete;
    CurrentHostScope &operator=(const CurrentHostScope &) = delete;
    Host *previous;
};

// --- The CPUs ---------------------------------------------------------

// The CPUs the smallest CPU quota on the way from the process's cgroups to
// their roots allows, rounded up, from the texts of /proc/self/mountinfo and
// /proc/self/cgroup; the quota files are read under the mount points
// mountinfo names. 0: no quota.
int64_t CgroupCpuQuota(const std::string &mountinfo, const std::string &cgroups);

// --- Module and commands ---------------------------------------------

// Calls the module's registration entry once more with the host's callback
// (records are appended to host.registrations); returns its code.
int32_t RunRegistration(Host &host);

// Calls FilterMain with records of the caller's.
int32_t CallFilterMain(Host &host, int32_t command, EffectReply *reply, ParamSlot **params,
                       PixelBuffer *output);

// --- Record ------------------------------------------------------------

void ClearRecord(Host &host);

// What a host without call history does after every command: drops the
// handle events, progress reports, disposed handle entries (but the newest
// MaxRetiredHandles) and closed tables. Live handles, open tables, counters
// and problems stay.
void DropCallHistory(Host &host);

// Handles made and not yet disposed.
int32_t LiveHandleCount(const Host &host);

// Whether any string table is open.
bool AnyTableOpen(const Host &host);

// Makes the Nth NewHandle call from now fail (n >= 1).
void FailNthNewHandleFromNow(Host &host, int32_t n);

}  // namespace minihost

#endif
