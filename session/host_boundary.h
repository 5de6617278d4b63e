// The one boundary between our C++ and a host's C code: every callback a
// host calls (frei0r's entry points, MLT's service callbacks) runs its work
// through CatchAtHostBoundary, so that no exception crosses into the host,
// whose C frames cannot unwind it and would take the whole program down.
#ifndef INNERGLOW_SESSION_HOST_BOUNDARY_H
#define INNERGLOW_SESSION_HOST_BOUNDARY_H

#include <new>

// Runs action(). Returns null when it returned, or, when it threw, what went
// wrong in a few words for the host's log: a static text, which needs no
// memory to report.
template <typename Action>
const char *CatchAtHostBoundary(Action &&action) noexcept {
    try {
        action();
        return nullptr;
    } catch (const std::bad_alloc &) { return "out of memory"; } catch (...) {
        return "an unexpected error";
    }
}

#endif
