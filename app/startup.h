// Start-up of ptzd: the start-up sequence, the USB gadget start, the exit
// handler and the media teardown.
#pragma once
#include "app/app_context.h"
#include "app/ca_param.h"

// Video output timing code of the HDMI output (1080P25 = 3, 1080P30 = 4,
// 720P50 = 5, 720P60 = 6, 1080I50 = 7, 1080I60 = 8, 1080P50 = 9, 1080P60 = 10).
extern int g_enIntfSync;

// Timing code of the block's video format.
int DeriveIntfSync(const CaParam* block);
// Lowers the frame rate and picture size of encoder channels 0 and 1 to the
// video format's.
void ClampEncoderChannels(CaParam* block);

// The kernel-module script of the USB gadget for a device type and customer
// variant, or nullptr for none.
const char* UvcScriptFor(int deviceType, int customerVariant);
// USB gadget start: module script, then main_uvc on a small thread.
int InitUvc(CAppContext* ctx);
void* UvcThreadBody(void* arg);

// The start-up sequence, in its fixed order.
int InitSystem(CAppContext* ctx);

// First thing in main: the exit signals get their default dispositions (an
// inherited "ignored" is dropped) and are blocked until the exit thread
// waits for them, so one that arrives early in start-up is not lost.
void PrepareExitSignals();
// Exit signals (SIGALRM, SIGINT, SIGTERM, SIGQUIT) are blocked in every
// thread and served by one thread, which runs Handler; SIGPIPE is ignored.
// A "reboot" takes the same orderly way out with kPtzRebootExitStatus.
// Call before any other thread is started.  0 / -1.
int InitExitHandling(CAppContext* ctx);

// The exit handler: media and UI teardown, then exit code 0.  Never returns.
[[noreturn]] void Handler(CAppContext* ctx);
// Stops audio; with audioOnly 0 also video input, the media system and the
// HDMI transmitter module.
int ExitMppSystem(CAppContext* ctx, int audioOnly);
