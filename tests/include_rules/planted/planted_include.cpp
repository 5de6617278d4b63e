// A file that breaks the include rules on purpose: the rules' own test runs
// the check on this folder and expects it to name this line. Never built.
#include "session/glow_frame.h"
