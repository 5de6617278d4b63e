// The frei0r interface as the filter sees it. frei0r.h guards against a
// second inclusion but declares its functions without C linkage for C++: so
// it is included inside extern "C", after <inttypes.h> (its integer types),
// which must then not be pulled in under C linkage itself.
#ifndef INNERGLOW_FREI0R_FREI0R_API_H
#define INNERGLOW_FREI0R_FREI0R_API_H

#include <inttypes.h>

extern "C" {
#include <frei0r.h>
}

#endif
