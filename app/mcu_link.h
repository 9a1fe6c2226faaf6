// The application core's VISCA link to the camera control service.
//
// The core talks to the camera service, which runs in this process, as if it
// were a separate micro-controller (the "MCU"): it sends numbered VISCA
// commands into the service's in-process interface "dcd" and gets every
// frame that "dcd" emits back through the host output callback, which hands
// it to the reply and event parser (AlParsMcuInfo).  There is one link per
// process, made during start-up (its creation starts the UI toolkit and the
// camera service) and kept in CAppContext.
//
// Callers that need an answer use McuInquire or McuRelayRequest: one request
// at a time, each waiting for its own kind of answer with its own time limit,
// so an answer that comes too late is never taken for the next request.
#pragma once
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "app/app_context.h"
#include "src/kbd_event.h"

struct cam_control_value;  // src/cam_api.h

// Parameters of the numbered VISCA commands (32 bytes).
struct ViscaCmdParam {
  int16_t s16PanPos;
  int16_t s16TiltPos;
  int16_t s16ZoomPos;
  int16_t s16PanSpeed;
  int16_t s16TiltSpeed;
  int16_t s16ZoomSpeed;     // 0..7
  int16_t s16PanDir;        // 1 left, 2 right, else stop
  int16_t s16TiltDir;       // 3 up, 4 down, else stop
  int16_t s16ZoomDir;       // 2 tele, 1 wide, else stop
  int16_t s16PresetNum;
  int16_t s16RegNum;
  int16_t s16RegValue;
  int16_t s16SettingValue;  // commands 19 and 20
  int16_t s16FocusPos;
  uint32_t u32Value;        // command 40
};
static_assert(sizeof(ViscaCmdParam) == 32);

// Command numbers (the numbering is an interface: SDK, queue and tracking
// paths pass these numbers).
enum {
  MCU_CMD_PRESET_CALL = 0,
  MCU_CMD_ZOOM_POS_INQ = 1,
  MCU_CMD_PT_POS_INQ = 2,
  MCU_CMD_PRESET_SET = 3,
  MCU_CMD_PT_ABS = 4,
  MCU_CMD_PT_DRIVE = 9,
  MCU_CMD_ZOOM_DRIVE = 10,
  MCU_CMD_VERSION_INQ = 11,
  MCU_CMD_REG_INQ = 12,
  MCU_CMD_REG_WRITE = 13,
  MCU_CMD_PRESET_CALL_LEVEL = 14,
  MCU_CMD_PRESET_POS_INQ = 16,
  MCU_CMD_PT_REL = 17,
  MCU_CMD_PTZ_ABS = 28,
  MCU_CMD_FOCUS_POS_INQ = 43,
  MCU_CMD_LAST = 45,
};

constexpr int kMcuFrameMax = 24;   // longest command frame (28) is 19 bytes
constexpr int kMcuRelayMax = 64;   // relay reply buffer

// Where built frames and raw bytes go: interface 0 is the "dcd" input,
// 1 the "rs232-in" port (cam_send_to_interface by default).
typedef int (*McuSendFn)(int iface, const uint8_t* bytes, int length);

// What a waiter expects: the data-reply length of its inquiry.
enum McuAnswerKind : int32_t {
  MCU_ANSWER_NONE = 0,
  MCU_ANSWER_REGISTER = 1,  // 1 or 2 data bytes
  MCU_ANSWER_ZOOM = 4,
  MCU_ANSWER_VERSION = 7,
  MCU_ANSWER_PANTILT = 8,
  MCU_ANSWER_PRESET = 16,
};

// One request on the link at a time: a busy flag under a mutex, waited for
// on a condition variable.  It meets the standard's lock requirements
// (lock, try_lock_for, unlock), so std::lock_guard and std::unique_lock
// hold it; unlike std::timed_mutex, whose timed lock goes through a call
// the thread sanitizer does not follow, every step of it is visible to
// both sanitizers.
class McuRequestLock {
 public:
  void lock();
  bool try_lock_for(std::chrono::milliseconds limit);
  void unlock();

 private:
  std::mutex mutex_;
  std::condition_variable freed_;
  bool busy_ = false;
};

class CMcuLink {
 public:
  // Clears the fields, starts the UI toolkit and the camera service with
  // this link's host callbacks.
  CMcuLink();
  // A link over the given sender only, without toolkit or service (tests
  // and tools that play the service).
  explicit CMcuLink(McuSendFn send);
  CMcuLink(const CMcuLink&) = delete;
  CMcuLink& operator=(const CMcuLink&) = delete;

  // Relay: 0 none waiting, 1 or 2 the socket of a relayed request whose
  // reply is being collected; the parser clears it last.
  std::atomic<int32_t> s32RelaySocket{0};
  int32_t s32RelayLen = 0;
  uint8_t u8RelayBuf[kMcuRelayMax] = {};
  // Record of the callers without one of their own (InitMcu,
  // QueryMcuRegister, McuPanTiltDirMove); used under the request lock.
  ViscaCmdParam stCmdParam = {};
  // Answers of the service, written by the parser.
  std::atomic<int32_t> s32VersionMark{0};  // 255 while InitMcu waits
  std::atomic<int32_t> s32RegValue{0};     // latest 1- or 2-digit reply
  std::atomic<int32_t> s32PanPos{0};
  std::atomic<int32_t> s32TiltPos{0};
  std::atomic<int32_t> s32ZoomPos{0};      // also any 4-digit reply
  std::atomic<int32_t> s32FocusPos{0};
  std::atomic<int32_t> s32ReplyLen{0};
  std::atomic<int32_t> s32ReplyFlag{0};    // set by every reply frame

