// The audio layer's further threads: encoder to decoder ("hi_AencProc"),
// file to decoder ("hi_AdecProc") and the output volume walk
// ("hi_AoVolProc"), and the stop of every audio thread.
#include <errno.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/select.h>
#include <unistd.h>

#include "media/audio.h"

namespace {
// Each file read takes at most 640 bytes into the start of the 16384-byte buffer.
constexpr int kAdecReadBytes = 640;
constexpr int kAdecBufBytes = 16384;
// Bounds both per-channel thread tables below; the channel number is the table index.
constexpr int kAencAdecMax = 32;
// Only output device 0 has a volume thread record.
constexpr int kAoDevMax = 1;
constexpr uint32_t kVolSleepSec = 2;
constexpr int32_t kFadeRate = 7;

// What every thread record holds: its run flag and its handle.
struct TrdRecord {
  // Set by StartThread; cleared by StopThread or by the thread body itself when its loop ends.
  std::atomic<int32_t> s32Run{0};
  pthread_t tid = {};
  int32_t s32Joinable = 0;  // started and not yet joined
};
struct AencAdecTrd : TrdRecord {
  int32_t s32AeChn = 0;
  int32_t s32AdChn = 0;
  // When nonzero, each encoded packet is also sent to decoder channel s32AdChn before it is
  // written to the file.
  int32_t s32SendAdChn = 0;
  // Handed over by the spawn call; the thread closes it when it exits.
  FILE* pfd = nullptr;
};
struct FileAdecTrd : TrdRecord {
  int32_t s32AdChn = 0;
  FILE* pfd = nullptr;
};
struct AoVolTrd : TrdRecord {
  int32_t s32AoDev = 0;
};
// One record per channel or device; spawning again for the same index overwrites that record.
AencAdecTrd g_astAencAdecTrd[kAencAdecMax];
FileAdecTrd g_astFileAdecTrd[kAencAdecMax];
AoVolTrd g_astAoVolTrd[kAoDevMax];

// Stops a thread: clears its run flag, optionally cancels it, and joins it
// (also one that ended by itself).
void StopThread(TrdRecord& trd, bool bCancel) {
  // A thread that ended on its own has already cleared its flag, so it is only joined, never
  // cancelled.
  bool bWasRunning = trd.s32Run.exchange(0) != 0;
  // A record that was never started, or was already joined, returns here; a second stop does
  // nothing.
  if (!trd.s32Joinable) return;
  if (bCancel && bWasRunning) pthread_cancel(trd.tid);
  pthread_join(trd.tid, nullptr);
  trd.s32Joinable = 0;
}

int StartThread(TrdRecord& trd, void* (*body)(void*), void* arg) {
  // The flag is set before the thread exists so its first loop check sees 1; if creation fails the
  // flag is reset and the record stays unjoinable.
  trd.s32Run.store(1);
  if (pthread_create(&trd.tid, nullptr, body, arg) != 0) {
    trd.s32Run.store(0);
    return -1;
  }
  trd.s32Joinable = 1;
  return 0;
}

void* AencProc(void* arg) {
  AencAdecTrd* pstTrd = static_cast<AencAdecTrd*>(arg);
  pthread_setname_np(pthread_self(), "hi_AencProc");
  int32_t s32Fd = HI_MPI_AENC_GetFd(pstTrd->s32AeChn);
  // An encoder fd that is negative or beyond FD_SETSIZE skips the loop, and the thread only closes
  // its file and exits.
  while (pstTrd->s32Run.load() && s32Fd >= 0 && s32Fd < FD_SETSIZE) {
    fd_set readFds;
    FD_ZERO(&readFds);
    FD_SET(s32Fd, &readFds);
    struct timeval stTimeout = {1, 0};
    int32_t s32Ret = select(s32Fd + 1, &readFds, nullptr, nullptr, &stTimeout);
    // A signal interruption retries; any other select error, or one second without data, ends the
    // thread.
    if (s32Ret < 0 && errno == EINTR) continue;
    if (s32Ret < 0) break;
    if (s32Ret == 0) {
      printf("%s: get aenc stream select time out\n", __FUNCTION__);
      break;
    }
    AUDIO_STREAM_S stStream;
    // A zero timeout is enough here because select has just reported the fd readable.
    s32Ret = HI_MPI_AENC_GetStream(pstTrd->s32AeChn, &stStream, 0);
    if (s32Ret != 0) {
      printf("%s: HI_MPI_AENC_GetStream(%d), failed with %#x!\n", __FUNCTION__, pstTrd->s32AeChn, s32Ret);
      break;
    }
    if (pstTrd->s32SendAdChn) {
      s32Ret = HI_MPI_ADEC_SendStream(pstTrd->s32AdChn, &stStream, 1);
      if (s32Ret != 0) {
        printf("%s: HI_MPI_ADEC_SendStream(%d), failed with %#x!\n", __FUNCTION__, pstTrd->s32AdChn, s32Ret);
        break;
      }
    }
    // The packet is written to the file before it is released back to the encoder, and after the
    // optional decoder send.
    fwrite(stStream.pStream, 1, stStream.u32Len, pstTrd->pfd);
    s32Ret = HI_MPI_AENC_ReleaseStream(pstTrd->s32AeChn, &stStream);
    if (s32Ret != 0) {
      printf("%s: HI_MPI_AENC_ReleaseStream(%d), failed with %#x!\n", __FUNCTION__, pstTrd->s32AeChn, s32Ret);
      break;
    }
  }
  // Every way out of the loop ends here, so the file is closed and the flag cleared before
  // StopThread joins.
  fclose(pstTrd->pfd);
  pstTrd->pfd = nullptr;
  pstTrd->s32Run.store(0);
  return nullptr;
}

void* AdecProc(void* arg) {
  FileAdecTrd* pstTrd = static_cast<FileAdecTrd*>(arg);
  pthread_setname_np(pthread_self(), "hi_AdecProc");
  // If the allocation fails the loop is skipped and the thread only closes its file.
  uint8_t* pu8Buf = static_cast<uint8_t*>(malloc(kAdecBufBytes));
  if (pu8Buf == nullptr) printf("%s: malloc failed!\n", __FUNCTION__);
  while (pu8Buf != nullptr && pstTrd->s32Run.load()) {
    size_t n = fread(pu8Buf, 1, kAdecReadBytes, pstTrd->pfd);
    if (n == 0) {
      // End of the file: close the stream and play the file again.
      if (HI_MPI_ADEC_SendEndOfStream(pstTrd->s32AdChn, 0) != 0) {
        printf("%s: HI_MPI_ADEC_SendEndOfStream failed!\n", __FUNCTION__);
      }
      // Rewinding makes the file play in a loop until the run flag is cleared; a second empty read
      // would signal end of stream again.
      fseek(pstTrd->pfd, 0, SEEK_SET);
      continue;
    }
    AUDIO_STREAM_S stStream = {};
    stStream.pStream = pu8Buf;
    stStream.u32Len = static_cast<uint32_t>(n);
    int32_t s32Ret = HI_MPI_ADEC_SendStream(pstTrd->s32AdChn, &stStream, 1);
    if (s32Ret != 0) {
      printf("%s: HI_MPI_ADEC_SendStream(%d) failed with %#x!\n", __FUNCTION__, pstTrd->s32AdChn, s32Ret);
      // A rejected send ends the thread.
      break;
    }
  }
  free(pu8Buf);
  fclose(pstTrd->pfd);
  pstTrd->pfd = nullptr;
  pstTrd->s32Run.store(0);
  return nullptr;
}

// The volume thread is stopped by cancellation; it may only be cancelled
// while it sleeps, never inside a platform call or printf holding a lock.
void CancellableSleep(uint32_t sec) {
  // Cancellation is allowed only across sleep, which is a cancellation point; it is disabled again
  // before returning into printf or platform calls.
  pthread_setcancelstate(PTHREAD_CANCEL_ENABLE, nullptr);
  sleep(sec);
  pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, nullptr);
}

