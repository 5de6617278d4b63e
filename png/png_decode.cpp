// The load phase: the quick reader when the file is of its kind, libpng for
// the rest and for whatever the quick reader declines, handed the bytes the
// quick reader took so that the source is read once, front to back.
#include "png/png_decode.h"

#include "png/libpng_read.h"
#include "png/quick_read.h"

bool DecodePng(PngSource &source, const PngHeader &header, const PngDecodeLimits &limits,
               const PixelDestination &destination, std::string *reason) {
    HeldBytes fileBytes{HeldAllocator<uint8_t>(source.storage)};
    if (QuickReadApplies(header)) {
        switch (QuickReadPixels(source, header, limits, destination, &fileBytes, reason)) {
            case QuickRead::Decoded: return true;
            case QuickRead::Refused: return false;
            case QuickRead::Declined: break;
        }
    }
    return LibpngReadPixels(source, header, fileBytes, limits, destination, reason);
}
