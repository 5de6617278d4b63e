// Strided planes inside guarded blocks: layout and padding checks.
#include "fuzz/strided_plane.h"

namespace {

size_t Stride(const StridedPlane &plane) {
    return static_cast<size_t>(plane.rowBytes < 0 ? -static_cast<int64_t>(plane.rowBytes)
                                                  : plane.rowBytes);
}

// Offset in the block's usable bytes of the row stored at memory position i.
size_t StoredRowOffset(const StridedPlane &plane, int32_t i) {
    // Position i counts from the lowest address, so in a bottom-up plane position 0 holds the last
    // row, not row 0.
    return static_cast<size_t>(i) * Stride(plane);
}

}  // namespace

// Rows of 12 bytes, height 3 and padding 4 give a stride of 16 and a footprint of 2 * 16 + 12 =
// 44. Top-down, row 0 starts at usable byte 0; bottom-up it starts at 32 with rowBytes -16, so row
// 2 lands at 0.
StridedPlane MakeStridedPlane(int32_t rowLength, int32_t height, RowLayout8 layout) {
    StridedPlane plane;
    if (rowLength <= 0 || height <= 0) {
        // A record without pixels: its data points at an empty guarded block.
        plane.block = MakeGuardedBlock(0);
        // rowLength and height stay 0 here, so PlanePaddingIntact checks the margins alone.
        plane.row0 = BlockData(plane.block);
        plane.rowBytes = layout.paddingBytes;
        return plane;
    }
    const size_t stride = static_cast<size_t>(rowLength) + static_cast<size_t>(layout.paddingBytes);
    const size_t footprint =
        stride * static_cast<size_t>(height - 1) + static_cast<size_t>(rowLength);
    plane.block = MakeGuardedBlock(footprint);
    plane.rowLength = rowLength;
    plane.height = height;
    plane.rowBytes = static_cast<int32_t>(layout.bottomUp ? -static_cast<int64_t>(stride) : stride);
    plane.row0 =
        BlockData(plane.block) + (layout.bottomUp ? stride * static_cast<size_t>(height - 1) : 0);
    return plane;
}

// y is not range-checked. The signed product lets negative rowBytes step toward lower addresses.
uint8_t *PlaneRow(const StridedPlane &plane, int32_t y) {
    return plane.row0 + static_cast<ptrdiff_t>(y) * plane.rowBytes;
}

bool PlanePaddingIntact(const StridedPlane &plane) {
    if (!MarginsIntact(plane.block)) return false;
    const size_t margin = plane.block.margin;
    // Stops before the last stored row, which has no padding: the right margin follows it directly
    // and is already checked. With the 44-byte example, usable bytes 12 to 15 and 28 to 31 are
    // compared.
    for (int32_t i = 0; i + 1 < plane.height; ++i) {
        const size_t paddingStart = margin + StoredRowOffset(plane, i) + plane.rowLength;
        const size_t paddingEnd = margin + StoredRowOffset(plane, i + 1);
        if (!CanaryRangeIntact(plane.block, paddingStart, paddingEnd)) return false;
    }
    return true;
}
