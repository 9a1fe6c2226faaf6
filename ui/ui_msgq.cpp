#include "ui/ui_msgq.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ipc.h>
#include <sys/msg.h>

// The kernel orders a message's receive after its send, which the thread
// sanitizer cannot see; the records carry pointers to memory the sender
// wrote, so sanitizer builds are told of the ordering.
#if defined(__SANITIZE_THREAD__)
extern "C" void __tsan_acquire(void* addr);
extern "C" void __tsan_release(void* addr);
#define UI_MSGQ_RELEASE(q) __tsan_release(q)
#define UI_MSGQ_ACQUIRE(q) __tsan_acquire(q)
#else
#define UI_MSGQ_RELEASE(q) ((void)(q))
#define UI_MSGQ_ACQUIRE(q) ((void)(q))
#endif

namespace {
// Message buffer: System V's {long type; text}.  Small records use the
// stack; larger ones the heap.
struct MsgBuffer {
  explicit MsgBuffer(size_t text) : size(sizeof(long) + text) {
    data = size <= sizeof(local) ? local : static_cast<char*>(malloc(size));
  }
  ~MsgBuffer() {
    if (data != local) free(data);
  }
  MsgBuffer(const MsgBuffer&) = delete;
  MsgBuffer& operator=(const MsgBuffer&) = delete;
  long* type() { return reinterpret_cast<long*>(data); }
  char* text() { return data + sizeof(long); }
  size_t size;
  alignas(long) char local[256];
  char* data;
};
}  // namespace

ui_msgq* ui_msgq_create(key_t key, int /*message_size*/, int /*capacity*/, int /*flags*/) {
  ui_msgq* q = static_cast<ui_msgq*>(calloc(1, sizeof(ui_msgq)));
  if (q == nullptr) return nullptr;
  q->hdr.type = UI_KOBJECT_MSGQ;
  q->key = key;
  if (key == IPC_PRIVATE) {
    q->id = msgget(key, IPC_CREAT | 0600);
  } else {
    // A queue of this key that exists already was left by an earlier run
    // that did not end cleanly: it goes, with whatever it still holds
    // (records whose pointers belong to that run), and a fresh one is made.
    q->id = msgget(key, IPC_CREAT | IPC_EXCL | 0600);
    if (q->id < 0 && errno == EEXIST) {
      int stale = msgget(key, 0);
      if (stale >= 0 && msgctl(stale, IPC_RMID, nullptr) == 0) printf("removed a stale msq, key 0x%x\n", key);
      q->id = msgget(key, IPC_CREAT | IPC_EXCL | 0600);
    }
  }
  if (q->id < 0) {
    int err = errno;
    printf("failed to create msq | errno=%d [%s]\n", err, strerror(err));
    free(q);
    return nullptr;
  }
  return q;
}

int ui_msgq_delete(ui_msgq* q) {
  if (q == nullptr) return 0;
  msgctl(q->id, IPC_RMID, nullptr);
  free(q);
  return 0;
}

int ui_msgq_send(ui_msgq* q, const void* record, int length) {
  if (q == nullptr || record == nullptr || length < 4) {
    errno = EINVAL;
    return UI_MSGQ_REFUSED;
  }
  size_t text = static_cast<size_t>(length) - 4;
  MsgBuffer msg(text);
  if (msg.data == nullptr) return UI_MSGQ_REFUSED;
  int32_t code;
  memcpy(&code, record, sizeof(code));
  *msg.type() = code;
  memcpy(msg.text(), static_cast<const char*>(record) + 4, text);
  UI_MSGQ_RELEASE(q);
  while (msgsnd(q->id, msg.data, text, IPC_NOWAIT) != 0) {
    if (errno == EINTR) continue;
    int err = errno;
    // A full queue is the sender's to report (timer expiries are dropped
    // silently).
    if (err != EAGAIN) printf("msgsnd() write msg failed,errno=%d[%s]\n", err, strerror(err));
    errno = err;
    return UI_MSGQ_REFUSED;
  }
  return 0;
}

int ui_msgq_recv(ui_msgq* q, void* buffer, int length, int timeout) {
  if (q == nullptr || buffer == nullptr || length < 4) {
    errno = EINVAL;
    return UI_MSGQ_REFUSED;
  }
  size_t text = static_cast<size_t>(length) - 4;
  MsgBuffer msg(text);
  if (msg.data == nullptr) return UI_MSGQ_REFUSED;
  // MSG_NOERROR: a message longer than the buffer is cut rather than left at
  // the head of the queue, where it would fail every later receive.
  int flags = MSG_NOERROR | (timeout == 0 ? IPC_NOWAIT : 0);
  ssize_t got;
  while ((got = msgrcv(q->id, msg.data, text, 0, flags)) < 0) {
    if (errno == EINTR) continue;  // a signal handler ran on this thread
    if (timeout == 0 && errno == ENOMSG) return UI_MSGQ_EMPTY;
    int err = errno;
    printf("msgrcv() recevie msg failed,errno=%d[%s]\n", err, strerror(err));
    errno = err;
    return UI_MSGQ_REFUSED;
  }
  UI_MSGQ_ACQUIRE(q);
  int32_t code = static_cast<int32_t>(*msg.type());
  memcpy(buffer, &code, sizeof(code));
  memcpy(static_cast<char*>(buffer) + 4, msg.text(), static_cast<size_t>(got));
  return 0;
}

int ui_msgq_send_urgent(ui_msgq* /*q*/, const void* /*record*/, int /*length*/) { return 0; }
