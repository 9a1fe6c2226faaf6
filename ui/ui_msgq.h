// System V message queues carrying the toolkit's event records.  A record
// starts with its 32-bit code, which becomes the message type; the message
// text is the record's bytes behind the code word.
#pragma once
#include <stdint.h>
#include <sys/types.h>

#include "ui/ui_kobject.h"

// Results besides 0.
#define UI_MSGQ_EMPTY (-2)    // a non-waiting receive found the queue empty
#define UI_MSGQ_REFUSED (-3)  // the queue refused the send or the receive

struct ui_msgq {
  ui_kobject hdr;  // name only (not listed)
  int32_t key;
  int32_t id;  // System V queue identifier
};

// Opens the queue with mode 0600: the records carry raw pointers that the
// receiver follows, so no other user may reach the queue.  IPC_PRIVATE makes
// a queue no one else can name; with a key, a queue of that key that exists
// already (left by a run that was killed) is removed and a fresh one made,
// so no queue of an earlier run is ever shared.  The message size, capacity
// and flags are not applied (the queue holds what the system's limits
// allow).  NULL on failure.
ui_msgq* ui_msgq_create(key_t key, int message_size, int capacity, int flags);
// Removes the queue and frees the record; 0.
int ui_msgq_delete(ui_msgq* q);
// Sends record (length bytes, code word included) without waiting: 0, or -3
// (full, removed, bad code or length); after -3 errno tells why (EAGAIN:
// full).  A full queue is refused without a message.
int ui_msgq_send(ui_msgq* q, const void* record, int length);
// Receives the oldest message of any type into buffer: the code word, then
// at most length - 4 bytes (a longer message is cut).  Timeout 0 does not
// wait (-2 when empty); any other timeout waits.  0 or -3; after -3 errno
// tells why (EIDRM or EINVAL: the queue is gone).
int ui_msgq_recv(ui_msgq* q, void* buffer, int length, int timeout);
// The urgent path: sends nothing; 0.
int ui_msgq_send_urgent(ui_msgq* q, const void* record, int length);
