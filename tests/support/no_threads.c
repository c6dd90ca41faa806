/* Preloaded into the test programs labelled single_thread (cmake/BrisvaneTesting.cmake), which
 * the TSan stage leaves out because ThreadSanitizer has nothing to see in a process without
 * threads: a thread started by one of them stops it, so that the label cannot go stale. The
 * programs it starts (servers, daemons) are not preloaded. */
#define _GNU_SOURCE
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>

__attribute__((constructor)) static void preload_this_process_only(void) { unsetenv("LD_PRELOAD"); }

int pthread_create(pthread_t* thread, const pthread_attr_t* attributes, void* (*start)(void*), void* argument) {
    (void)thread;
    (void)attributes;
    (void)start;
    (void)argument;
    fputs("This test program started a thread, but its label single_thread keeps it out of the TSan "
          "stage: take the label off its brisvane_test().\n",
          stderr);
    abort();
}