void SetVolume(int32_t s32AoDev, int32_t s32Volume) {
  int32_t s32Ret = HI_MPI_AO_SetVolume(s32AoDev, s32Volume);
  if (s32Ret != 0) printf("%s: HI_MPI_AO_SetVolume(%d), failed with %#x!\n", __FUNCTION__, s32AoDev, s32Ret);
  // The carriage return and padding rewrite one console line in place.
  printf("\rset volume %d          ", s32Volume);
  fflush(stdout);
  CancellableSleep(kVolSleepSec);
}

void* AoVolProc(void* arg) {
  AoVolTrd* pstTrd = static_cast<AoVolTrd*>(arg);
  pthread_setname_np(pthread_self(), "hi_AoVolProc");
  // Cancellation stays disabled for the whole thread except inside CancellableSleep.
  pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, nullptr);
  const int32_t s32AoDev = pstTrd->s32AoDev;
  while (pstTrd->s32Run.load()) {
    // One cycle sets 7 + 21 + 15 = 43 volumes at 2 s each, then mute and unmute for 2 s each:
    // about 90 s. The run flag is read only between cycles, hence the cancel on stop.
    for (int32_t v = 0; v <= 6; v++) SetVolume(s32AoDev, v);
    for (int32_t v = 5; v >= -15; v--) SetVolume(s32AoDev, v);
    for (int32_t v = -14; v <= 0; v++) SetVolume(s32AoDev, v);
    // The second argument switches mute on (1) or off (0), with the same fade rate used for both
    // transitions.
    HI_MPI_AO_SetMute(s32AoDev, 1, 1, kFadeRate, kFadeRate);
    printf("\rset Ao mute            ");
    fflush(stdout);
    CancellableSleep(kVolSleepSec);
    HI_MPI_AO_SetMute(s32AoDev, 0, 1, kFadeRate, kFadeRate);
    printf("\rset Ao unmute          ");
    fflush(stdout);
    CancellableSleep(kVolSleepSec);
  }
  return nullptr;
}
}  // namespace

