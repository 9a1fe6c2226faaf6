// Frame caches: locked node queues and the two caches of the gadget.
#include "uvc/frame_cache.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "uvc/uvc_config.h"

namespace {

// Prints and returns false when pthread_mutex_lock fails; every caller turns that into a -1 return
// without touching the queue.
bool Lock(frame_queue* queue) {
  if (pthread_mutex_lock(&queue->lock) == 0) return true;
  fprintf(stderr, "failed to lock frame cache\n");
  return false;
}

// Both queues of a cache, the free queue's lock first: whoever holds both
// takes them in this order.
bool LockBoth(frame_cache* cache) {
  // If the ok queue's lock cannot be taken, the free queue's lock is released again, so on false
  // the caller holds neither lock.
  if (!Lock(cache->free_queue)) return false;
  if (Lock(cache->ok_queue)) return true;
  pthread_mutex_unlock(&cache->free_queue->lock);
  return false;
}

// Releases in the reverse order of LockBoth.
void UnlockBoth(frame_cache* cache) {
  pthread_mutex_unlock(&cache->ok_queue->lock);
  pthread_mutex_unlock(&cache->free_queue->lock);
}

// The caller must hold queue->lock. Clearing next keeps the new tail from carrying a stale link. A
// null tail marks an empty queue, so the node becomes both head and tail.
void PushLocked(frame_queue* queue, frame_node_t* node) {
  node->next = nullptr;
  ++queue->count;
  if (queue->tail == nullptr) {
    queue->head = queue->tail = node;
  } else {
    queue->tail->next = node;
    queue->tail = node;
  }
}

// The caller must hold queue->lock. Takes from the head, so nodes leave in the order they were
// put. Taking the last node resets head and tail together, which lets the next push see an empty
// queue.
frame_node_t* PopLocked(frame_queue* queue) {
  frame_node_t* head = queue->head;
  if (head != nullptr) {
    if (head->next != nullptr) {
      queue->head = head->next;
      --queue->count;
    } else {
      queue->head = queue->tail = nullptr;
      queue->count = 0;
    }
    head->next = nullptr;
  }
  return head;
}

}  // namespace

int frame_queue_put(frame_queue* queue, frame_node_t* node) {
  if (queue == nullptr || node == nullptr) return -1;
  if (!Lock(queue)) return -1;
  PushLocked(queue, node);
  pthread_mutex_unlock(&queue->lock);
  return 0;
}

int frame_queue_get(frame_queue* queue, frame_node_t** node) {
  // *node is nulled before the argument checks, so every failing call leaves it null.
  if (node != nullptr) *node = nullptr;
  if (queue == nullptr || node == nullptr) return -1;
  if (!Lock(queue)) return -1;
  *node = PopLocked(queue);
  pthread_mutex_unlock(&queue->lock);
  return *node ? 0 : -1;
}

int frame_cache_take_any(frame_cache* cache, frame_node_t** node) {
  if (node != nullptr) *node = nullptr;
  if (cache == nullptr || node == nullptr || !LockBoth(cache)) return -1;
  *node = PopLocked(cache->free_queue);
  // Only when no free node exists is the oldest filled node taken, and its frame is lost.
  if (*node == nullptr) *node = PopLocked(cache->ok_queue);
  UnlockBoth(cache);
  return *node ? 0 : -1;
}

// Rounds up to whole pages. With 4096-byte pages, 3840 becomes (3840+4095)/4096*4096 = 4096, while
// 1843200 stays 1843200 (exactly 450 pages); 0 stays 0.
unsigned int frame_cache_round_size(unsigned int size) {
  unsigned long page = static_cast<unsigned long>(sysconf(_SC_PAGESIZE));
  return static_cast<unsigned int>((size + page - 1) / page * page);
}

int frame_cache_add_nodes(frame_queue* queue, unsigned int size, int count) {
  unsigned int rounded = frame_cache_round_size(size);
  size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  for (int i = 0; i < count; ++i) {
    frame_node_t* node = static_cast<frame_node_t*>(calloc(1, sizeof(frame_node_t)));
    if (node == nullptr) {
      fprintf(stderr, "failed to malloc frame_node_t\n");
      return -1;
    }
    // A size that rounds to 0 never reaches posix_memalign and counts as a failure. That node is
    // freed, but nodes already put in the queue remain there.
    if (rounded == 0 || posix_memalign(&node->mem, page, rounded) != 0) {
      fprintf(stderr, "failed to malloc frame_node_t->mem field\n");
      free(node);
      return -1;
    }
    node->size = rounded;
    frame_queue_put(queue, node);
  }
  return 0;
}

