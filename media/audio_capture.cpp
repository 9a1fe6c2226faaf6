// The audio capture thread "hi_AiProc" and the PCM hand-over to the USB
// audio source.
#include <errno.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/select.h>
#include <unistd.h>

#include <mutex>

#include "media/audio.h"
#include "media/media_comm.h"
#include "media/retry_episode.h"
#include "media/sample_comm_venc_stream.h"

// Indexed by input channel; SpawnCapture and SAMPLE_COMM_AUDIO_DestoryTrdAi change records only
// under g_trdTableLock.
AUDIO_CAPTURE_TRD_S g_astAudioCaptureTrd[AUDIO_CAPTURE_TRD_MAX];
AUDIO_PCM_SLOT_S g_stPcmSlot;
std::atomic<int32_t> g_s32IspPowerMode{0};

namespace {
// Guards both the length and the bytes of g_stPcmSlot between the capture thread and the fetcher.
std::mutex g_PcmSlotLock;
// A single buffer for every fetch: a second fetch overwrites the frame the first one handed out.
uint8_t g_au8PcmReaderBuf[AUDIO_PCM_SLOT_BYTES];  // the reader's copy of a fetched frame

constexpr int kAacSamplesPerChannel = 1024;

// Reads the record's configuration, allocates a stereo scratch buffer and the packet buffer, and
// opens the AAC encoder. It then loops on the channel's fd with a 1 s select, takes each frame,
// feeds the PCM slot, the encoder channel or the AAC path, and the loop-through, and releases the
// frame. Every exit passes through out, which closes the encoder, frees the buffers and clears
// s32Run.
void* AiProc(void* arg) {
  AUDIO_CAPTURE_TRD_S* pstTrd = static_cast<AUDIO_CAPTURE_TRD_S*>(arg);
  pthread_setname_np(pthread_self(), "hi_AiProc");

  const int32_t s32Cfg = pstTrd->s32AencChnOrCfg;
  const bool bTwoChannels = AudioCfgSoundType(s32Cfg) == 2;
  // One AAC frame as encoder input: 1024 samples x 2 bytes, so 2048 for one channel and 4096 for
  // two.
  const int s32PcmBytes = bTwoChannels ? 4096 : 2048;
  uint8_t* pu8Pcm = static_cast<uint8_t*>(malloc(s32PcmBytes));
  // The result is not looked at: if opening fails, AACEncodeFrame returns 0 for every frame, so
  // capture, the PCM slot and loop-through go on without AAC packets.
  AACEncodeOpen(1, s32Cfg);
  ENC_H26x_FRAME_INFO* pstPacket = static_cast<ENC_H26x_FRAME_INFO*>(malloc(AUDIO_PACKET_BYTES));
  AI_CHN_PARAM_S stChnParam;
  int32_t s32Fd = -1;
  RetryEpisode stFailures;

  if (pu8Pcm == nullptr || pstPacket == nullptr) {
    printf("%s: malloc failed!\n", __FUNCTION__);
    goto out;
  }
  // Only the header is zeroed and the kind set once, since every packet of this thread is AAC;
  // each encode overwrites the payload.
  memset(pstPacket, 0, ENC_FRAME_HEADER_LEN);
  pstPacket->u8Kind = ENC_FRAME_KIND_AAC;

  if (HI_MPI_AI_GetChnParam(pstTrd->s32AiDev, pstTrd->s32AiChn, &stChnParam) != 0) {
    printf("%s: Get ai chn param failed\n", __FUNCTION__);
    goto out;
  }
  // The depth of frames the channel keeps for the user's HI_MPI_AI_GetFrame calls, set before the
  // fd is fetched.
  stChnParam.u32UsrFrmDepth = AUDIO_AI_USR_FRM_DEPTH;
  if (HI_MPI_AI_SetChnParam(pstTrd->s32AiDev, pstTrd->s32AiChn, &stChnParam) != 0) {
    printf("%s: set ai chn param failed\n", __FUNCTION__);
    goto out;
  }
  s32Fd = HI_MPI_AI_GetFd(pstTrd->s32AiDev, pstTrd->s32AiChn);

  while (pstTrd->s32Run.load()) {
    fd_set readFds;
    FD_ZERO(&readFds);
    // A negative fd, or one at or beyond FD_SETSIZE, cannot go into an fd_set, so the thread ends
    // on its first pass.
    if (s32Fd < 0 || s32Fd >= FD_SETSIZE) {
      printf("%s: get ai fd failed with %#x\n", __FUNCTION__, s32Fd);
      break;
    }
    FD_SET(s32Fd, &readFds);
    struct timeval stTimeout = {1, 0};
    // Waiting at most 1 s means a cleared s32Run is seen within about a second, even while no
    // frames come.
    int32_t s32Ret = select(s32Fd + 1, &readFds, nullptr, nullptr, &stTimeout);
    if (s32Ret < 0) {
      if (errno == EINTR) continue;
      printf("%s: get ai frame select error %d\n", __FUNCTION__, errno);
      break;
    }
    if (s32Ret == 0) {
      // A stall of the input: say so and keep waiting, so capture goes on
      // as soon as frames come again.
      printf("%s: get ai frame select time out\n", __FUNCTION__);
      continue;
    }
    if (!FD_ISSET(s32Fd, &readFds)) continue;

    AUDIO_FRAME_S stFrame;
    AEC_FRAME_S stAecFrm;
    // Timeout 0: the frame is taken without blocking, since select reported the fd readable.
    s32Ret = HI_MPI_AI_GetFrame(pstTrd->s32AiDev, pstTrd->s32AiChn, &stFrame, &stAecFrm, 0);
    if (s32Ret != 0) {
      // Each failure pauses kRetryPauseMs; only the failures that stFailures.Fail() picks are
      // printed, so a long outage does not flood the log.
      if (stFailures.Fail()) printf("%s: HI_MPI_AI_GetFrame failed with %#x\n", __FUNCTION__, s32Ret);
      usleep(kRetryPauseMs * 1000u);
      continue;
    }
    // Succeed returns the length of the failure run it ends, so the recovery line appears once per
    // run and never after a plain success.
    if (uint32_t n = stFailures.Succeed()) {
      printf("%s: HI_MPI_AI_GetFrame works again after %u failures\n", __FUNCTION__, n);
    }

    // In standby the thread keeps taking and releasing frames, so encoding resumes with the next
    // frame once the mode changes.
    if (g_s32IspPowerMode.load() == 0) {  // standby: the frame is only released
      HI_MPI_AI_ReleaseFrame(pstTrd->s32AiDev, pstTrd->s32AiChn, &stFrame, &stAecFrm);
      continue;
    }

    // The copy is made only while the slot is empty: until the reader fetches, the older frame
    // stays and newer ones are not copied.
    AudioPcmSlotFill(stFrame.pVirAddr[0], static_cast<int32_t>(stFrame.u32Len));

    // Here s32AencChnOrCfg is an encoder channel number, and a send failure ends the thread.
    // Otherwise the AAC path runs only for frames of at least 2048 bytes; shorter ones still go to
    // loop-through.
    if (pstTrd->s32SendAenc) {
      s32Ret = HI_MPI_AENC_SendFrame(pstTrd->s32AencChnOrCfg, &stFrame, &stAecFrm);
      if (s32Ret != 0) {
        printf("%s: HI_MPI_AENC_SendFrame(%d), failed with %#x!\n", __FUNCTION__, pstTrd->s32AencChnOrCfg, s32Ret);
        pstTrd->s32Run.store(0);
        break;
      }
    } else if (stFrame.u32Len >= kAacSamplesPerChannel * sizeof(int16_t)) {
      const uint8_t* pu8In = static_cast<const uint8_t*>(stFrame.pVirAddr[0]);
      // Sample i is written to positions 2i and 2i+1, e.g. a source sample of 100 becomes the pair
      // 100, 100. With one channel the frame is encoded in place, and samples past the first 1024
      // are not used.
      if (bTwoChannels) {
        // Both AAC channels carry the first input channel.
        const int16_t* ps16Src = static_cast<const int16_t*>(stFrame.pVirAddr[0]);
        int16_t* ps16Dst = reinterpret_cast<int16_t*>(pu8Pcm);
        for (int i = 0; i < kAacSamplesPerChannel; i++) {
          ps16Dst[2 * i] = ps16Src[i];
          ps16Dst[2 * i + 1] = ps16Src[i];
        }
        pu8In = pu8Pcm;
      }
      // The PTS is taken from the frame, and the packet handed on is the ADTS length plus
      // ENC_FRAME_HEADER_LEN.
      EncFrameSetPts(pstPacket, stFrame.u64TimeStamp);
      int s32Len = AACEncodeFrame(pu8In, s32PcmBytes, EncFrameData(pstPacket));
      // Nothing is sent when the encoder withholds or fails a frame, e.g. the first output after
      // the encoder's first-output flag is cleared.
      if (s32Len > 0) SAMPLE_COMM_CallStreamCallback(AUDIO_STREAM_CHN, pstPacket, s32Len + ENC_FRAME_HEADER_LEN);
    }

    if (pstTrd->s32SendAo) {
      // Waits up to 1000 ms for room in the output; a failure ends the thread.
      s32Ret = HI_MPI_AO_SendFrame(pstTrd->s32AoDev, pstTrd->s32AoChn, &stFrame, 1000);
      if (s32Ret != 0) {
        printf("%s: HI_MPI_AO_SendFrame(%d, %d), failed with %#x!\n", __FUNCTION__, pstTrd->s32AoDev,
               pstTrd->s32AoChn, s32Ret);
        pstTrd->s32Run.store(0);
        break;
      }
    }

    // The frame is released only after every consumer above has used it; a release failure ends
    // the thread.
    s32Ret = HI_MPI_AI_ReleaseFrame(pstTrd->s32AiDev, pstTrd->s32AiChn, &stFrame, &stAecFrm);
    if (s32Ret != 0) {
      printf("%s: HI_MPI_AI_ReleaseFrame(%d, %d), failed with %#x!\n", __FUNCTION__, pstTrd->s32AiDev,
             pstTrd->s32AiChn, s32Ret);
      pstTrd->s32Run.store(0);
      break;
    }
  }

// Reached from set-up failures as well as from the loop. s32Run is cleared so the record shows the
// thread has ended; the thread stays joinable until SAMPLE_COMM_AUDIO_DestoryTrdAi joins it.
out:
  AACEncodeClose();
  free(pstPacket);
  free(pu8Pcm);
  MEDIA_PRT("Close aac enc thread\n");
  pstTrd->s32Run.store(0);
  return nullptr;
}
}  // namespace

