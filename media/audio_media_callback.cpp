// Weak stand-ins of the media callback registry (see audio_media_callback.h).
#include "media/audio_media_callback.h"

#include <atomic>

namespace {
// Atomic function pointers let registration and the calls below run on different threads; null
// means no callback is set.
std::atomic<MEDIA_STREAM_CALLBACK> g_pfnStream{nullptr};
std::atomic<MEDIA_PCM_FETCH_CALLBACK> g_pfnPcmFetch{nullptr};
}  // namespace

// The PTZ request callback is accepted but not stored; registration always reports 0.
__attribute__((weak)) int SAMPLE_COMM_SetMediaCallback(MEDIA_STREAM_CALLBACK pfnStream,
                                                       MEDIA_PCM_FETCH_CALLBACK pfnPcmFetch,
                                                       MEDIA_PTZ_REQUEST_CALLBACK) {
  g_pfnStream.store(pfnStream);
  g_pfnPcmFetch.store(pfnPcmFetch);
  return 0;
}

__attribute__((weak)) int SAMPLE_COMM_CallStreamCallback(int s32Chn, void* pPacket, int s32Len) {
  MEDIA_STREAM_CALLBACK pfn = g_pfnStream.load();
  // The stream callback's result is dropped; the call returns 0 whether or not a callback is
  // registered.
  if (pfn != nullptr) pfn(s32Chn, pPacket, s32Len);
  return 0;
}

__attribute__((weak)) int SAMPLE_COMM_CallPcmFetchCallback(unsigned char** ppData) {
  MEDIA_PCM_FETCH_CALLBACK pfn = g_pfnPcmFetch.load();
  // With no fetch callback registered this reports 0; otherwise it passes on the callback's value.
  return pfn != nullptr ? pfn(ppData) : 0;
}
