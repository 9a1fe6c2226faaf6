// Toolkit threads: named kernel objects (type 0) that any code can find from
// its own thread, and through them the application bound to that thread.
#pragma once
#include <pthread.h>
#include <stdint.h>

#include "ui/ui_kobject.h"
#include "ui/ui_mutex.h"

struct ui_app;

typedef void* (*ui_thread_entry_fn)(void* arg);

struct ui_thread {
  ui_kobject hdr;            // name of the thread, up to 15 characters
  pthread_t tid;             // compare with pthread_self() to know whether you run on it
  ui_list tlink;             // link in the thread list
  ui_thread_entry_fn entry;
  void* arg;
  ui_mutex start_lock;       // held by the creator until the record is complete
  ui_app* app;               // bound application; set and cleared by the thread itself
};

// Creates a joinable thread running entry(arg).  ui_thread_self already
// finds the record inside entry.  NULL on failure.
ui_thread* ui_thread_create(const char* name, ui_thread_entry_fn entry, void* arg);
// Joins the thread (its entry must be made to return first), then removes
// and frees the record.  0.
int ui_thread_destroy(ui_thread* thread);
// The calling thread's record; NULL on a thread not made by ui_thread_create.
ui_thread* ui_thread_self(void);
ui_thread* ui_thread_find(const char* name);
// Sleeps ticks x 20 ms; 0.
int ui_thread_sleep(uint32_t ticks);

// Empties the thread list (ui_kernel_init).
void ui_thread_list_init(void);
