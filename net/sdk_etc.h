// The Etc command family of the SDK link (codes 64 to 73: the tracking
// algorithm's parameters, tracking and debug switches, face size, model), the
// state reports ('E'), the capability message (57) and the /var/envc records.
// Every answer and report goes to the network service process's port.
#pragma once
#include <stdint.h>

// Handles a request with code 64..73 (others do nothing); 0.
int MsgGetEtcParams(const uint8_t* data, int length, int socket);

// Report kinds of SDKReportState.
enum {
  SDK_REPORT_LINK = 0,
  SDK_REPORT_TRACK = 2,
  SDK_REPORT_DEBUG = 3,
  SDK_REPORT_STATE30 = 4,
};
// State report: kind 0 link, 2 tracking, 3 debug, 4 report 30; value -1
// repeats the last stored value (the debug report stores none).  0.
int SDKReportState(int kind, int value);
int SDKReportFaceSize(int value);
int SDKReportRtmpState(int channel, int status);
// The frame rates the camera offers for its current frame rate (message 57).
int SDKSendCapability();
// Record n (0..5) of /var/envc, read anew on every call, or nullptr when n is
// out of range or the file cannot be opened.
uint8_t* SDKGetEnvcRecord(int n);
// The stored report values and the debug flag back to 0 (for tests).
void SDKEtcReset();
