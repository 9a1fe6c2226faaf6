// Snapshot, stream profiles and the device-parameter file.
#pragma once
#include <cstddef>
#include <cstdint>

#include "app/app_context.h"

// Device-parameter record: 384 bytes of NUL-terminated texts.
constexpr size_t kDevParamSize = 384;
constexpr size_t kDevParamModelOffset = 0;
constexpr size_t kDevParamSerialOffset = 46;
constexpr size_t kDevParamMacOffset = 110;
constexpr size_t kDevParamValueOffset = 238;
constexpr size_t kDevParamSerialMax = 63;  // characters of the serial number
extern const char kDevParamFile[];         // "/mnt/app/http_dev_param"
extern const char kEncTypeFile[];          // "/var/enc_type"

// Width and height of the context's snapshot size (480, 960, 1280; any other
// value 1920x1080).
void SnapSizeOf(int32_t snapSize, uint32_t* width, uint32_t* height);

// Takes one JPEG snapshot on encoder channel 4 from video processing group 0
// channel 1 into /var/snap.jpg, and copies it into buf when it is smaller
// than bufSize.  Returns the length copied, or 0: the snapshot failed, the
// USB video source holds encoder channel 4, or the picture does not fit.  A
// failed snapshot never hands out the previous picture.  mode is not used.
int CaptureSnapJpeg(CAppContext* ctx, int mode, uint8_t* buf, int bufSize);

// Stream profile n (1..3) of the main (sub 0) or sub stream: picture-size
// code, bit rate, frame rate, GOP, rate-control mode.  Outputs are left as
// they are for other codes.  0.
int GetVencProfileByResCode(CAppContext* ctx, int code, int sub, int32_t* picSize, int32_t* bitRate,
                            int32_t* frameRate, int32_t* gop, int32_t* rcMode);

// Brings /mnt/app/http_dev_param up to date (model name, serial number with
// the given suffix, MAC address, the network service's value); the file is
// replaced only when a field changed.  0.
int UpdateNdiParam(CAppContext* ctx, const char* text);

// Writes the payloads of encoder channels 0, 2, 1, 3 to /var/enc_type; 0.
int SetEncParamToMobd(CAppContext* ctx);
