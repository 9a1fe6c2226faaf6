// NDI PTZ metadata from receivers, turned into PTZ commands for ptzd.
#pragma once
#include "hxlink/master_msg.h"
#include "hxlink/share_memory.h"
#include "platform/ndi/ndi_lib.h"

// Largest metadata message looked at; longer ones are ignored.
constexpr int kPtzMetadataMax = 4096;

// The last command sent (255 before the first) and its parameters; each
// message changes only the fields it carries.
extern int ePtzCmd;
extern _EPTZ_CONTROL_SPARAM_S_ sPtzParam;

// Handles one message.  Returns true when the batch stops after it (the rest
// of the metadata waits for the next call).
bool HandlePtzMetadata(const char* text, int length, CShareMemory* link);

// Drains the metadata the sender has received and sends the PTZ commands it
// holds for the NDI channel (0 or 1).
int send_ptz(NDIlib_send_instance_t sender, int channel);
