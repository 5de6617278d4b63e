/* Preloaded into a program under test: counts the threads it starts and,
 * as it exits, writes to the file INNERGLOW_THREAD_COUNT_FILE names two
 * numbers: the threads started in all, and the most that any one thread
 * started (a pool's size, as its owner starts it). How many threads a
 * program starts for a job depends on what it decides, not on how fast the
 * machine runs it, so tests compare counts where they would otherwise
 * compare times. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <pthread.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>

static atomic_long started;
static atomic_long mostByOneThread;
static _Thread_local long startedHere;

typedef int (*CreateFunction)(pthread_t *, const pthread_attr_t *, void *(*)(void *), void *);

/* Programs linked against glibc 2.34 or later ask for pthread_create of
 * that version, which only a definition of the same version stands in for
 * (thread_count_shim.map); the next one is libc's own. */
__attribute__((visibility("default"))) int CountedCreate(pthread_t *thread,
                                                         const pthread_attr_t *attributes,
                                                         void *(*start)(void *), void *argument);
__asm__(".symver CountedCreate, pthread_create@@GLIBC_2.34");

int CountedCreate(pthread_t *thread, const pthread_attr_t *attributes, void *(*start)(void *),
                  void *argument) {
    static CreateFunction create;
    if (create == NULL) create = (CreateFunction)dlvsym(RTLD_NEXT, "pthread_create", "GLIBC_2.34");
    int result = create(thread, attributes, start, argument);
    if (result != 0) return result;
    atomic_fetch_add(&started, 1);
    long here = ++startedHere;
    long most = atomic_load(&mostByOneThread);
    while (here > most && !atomic_compare_exchange_weak(&mostByOneThread, &most, here)) {}
    return result;
}

__attribute__((destructor)) static void WriteCount(void) {
    const char *path = getenv("INNERGLOW_THREAD_COUNT_FILE");
    if (path == NULL) return;
    FILE *file = fopen(path, "w");
    if (file == NULL) return;
    fprintf(file, "%ld %ld\n", atomic_load(&started), atomic_load(&mostByOneThread));
    fclose(file);
}
