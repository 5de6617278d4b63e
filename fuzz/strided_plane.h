// A plane of fixed-size samples laid out as a host might: rows top-down with
// positive row bytes or bottom-up with negative ones, with padding after
// each row, inside a canary-guarded block that holds exactly the rows'
// footprint (the last row ends at the block's end).
#ifndef INNERGLOW_FUZZ_STRIDED_PLANE_H
#define INNERGLOW_FUZZ_STRIDED_PLANE_H

#include <cstddef>
#include <cstdint>

#include "fuzz/guarded_block.h"

struct RowLayout8 {
    bool bottomUp = false;
    int32_t paddingBytes = 0;
};

struct StridedPlane {
    GuardedBlock block;
    uint8_t *row0 = nullptr;  // first sample of row 0
    int32_t rowBytes = 0;     // signed
    int32_t rowLength = 0;    // bytes of samples in a row
    int32_t height = 0;
};

// A plane of height rows of rowLength bytes; padding holds the canary. A
// plane without rows or samples gets an empty block (data still not null).
StridedPlane MakeStridedPlane(int32_t rowLength, int32_t height, RowLayout8 layout);

uint8_t *PlaneRow(const StridedPlane &plane, int32_t y);

// Whether every byte of the block outside the rows' samples (row padding
// and both margins) still holds the canary.
bool PlanePaddingIntact(const StridedPlane &plane);

#endif
