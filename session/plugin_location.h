// Where a plug-in (the frei0r filter, the MLT service, the Python module)
// finds the effect module: beside its own file, wherever the program that
// loaded it took it from, or at INNERGLOW_MODULE.
#ifndef INNERGLOW_SESSION_PLUGIN_LOCATION_H
#define INNERGLOW_SESSION_PLUGIN_LOCATION_H

#include <string>
#include <vector>

// The folder of the loaded file (shared library) that holds address, with
// links resolved: a program loads a plug-in from folders of its own
// choosing, so only the file's real path says what lies beside it. "."
// when it cannot be found.
std::string FolderOfLoadedFile(const void *address);

// The module paths to try: the path in INNERGLOW_MODULE alone when it is
// set, otherwise each of the relative paths under folder.
std::vector<std::string> ModuleCandidatesIn(const std::string &folder,
                                            const std::vector<std::string> &relativePaths);

// The first candidate that exists, or "" when none does.
std::string FirstExistingPath(const std::vector<std::string> &candidates);

// The first candidate that exists, else the first one (whose load then
// fails with the loader's reason); *tried lists them all for a message.
std::string ChooseExistingPath(const std::vector<std::string> &candidates, std::string *tried);

#endif