int AudioPcmSlotFill(const void* pData, int32_t len) {
  // The length must be strictly below the slot's size: 10239 bytes fit, 10240 are refused.
  if (pData == nullptr || len <= 0 || len >= AUDIO_PCM_SLOT_BYTES) return 0;
  std::lock_guard<std::mutex> lock(g_PcmSlotLock);
  if (g_stPcmSlot.s32Len != 0) return 0;
  memcpy(g_stPcmSlot.au8Buf, pData, len);
  g_stPcmSlot.s32Len = len;
  return 1;
}

// The copy is made under the lock, so once the lock is released the capture thread may refill the
// slot while the caller reads the copy.
int AudioPcmSlotFetch(unsigned char** ppData) {
  if (ppData == nullptr) return 0;
  std::lock_guard<std::mutex> lock(g_PcmSlotLock);
  int32_t len = g_stPcmSlot.s32Len;
  if (len == 0) return 0;
  memcpy(g_au8PcmReaderBuf, g_stPcmSlot.au8Buf, len);
  g_stPcmSlot.s32Len = 0;
  *ppData = g_au8PcmReaderBuf;
  return len;
}

namespace {
// Starting and ending capture threads happen on different threads (the
// supervision loop restarts audio, the exit handler tears it down): one lock
// keeps a thread record whole between the two.
std::mutex g_trdTableLock;

// Fills a capture thread's record and starts "hi_AiProc" on it.
int SpawnCapture(int32_t AiDev, int32_t AiChn, int32_t s32AencChnOrCfg, int32_t AoDev, int32_t AoChn,
                 int32_t s32SendAenc, int32_t s32SendAo) {
  // The channel is the record's index, checked before the lock is taken.
  if (AiChn < 0 || AiChn >= AUDIO_CAPTURE_TRD_MAX) return -1;
  std::lock_guard<std::mutex> lock(g_trdTableLock);
  AUDIO_CAPTURE_TRD_S* pstTrd = &g_astAudioCaptureTrd[AiChn];
  pstTrd->s32AiDev = AiDev;
  pstTrd->s32AiChn = AiChn;
  pstTrd->s32AencChnOrCfg = s32AencChnOrCfg;
  pstTrd->s32AoDev = AoDev;
  pstTrd->s32AoChn = AoChn;
  pstTrd->s32SendAenc = s32SendAenc;
  pstTrd->s32SendAo = s32SendAo;
  // s32Run is raised before the thread starts so that AiProc's loop does not end at once; it is
  // lowered again if the start fails.
  pstTrd->s32Run.store(1);
  int ret = pthread_create(&pstTrd->tid, nullptr, AiProc, pstTrd);
  if (ret != 0) {
    printf("%s: create capture thread failed with %d\n", __FUNCTION__, ret);
    pstTrd->s32Run.store(0);
    return -1;
  }
  // s32Joinable is set only after a successful start, so a later destroy joins only a thread that
  // exists.
  pstTrd->s32Joinable = 1;
  return 0;
}
}  // namespace

