// Datagrams of the SDK link from the network service process, as the link's
// dispatcher handles them, with every callback slot filled by one that acts
// like the camera's: it reads what it is given and fills what it must.  The
// link has no socket here, so no answer leaves the process.
#include <netinet/in.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "net/sdk_link.h"

namespace {
// Keeps the reads of the callbacks.  Unsigned: it sums every byte of a whole
// run, which overflows an int after some ten million inputs.
unsigned g_sink;

int Touch(const void* p, int n) {
  const uint8_t* b = static_cast<const uint8_t*>(p);
  for (int i = 0; i < n; ++i) g_sink += b[i];
  return 0;
}

SDKCallbackTable FullTable() {
  SDKCallbackTable t = {};
  t.StartAudio = [](int) { return 0; };
  t.StopAudio = [](int) { return 0; };
  t.SetAudioMode = [](int, const int32_t* r) { return Touch(r, 28); };
  t.StartH26xVideo = [](int, int) { return 0; };
  t.StopH26xVideo = [](int, int) { return 0; };
  t.SetH26xMode = [](int, const int32_t* r) { return Touch(r, 36); };
  t.PtzCmd = [](int, int, int) { return 0; };
  t.SetPreset = [](int) { return 0; };
  t.ClearPreset = [](int) { return 0; };
  t.GotoPreset = [](int) { return 0; };
  t.GetStreamRecord = [](int, int32_t* r) { memset(r, 1, 28); return 0; };
  t.FillArea38 = [](uint8_t* a) { memset(a, 2, 4100); return 0; };
  t.GetRecord40 = [](int32_t* r) { memset(r, 3, 28); return 0; };
  t.SetTime = [](const uint8_t* b) { return Touch(b, 4); };
  t.SetValue55 = [](int, uint8_t* v, int) { return Touch(v, 1); };
  t.GetCapability = [](int32_t* r) { r[4] = 30; return 0; };
  t.GetEtcParams = [](uint8_t* b) { memset(b, 4, 248); return 248; };
  t.SetEtcParams = [](int n, const uint8_t* b) { return n < 248 ? -1 : Touch(b, n); };
  t.SetEtcParamsStart = [] { return 0; };
  t.SetEtcParamsComplete = [] { return 0; };
  t.SetEtcDebugStart = [] { return 0; };
  t.SetEtcDebugStop = [] { return 0; };
  t.SetEtcTrackStart = [] { return 0; };
  t.SetEtcTrackStop = [] { return 0; };
  t.SetEtcFace = [](int) { return 0; };
  t.GetEtcFace = [] { return 100; };
  t.GetModel = [](SdkModelRecord* m) { memset(m->szName, 'M', sizeof m->szName); m->s32Code = 48; return 0; };
  t.SetRecord41A = [](int32_t* r) { return Touch(r, 28); };
  t.ViscaPassthrough = [](const uint8_t* f, int n, uint8_t* reply, int* length) {
    Touch(f, n);
    *length = n * 4 > 300 ? 300 : n * 4;  // longer than every reply form holds
    memset(reply, 0x90, static_cast<size_t>(*length));
    return 0;
  };
  t.SetEtcDxtb = [](int n, const uint8_t* d) { return Touch(d, n); };
  t.GetEtcDxtb = [](uint8_t* d) { memset(d, 5, 64); return 64; };
  t.AlPtzCheckCenter = [](int, int, int) { return 0; };
  t.EtcAnswer36 = [](int a) { return a; };
  t.EtcCommand37 = [](int, int, int) { return 0; };
  t.Ext177Sub1 = [](int) { return 0; };
  t.Ext177Sub2 = [](uint8_t* w) { return Touch(w, 4); };
  t.Ext177Sub3 = [](uint8_t* r) { return Touch(r, SDKControlProtocal::kExtRecordSize); };
  t.Ext177Sub4 = [](int, int, uint8_t* w) { return Touch(w, 4); };
  t.SetEtcParamsEx = [](int n, const uint8_t* d) { return Touch(d, n); };
  t.GetEtcParamsEx = [](uint8_t* d) { memset(d, 6, 792); return 792; };
  t.Ext177Sub7 = [](int) { return 0; };
  t.Notify = [](const uint8_t* r) { return Touch(r, 4 + 28); };
  t.SetRecord41B = [](int32_t* r) { return Touch(r, 28); };
  t.EtcControl28 = [](int, int, int, int) { return 0; };
  t.EtcControl30 = [](int) { return 0; };
  t.SetNdiParam = [](const uint8_t* d, int n) { return Touch(d, n < 0 ? 0 : (n > 204 ? 204 : n)); };
  t.GetNdiParam = [](uint8_t* d, int) { memset(d, 7, 204); return 0; };
  t.FileToCamera = [](int, uint8_t* b, int n) { return Touch(b, n); };
  t.FileFromCamera = [](int kind, uint8_t* b, int n) {
    int fill = (kind & 0xFF) * 251 % n;
    memset(b, 8, static_cast<size_t>(fill));
    return fill;
  };
  t.Ext177Query14 = [](uint8_t* w) { return Touch(w, 4); };
  t.Ext177Query15 = [](uint8_t* w) { return Touch(w, 4); };
  t.Ext177Query16 = [](uint8_t* w) { return Touch(w, 4); };
  return t;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = [] {
    SDKCallbackTable t = FullTable();
    SDKLinkSetTable(&t);
    return true;
  }();
  (void)ready;
  if (size > 65536) return 0;  // the socket set's buffer holds no more
  sockaddr_in from = {};
  from.sin_family = AF_INET;
  SDKControlProtocal::Instance()->Dispatch(data, static_cast<int>(size), from);
  return 0;
}