int SAMPLE_COMM_AUDIO_SpawnAencAdecTrd(int32_t AeChn, int32_t AdChn, FILE* pAecFd) {
  // The record's channel comes from AeChn, and the file passes to the thread, which closes it.
  if (pAecFd == nullptr || AeChn < 0 || AeChn >= kAencAdecMax) return -1;
  AencAdecTrd& trd = g_astAencAdecTrd[AeChn];
  trd.s32AeChn = AeChn;
  trd.s32AdChn = AdChn;
  trd.s32SendAdChn = 1;
  trd.pfd = pAecFd;
  // The global record itself is the thread argument, so it outlives the thread.
  return StartThread(trd, AencProc, &trd);
}

int SAMPLE_COMM_AUDIO_SpawnFileAdecTrd(int32_t AdChn, FILE* pAdcFd) {
  if (pAdcFd == nullptr || AdChn < 0 || AdChn >= kAencAdecMax) return -1;
  FileAdecTrd& trd = g_astFileAdecTrd[AdChn];
  trd.s32AdChn = AdChn;
  trd.pfd = pAdcFd;
  return StartThread(trd, AdecProc, &trd);
}

int SAMPLE_COMM_AUDIO_SpawnAoVolTrd(int32_t AoDev) {
  if (AoDev < 0 || AoDev >= kAoDevMax) return -1;
  AoVolTrd& trd = g_astAoVolTrd[AoDev];
  trd.s32AoDev = AoDev;
  return StartThread(trd, AoVolProc, &trd);
}

int SAMPLE_COMM_AUDIO_DestoryTrdAencAdec(int32_t AeChn) {
  if (AeChn < 0 || AeChn >= kAencAdecMax) return -1;
  // Not cancelled: the stop waits until the thread sees its cleared flag, which can take up to the
  // one-second select timeout plus the packet in progress.
  StopThread(g_astAencAdecTrd[AeChn], false);
  return 0;
}

int SAMPLE_COMM_AUDIO_DestoryTrdFileAdec(int32_t AdChn) {
  if (AdChn < 0 || AdChn >= kAencAdecMax) return -1;
  StopThread(g_astFileAdecTrd[AdChn], false);
  return 0;
}

int SAMPLE_COMM_AUDIO_DestoryTrdAoVolCtrl(int32_t AoDev) {
  if (AoDev < 0 || AoDev >= kAoDevMax) return -1;
  // Cancelled, because this thread checks its flag only once per volume cycle of about 90 s.
  StopThread(g_astAoVolTrd[AoDev], true);
  return 0;
}

int SAMPLE_COMM_AUDIO_DestoryAllTrd(void) {
  // Stops the capture threads of device 0 first. The encoder, file and volume stops return 0 for
  // every index used here, so only SAMPLE_COMM_AUDIO_DestoryTrdAi can end the sweep early with -1.
  for (int32_t i = 0; i < AUDIO_CAPTURE_TRD_MAX; i++) {
    if (SAMPLE_COMM_AUDIO_DestoryTrdAi(0, i) != 0) {
      printf("%s: SAMPLE_COMM_AUDIO_DestoryTrdAi(%d,%d) failed!\n", __FUNCTION__, 0, i);
      return -1;
    }
  }
  for (int32_t i = 0; i < kAencAdecMax; i++) {
    if (SAMPLE_COMM_AUDIO_DestoryTrdAencAdec(i) != 0) {
      printf("%s: SAMPLE_COMM_AUDIO_DestoryTrdAencAdec(%d) failed!\n", __FUNCTION__, i);
      return -1;
    }
  }
  for (int32_t i = 0; i < kAencAdecMax; i++) {
    if (SAMPLE_COMM_AUDIO_DestoryTrdFileAdec(i) != 0) {
      printf("%s: SAMPLE_COMM_AUDIO_DestoryTrdFileAdec(%d) failed!\n", __FUNCTION__, i);
      return -1;
    }
  }
  if (SAMPLE_COMM_AUDIO_DestoryTrdAoVolCtrl(0) != 0) {
    printf("%s: SAMPLE_COMM_AUDIO_DestoryTrdAoVolCtrl(%d) failed!\n", __FUNCTION__, 0);
    return -1;
  }
  return 0;
}
