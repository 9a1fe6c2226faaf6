// Snapshot, stream profiles and the device-parameter file.
#include "app/snapshot.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "app/ca_param.h"
#include "media/media_snap.h"
#include "media/media_venc.h"
#include "net/sdk_etc.h"
#include "platform/host/ptz_durable.h"
#include "platform/host/ptz_root.h"

const char kDevParamFile[] = "/mnt/app/http_dev_param";
const char kEncTypeFile[] = "/var/enc_type";

namespace {

constexpr int kSnapVencChn = kVencSharedChn;
constexpr int kSnapVpssGrp = 0;
constexpr int kSnapVpssChn = 1;
// A snapshot waits this long for another snapshot to end.
constexpr int32_t kSnapClaimWaitMs = 5000;

struct StreamProfile {
  int32_t picSize;
  int32_t bitRate;
  int32_t frameRate;
  int32_t gop;
  int32_t rcMode;
};
// Indexed by resolution code minus one. Each GOP is twice its frame rate, so the first profile
// sends a key frame every two seconds: 120 frames at 60 fps.
constexpr StreamProfile kMainProfiles[3] = {
    {17, 12288, 60, 120, 0},
    {17, 8192, 30, 60, 0},
    {16, 6144, 60, 120, 0},
};
constexpr StreamProfile kSubProfile = {2, 2048, 30, 60, 0};

struct DevParamField {
  size_t offset;
  size_t size;
};
// Each field runs from its offset to the next field's offset. With the header's offsets the model
// takes 46 bytes, the serial 64, the MAC 128 and the value 146.
constexpr DevParamField kModelField = {kDevParamModelOffset, kDevParamSerialOffset - kDevParamModelOffset};
constexpr DevParamField kSerialField = {kDevParamSerialOffset, kDevParamMacOffset - kDevParamSerialOffset};
constexpr DevParamField kMacField = {kDevParamMacOffset, kDevParamValueOffset - kDevParamMacOffset};
constexpr DevParamField kValueField = {kDevParamValueOffset, kDevParamSize - kDevParamValueOffset};

// Stores text in a field of the record when it differs; true when it did.
bool StoreField(uint8_t* record, const DevParamField& f, const std::string& text) {
  char* field = reinterpret_cast<char*>(record + f.offset);
  // Text is cut to the field size minus one, so the field always ends in a NUL. A 70-character
  // serial in the 64-byte field keeps 63 characters.
  const size_t len = text.size() < f.size - 1 ? text.size() : f.size - 1;
  // Equal length and equal bytes mean no change, so an unchanged record is not rewritten. strnlen
  // stops at the field's end when the stored bytes hold no NUL.
  if (strnlen(field, f.size) == len && memcmp(field, text.data(), len) == 0) return false;
  // Clearing first removes the tail of a longer old value.
  memset(field, 0, f.size);
  memcpy(field, text.data(), len);
  return true;
}

// Up to max bytes of a file as text (to its first NUL); false when it does
// not open.
bool ReadText(const char* devicePath, size_t max, std::string* out) {
  int fd = open(PtzPath(devicePath).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  std::string buf(max, '\0');
  size_t got = 0;
  while (got < max) {
    ssize_t n = read(fd, &buf[got], max - got);
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  close(fd);
  // The text ends at the first NUL among the bytes read. A longer file is read only up to max.
  buf.resize(strnlen(buf.data(), got));
  *out = buf;
  return true;
}

}  // namespace

void SnapSizeOf(int32_t snapSize, uint32_t* width, uint32_t* height) {
  switch (snapSize) {
    case 480:
      *width = 480;
      *height = 300;
      break;
    case 960:
      *width = 960;
      *height = 600;
      break;
    case 1280:
      *width = 1280;
      *height = 720;
      break;
    default:
      *width = 1920;
      *height = 1080;
      break;
  }
}

int CaptureSnapJpeg(CAppContext* ctx, int /*mode*/, uint8_t* buf, int bufSize) {
  MppSize size;
  // Without a context the default size of 1920x1080 applies.
  SnapSizeOf(ctx != nullptr ? ctx->s32SnapSize.load() : 0, &size.width, &size.height);
  // Encoder channel 4 is also the USB video source's: a snapshot while it
  // streams would destroy its channel under it.
  if (SAMPLE_COMM_VENC_ClaimSharedChn(VENC_CHN4_SNAPSHOT, kSnapClaimWaitMs) != 0) {
    printf("kvell_now >>>>>>>>>>>>> <%s>:(%d), venc chn %d busy, snapshot refused\n", __FUNCTION__, __LINE__,
           kSnapVencChn);
    // A busy channel gives 0, the same result as a failed snapshot.
    return 0;
  }
  int result = 0;
  if (SAMPLE_COMM_VENC_SnapStart(kSnapVencChn, &size, 0) == 0) {
    if (SAMPLE_COMM_VENC_BindVpss(kSnapVencChn, kSnapVpssGrp, kSnapVpssChn) == 0) {
      // Only a picture taken now is handed out, never the file of an earlier
      // snapshot.
      if (SAMPLE_COMM_VENC_SnapProcess(kSnapVencChn, 1, 0) == 0 && buf != nullptr && bufSize > 0) {
        FILE* f = fopen(PtzPath(SNAP_FILE_NAME).c_str(), "rb");
        if (f != nullptr) {
          if (fseek(f, 0, SEEK_END) == 0) {
            long len = ftell(f);
            // The picture must be strictly smaller than bufSize: a 4096-byte file with a 4096-byte
            // buffer gives 0.
            if (len > 0 && len < bufSize && fseek(f, 0, SEEK_SET) == 0 &&
                fread(buf, 1, static_cast<size_t>(len), f) == static_cast<size_t>(len)) {
              result = static_cast<int>(len);
            }
          }
          fclose(f);
        }
      }
      SAMPLE_COMM_VENC_SnapStop(kSnapVencChn);
      SAMPLE_COMM_VENC_UnBindVpss(kSnapVencChn, kSnapVpssGrp, kSnapVpssChn);
    } else {
      // The bind failed, so only the started snapshot has to be stopped.
      SAMPLE_COMM_VENC_SnapStop(kSnapVencChn);
    }
  }
  // Reached on every path after a successful claim, including a failed start, so the USB video
  // source can take the channel again.
  SAMPLE_COMM_VENC_ReleaseSharedChn(VENC_CHN4_SNAPSHOT);
  return result;
}

int GetVencProfileByResCode(CAppContext*, int code, int sub, int32_t* picSize, int32_t* bitRate, int32_t* frameRate,
                            int32_t* gop, int32_t* rcMode) {
  // Codes outside 1..3 leave every output untouched. The sub stream uses one profile for all three
  // codes.
  if (code < 1 || code > 3) return 0;
  const StreamProfile& p = sub ? kSubProfile : kMainProfiles[code - 1];
  if (picSize != nullptr) *picSize = p.picSize;
  if (bitRate != nullptr) *bitRate = p.bitRate;
  if (frameRate != nullptr) *frameRate = p.frameRate;
  if (gop != nullptr) *gop = p.gop;
  if (rcMode != nullptr) *rcMode = p.rcMode;
  return 0;
}

int UpdateNdiParam(CAppContext* ctx, const char* text) {
  const std::string path = PtzPath(kDevParamFile);
  // The record starts zeroed, so a missing or short file reads as empty fields. Any non-empty text
  // then counts as a change, and the file gets written.
  uint8_t record[kDevParamSize] = {};
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    size_t got = 0;
    while (got < sizeof record) {
      ssize_t n = read(fd, record + got, sizeof record - got);
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    close(fd);
  }
  const bool type1 = ctx != nullptr && ctx->s32DeviceType == DEVICE_TYPE_QNE;
  bool changed = StoreField(record, kModelField, type1 ? "RM20A-KESTROVAN2" : "RM12A-ORVELIN");

  std::string serial;
  // At most 16 bytes of the serial file form the prefix. When the file does not open, a fixed
  // prefix is used instead.
  if (!ReadText(type1 ? "/mnt/app/ZPL_KESTROVAN2_Sn.conf" : "/mnt/app/ZPL_ORVELIN_Sn.conf", 16, &serial)) {
    serial = type1 ? "KV2-" : "OV1-";
  }
  // The suffix comes from outside: take at most what the field holds.
  if (text != nullptr) serial.append(text, strnlen(text, kDevParamSerialMax));
  // The prefix and the suffix can together exceed the field. For example, a 16-byte prefix plus a
  // 63-character suffix is 79 characters, cut here to 63.
  if (serial.size() > kDevParamSerialMax) serial.resize(kDevParamSerialMax);
  printf("kvell_now >>>>>>>>>>>>> <%s>:(%d), sn %s\n", __FUNCTION__, __LINE__, serial.c_str());
  changed |= StoreField(record, kSerialField, serial);

  // Without the network service's records the stored values stay.
  if (const uint8_t* r0 = SDKGetEnvcRecord(0)) {
    char mac[32];
    // Bytes 84 to 89 of record 0 become 17 characters of lower-case hex pairs joined by colons.
    snprintf(mac, sizeof mac, "%02x:%02x:%02x:%02x:%02x:%02x", r0[84], r0[85], r0[86], r0[87], r0[88], r0[89]);
    changed |= StoreField(record, kMacField, mac);
  }
  if (const uint8_t* r2 = SDKGetEnvcRecord(2)) {
    int32_t value;
    // memcpy reads the 32-bit value at offset 24 whatever the record's alignment.
    memcpy(&value, r2 + 24, sizeof value);
    changed |= StoreField(record, kValueField, std::to_string(value));
  }
  // A failed write is only printed; the function still returns 0.
  if (changed && PtzDurableWrite(path.c_str(), record, sizeof record) != 0) {
    printf("kvell_now >>>>>>>>>>>>> <%s>:(%d), write %s failed\n", __FUNCTION__, __LINE__, kDevParamFile);
  }
  return 0;
}

int SetEncParamToMobd(CAppContext* ctx) {
  if (ctx == nullptr || ctx->pCaParam == nullptr) return 0;
  int32_t payloads[4];
  {
    CObjectLock lock(&g_stParamLock);
    // The payloads of channels 0, 2, 1 and 3 are copied in that order under the parameter lock.
    // The file write happens after the lock is released.
    const int order[4] = {0, 2, 1, 3};
    for (int k = 0; k < 4; ++k) payloads[k] = ctx->pCaParam->stVenc[order[k]].s32Payload;
  }
  PtzDurableWrite(PtzPath(kEncTypeFile).c_str(), payloads, sizeof payloads);
  return 0;
}
