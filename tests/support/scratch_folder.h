// A folder of the test program's own for the files a test writes, so that
// two runs of the suite at once (two checkouts on one machine, or CI beside
// a developer's run) never write the same file.
#ifndef INNERGLOW_TESTS_SUPPORT_SCRATCH_FOLDER_H
#define INNERGLOW_TESTS_SUPPORT_SCRATCH_FOLDER_H

#include <string>

// Made under the temporary folder at the first call, and removed with what
// it holds when the program exits.
const std::string &ScratchFolder();

#endif
