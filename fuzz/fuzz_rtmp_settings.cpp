// The RTMP channels' files as start-up and the tunnel set-up read them: the
// channel file, the long-URL file and the tunnel's record file come from the
// input (first byte: how the rest is split), then the settings are loaded,
// a pair is read back and the tunnel is configured for a channel.
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "net/rtmp_push.h"
#include "fuzz/fuzz_support.h"
#include "platform/host/ptz_root.h"


extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = [] {
    mkdir(PtzPath("/ipc").c_str(), 0755);
    mkdir(PtzPath("/var").c_str(), 0755);
    FuzzPutFile(kRtmpTunnelProgram, nullptr, 0);
    return true;
  }();
  (void)ready;
  if (size < 1) return 0;
  size_t split = size > 1 ? (data[0] * (size - 1)) / 255 : 0;
  const uint8_t* rest = data + 1;
  size_t restSize = size - 1;
  FuzzPutFile(kRtmpParamFile, rest, split);
  FuzzPutFile(kRtmpLongUrlFile, rest + split, (restSize - split) / 2);
  FuzzPutFile(kRtmpTunnelRecords, rest + split + (restSize - split) / 2, restSize - split - (restSize - split) / 2);
  RtmpLoadSettings(4, 1);
  uint8_t block[256];
  int length = 0;
  RtmpGetChannelPair(block, &length, 0);
  uint8_t request[1024] = {};
  request[4] = 2;
  RtmpGetLongUrl(request);
  ConfigRtmpsTunnel(data[0] & 3, "cam.example:443");
  return 0;
}
