// The memory a run may take (--max-memory, or the default of
// session/memory_limits.h), and the gate that admits the frames of a
// sequence within it.
#ifndef INNERGLOW_TOOL_MEMORY_BUDGET_H
#define INNERGLOW_TOOL_MEMORY_BUDGET_H

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <set>
#include <string>

#include "session/memory_limits.h"

// Admits the frames of a sequence while the memory they hold stays within
// the budget. Each worker has a seat, charged with what it holds: the
// estimate of the frame it renders, or between frames the storage it keeps
// for the next. A frame goes in when the charges leave room for it, or
// when nothing else is charged (a frame over the budget alone was refused
// from its header already). A worker that has to wait first gives back its
// kept storage; a worker that finishes a frame while another waits gives
// back its storage at once, and so does one that leaves. The earliest
// waiting frame is admitted first, so a large frame is never passed over
// for ever by smaller ones; frames that fit while none waits go straight in.
struct MemoryGate {
    std::mutex lock;
    std::condition_variable changed;
    uint64_t budget = 0;
    uint64_t charged = 0;
    std::set<size_t> waiting;  // frames waiting for room, by their order
};

// A worker's storage kept from frame to frame: its size, and how to give
// it back.
struct KeptStorage {
    uint64_t (*bytes)(void *self) = nullptr;
    void (*release)(void *self) = nullptr;
    void *self = nullptr;
};

struct GateSeat {
    MemoryGate *gate = nullptr;
    KeptStorage kept;
    uint64_t charged = 0;
};

// Waits until frame (in the sequence's order), estimated at bytes, fits.
void AdmitFrame(GateSeat &seat, size_t frame, uint64_t bytes);

// After a frame: the seat is charged with the storage kept, or gives it
// back when another frame waits.
void SettleFrame(GateSeat &seat);

// A worker with no more frames gives back its storage and its charge.
void LeaveGate(GateSeat &seat);

#endif
