// AAC encoder glue over vo-aacenc: AAC-LC with ADTS headers, one encoder per
// process, fed one frame of 1024 samples per channel at a time.
#include <stdio.h>

#include <atomic>
#include <cstring>

#include <vo-aacenc/cmnMemory.h>
#include <vo-aacenc/voAAC.h>

#include "media/audio.h"
#include "media/media_comm.h"

namespace {
struct AacEncoder {
  VO_HANDLE handle = nullptr;
  VO_AUDIO_CODECAPI api = {};
  VO_MEM_OPERATOR memOp = {};
  VO_CODEC_INIT_USERDATA userData = {};
  bool ready = false;
};
AacEncoder g_stAacEnc;
std::atomic<int> g_s32AacFirstOutput{0};  // 0 until the first output was withheld

const char* VoErrorName(VO_U32 err) {
  switch (err) {
    case VO_ERR_FAILED: return "VO_ERR_FAILED";
    case VO_ERR_OUTOF_MEMORY: return "VO_ERR_OUTOF_MEMORY";
    case VO_ERR_NOT_IMPLEMENT: return "VO_ERR_NOT_IMPLEMENT";
    case VO_ERR_INVALID_ARG: return "VO_ERR_INVALID_ARG";
    case VO_ERR_INPUT_BUFFER_SMALL: return "VO_ERR_INPUT_BUFFER_SMALL";
    case VO_ERR_OUTPUT_BUFFER_SMALL: return "VO_ERR_OUTPUT_BUFFER_SMALL";
    case VO_ERR_WRONG_STATUS: return "VO_ERR_WRONG_STATUS";
    case VO_ERR_WRONG_PARAM_ID: return "VO_ERR_WRONG_PARAM_ID";
    case VO_ERR_LICENSE_ERROR: return "VO_ERR_LICENSE_ERROR";
    default: return "unknown encoder error";
  }
}
}  // namespace

// Example: a configuration of AudioCfgMake(2, 3, 6) has sample-rate code 6, so 48000 Hz; codes 0
// to 4 and 7 to 255 all give 16000.
uint32_t AudioSampleRateOfCode(int sampleRateCode) {
  if (sampleRateCode == 5) return 44100;
  if (sampleRateCode == 6) return 48000;
  return 16000;
}

// The table is indexed by the bit-rate index minus one, so index 3 reads kBitRates[2] = 48000; the
// range test sends 0 and 9..255, which the byte field can hold, to 48000 instead of outside the
// eight entries.
uint32_t AudioBitRateOfIndex(int bitRateIndex) {
  static const uint32_t kBitRates[] = {16000, 32000, 48000, 64000, 96000, 112000, 128000, 144000};
  if (bitRateIndex >= 1 && bitRateIndex <= 8) return kBitRates[bitRateIndex - 1];
  return 48000;
}

int AudioChannelsOfSoundType(int soundType) { return soundType == 2 ? 2 : 1; }

// Decodes the configuration bytes, fetches the function table, starts the encoder with the cmnMem
// memory operators and sets rate, bit rate, channels and ADTS. For 0x060302 that is two channels,
// 48000 bit/s and 48000 Hz. Returns 1, or 0 with a null handle on any failure. It leaves ready
// alone and does not release an earlier handle, which is why AACEncodeOpen closes first.
int AACEncodeInit(int32_t s32AudioCfg) {
  AacEncoder& e = g_stAacEnc;
  e.handle = nullptr;
  std::memset(&e.api, 0, sizeof e.api);

  uint32_t bitRate = AudioBitRateOfIndex(AudioCfgBitRateIndex(s32AudioCfg));
  uint32_t sampleRate = AudioSampleRateOfCode(AudioCfgSampleRateCode(s32AudioCfg));
  int channels = AudioChannelsOfSoundType(AudioCfgSoundType(s32AudioCfg));

  if (voGetAACEncAPI(&e.api) != VO_ERR_NONE) {
    printf("voGetAACEncAPI failed\n");
    return 0;
  }
  e.memOp.Alloc = cmnMemAlloc;
  e.memOp.Free = cmnMemFree;
  e.memOp.Set = cmnMemSet;
  e.memOp.Copy = cmnMemCopy;
  e.memOp.Check = cmnMemCheck;
  e.userData.memflag = VO_IMF_USERMEMOPERATOR;
  e.userData.memData = &e.memOp;
  // Init's unsigned result is read as signed, so only codes with the top bit set count as failure
  // here.
  if (static_cast<VO_S32>(e.api.Init(&e.handle, VO_AUDIO_CodingAAC, &e.userData)) < 0) {
    printf("#### VOI_Error2:fail to initialize the Encoderr###\n");
    e.handle = nullptr;
    return 0;
  }
  AACENC_PARAM param = {};
  param.sampleRate = static_cast<int>(sampleRate);
  param.bitRate = static_cast<int>(bitRate);
  param.nChannels = static_cast<short>(channels);
  // With ADTS on, each output frame carries its own header, which makes it the self-contained ADTS
  // frame that AACEncodeFrame hands out.
  param.adtsUsed = 1;
  if (e.api.SetParam(e.handle, VO_PID_AAC_ENCPARAM, &param) != VO_ERR_NONE) {
    printf("#### VOI_Error2:fail to setparam ###\n");
    e.api.Uninit(e.handle);  // not left behind half set up
    e.handle = nullptr;
    return 0;
  }
  MEDIA_PRT("aac encoder bitrate %u channels %d samplerate %u\n", bitRate, channels, sampleRate);
  return 1;
}