  McuSendFn pfnSend;
  // True while the service handles what it is sent on the sender's own
  // thread (before its menu thread runs): an answer that has not come when
  // the send returns will not come.  Null: always wait.
  bool (*pfnAnswersAtOnce)() = nullptr;
  // Time limit of each start-up inquiry (InitMcu).
  int32_t s32InquiryLimitMs = 1000;
  // How long after an inquiry gave up its answer is still expected: the
  // link's usual answer time, whatever was left of the asker's own limit.
  int32_t s32LateAnswerMs = 250;

  // Request serialisation (McuInquire, McuRelayRequest, InitMcu).
  McuRequestLock requestLock;
  std::mutex answerLock;  // guards the fields below and the relay buffer
  std::condition_variable answerCond;
  int32_t s32Expected = MCU_ANSWER_NONE;  // kind the current waiter wants
  bool bAnswered = false;
  bool bError = false;  // the answer was an error reply
  // An inquiry that timed out may still be answered: its answer is taken
  // for none other, and the next inquiry, of whatever question, waits for
  // it (up to the stale deadline) before it sends.
  int32_t s32StaleKind = 0;  // the answer kind still due, 0 none
  int64_t s64StaleUntilMs = 0;
};

// Builds the frame of a command into out (kMcuFrameMax bytes): its length,
// 0 for a number above 45, or -1 when a field does not fit its byte.
int McuBuildFrame(int cmd, const ViscaCmdParam* param, int speedLevelByte, uint8_t* out);
// Builds the frame and hands it to "dcd"; nothing is sent for an unknown
// number or a field that does not fit its byte.
void SendViscaCmdToMcu(CMcuLink* link, int cmd, ViscaCmdParam* param);
// Start-up inquiry: version, then video format, address and protocol into
// the parameter block.
void InitMcu(CMcuLink* link);
// Index 0..3: register 0x72, 1, 2, 0 through command 12; others nothing.
void QueryMcuRegister(CMcuLink* link, int index);
// 1 up, 2 down, 3 left, 4 right, else stop (command 9).
void McuPanTiltDirMove(CMcuLink* link, int direction, int speed);
// Nudges the head: 1 up, 2 down, 3 left, 4 right by 2 position units
// (relative-position command 17 at speed 1).  Each nudge moves the axis's
// running offset (CAppContext) by 4; a nudge that would take it past +256
// or -256 is refused and leaves it at that limit.  0 when sent, -1 when
// refused or for another direction.
int McuPanTiltNudge(CMcuLink* link, int direction);
constexpr int kMcuNudgeUnits = 2;
constexpr int kMcuNudgeStep = 4;
constexpr int kMcuNudgeLimit = 256;
// Raw bytes to the "dcd" input, then to "rs232-in"; the second result.
int McuWriteRaw(CMcuLink* link, const uint8_t* bytes, int length);
// Bit 0: /var/conf.ini -> /usr/conf.ini; bit 1: /var/preset -> /usr/preset.
int CopyConfToUsr(CMcuLink* link, int flags);
int CopyConfToVar(void);

// Sends an inquiry (or command) and waits up to timeoutMs for the answer of
// kind (a data reply of that length, or an error reply): 0 answered, -1 not.
int McuInquire(CMcuLink* link, int cmd, const ViscaCmdParam* param, McuAnswerKind kind, int timeoutMs);
// The same within budgetMs in all: a caller that must not wait long (the
// USB gadget's event thread) gives up when the link stays busy with another
// request, or an earlier inquiry's late answer, until then; -1 then,
// nothing sent.
int McuInquireWithin(CMcuLink* link, int cmd, const ViscaCmdParam* param, McuAnswerKind kind, int budgetMs);
// Sends a relayed request (8F socket ...), collects its replies; the reply
// length (0 when the replies did not fit the buffer), or -1 when no
// complete reply came within timeoutMs.
int McuRelayRequest(CMcuLink* link, int socket, const uint8_t* frame, int length, uint8_t* reply, int cap,
                    int timeoutMs);

// Register 0x72 value -> video-format nibble, -1 for a value without one.
int McuVideoFormatOfReg(int value);

// Host callbacks of the camera service.
int32_t McuOutputCB(const uint8_t* bytes, int32_t length);
int32_t McuControlCB(cam_control_value* item, int32_t op);
int32_t Morvant_Kbd_process(kbd_event* event);

// The reply and event parser: always 0.
int AlParsMcuInfo(CMcuLink* link, const uint8_t* frame, int length);
// Setting notice 0x71 (decoded bytes b[0..count-1]).
void ApplyMcuSettingNotice(CMcuLink* link, const uint8_t* b, int count);
// Forgets the parser's and key hook's state (tests).
void McuParserResetState(void);