namespace {

frame_queue* NewQueue() {
  frame_queue* q = static_cast<frame_queue*>(calloc(1, sizeof(frame_queue)));
  // A queue whose mutex failed to initialize is freed and reported as null.
  if (q != nullptr && pthread_mutex_init(&q->lock, nullptr) != 0) {
    free(q);
    return nullptr;
  }
  return q;
}

void FreeQueue(frame_queue* q) {
  if (q == nullptr) return;
  frame_node_t* node = nullptr;
  // Drains the queue until frame_queue_get reports it empty; each node owns its mem, so both are
  // freed.
  while (frame_queue_get(q, &node) == 0) {
    free(node->mem);
    free(node);
  }
  pthread_mutex_destroy(&q->lock);
  free(q);
}

// Also serves as the shared_ptr deleter, so it runs when the last reference to a created cache
// goes.
void FreeCache(frame_cache* c) {
  if (c == nullptr) return;
  FreeQueue(c->ok_queue);
  FreeQueue(c->free_queue);
  free(c);
}

// The messages of the two caches (the audio cache's go to standard output,
// as the gadget has always printed them).
struct CacheWords {
  FILE* out;
  const char* nl;
  const char* recordFailure;
  const char* nullCache;
  const char* init;
};
const CacheWords kUvcWords = {stderr, "\n", "malloc uvc_cache failure\n", "the uvc cache is null", "init uvc cache failure"};
const CacheWords kUacWords = {stdout, "\n", "malloc uac_cache failure\n", "the uac cache is null", "init uac cache failure"};

std::mutex g_lock;
std::shared_ptr<frame_cache> g_uvc, g_uac;
std::atomic<unsigned int> g_uvcNodeSize{0};  // 0: nodes keep their size

int Create(std::shared_ptr<frame_cache>* slot, const CacheWords& w, unsigned int size, int count) {
  frame_cache* c = static_cast<frame_cache*>(calloc(1, sizeof(frame_cache)));
  if (c == nullptr) {
    fputs(w.recordFailure, w.out);
    return -1;
  }
  c->ok_queue = NewQueue();
  c->free_queue = NewQueue();
  if (c->ok_queue == nullptr || c->free_queue == nullptr) {
    fprintf(w.out, "%s%s", c->ok_queue ? "malloc free_queue failure" : "malloc ok_queue failure ", w.nl);
    fprintf(stderr, "malloc frame cache failure\n");
    fprintf(w.out, "%s%s", w.init, w.nl);
    FreeCache(c);
    return -1;
  }
  frame_cache_add_nodes(c->free_queue, size, count);  // a smaller cache is still a cache
  // The shared_ptr is built outside g_lock. The slot's previous cache, if any, is released when
  // `made` goes out of scope after the move, which happens once the guard is gone.
  std::shared_ptr<frame_cache> made(c, FreeCache);
  std::lock_guard<std::mutex> lock(g_lock);
  *slot = std::move(made);
  return 0;
}

void Destroy(std::shared_ptr<frame_cache>* slot) {
  std::shared_ptr<frame_cache> gone;
  std::lock_guard<std::mutex> lock(g_lock);
  gone.swap(*slot);  // freed here, or by the last user still holding it
}

}  // namespace

int uvc_cache_create() {
  int size = get_config_value("uvc:imagesize", 1843200);
  int count = get_config_value("uvc:cache_count", 6);
  // Cleared so the new cache's nodes keep their configured size until uvc_cache_set_node_size is
  // called.
  g_uvcNodeSize = 0;
  // A non-positive configured size becomes 0. Create then makes the cache with no nodes and still
  // returns 0.
  return Create(&g_uvc, kUvcWords, size > 0 ? static_cast<unsigned int>(size) : 0u, count);
}

int uac_cache_create() { return Create(&g_uac, kUacWords, 3840, 6); }

void uvc_cache_destroy() { Destroy(&g_uvc); }

void uvc_cache_set_node_size(unsigned int size) { g_uvcNodeSize = frame_cache_round_size(size); }

int uvc_cache_fit(frame_node_t* node) {
  const unsigned int want = g_uvcNodeSize.load();
  // Returns 0 without any change for a null node, an unset size, or a node that already has the
  // wanted size.
  if (node == nullptr || want == 0 || node->size == want) return 0;
  void* mem = nullptr;
  // The new memory is obtained before the old is freed, so on failure the node keeps its buffer
  // and size.
  if (posix_memalign(&mem, static_cast<size_t>(sysconf(_SC_PAGESIZE)), want) != 0) return -1;
  free(node->mem);
  node->mem = mem;
  node->size = want;
  // The old frame's bytes did not move, so none are valid in the new memory.
  node->used = 0;
  return 0;
}
void uac_cache_destroy() { Destroy(&g_uac); }

// The copy is taken under g_lock. The caller's reference keeps the cache alive even if
// uvc_cache_destroy runs meanwhile.
std::shared_ptr<frame_cache> uvc_cache_get() {
  std::lock_guard<std::mutex> lock(g_lock);
  return g_uvc;
}

std::shared_ptr<frame_cache> uac_cache_get() {
  std::lock_guard<std::mutex> lock(g_lock);
  return g_uac;
}

void uvc_cache_recycle() {
  std::shared_ptr<frame_cache> c = uvc_cache_get();
  // Does nothing when no cache exists or the locks cannot be taken.
  if (!c || !LockBoth(c.get())) return;
  // In one step: a node is never out of both queues on its way.
  while (frame_node_t* node = PopLocked(c->ok_queue)) {
    node->used = 0;
    PushLocked(c->free_queue, node);
  }
  UnlockBoth(c.get());
}
