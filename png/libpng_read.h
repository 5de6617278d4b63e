// The decoder's path through libpng, for every kind of file.
#ifndef INNERGLOW_PNG_LIBPNG_READ_H
#define INNERGLOW_PNG_LIBPNG_READ_H

#include <cstdint>
#include <string>
#include <vector>

#include "png/held_bytes.h"
#include "png/png_decode.h"

// Decodes the image into the destination. libpng reads the header's chunk,
// then fileBytes (what was read of the source past the header already),
// then the rest of the source.
bool LibpngReadPixels(PngSource &source, const PngHeader &header, const HeldBytes &fileBytes,
                      const PngDecodeLimits &limits, const PixelDestination &destination,
                      std::string *reason);

#endif
