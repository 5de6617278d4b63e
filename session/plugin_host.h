// How the hosts that live inside another program (the frei0r filter, the
// MLT service, the Python module) are set up for a run of hours: their
// options, and their threads from the environment and the frames in flight.
// Where they find the module: session/plugin_location.h.
#ifndef INNERGLOW_SESSION_PLUGIN_HOST_H
#define INNERGLOW_SESSION_PLUGIN_HOST_H

#include <cstdint>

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

#endif
