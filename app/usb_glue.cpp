// USB camera-control glue: UVC camera-terminal requests to VISCA link
// commands, and the USB stream format to the tracking library.
#include "app/usb_glue.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>

#include "app/app_context.h"
#include "app/alg_link.h"
#include "app/ca_param.h"
#include "app/isp_tune.h"
#include "app/mcu_link.h"
#include "app/osd_region.h"
#include "app/snapshot.h"
#include "media/audio.h"
#include "uvc/usb_gadget.h"

namespace {

// A position inquiry runs on the gadget's event thread, which must answer
// the host's next control request in time: it waits at most this long in
// all for the link and the answer, then gives the stored value.
constexpr int kUsbInquiryBudgetMs = 150;

// Speeds of an absolute pan/tilt move: the largest the link sends.
constexpr int16_t kAbsPanSpeed = 24;
constexpr int16_t kAbsTiltSpeed = 20;

CMcuLink* Link() { return g_pAppContext ? g_pAppContext->pMcuLink : nullptr; }

int InquiryBudget(const CMcuLink* link) {
  return link->s32InquiryLimitMs < kUsbInquiryBudgetMs ? link->s32InquiryLimitMs : kUsbInquiryBudgetMs;
}

int16_t Direction(int value, int16_t positive, int16_t negative) {
  return value > 0 ? positive : value < 0 ? negative : 0;
}

// IPv4 address of eth0 in network order: 0, or -1 with the core's lines.
int Eth0Address(uint32_t* address) {
  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    printf("socket create error\r");
    return -1;
  }
  ifreq req{};
  snprintf(req.ifr_name, sizeof req.ifr_name, "%s", "eth0");
  int rc = ioctl(fd, SIOCGIFADDR, &req);
  close(fd);
  if (rc < 0) {
    printf("ioctl operation is error\r");
    return -1;
  }
  *address = reinterpret_cast<sockaddr_in*>(&req.ifr_addr)->sin_addr.s_addr;
  return 0;
}

}  // namespace

int GetMcuZoomPos() {
  CMcuLink* link = Link();
  if (link == nullptr) return 0;
  ViscaCmdParam param = {};
  McuInquireWithin(link, MCU_CMD_ZOOM_POS_INQ, &param, MCU_ANSWER_ZOOM, InquiryBudget(link));
  return link->s32ZoomPos.load();
}

int SetMcuZoomPos(int position) {
  ViscaCmdParam param = {};
  param.s16ZoomPos = static_cast<int16_t>(position);
  SendViscaCmdToMcu(Link(), 5, &param);  // zoom direct
  return 0;
}

int McuZoomMove(int direction, int speed) {
  ViscaCmdParam param = {};
  param.s16ZoomDir = Direction(direction, 2, 1);
  param.s16ZoomSpeed = static_cast<int16_t>(speed);
  SendViscaCmdToMcu(Link(), MCU_CMD_ZOOM_DRIVE, &param);
  return 0;
}

int GetMcuPanTiltPos(int* pan, int* tilt) {
  CMcuLink* link = Link();
  if (link == nullptr) return 0;
  ViscaCmdParam param = {};
  McuInquireWithin(link, MCU_CMD_PT_POS_INQ, &param, MCU_ANSWER_PANTILT, InquiryBudget(link));
  if (pan) *pan = link->s32PanPos.load();
  if (tilt) *tilt = link->s32TiltPos.load();
  return 0;
}

int SetMcuPanTiltPos(int pan, int tilt) {
  ViscaCmdParam param = {};
  param.s16PanPos = static_cast<int16_t>(pan);
  param.s16TiltPos = static_cast<int16_t>(tilt);
  param.s16PanSpeed = kAbsPanSpeed;
  param.s16TiltSpeed = kAbsTiltSpeed;
  SendViscaCmdToMcu(Link(), MCU_CMD_PT_ABS, &param);
  return 0;
}

int McuPanTiltMove(int panDirection, int panSpeed, int tiltDirection, int tiltSpeed) {
  ViscaCmdParam param = {};
  param.s16PanDir = Direction(panDirection, 2, 1);
  param.s16TiltDir = Direction(tiltDirection, 3, 4);
  param.s16PanSpeed = static_cast<int16_t>(panSpeed);
  param.s16TiltSpeed = static_cast<int16_t>(tiltSpeed);
  SendViscaCmdToMcu(Link(), MCU_CMD_PT_DRIVE, &param);
  return 0;
}

int uvc_set_enc_param_cb(int format, int width, int height) {
  printf("kvell_now >>>>>>>>>>>>> <%s>:(%d), format:%d width:%d heigh:%d\n", "uvc_set_enc_param_cb", 141, format, width,
         height);
  UvcEncParamRecord record = {format, width, height, 0};  // address 0 when it cannot be read
  Eth0Address(&record.address);
  AlgSendRspFromSer(5, &record, sizeof record);
  return 0;
}

int uac_capture_rate_cb() {
  CAppContext* ctx = g_pAppContext;
  if (ctx == nullptr || ctx->pCaParam == nullptr) return 0;
  return static_cast<int>(AudioSampleRateOfCode(std::atomic_ref<int32_t>(ctx->pCaParam->stAudio.s32SampleRate).load()));
}
