/*
 * Builds the toolkit's three synchronisation objects on pthreads: a recursive mutex, a binary
 * semaphore made of a flag, a mutex and a condition variable, and a reply object that carries an
 * int32 result from the posting thread to the waiting one. Each waiter loops on its flag around
 * the condition wait, so wakeups without a post are absorbed, and clears the flag under the lock
 * once it has it. Every function returns 0 except a semaphore wait whose time ran out.
 */
#include "ui/ui_mutex.h"

#include <errno.h>
#include <time.h>

int ui_mutex_init(ui_mutex* m, const char* /*name*/, int /*flags*/) {
  pthread_mutexattr_t attr;
  pthread_mutexattr_init(&attr);
  // Recursive: the owning thread may lock again without blocking, and each lock needs its own
  // unlock.
  pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
  pthread_mutex_init(&m->mutex, &attr);
  pthread_mutexattr_destroy(&attr);
  return 0;
}

int ui_mutex_destroy(ui_mutex* m) {
  pthread_mutex_destroy(&m->mutex);
  return 0;
}

int ui_mutex_lock(ui_mutex* m, int /*timeout*/) {
  pthread_mutex_lock(&m->mutex);
  return 0;
}

int ui_mutex_unlock(ui_mutex* m) {
  pthread_mutex_unlock(&m->mutex);
  return 0;
}

int ui_sem_init(ui_sem* s) {
  s->flag = 0;
  pthread_mutex_init(&s->mutex, nullptr);
  pthread_cond_init(&s->cond, nullptr);
  return 0;
}

int ui_sem_post(ui_sem* s) {
  pthread_mutex_lock(&s->mutex);
  // A flag rather than a count, so posts made before a wait merge into one.
  s->flag = 1;
  pthread_cond_signal(&s->cond);
  pthread_mutex_unlock(&s->mutex);
  return 0;
}

int ui_sem_wait(ui_sem* s) {
  pthread_mutex_lock(&s->mutex);
  while (s->flag == 0) pthread_cond_wait(&s->cond, &s->mutex);
  s->flag = 0;
  pthread_mutex_unlock(&s->mutex);
  return 0;
}

int ui_sem_wait_timeout(ui_sem* s, int ms) {
  struct timespec deadline;
  // The deadline is absolute on the realtime clock, the clock pthread_cond_timedwait uses by
  // default; ms 1500 adds 1 s and 500000000 ns, and nanoseconds of 1000000000 or more carry into
  // the seconds.
  clock_gettime(CLOCK_REALTIME, &deadline);
  deadline.tv_sec += ms / 1000;
  deadline.tv_nsec += static_cast<long>(ms % 1000) * 1000000L;
  if (deadline.tv_nsec >= 1000000000L) {
    deadline.tv_sec++;
    deadline.tv_nsec -= 1000000000L;
  }
  pthread_mutex_lock(&s->mutex);
  while (s->flag == 0) {
    // A post that lands as the time runs out still counts: the loop stops only when the wait timed
    // out and the flag is still 0.
    if (pthread_cond_timedwait(&s->cond, &s->mutex, &deadline) == ETIMEDOUT && s->flag == 0) break;
  }
  int ret = s->flag ? 0 : -1;
  s->flag = 0;
  pthread_mutex_unlock(&s->mutex);
  return ret;
}

int ui_sem_destroy(ui_sem* s) {
  pthread_cond_destroy(&s->cond);
  pthread_mutex_destroy(&s->mutex);
  return 0;
}

int ui_ack_init(ui_ack* a, const char* /*name*/) {
  a->posted = 0;
  a->result = 0;
  pthread_mutex_init(&a->mutex, nullptr);
  pthread_cond_init(&a->cond, nullptr);
  return 0;
}

int ui_ack_wait(ui_ack* a, int32_t* result, int /*timeout*/) {
  pthread_mutex_lock(&a->mutex);
  while (a->posted != 1) pthread_cond_wait(&a->cond, &a->mutex);
  if (result != nullptr) *result = a->result;
  a->posted = 0;
  pthread_mutex_unlock(&a->mutex);
  return 0;
}

int ui_ack_post(ui_ack* a, int32_t result) {
  pthread_mutex_lock(&a->mutex);
  // The result is stored before posted is set, both under the mutex, so the waiter never sees the
  // post without its result.
  a->result = result;
  a->posted = 1;
  pthread_cond_signal(&a->cond);
  pthread_mutex_unlock(&a->mutex);
  return 0;
}

int ui_ack_destroy(ui_ack* a) {
  pthread_cond_destroy(&a->cond);
  pthread_mutex_destroy(&a->mutex);
  return 0;
}
