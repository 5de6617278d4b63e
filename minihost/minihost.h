// minihost: a small stand-in for the host application.
//
// It loads an effect module file, registers it, implements every callback of
// the host interface (parameters, string service, memory handles, buffer
// fill/copy/iteration, text), and runs commands and whole frames the way a
// host does. Tests and the command-line tool drive the module through it.
//
// Everything a test needs to see is kept in plain records on the Host: the
// registered effects, the declared parameters, the string tables, the
// handles, a record of the calls made, and problems found (leaks, double
// disposal, bad arguments). Faults can be injected into NewHandle, AddParam,
// OpenStringTable and the registration callback.
//
// A host that runs for hours (the tool over a long sequence, a video filter)
// switches Options::keepCallHistory off: the per-call history is then dropped
// after every command, while leaks and tables left open are still reported.
//
// FillBuffer, CopyBuffer and IteratePixels8 spread their rows over worker
// threads of the Host's own (Options::threads); the module itself is called
// on one thread, and no output depends on the thread count.
//
// A Host must stay at one address while a module is loaded: the effect
// reference handed to the module is the Host's address. One thread at a time
// uses a Host; different Hosts run at the same time on different threads.
#ifndef INNERGLOW_MINIHOST_MINIHOST_H
#define INNERGLOW_MINIHOST_MINIHOST_H

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "host/effect_host.h"

namespace minihost {

// Codes the host's own callbacks return when they refuse a call. Chosen away
// from the module's codes (0 and 4) so a test can tell who failed.
enum : int32_t {
    HostErrBadArgument = 1001,  // null pointer, bad index, bad count
    HostErrBadRect = 1002,      // rectangle outside its buffer, or unequal sizes
    HostErrBadBuffer = 1003,    // buffer record that describes no valid memory
    HostErrBadTable = 1004,     // unknown string table, bad descriptor or format
    HostErrTooLarge = 1005,     // an output the host will not allocate
    HostErrNotReady = 1006      // no module loaded, or parameters not declared
};

// Type code the host gives the input-layer slot (slot 0).
constexpr int32_t HostParamTypeLayer = 0;

// One record as the module registered it. The texts are copied: the module's
// own storage is gone when PluginDataEntryFunction returns.
struct EffectRegistration {
    std::string nameKey;
    std::string matchName;
    std::string categoryKey;
    std::string entryPointName;
    int32_t kind = 0;
    int32_t value13 = 0;
    int32_t value21 = 0;
    int32_t reserved = 0;
};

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
    int32_t id = 0;  // 1, 2, 3... in order of creation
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
};

// Problems kept when the host keeps no call history; one more line then says
// that further ones were not kept.
constexpr size_t MaxKeptProblems = 100;

// Entries of disposed handles a host without call history keeps (the newest),
// so that a stale handle of a recent frame is still recognised.
constexpr size_t MaxRetiredHandles = 64;

struct Options {
    bool poisonNewMemory = true;  // fill new handle blocks and the output with 0xA5
    // A long-running host keeps the blocks of disposed handles (a few, each
    // reused only for a handle of the same size) instead of giving them back,
    // so a module that takes the same blocks for every frame costs no fresh
    // pages each time. Off for tests: a block freed at disposal lets a memory
    // checker catch a module that uses it afterwards.
    bool reuseHandleBlocks = false;
    uint64_t maxHandleBytes = uint64_t(1) << 32;
    int64_t maxOutputPixels = int64_t(1) << 28;
    // true (for tests): every handle entry and every progress report is kept
    // until ClearRecord or the Host's end. false (for long-running hosts):
    // after each command the host drops the handle events, the progress
    // reports, the entries of disposed handles but the newest
    // MaxRetiredHandles, and the closed string tables, so its memory does not
    // grow with the number of frames. Live handles and open tables stay, so
    // UnloadModule still reports what a module left behind. A second
    // DisposeHandle or a late LockHandle of one of the newest disposed
    // handles is still caught as "already disposed"; an older stale handle
    // is reported as one the host never made, unless its entry's memory has
    // since been given to a new handle, which the stale one then names.
    bool keepCallHistory = true;
    // Threads FillBuffer, CopyBuffer and IteratePixels8 spread their rows
    // over: 0 the machine's cores (at most MaxHostThreads), 1 the calling
    // thread only (row by row, exactly as a single-threaded host), N the
    // calling thread and N - 1 workers of this host's own pool. The output
    // never depends on it. With several threads IteratePixels8 still calls
    // the pixel function once per pixel and reports progress in row order;
    // a pixel function's error stops the walk as soon as the workers see it
    // and is returned, and which other pixels were visited before that is
    // unspecified. The module itself is always called on one thread. A
    // host that runs several frames at once gives each host fewer threads.
    int32_t threads = 0;
};

// The most threads a host's pool runs.
constexpr int32_t MaxHostThreads = 256;

// A host's worker threads (worker_pool.h); started on first use.
struct WorkerPool;
struct WorkerPoolDeleter {
    void operator()(WorkerPool *pool) const;
};

