// A file that breaks the include rules on purpose: the rules' own tests run
// the checks on this folder and expect them to name these lines. Never built.
#include "minihost/worker_pool.h"
#include "session/glow_frame.h"
