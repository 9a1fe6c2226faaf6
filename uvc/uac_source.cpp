// UAC audio source: uac_pcm_thread polls the PCM hand-over every 20 ms and
// copies each frame once, into a free node of uac_cache (cut at the node's
// size, with a message), which then waits in the ok_queue for the device.
// The fetch has copied the frame out of the capture thread's slot under the
// slot's lock (media/audio_capture.cpp), so the capture thread may write its
// next frame while this thread copies.
#include "uvc/uac_source.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#include "media/sample_comm_venc_stream.h"
#include "uvc/frame_cache.h"

namespace {

constexpr useconds_t kIdlePollUs = 20000;

struct PcmThread {
  std::atomic<int> running{0};
  std::thread thread;
};

// Open and close come from the UAC device thread and from the gadget's
// close: the lock keeps the open flag and the thread record whole.
std::mutex g_lock;
bool g_open = false;
PcmThread g_pcm;

void PcmThreadBody(PcmThread* t) {
  while (t->running.load()) {
    unsigned char* pcm = nullptr;
    int len = SAMPLE_COMM_CallPcmFetchCallback(&pcm);
    if (len <= 0 || pcm == nullptr) {
      usleep(kIdlePollUs);
      continue;
    }
    std::shared_ptr<frame_cache> cache = uac_cache_get();
    frame_node_t* node = nullptr;
    if (!cache || frame_queue_get(cache->free_queue, &node) != 0) continue;  // no room: the frame is dropped
    node->used = 0;
    unsigned int n = static_cast<unsigned int>(len);
    if (n > node->size) {
      printf("data too long %d %d \n", len, node->size);
      n = node->size;
    }
    memcpy(node->mem, pcm, n);
    node->used += n;
    frame_queue_put(cache->ok_queue, node);
  }
}

}  // namespace

int uac_source_open() {
  std::lock_guard<std::mutex> lock(g_lock);
  if (g_open) return -1;
  g_open = true;
  g_pcm.running = 1;
  g_pcm.thread = std::thread(PcmThreadBody, &g_pcm);
  return 0;
}

int uac_source_close() {
  std::lock_guard<std::mutex> lock(g_lock);
  if (!g_open) return -1;
  g_open = false;
  g_pcm.running = 0;
  if (g_pcm.thread.joinable()) g_pcm.thread.join();
  return 0;
}
