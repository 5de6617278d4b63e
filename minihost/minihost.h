// minihost: the host runtime inside every host we build (the command-line
// tool, the frei0r filter, the MLT filter, the editors' file writer): it
// does for the effect module what a host application does.
//
// It loads an effect module file, registers it, implements every callback of
// the host interface (parameters, string service, memory handles, buffer
// fill/copy/iteration, text), and runs commands and whole frames the way a
// host does. What it noticed the module doing wrong (leaks, double disposal,
// bad arguments) waits in its complaints until a host takes them.
//
// A host that runs for hours (the tool over a long sequence, a video filter)
// switches Options::keepCallHistory off: the host then keeps nothing per
// call beyond the current command, while leaks and tables left open are
// still reported.
//
// FillBuffer, CopyBuffer and IteratePixels8 spread their rows over worker
// threads of the Host's own (Options::threads), and a host built on it runs
// its own passes over a frame in bands on the same threads (RunRowBands,
// RunOrderedBands); the module itself is called on one thread, and no
// output depends on the thread count.
//
// The Host record itself, the call record and fault injection are for
// tests and fuzz targets: minihost/inspection.h.
#ifndef INNERGLOW_MINIHOST_MINIHOST_H
#define INNERGLOW_MINIHOST_MINIHOST_H

#include <cstdint>
#include <memory>
#include <string>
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
    int32_t firstValue = 0;  // the two numbers every record carries
    int32_t secondValue = 0;
    int32_t reserved = 0;
};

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
    // until the record is cleared or the Host ends. false (for long-running
    // hosts): after each command the host drops the handle events, the
    // progress reports, the entries of disposed handles but the newest
    // MaxRetiredHandles (inspection.h), and the closed string tables, so its
    // memory does not grow with the number of frames. Live handles and open
    // tables stay, so UnloadModule still reports what a module left behind.
    // A second DisposeHandle or a late LockHandle of one of the newest
    // disposed handles is still caught as "already disposed"; an older stale
    // handle is reported as one the host never made, unless its entry's
    // memory has since been given to a new handle, which the stale one then
    // names.
    bool keepCallHistory = true;
    // Threads FillBuffer, CopyBuffer and IteratePixels8 spread their rows
    // over: 0 the CPUs the process may use (UsableCpus), 1 the calling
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

// The CPUs this process may really use: those of its affinity mask
// (taskset, a batch job's binding), or fewer when a cgroup's CPU quota
// allows less time (cgroup v2 cpu.max, v1 cpu.cfs_quota_us over
// cpu.cfs_period_us, the smallest on the way to the hierarchy's root),
// rounded up. 1 to MaxHostThreads. What a host sizes its threads by.
int32_t UsableCpus();

// --- The host ----------------------------------------------------------

// One host instance: a module loaded into it, its parameter slots, its
// memory handles and worker threads. One thread at a time uses a Host;
// different Hosts run at the same time on different threads.
struct Host;

struct HostDeleter {
    void operator()(Host *host) const;  // unloads the module if one is loaded
};
using HostPtr = std::unique_ptr<Host, HostDeleter>;

HostPtr NewHost(const Options &options = Options());

const Options &OptionsOf(const Host &host);

// Takes effect from the next command on (a new thread count restarts the
// host's pool when it is next used).
void SetOptions(Host &host, const Options &options);

// --- Module ------------------------------------------------------------

// Reads the file once and checks that it is a whole ELF shared object of
// this host's class and machine, then dlopen of a sealed copy of what was
// checked (shared by every host that loads the same, unchanged file),
// registration, and resolution of the first record's entry point. On
// failure returns false with a message (naming what is wrong with the file,
// or with dlerror's text) and leaves no module loaded.
bool LoadModule(Host &host, const std::string &path, std::string *error);

// Reports handles never disposed and tables never closed as complaints,
// frees them, and closes the library. Safe to call when nothing is loaded.
void UnloadModule(Host &host);

bool ModuleLoaded(const Host &host);

// The records the module registered, in order.
const std::vector<EffectRegistration> &RegistrationsOf(const Host &host);

// --- Commands ----------------------------------------------------------

// Calls FilterMain with the host's context, reply, parameter array and
// output buffer. Before ParamsSetup the declared slots are dropped (a new
// instance); after it the reply's paramCount is remembered.
// Returns HostErrNotReady when no module is loaded.
int32_t RunCommand(Host &host, int32_t command);

// GlobalSetup then ParamsSetup; the first nonzero code.
int32_t SetupEffect(Host &host);

// The reply as the module left it after the last command.
const EffectReply &ReplyOf(const Host &host);