// The AAC path with loop-through: the configuration bytes go into s32AencChnOrCfg and s32SendAo is
// on.
int SAMPLE_COMM_AUDIO_SpawnAiTrd(int32_t AiDev, int32_t AiChn, int32_t AoDev, int32_t AoChn, int32_t s32AudioCfg) {
  return SpawnCapture(AiDev, AiChn, s32AudioCfg, AoDev, AoChn, 0, 1);
}

int SAMPLE_COMM_AUDIO_SpawnAiAencTrd(int32_t AiDev, int32_t AiChn, int32_t AeChn) {
  return SpawnCapture(AiDev, AiChn, AeChn, 0, 0, 1, 0);
}

// s32Run is cleared and then the thread is joined, which can take about the 1 s select timeout.
// The lock is held throughout, so a spawn on any channel waits for the join.
int SAMPLE_COMM_AUDIO_DestoryTrdAi(int32_t AiDev, int32_t AiChn) {
  (void)AiDev;
  if (AiChn < 0 || AiChn >= AUDIO_CAPTURE_TRD_MAX) return -1;
  std::lock_guard<std::mutex> lock(g_trdTableLock);
  AUDIO_CAPTURE_TRD_S* pstTrd = &g_astAudioCaptureTrd[AiChn];
  pstTrd->s32Run.store(0);
  // Also joins a thread that ended by itself, so none is left unjoined.
  if (pstTrd->s32Joinable) {
    pthread_join(pstTrd->tid, nullptr);
    pstTrd->s32Joinable = 0;
  }
  return 0;
}
