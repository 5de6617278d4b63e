// Loads one localization file through our host and says what came of it:
// "ok N" (N texts) and exit 0, or "failed N: reason" and exit 1. The
// localization test runs it with a read failure preloaded.
#include <cstdio>
#include <string>

#include "minihost/inspection.h"

int main(int argc, char **argv) {
    if (argc != 2) return 2;
    minihost::Host host;
    std::string error;
    if (!minihost::LoadLocalization(host, argv[1], &error)) {
        std::printf("failed %zu: %s\n", host.localized.size(), error.c_str());
        return 1;
    }
    std::printf("ok %zu\n", host.localized.size());
    return 0;
}
