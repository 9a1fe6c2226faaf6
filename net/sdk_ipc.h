// The camera application's entry points of the SDK link, called by the
// supervision loop: start of the network side, the ready mark two seconds
// later, and the keep-alive every fourth second.
#pragma once

// Builds the callback table, starts the network side with it, sets the RTMP
// audio defaults and starts the network service process; 0.
int IpcSdkInit();
// Lets the held requests through and reports the link, tracking and debug
// states; 0.
int IpcSdkRecvReady();
// Keep-alive datagram FF 00 00 00 to the network service; 0.
int IpcSdkKeepAlive();
