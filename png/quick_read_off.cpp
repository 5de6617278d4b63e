// Builds without libdeflate have no quick reader: libpng reads every file.
#include "png/quick_read.h"

bool QuickReadApplies(const PngHeader &) { return false; }

uint64_t QuickReadBytes(const PngHeader &, uint64_t) { return 0; }

QuickRead QuickReadPixels(PngSource &, const PngHeader &, const PngDecodeLimits &,
                          const PixelDestination &, HeldBytes *, std::string *) {
    return QuickRead::Declined;
}