// Called with (progress base, progress total) when IteratePixels8 starts,
// then with (base + rows done, total) after every row, in row order, always
// on the thread that called IteratePixels8.
using ProgressObserver = std::function<void(int32_t current, int32_t total)>;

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
        uint64_t size;
    };
    std::vector<SpareBlock> spareBlocks;

    CallRecord record;
    Faults faults;
    Options options;
    ProgressObserver progressObserver;

    // Storage of the layer and output buffers used by RenderFrame.
    std::vector<uint8_t> layerStorage;
    std::vector<uint8_t> outputStorage;

    // The worker threads of this host alone, at options.threads.
    std::unique_ptr<WorkerPool, WorkerPoolDeleter> pool;
    int32_t poolThreadsAsked = 0;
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

// --- Module ------------------------------------------------------------

// dlopen, registration, and resolution of the first record's entry point.
// On failure returns false with a message (including dlerror's text) and
// leaves no module loaded.
bool LoadModule(Host &host, const std::string &path, std::string *error);

// Reports handles never disposed and tables never closed as problems, frees
// them, and closes the library. Safe to call when nothing is loaded.
void UnloadModule(Host &host);

// Calls the module's registration entry once more with the host's callback
// (records are appended to host.registrations); returns its code.
int32_t RunRegistration(Host &host);

// --- Commands ----------------------------------------------------------

// Calls FilterMain with the host's context, reply, parameter array and
// output buffer. Before ParamsSetup the declared slots are dropped (a new
// instance); after it the reply's paramCount is remembered.
// Returns HostErrNotReady when no module is loaded.
int32_t RunCommand(Host &host, int32_t command);

// Calls FilterMain with records of the caller's.
int32_t CallFilterMain(Host &host, int32_t command, EffectReply *reply, ParamSlot **params,
                       PixelBuffer *output);

// GlobalSetup then ParamsSetup; the first nonzero code.
int32_t SetupEffect(Host &host);

// --- Parameters --------------------------------------------------------

// The slot at a parameter index (0 = input layer), or null.
ParamSlot *FindParam(Host &host, int32_t index);

// Override a declared value; false when the slot is missing or of another type.
bool SetSliderValue(Host &host, int32_t index, int32_t value);
bool SetColorValue(Host &host, int32_t index, Pixel8 value);
bool SetPopupValue(Host &host, int32_t index, int32_t value);

// --- Frames ------------------------------------------------------------

// How the host lays out a buffer's rows in memory. With negativeRowBytes
// the rows are stored bottom-up: data still points at row 0 and row y is
// at data + y * rowBytes, rowBytes < 0. paddingBytes are added to each row.
struct RowLayout {
    bool negativeRowBytes = false;
    int32_t paddingBytes = 0;
};

struct FrameRequest {
    const Pixel8 *layer = nullptr;  // width * height pixels, row 0 first, packed
    int32_t width = 0;
    int32_t height = 0;
    DownsampleFactor downsampleX{1, 1};
    DownsampleFactor downsampleY{1, 1};
    int32_t quality = 0;
    RowLayout layerLayout;
    RowLayout outputLayout;
    // As production hosts hand an effect their own frames: the layer buffer
    // is the memory at `layer` itself, not the host's copy of it (the module
    // only reads its input). Only for the packed top-down layout; others are
    // still copied into place.
    bool layerInPlace = false;
    // The output stays in the host's storage, described by
    // FrameResult::hostOutput until the host's next frame, instead of being
    // copied into FrameResult::pixels.
    bool keepOutputInHost = false;
};

struct FrameResult {
    int32_t frameSetupCode = 0;
    int32_t renderCode = 0;
    EffectReply reply{};  // as the module left it after Render (or FrameSetup)
    int32_t width = 0;    // the output size and origin FrameSetup reported
    int32_t height = 0;
    int32_t originX = 0;
    int32_t originY = 0;
    std::vector<Pixel8> pixels;  // width * height, row 0 first, packed (empty when kept in host)
    PixelBuffer hostOutput{};    // with keepOutputInHost: the output in the host's storage
    std::string error;           // why the host refused, when it did
};

// Places the layer and runs FrameSetup only: fills result's code, reply and
// size. Returns the code, or a HostErr code when the host refused.
int32_t RunFrameSetup(Host &host, const FrameRequest &request, FrameResult *result);

// FrameSetup, output allocation at the reported size, Render. Returns the
// first nonzero code (the module's, or a HostErr code when the host refused,
// with result->error saying why).
int32_t RenderFrame(Host &host, const FrameRequest &request, FrameResult *result);

// --- Text --------------------------------------------------------------

// A text as a host shows it: "#{cr}" becomes "\n", "#{rsquo}" U+2019.
std::string DisplayText(const std::string &text);

// The reply's message (bounded by its capacity).
std::string ReplyMessage(const EffectReply &reply);

// Reads `key=text` lines into host.localized (blank lines and lines starting
// with '#' are skipped).
bool LoadLocalization(Host &host, const std::string &path, std::string *error);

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
