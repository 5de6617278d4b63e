// Value pickers shared by the fuzz targets.
#include "fuzz/pick_values.h"

// Needs declaredMax of at least 0 and small enough that adding two units (131072) does not
// overflow. Case 1 yields whole units only: 6553600 >> 16 is 100, so it picks 0 to 100 and shifts
// back. Case 2 strays up to two units past either end.
int32_t PickFixed(FuzzedDataProvider &data, int32_t declaredMax) {
    switch (data.ConsumeIntegralInRange<int>(0, 3)) {
        case 0: return data.ConsumeIntegralInRange<int32_t>(0, declaredMax);
        case 1: return data.ConsumeIntegralInRange<int32_t>(0, declaredMax >> 16) << 16;
        case 2: return data.ConsumeIntegralInRange<int32_t>(-(2 << 16), declaredMax + (2 << 16));
        default: return data.ConsumeIntegral<int32_t>();
    }
}

RowLayout8 PickLayout(FuzzedDataProvider &data, int32_t sampleBytes, int32_t extraBytes) {
    RowLayout8 layout;
    layout.bottomUp = data.ConsumeBool();
    layout.paddingBytes = sampleBytes * data.ConsumeIntegralInRange<int32_t>(0, 7);
    // Unlike the whole samples above, these bytes can leave the row starts misaligned for the
    // sample size.
    if (extraBytes > 0) layout.paddingBytes += data.ConsumeIntegralInRange<int32_t>(0, extraBytes);
    return layout;
}

DownsampleFactor PickDownsample(FuzzedDataProvider &data) {
    static const DownsampleFactor kFactors[] = {
        {1, 1}, {1, 1}, {1, 2},  {1, 3}, {2, 3}, {3, 4},         {1, 4},          {1, 8},
        {5, 1}, {0, 1}, {-1, 2}, {1, 0}, {0, 0}, {INT32_MAX, 1}, {1, UINT32_MAX}, {INT32_MIN, 7},
    };
    // One draw in eight skips the table. Exhausted input draws 0 here and then each type's
    // minimum.
    if (data.ConsumeIntegralInRange<int>(0, 7) != 0) return data.PickValueInArray(kFactors);
    DownsampleFactor factor;
    factor.numerator = data.ConsumeIntegral<int32_t>();
    factor.denominator = data.ConsumeIntegral<uint32_t>();
    return factor;
}
