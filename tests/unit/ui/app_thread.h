// A toolkit thread that owns an application and runs its event loop, for
// tests that drive applications from the test's own thread.
#pragma once
#include <functional>
#include <string>

#include "ui/ui.h"

class AppThread {
 public:
  // Creates the thread and waits until its application exists.  The thread
  // runs ui_app_run until the loop ends (ui_app_close), then destroys the
  // application.  With run = false it only runs body and destroys the
  // application.
  explicit AppThread(const char* name, std::function<void(ui_app*)> body = nullptr, bool run = true)
      : name_(name), body_(std::move(body)), run_(run) {
    ui_sem_init(&ready_);
    thread_ = ui_thread_create(name, Entry, this);
    if (thread_ != nullptr) ui_sem_wait(&ready_);
  }
  ~AppThread() {
    Join();
    ui_sem_destroy(&ready_);
  }
  AppThread(const AppThread&) = delete;
  AppThread& operator=(const AppThread&) = delete;

  ui_app* app() const { return app_; }
  int result() const { return result_; }
  ui_thread* thread() const { return thread_; }

  // Ends the loop and joins the thread.  The close waits for room in a
  // full queue: lost, it would leave the join waiting for ever.
  void Join() {
    if (thread_ == nullptr) return;
    if (run_ && app_ != nullptr) ui_app_close_wait(app_);
    Wait();
  }
  // Joins the thread once its loop has ended by itself.
  void Wait() {
    if (thread_ == nullptr) return;
    ui_thread_destroy(thread_);
    thread_ = nullptr;
  }

  // Runs fn on the application's thread, in turn with its events
  // (UI_EVENT_CALL), and waits for it.
  void Call(std::function<void()> fn) {
    CallObject call;
    call.obj.klass = &_ui_object;
    ui_class_construct(&_ui_object, &call.obj);
    call.obj.flags |= UI_OBJECT_STATIC;
    call.obj.handler = CallHandler;
    call.fn = std::move(fn);
    ui_sem_init(&call.done);
    ui_event_call ev = {};
    ev.hdr.code = UI_EVENT_CALL;
    ev.object = &call.obj;
    if (ui_post_event(app_, &ev.hdr, UI_EVENT_LEN_CALL) == 0) ui_sem_wait(&call.done);
    ui_sem_destroy(&call.done);
  }

 private:
  struct CallObject {
    ui_object obj;
    std::function<void()> fn;
    ui_sem done;
  };

  static int CallHandler(ui_object* obj, ui_event*, void*) {
    CallObject* call = reinterpret_cast<CallObject*>(obj);
    call->fn();
    ui_sem_post(&call->done);
    return 0;
  }

  static void* Entry(void* arg) {
    AppThread* self = static_cast<AppThread*>(arg);
    self->app_ = ui_app_create(self->name_.c_str());
    ui_sem_post(&self->ready_);
    if (self->app_ == nullptr) return nullptr;
    if (self->body_) self->body_(self->app_);
    if (self->run_) self->result_ = ui_app_run(self->app_);
    ui_app_destroy(self->app_);
    return nullptr;
  }

  std::string name_;
  std::function<void(ui_app*)> body_;
  bool run_;
  ui_sem ready_;
  ui_thread* thread_ = nullptr;
  ui_app* app_ = nullptr;
  int result_ = -1;
};
