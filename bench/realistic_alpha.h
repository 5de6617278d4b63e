// A frame-sized alpha plane that looks like a layer's matte: shapes with
// soft, anti-aliased edges on a transparent background, not noise, so the
// blur sees the long flat runs and the gradients of real footage.
#ifndef INNERGLOW_BENCH_REALISTIC_ALPHA_H
#define INNERGLOW_BENCH_REALISTIC_ALPHA_H

#include <cstdint>
#include <vector>

std::vector<uint8_t> RealisticAlpha(int32_t width, int32_t height);

#endif
