// Internals shared by the host library's files: the current host of the
// calling thread, the callbacks placed in the host's tables, and the checks
// of buffer records that FillBuffer, CopyBuffer and IteratePixels8 share.
#ifndef INNERGLOW_MINIHOST_INTERNAL_H
#define INNERGLOW_MINIHOST_INTERNAL_H

#include <cstdint>
#include <memory>
#include <string>

#include "minihost/inspection.h"

namespace minihost {

// The host whose call into the module is running on this thread, or null.
Host *CurrentHost();

// Records a misuse of the host's interface.
void ReportProblem(Host *host, const std::string &what);

// Closes a table the module never closed, leaving its slots' marks to any
// other host that still has the same table open.
void ForgetOpenTable(StringTable &table);

// The slot at a parameter index (0 = input layer), or null.
ParamSlot *FindParamSlot(Host &host, int32_t index);

// Drops the kept answer of the last FrameSetup (RenderFrame asks again).
void ForgetFrameSetup(Host &host);

// Frees the blocks of disposed handles the host keeps for reuse.
void FreeSpareBlocks(Host &host);

// --- Module files ----------------------------------------------------

// What keeps a module file from being loaded safely, or "" when it is a
// whole ELF shared object of this host's class, byte order and machine whose
// headers and segments lie within its size bytes.
std::string CheckModuleImage(const uint8_t *bytes, uint64_t size);

// Opens the file at path once, reads and checks it, and gives the sealed
// copy of what was checked (shared with every host that loaded the same,
// unchanged file); null with the reason when the file cannot be loaded.
std::shared_ptr<ModuleCopy> OpenCheckedModule(Host &host, const std::string &path,
                                              std::string *problem);

// The name the loader loads the copy by.
std::string LoadPathOf(const ModuleCopy &copy);

// Declared slots the host accepts; also the capacity reserved up front so the
// parameter array stays where it is while the module declares them.
constexpr size_t MaxParams = 64;

// Upper bounds on what the string service reads from a module's descriptor.
constexpr int64_t MaxStringSlots = 1024;
constexpr size_t MaxStringBytes = 4096;

// Callbacks of the host's tables.
int32_t AddParamCallback(EffectRef effectRef, int32_t index, const ParamSlot *slot);
int32_t OpenStringTableCallback(void **table, int32_t format);
const char *GetStringCallback(void *table, int32_t row, int32_t reserved1, int32_t reserved2);
int32_t CloseStringTableCallback(void **table);
HostHandle NewHandleCallback(uint64_t size);
void *LockHandleCallback(HostHandle handle);
void DisposeHandleCallback(HostHandle handle);
int32_t FillBufferCallback(EffectRef effectRef, const HostRect *area, const Pixel8 *color,
                           PixelBuffer *buffer);
int32_t CopyBufferCallback(EffectRef effectRef, const PixelBuffer *source, PixelBuffer *destination,
                           const HostRect *sourceRect, const HostRect *destinationRect);
int32_t IteratePixels8Callback(HostContext *context, int32_t progressBase, int32_t progressTotal,
                               const PixelBuffer *source, const HostRect *area, void *refcon,
                               PixelFunction function, PixelBuffer *destination);
int32_t FormatTextCallback(char *destination, int32_t capacity, const char *format,
                           const int32_t *values, int32_t valueCount);
int32_t CopyTextCallback(char *destination, int32_t capacity, const char *text);
int32_t RegisterEffectCallbackOfHost(void *hostData, const char *nameKey, const char *matchName,
                                     const char *categoryKey, const char *entryPointName,
                                     int32_t kind, int32_t firstValue, int32_t secondValue,
                                     int32_t reserved);

// --- Buffer checks ----------------------------------------------------

// A rectangle in 64 bits, so sums and differences of int32 fields cannot wrap.
struct WideRect {
    int64_t left, top, right, bottom;
};

WideRect Widen(const HostRect &rect);

inline int64_t RectWidth(const WideRect &r) { return r.right - r.left; }
inline int64_t RectHeight(const WideRect &r) { return r.bottom - r.top; }
inline bool RectEmpty(const WideRect &r) { return r.right <= r.left || r.bottom <= r.top; }

// The area a buffer's pixels cover, in its own coordinates: width by height
// pixels whose top-left corner is the extent's.
WideRect BufferArea(const PixelBuffer &buffer);

// Whether the record describes addressable pixels: non-negative size, data
// present when it has pixels, and rows at least as long as the width.
bool BufferUsable(const PixelBuffer &buffer);

bool RectInside(const WideRect &inner, const WideRect &outer);

// Address of the pixel at (x, y) in the buffer's own coordinates.
Pixel8 *PixelAt(const PixelBuffer &buffer, int64_t x, int64_t y);

// Refuses a call whose effect reference is not the running host's.
bool EffectRefMatches(EffectRef effectRef);

// Writes text into destination, cut at a UTF-8 character boundary to fit
// capacity with its terminating zero; counts a cut in the current host's
// record. capacity must be positive.
void WriteBoundedText(char *destination, int32_t capacity, const std::string &text);

}  // namespace minihost

#endif
