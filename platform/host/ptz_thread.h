// Thread creation with real-time scheduling on the host: a thread asked for
// FIFO/RR priority that the host does not permit falls back to default
// scheduling, with one log line, so ptzd runs unprivileged.
#pragma once
#include <pthread.h>

// pthread_create() with the fallback: when the attributes ask for explicit
// real-time scheduling and creation fails with EPERM, the thread is created
// again with inherited (default) scheduling.
int PtzCreateThread(pthread_t* thread, const pthread_attr_t* attr, void* (*start)(void*), void* arg);
// pthread_setschedparam() on a running thread with the same fallback:
// returns 0 also when the host refused and the thread keeps default scheduling.
int PtzSetThreadPriority(pthread_t thread, int policy, int priority);
// The scheduling that the creator of a thread made through PtzCreateThread
// asked for (SCHED_OTHER and 0 when it set none), granted by the host or
// not: 0, or -1 for a thread not made that way.
int PtzThreadRequestedScheduling(pthread_t thread, int* policy, int* priority);
