// The row stream's hooks, called only where the caller gave them and only
// for a range that holds rows.
#include "blur/row_stream.h"

#include <cstdint>

void FillStreamRows(const BlurRowStream &stream, int32_t first, int32_t end) {
    if (stream.fillRows != nullptr && first < end) { stream.fillRows(stream.context, first, end); }
}

void TakeStreamRows(const BlurRowStream &stream, int32_t first, int32_t end) {
    if (stream.takeRows != nullptr && first < end) { stream.takeRows(stream.context, first, end); }
}
