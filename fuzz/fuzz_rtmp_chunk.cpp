// Bytes from an RTMP server, as the publisher kit reads them: the chunk
// reader with the server's protocol control messages acted on (chunk size,
// abort, acknowledgement window, peer bandwidth, ping) and the AMF0
// commands decoded.  The client has no socket, so its answers fail to send
// and nothing leaves the process.  The first byte sets how many bytes each
// read hands to the reader, so messages split at every place.
#include <cstddef>
#include <cstdint>

#include "platform/rtmp/kit_internal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) {
    return 0;
  }
  size_t step = size_t(data[0]) + 1;
  ++data;
  --size;
  rtmpkit::Client client;
  size_t pos = 0;
  while (pos < size) {
    size_t n = size - pos < step ? size - pos : step;
    size_t used = 0;
    rtmpkit::RtmpMessage msg;
    int ret = client.reader.Feed(data + pos, n, &used, &msg);
    pos += used;
    if (ret == 0) {
      continue;
    }
    if (ret != 1) {
      break;
    }
    int handled = rtmpkit::HandleControl(&client, msg);
    if (handled != ERROR_SUCCESS && handled != ERROR_SOCKET_WRITE) {
      break;
    }
    if (msg.type == rtmpkit::kMsgAmf0Command || msg.type == rtmpkit::kMsgAmf0Data) {
      std::vector<rtmpkit::Amf0Value> values;
      rtmpkit::Amf0DecodeAll(msg.payload.data(), msg.payload.size(), &values);
    }
  }
  return 0;
}
