// Frame caches of the USB gadget: pools of page-aligned buffers that the
// producers (video source, tracking library's frames, audio source) fill and
// the UVC and UAC devices lend to the driver as user-pointer buffers, so a
// frame is written once and never copied again.  Each cache has two locked
// FIFO queues: free_queue (empty nodes) and ok_queue (filled nodes).  A
// node that moves from one queue straight to the other (recycle, take_any)
// moves under both locks, the free queue's first, so that it is always in
// one of them for anyone who looks at both.
//
// A cache lives as long as anyone holds it: users take a reference with
// uvc_cache_get() / uac_cache_get() (null when none exists) for the span of
// one use; destroy only detaches the cache, and its memory goes with the
// last reference (the tracking thread may put a frame while the gadget is
// torn down).
#pragma once
#include <pthread.h>

#include <memory>

struct frame_node_t {
  void* mem;          // page-aligned, owned by the node
  unsigned int size;  // capacity: the requested size rounded up to whole pages
  unsigned int used;  // valid bytes at the start of mem
  frame_node_t* next;
};

struct frame_queue {
  frame_node_t* head;
  frame_node_t* tail;
  int count;
  pthread_mutex_t lock;
};

struct frame_cache {
  frame_queue* ok_queue;
  frame_queue* free_queue;
};

// 0, or -1 for a null argument or a lock that cannot be taken.
int frame_queue_put(frame_queue* queue, frame_node_t* node);
// 0 with the head node in *node; -1 (and *node null) when empty.
int frame_queue_get(frame_queue* queue, frame_node_t** node);
// A free node, else the oldest filled one (its frame is dropped), taken
// under both queues' locks; 0, or -1 (and *node null) when both are empty.
int frame_cache_take_any(frame_cache* cache, frame_node_t** node);
// Allocates count nodes of size bytes (rounded up to pages) into the queue;
// -1 at the first allocation failure (nodes made before it stay).
int frame_cache_add_nodes(frame_queue* queue, unsigned int size, int count);

// "uvc:cache_count" nodes of "uvc:imagesize" bytes; 0 or -1.
int uvc_cache_create();
// 6 nodes of 3840 bytes; 0 or -1.
int uac_cache_create();
void uvc_cache_destroy();
void uac_cache_destroy();
// Every filled node of uvc_cache back to its free queue, used 0, in one
// step under both locks.
void uvc_cache_recycle();
// The size uvc_cache's nodes are to have from now on (rounded up to pages):
// the committed format's largest frame may not fit the configured size.
// Nodes change size when a producer takes them (uvc_cache_fit).
void uvc_cache_set_node_size(unsigned int size);
// Gives a free node of uvc_cache, taken to be filled, the set size when its
// own differs; 0, or -1 when that memory cannot be had (the node keeps its
// memory).
int uvc_cache_fit(frame_node_t* node);

std::shared_ptr<frame_cache> uvc_cache_get();
std::shared_ptr<frame_cache> uac_cache_get();

// Page rounding of a node size (sysconf page size).
unsigned int frame_cache_round_size(unsigned int size);
