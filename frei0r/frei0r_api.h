// The frei0r interface as the filter sees it. frei0r.h guards against a second
// inclusion but not against C++ name mangling, and it uses uint32_t without
// including the header that defines it: so <inttypes.h> first, then the
// header inside extern "C".
#ifndef INNERGLOW_FREI0R_FREI0R_API_H
#define INNERGLOW_FREI0R_FREI0R_API_H

#include <inttypes.h>

extern "C" {
#include <frei0r.h>
}

#endif
