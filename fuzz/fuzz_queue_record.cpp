// Queue records of any type and text, as ptzd's queue thread serves them.
// The record comes from hxlink or from any other process that can open the
// queue.  The calls a record leads to (PTZ commands, snapshots, picture
// settings) go to inert stand-ins here; the ring is not attached.
//   input: the record's type (8 bytes) and its 40 bytes of text.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "app/app_context.h"
#include "app/ndi_link.h"
#include "hxlink/master_msg.h"

namespace {
int64_t Clock(CAppContext*) { return 1000; }
int32_t Idr(int32_t, int32_t) { return 0; }
int Ptz(int, _EPTZ_CONTROL_SPARAM_S_*, int32_t*) { return 0; }
int Snap(CAppContext*, int, uint8_t*, int) { return 0; }
IspModuleAttr* Attr(int) { return nullptr; }  // the stand-in setters below never look
int Set(IspModuleAttr*, int) { return 0; }
int Update(IspModuleAttr*) { return 0; }
int Mode(int) { return 0; }
int Post(int, int) { return 0; }
const NdiLinkOps kOps = {Clock, Idr, Ptz, Snap, Attr, Set, Set, Set, Set, Set, Update, Mode, Mode, Post};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static CAppContext* ctx = new CAppContext();
  MasterMsg msg;
  memset(&msg, 0, sizeof msg);
  memcpy(&msg.type, data, size < sizeof msg.type ? size : sizeof msg.type);
  if (size > sizeof msg.type) {
    size_t n = size - sizeof msg.type;
    memcpy(msg.text, data + sizeof msg.type, n < sizeof msg.text ? n : sizeof msg.text);
  }
  NdiServeMessage(ctx, &msg, kOps);
  return 0;
}
