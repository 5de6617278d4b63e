// The table of one variant's pass routines, as the driver calls them: each
// with the plan whose zones it runs. The plain variant and every
// instruction-set variant fill one; the dispatch picks one per call.
#ifndef INNERGLOW_BLUR_PASS_TABLE_H
#define INNERGLOW_BLUR_PASS_TABLE_H

#include "blur/blur_engine.h"
#include "blur/span_plan.h"

#include <cstdint>

// The first pass: lineCount rows of the 8-bit plane into the 16-bit plane,
// through the zones of plan, divided by divisor (r * r).
typedef void (*RowPassRoutine)(const uint8_t *source, uint16_t *wide, int32_t lineCount,
                               int32_t sourceRowBytes, int32_t wideRowBytes, const SpanPlan &plan,
                               int32_t divisor);

// The second pass: lineCount columns of the 16-bit plane back into 8 bits,
// with the gain that plan's scaleMultiplier carries; scratch holds 8 bytes
// per column.
typedef void (*ColumnPassRoutine)(const uint16_t *wide, uint8_t *destination, int32_t lineCount,
                                  int32_t wideRowBytes, int32_t destinationRowBytes,
                                  const SpanPlan &plan, void *scratch);

// Both passes in bands, where the variant can: the plane is as wide as
// rowPlan's span and as high as columnPlan's. Returns false, having done
// nothing, for a plane that it leaves to the passes one after the other.
typedef bool (*BandedPassRoutine)(PlaneRef source, PlaneRef wide, PlaneRef destination,
                                  const SpanPlan &rowPlan, const SpanPlan &columnPlan, int32_t r,
                                  void *scratch, const BlurRowStream &stream);

struct BlurPassTable {
    RowPassRoutine rows;             // normal row plan
    RowPassRoutine rowsShort;        // short row plan
    ColumnPassRoutine columns;       // normal column plan
    ColumnPassRoutine columnsShort;  // short column plan
    BandedPassRoutine banded;        // null: always the passes one after the other
};

#endif
