// Mutex, binary semaphore and reply object of the toolkit.
#pragma once
#include <pthread.h>
#include <stdint.h>

#include "ui/ui_kobject.h"

// A recursive mutex behind a kernel-object header (the header is not filled
// in and the mutex is not listed).
struct ui_mutex {
  ui_kobject hdr;
  pthread_mutex_t mutex;
};

// name and flags are accepted and not kept.  Each returns 0.
int ui_mutex_init(ui_mutex* m, const char* name, int flags);
int ui_mutex_destroy(ui_mutex* m);
// Waits as long as needed; the timeout (-1 at every call site) is ignored.
int ui_mutex_lock(ui_mutex* m, int timeout);
int ui_mutex_unlock(ui_mutex* m);

// Binary semaphore: posts do not accumulate, two posts before a wait release
// one wait.  May live on the waiter's stack.
struct ui_sem {
  int32_t flag;  // 1 = posted
  pthread_mutex_t mutex;
  pthread_cond_t cond;
};

int ui_sem_init(ui_sem* s);
int ui_sem_post(ui_sem* s);
// Waits without time-out until posted, then clears the post.
int ui_sem_wait(ui_sem* s);
// Waits at most ms milliseconds: 0 when posted (the post is cleared), -1
// when the time ran out.
int ui_sem_wait_timeout(ui_sem* s, int ms);
int ui_sem_destroy(ui_sem* s);

// Reply object of a synchronous event.
struct ui_ack {
  ui_kobject hdr;  // not filled in
  pthread_mutex_t mutex;
  pthread_cond_t cond;
  int32_t posted;
  int32_t result;
};

// The name ("ack") is not kept.
int ui_ack_init(ui_ack* a, const char* name = nullptr);
// Waits until posted, copies the result out (when result is not NULL) and
// clears the post; the timeout (-1 at the only call site) is ignored.
int ui_ack_wait(ui_ack* a, int32_t* result, int timeout);
int ui_ack_post(ui_ack* a, int32_t result);
int ui_ack_destroy(ui_ack* a);
