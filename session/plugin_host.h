// What the hosts that live inside another program (the frei0r filter, the
// MLT service) share: how their host is set up for a run of hours, and
// where they find the effect module from their own file's place.
#ifndef INNERGLOW_SESSION_PLUGIN_HOST_H
#define INNERGLOW_SESSION_PLUGIN_HOST_H

#include <string>
#include <vector>

#include "minihost/minihost.h"

// A host for a filter that renders frame after frame for hours: no
// poisoned memory, handle blocks reused, no per-frame history, and its
// worker threads at INNERGLOW_THREADS (a whole number from 1 to the host's
// maximum), or the machine's cores when that is not set or not such a
// number.
void ConfigurePluginHost(minihost::Host &host);

// Gives a host set up so its share of the cores when hostsAtOnce hosts
// render at once: INNERGLOW_THREADS each when that is set, all the CPUs the
// process may use for a host alone, else those CPUs shared among the hosts,
// at least one each. The host's pool starts again only when its share
// changes, and the host must not be rendering.
void SharePluginHostCpus(minihost::Host &host, int64_t hostsAtOnce);

// The folder of the loaded file (shared library) that holds address, with
// links resolved: a program loads a plug-in from folders of its own
// choosing, so only the file's real path says what lies beside it. "."
// when it cannot be found.
std::string FolderOfLoadedFile(const void *address);

// The module paths to try: the path in INNERGLOW_MODULE alone when it is
// set, otherwise each of the relative paths under folder.
std::vector<std::string> ModuleCandidatesIn(const std::string &folder,
                                            const std::vector<std::string> &relativePaths);

// The first candidate that exists, else the first one (whose load then
// fails with the loader's reason); *tried lists them all for a message.
std::string ChooseExistingPath(const std::vector<std::string> &candidates, std::string *tried);

#endif
