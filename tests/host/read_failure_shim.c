/* Preloaded into a child process by the localization test: once
 * FAIL_READ_AFTER bytes of the file FAIL_READ_PATH have been read, every
 * further read of it fails with EIO, as a failing disk's would. Reads of
 * other files pass through untouched. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static int ReadsTheFile(int fd) {
    const char *path = getenv("FAIL_READ_PATH");
    if (path == NULL) return 0;
    char link[64], target[4096];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    ssize_t length = readlink(link, target, sizeof target - 1);
    if (length <= 0) return 0;
    target[length] = '\0';
    return strcmp(target, path) == 0;
}

__attribute__((visibility("default"))) ssize_t read(int fd, void *buffer, size_t count) {
    static ssize_t (*realRead)(int, void *, size_t);
    if (realRead == NULL) realRead = (ssize_t(*)(int, void *, size_t))dlsym(RTLD_NEXT, "read");
    if (ReadsTheFile(fd)) {
        off_t position = lseek(fd, 0, SEEK_CUR);
        off_t after = (off_t)atol(getenv("FAIL_READ_AFTER") ? getenv("FAIL_READ_AFTER") : "0");
        if (position >= after) {
            errno = EIO;
            return -1;
        }
        if ((off_t)count > after - position) count = (size_t)(after - position);
    }
    return realRead(fd, buffer, count);
}
