// The gate that admits the frames of a sequence within the budget.
#include "tool/memory_budget.h"

#include <malloc.h>

namespace {

void ChargeSeat(GateSeat &seat, uint64_t bytes) {
    MemoryGate &gate = *seat.gate;
    gate.charged = gate.charged - seat.charged + bytes;
    seat.charged = bytes;
    gate.changed.notify_all();
}

// Frees what the seat's worker keeps, then its charge; the allocator's
// freed pages go back to the system too, so the room is really there.
void GiveBack(GateSeat &seat, std::unique_lock<std::mutex> &lock) {
    lock.unlock();
    if (seat.kept.release) seat.kept.release(seat.kept.self);
    if (kSystemAllocator) malloc_trim(0);
    lock.lock();
    ChargeSeat(seat, 0);
}

}  // namespace

void AdmitFrame(GateSeat &seat, size_t frame, uint64_t bytes) {
    MemoryGate &gate = *seat.gate;
    std::unique_lock<std::mutex> lock(gate.lock);
    // The seat's kept storage serves this frame; it does not shrink for a
    // smaller one.
    auto needs = [&] { return std::max(bytes, seat.charged); };
    auto fits = [&] {
        uint64_t others = gate.charged - seat.charged;
        return others == 0 || others + needs() <= gate.budget;
    };
    auto firstInLine = [&] { return gate.waiting.empty() || *gate.waiting.begin() >= frame; };
    if (!fits() || !firstInLine()) {
        if (seat.charged > 0) GiveBack(seat, lock);
        gate.waiting.insert(frame);
        gate.changed.wait(lock, [&] { return fits() && *gate.waiting.begin() == frame; });
        gate.waiting.erase(frame);
    }
    ChargeSeat(seat, needs());
}

void SettleFrame(GateSeat &seat) {
    MemoryGate &gate = *seat.gate;
    uint64_t kept = seat.kept.bytes ? seat.kept.bytes(seat.kept.self) : 0;
    std::unique_lock<std::mutex> lock(gate.lock);
    ChargeSeat(seat, kept);
    if (!gate.waiting.empty() && seat.charged > 0) GiveBack(seat, lock);
}

void LeaveGate(GateSeat &seat) {
    std::unique_lock<std::mutex> lock(seat.gate->lock);
    if (seat.charged > 0) GiveBack(seat, lock);
}