// --- Parameters --------------------------------------------------------

// Parameter slots: 0 is the input layer, then the declared slots in order.
int32_t SlotCount(const Host &host);

// The reply's paramCount after the last ParamsSetup.
int32_t ReportedParamCount(const Host &host);

// The slot at a parameter index (0 = input layer), or null.
const ParamSlot *FindParam(const Host &host, int32_t index);

// The host's copy of a popup slot's "|"-separated choices, which stays valid
// after the module's string table is closed; "" for other slots.
const std::string &PopupChoicesOf(const Host &host, int32_t index);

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
    // RenderFrame takes the answer of the host's last FrameSetup instead of
    // asking again, when that one was for a layer of this size, resolution
    // and quality and no parameter value has changed since (as after
    // RunFrameSetupForSize on the frame's header).
    bool reuseFrameSetup = false;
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

// FrameSetup for a layer of the request's size whose pixels are not there
// yet: the module sees a layer record with the size and no data (FrameSetup
// reads only the size), so a host can ask from a file's header before it
// decodes. request.layer and the layouts are not read. Returns as
// RunFrameSetup.
int32_t RunFrameSetupForSize(Host &host, const FrameRequest &request, FrameResult *result);

// FrameSetup (unless request.reuseFrameSetup finds its answer), output
// allocation at the reported size, Render. Returns the first nonzero code
// (the module's, or a HostErr code when the host refused, with
// result->error saying why).
int32_t RenderFrame(Host &host, const FrameRequest &request, FrameResult *result);

// --- Storage kept between frames --------------------------------------

// The bytes the host holds from one frame to the next so that the next
// frame of the same size costs no new memory: its layer and output storage
// and the blocks of disposed handles it keeps (Options::reuseHandleBlocks).
uint64_t KeptStorageBytes(const Host &host);

// Gives that storage back to the system, as a host does when memory runs
// short; the next frame makes it again. Only between frames: the last
// frame's output kept in the host (FrameResult::hostOutput) goes with it.
void ReleaseKeptStorage(Host &host);

// --- Work of a host in bands -------------------------------------------

// Work on rows first to end (exclusive) of an area, counted from its top.
using RowBandFunction = void (*)(void *state, int64_t firstRow, int64_t endRow);

// The pixels worth a woken thread of their own: for a pass that streams
// each pixel once (a copy, a fill, a reorder) at a fraction of a nanosecond
// a pixel, and for one that computes with each (a blend, a call of a pixel
// function) at about a nanosecond. Either way a thread gets a tenth of a
// millisecond of work or more; one woken for less spends much of it coming
// and going, and fetching rows that another core wrote, and the pass ends
// hardly sooner.
constexpr int64_t kStreamedPixelsPerThread = 512 * 1024;
constexpr int64_t kComputedPixelsPerThread = 256 * 1024;

// For work over an area of rows x width pixels that cannot fail and reports
// nothing: calls band for disjoint bands of rows that together cover 0 to
// rows, each once, on the calling thread and the host's workers (one for
// each pixelsPerThread pixels, at most the host's), in bands of at least
// minPixels pixels; on a host of one thread, once for all the rows. Bands
// touch only their own rows, so which thread runs which band never changes
// a result. Returns when every band is done.
void RunRowBands(Host &host, int64_t rows, int64_t width, int64_t minPixels, RowBandFunction band,
                 void *state, int64_t pixelsPerThread = kStreamedPixelsPerThread);

// Runs runBand(state, band) for every band from 0 to count - 1, each once,
// on the calling thread and the host's workers, and bandDone(state, band)
// on the calling thread for each band in band order, once every band
// before it is done. Bands cannot fail. Returns when every band is done.
void RunOrderedBands(Host &host, int64_t count, void *state, void (*runBand)(void *, int64_t),
                     void (*bandDone)(void *, int64_t));

// --- Complaints --------------------------------------------------------

// What the host noticed the module doing wrong since the last call (calls
// with bad arguments, handles never disposed, tables never closed), one
// entry each, taken out of the host's record.
std::vector<std::string> TakeComplaints(Host &host);

// --- Text --------------------------------------------------------------

// A text as a host shows it: "#{cr}" becomes "\n", "#{rsquo}" U+2019.
std::string DisplayText(const std::string &text);

// The reply's message (bounded by its capacity).
std::string ReplyMessage(const EffectReply &reply);

// Reads `key=text` lines into the host's localized texts, which replace the
// default texts of the string tables opened afterwards (blank lines and
// lines starting with '#' are skipped).
bool LoadLocalization(Host &host, const std::string &path, std::string *error);

}  // namespace minihost

#endif
