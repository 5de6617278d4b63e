// Memory handles: NewHandle, LockHandle and DisposeHandle, tracked.
//
// Every handle is an entry the host keeps until it is destroyed, also after
// disposal, so a second DisposeHandle or a late LockHandle is recognised and
// reported instead of touching freed memory (a host without call history
// drops disposed entries after each command; a long-running one may keep
// their blocks for the next handles of the same size). New blocks are filled
// with 0xA5
// (unless switched off) so a module that reads memory it never wrote gives
// visibly wrong output.
#include "minihost/internal.h"

#include <cstdlib>
#include <cstring>

namespace minihost {

namespace {

constexpr unsigned char PoisonByte = 0xA5;

// Spare blocks a host keeps: a module's Render takes a handful of blocks.
constexpr size_t MaxSpareBlocks = 8;

// A reused block is made a sixteenth larger than asked, and serves any later
// handle it holds that is at most an eighth smaller: the blocks of frames
// whose sizes differ a little (another blur, a few pixels more) are then
// reused rather than kept beside each other.
uint64_t BlockCapacityFor(uint64_t size) { return size + size / 16; }

bool SpareServes(uint64_t capacity, uint64_t size) {
    return capacity >= size && capacity - size <= size / 8;
}

void *TakeSpareBlock(Host &host, uint64_t size, uint64_t *capacity) {
    auto &spares = host.spareBlocks;
    size_t best = spares.size();
    for (size_t i = 0; i < spares.size(); ++i)
        if (SpareServes(spares[i].size, size) &&
            (best == spares.size() || spares[i].size < spares[best].size))
            best = i;
    if (best == spares.size()) return nullptr;
    void *block = spares[best].block;
    *capacity = spares[best].size;
    spares.erase(spares.begin() + static_cast<std::ptrdiff_t>(best));
    return block;
}

void GiveBackBlock(Host &host, void *block, uint64_t capacity) {
    if (!host.options.reuseHandleBlocks || block == nullptr) {
        FreeFrameMemory(block, static_cast<size_t>(capacity));
        return;
    }
    auto &spares = host.spareBlocks;
    if (spares.size() == MaxSpareBlocks) {
        FreeFrameMemory(spares.front().block, static_cast<size_t>(spares.front().size));
        spares.erase(spares.begin());
    }
    spares.push_back(Host::SpareBlock{block, capacity});
}

void RecordEvent(Host &host, HandleEventKind kind, int32_t id, uint64_t size) {
    host.record.handleEvents.push_back(HandleEvent{kind, id, size});
}

HandleEntry *FindLiveHandle(Host &host, HostHandle handle, const char *operation) {
    if (handle == nullptr) {
        ReportProblem(&host, std::string(operation) + " of a null handle");
        return nullptr;
    }
    auto found = host.handleByAddress.find(handle);
    if (found == host.handleByAddress.end()) {
        ReportProblem(&host, std::string(operation) + " of a handle the host never made");
        return nullptr;
    }
    HandleEntry *entry = found->second;
    if (entry->disposed) {
        ReportProblem(&host, std::string(operation) + " of handle " + std::to_string(entry->id) +
                                 ", already disposed");
        return nullptr;
    }
    return entry;
}

}  // namespace

void FreeSpareBlocks(Host &host) {
    for (const Host::SpareBlock &spare : host.spareBlocks)
        FreeFrameMemory(spare.block, static_cast<size_t>(spare.size));
    host.spareBlocks.clear();
}

HostHandle NewHandleCallback(uint64_t size) {
    Host *host = CurrentHost();
    if (host == nullptr) return nullptr;
    int32_t call = ++host->record.newHandleCalls;
    void *block = nullptr;
    bool refused = call == host->faults.failNewHandleAt || size > host->options.maxHandleBytes;
    uint64_t capacity = size;
    if (!refused) block = TakeSpareBlock(*host, size, &capacity);
    if (!refused && block == nullptr) {
        if (host->options.reuseHandleBlocks) capacity = BlockCapacityFor(size);
        block = AllocateFrameMemory(static_cast<size_t>(capacity));
    }
    if (block == nullptr) {
        RecordEvent(*host, HandleEventKind::Refused, 0, size);
        return nullptr;
    }
    if (host->options.poisonNewMemory) std::memset(block, PoisonByte, static_cast<size_t>(size));
    auto entry = std::make_unique<HandleEntry>();
    entry->block = block;
    entry->size = size;
    entry->capacity = capacity;
    entry->id = ++host->handlesMade;
    HostHandle handle = &entry->block;
    host->handleByAddress[handle] = entry.get();
    RecordEvent(*host, HandleEventKind::Made, entry->id, size);
    host->handles.push_back(std::move(entry));
    return handle;
}

void *LockHandleCallback(HostHandle handle) {
    Host *host = CurrentHost();
    if (host == nullptr) return nullptr;
    HandleEntry *entry = FindLiveHandle(*host, handle, "LockHandle");
    if (entry == nullptr) return nullptr;
    entry->locked = true;
    RecordEvent(*host, HandleEventKind::Locked, entry->id, entry->size);
    return entry->block;
}

void DisposeHandleCallback(HostHandle handle) {
    Host *host = CurrentHost();
    if (host == nullptr) return;
    HandleEntry *entry = FindLiveHandle(*host, handle, "DisposeHandle");
    if (entry == nullptr) return;
    GiveBackBlock(*host, entry->block, entry->capacity);
    entry->block = nullptr;
    entry->disposed = true;
    RecordEvent(*host, HandleEventKind::Disposed, entry->id, entry->size);
}

}  // namespace minihost
