// The blend targets of the modes whose formula divides or takes a square
// root (color dodge, color burn, soft light), as tables the composite's
// loops look up: for 8-bit layer and glow values they hold the exact
// formula rounded to the nearest level, halves up.
#ifndef INNERGLOW_COMPOSITE_BLEND_TARGETS_H
#define INNERGLOW_COMPOSITE_BLEND_TARGETS_H

#include <cstdint>

#include "composite/composite.h"

// 256 x 256 targets, entry glow * 256 + layer, built on first use and kept
// for the process; null for the modes the loops work out directly.
const uint32_t *BlendTargetTable(BlendMode mode);

#endif
