/*
 * Wraps pthreads in named kernel-object records (UI_KOBJECT_THREAD) and keeps every live record in
 * a circular list guarded by the global lock, so that any thread can find its own record by
 * comparing pthread ids. ui_thread_create holds the record's start_lock across pthread_create, so
 * ThreadEntry blocks until the tid is stored and the record is listed; only then does the user
 * entry run. ui_thread_destroy joins first, then unlinks and frees the record, so the entry must
 * be made to return beforehand.
 */
#include "ui/ui_thread.h"

#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "ui/ui_log.h"
#include "ui/ui_tick.h"

namespace {
// Starts as an empty circular list whose head points to itself; ui_thread_self walks it, so only
// threads listed here are found.
ui_list g_threads = {&g_threads, &g_threads};

void* ThreadEntry(void* p) {
  ui_thread* t = static_cast<ui_thread*>(p);
  UI_LOG_INFO("thread %.16s entry!\n", t->hdr.name);
  // The creator holds the start lock until the record is complete and listed.
  ui_mutex_lock(&t->start_lock, -1);
  ui_mutex_unlock(&t->start_lock);
  return t->entry(t->arg);
}
}  // namespace

void ui_thread_list_init(void) {
  ui_lock();
  ui_list_init(&g_threads);
  ui_unlock();
}

ui_thread* ui_thread_create(const char* name, ui_thread_entry_fn entry, void* arg) {
  ui_thread* t = reinterpret_cast<ui_thread*>(ui_kobject_new(UI_KOBJECT_THREAD, name));
  if (t == nullptr) return nullptr;
  t->entry = entry;
  t->arg = arg;
  t->app = nullptr;
  ui_list_init(&t->tlink);
  ui_mutex_init(&t->start_lock, "start", 0);
  // Taken before pthread_create so that ThreadEntry waits at its own lock until the tid is stored
  // and the record is linked; without this, ui_thread_self could return NULL inside entry.
  ui_mutex_lock(&t->start_lock, -1);
  pthread_t tid;
  int ret = pthread_create(&tid, nullptr, ThreadEntry, t);
  if (ret != 0) {
    UI_LOG(UI_LOG_LEVEL_ANY, "thread %.16s create: %s\n", t->hdr.name, strerror(ret));
    // The lock is released before it is destroyed, because no thread was started to take it.
    ui_mutex_unlock(&t->start_lock);
    ui_mutex_destroy(&t->start_lock);
    ui_kobject_delete(&t->hdr);
    return nullptr;
  }
  t->tid = tid;
  ui_lock();
  ui_list_insert_after(&g_threads, &t->tlink);
  ui_unlock();
  ui_mutex_unlock(&t->start_lock);
  UI_LOG_INFO("thread %.16s create!\n", t->hdr.name);
  return t;
}

int ui_thread_destroy(ui_thread* t) {
  if (t == nullptr) return -1;
  UI_LOG_INFO("thread %.16s wait for destroy...\n", t->hdr.name);
  // Blocks until entry returns; the record stays listed until the join completes.
  pthread_join(t->tid, nullptr);
  ui_mutex_destroy(&t->start_lock);
  ui_lock();
  ui_list_remove(&t->tlink);
  ui_unlock();
  UI_LOG_INFO("thread %.16s destroy!\n", t->hdr.name);
  ui_kobject_delete(&t->hdr);
  return 0;
}

ui_thread* ui_thread_self(void) {
  pthread_t self = pthread_self();
  ui_thread* found = nullptr;
  ui_lock();
  for (ui_list* n = g_threads.next; n != &g_threads; n = n->next) {
    ui_thread* t = ui_list_entry(n, ui_thread, tlink);
    if (pthread_equal(t->tid, self)) {
      found = t;
      break;
    }
  }
  ui_unlock();
  return found;
}

ui_thread* ui_thread_find(const char* name) {
  return reinterpret_cast<ui_thread*>(ui_kobject_find(name, UI_KOBJECT_THREAD));
}

int ui_thread_sleep(uint32_t ticks) {
  // The cast comes before the multiplication: for example, 3 ticks become 3 x 20 x 1000 = 60000
  // microseconds.
  usleep(static_cast<useconds_t>(ticks) * UI_TICK_MS * 1000u);
  return 0;
}