// Any enable other than exactly 1 leaves the encoder closed and returns 0. ready becomes true only
// after AACEncodeInit succeeded, and AACEncodeFrame and AACEncodeClose both key on it.
int AACEncodeOpen(int enable, int32_t s32AudioCfg) {
  AACEncodeClose();  // a second open replaces the encoder instead of leaking it
  if (enable != 1 || !AACEncodeInit(s32AudioCfg)) {
    g_stAacEnc.ready = false;
    return 0;
  }
  g_stAacEnc.ready = true;
  return 1;
}

// len is one whole frame, 1024 samples times 2 bytes times the channel count, e.g. 4096 for two
// channels. While the encoder is not ready, or for null buffers or len <= 0, it returns 0 without
// calling the encoder.
int AACEncodeFrame(const uint8_t* pIn, int len, uint8_t* pOut) {
  AacEncoder& e = g_stAacEnc;
  if (!e.ready || pIn == nullptr || pOut == nullptr || len <= 0) return 0;

  VO_CODECBUFFER input = {};
  input.Buffer = const_cast<uint8_t*>(pIn);
  input.Length = static_cast<VO_U32>(len);
  VO_U32 rc = e.api.SetInputData(e.handle, &input);
  if (rc != VO_ERR_NONE) {
    printf("AACEncodeFrame: set input failed with %#lx %s\n", static_cast<unsigned long>(rc), VoErrorName(rc));
    return 0;
  }
  VO_CODECBUFFER output = {};
  output.Buffer = pOut;
  // Tells the encoder how much room pOut has, the AUDIO_AAC_MAX_BYTES the caller must provide.
  output.Length = AUDIO_AAC_MAX_BYTES;
  VO_AUDIO_OUTPUTINFO info = {};
  rc = e.api.GetOutputData(e.handle, &output, &info);
  // Every error of the encoder means no output for this frame: the output
  // length it leaves behind is not a frame.
  if (rc != VO_ERR_NONE) {
    printf("AACEncodeFrame: %s (%#lx)\n", VoErrorName(rc), static_cast<unsigned long>(rc));
    return 0;
  }
  // Comes after a successful encode, so a failed frame does not use up the skip. The atomic
  // exchange lets only one caller see 0, even with several threads encoding.
  if (g_s32AacFirstOutput.exchange(1) == 0) return 0;  // the very first frame of the process
  // A length beyond the room given is treated as no frame, so no caller is told to send bytes past
  // its buffer.
  if (output.Length > AUDIO_AAC_MAX_BYTES) return 0;
  return static_cast<int>(output.Length);
}

// Does nothing before an open or when called twice. The handle is cleared and ready lowered even
// when Uninit reports a failure.
void AACEncodeClose(void) {
  AacEncoder& e = g_stAacEnc;
  if (!e.ready) return;
  if (e.api.Uninit(e.handle) != VO_ERR_NONE) printf("Uninit aacenc failed\n");
  e.handle = nullptr;
  e.ready = false;
}

// Only the flag changes; the open encoder stays as it is.
void AACEncodeResetFirstOutput(void) { g_s32AacFirstOutput.store(0); }
