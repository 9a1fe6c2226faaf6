// The tracking-algorithm library's interface: the records and callbacks
// that cross between ptzd and the library, and the library's entry points.
// On the camera the maker's closed libraries provide them; here our own
// stand-in (platform/alg) does.  Every record is an in-process record:
// sizes follow sizeof and addresses are carried as pointers.
#pragma once
#include <stdint.h>

// Device types the library serves (1..4), passed unchanged.
typedef int _ALG_TYPE_E_;

// Kind of a PTZ request the library makes.
enum _ALG_PTZ_CONTROL_TYPE_E_ {
  ALG_PTZ_PRESET_CALL = 0,
  ALG_PTZ_PRESET_SET = 1,
  ALG_PTZ_PRESET_CLEAR = 2,
  ALG_PTZ_DRIVE = 3,
  ALG_PTZ_ZOOM_DRIVE = 4,
  ALG_PTZ_ABS_POSITION = 5,
  ALG_PTZ_ZOOM_POSITION = 6,
  ALG_PTZ_PRESET_CALL_LEVEL = 7,
  ALG_PTZ_GET_PTZ = 32,
  ALG_PTZ_GET_ZOOM = 33,
  ALG_PTZ_GET_PRESET = 34,
};

// Request parameters of a PTZ request.
typedef struct _ALG_PTZ_CONTROL_SPARAM_S_ {
  int32_t s32PresetNum;
  int32_t s32PanPos;
  int32_t s32TiltPos;
  int32_t s32ZoomPos;
  int32_t s32PanSpeed;
  int32_t s32TiltSpeed;
  int32_t s32ZoomSpeed;
} ALG_PTZ_CONTROL_SPARAM_S;

// Answer of a PTZ request; the focus word is written by kind 34 only.
typedef struct _ALG_PTZ_CONTROL_GPARAM_S_ {
  int32_t s32PanPos;
  int32_t s32TiltPos;
  int32_t s32ZoomPos;
  int32_t s32FocusPos;
} ALG_PTZ_CONTROL_GPARAM_S;

// Answer of the meeting form: word 0 belongs to the library.
typedef struct _ALG_PTZ_CONTROL_GPARAM_EX_S_ {
  int32_t s32Word0;
  int32_t s32PanPos;
  int32_t s32TiltPos;
  int32_t s32ZoomPos;
} ALG_PTZ_CONTROL_GPARAM_EX_S;

constexpr int kAlgOsdBoxes = 8;

// Tracking boxes as five arrays of eight values (160 bytes).
typedef struct _ALG_OSD_PARAM_S_ {
  int32_t s32Class[kAlgOsdBoxes];
  int32_t s32X[kAlgOsdBoxes];
  int32_t s32Y[kAlgOsdBoxes];
  int32_t s32Width[kAlgOsdBoxes];
  int32_t s32Height[kAlgOsdBoxes];
} ALG_OSD_PARAM_S;

// Tracking boxes as eight records (160 bytes).
typedef struct {
  int32_t s32Class;
  int32_t s32X;
  int32_t s32Y;
  int32_t s32Width;
  int32_t s32Height;
} ALG_OSD_BOX_S;
typedef struct _ALG_OSD_PARAMEX_S_ {
  ALG_OSD_BOX_S stBox[kAlgOsdBoxes];
} ALG_OSD_PARAMEX_S;

// One crop window of the library's frame result.
struct AlgFrameWindow {
  int32_t s32Enable;
  int32_t s32X;
  int32_t s32Y;
  int32_t s32Width;
  int32_t s32Height;
  int32_t s32OutWidth;
  int32_t s32OutHeight;
};

// Frame result of the library: window A (video processing group 1 channel
// 3, the pan thread's pictures) and window B (group 0 channel 3, the
// classification thread's).
typedef struct _ALG_FRAME_RES_S_ {
  AlgFrameWindow stWinA;
  AlgFrameWindow stWinB;
} ALG_FRAME_RES_S;

// A picture handed to the library: a YUV frame, its RGB planes and, from the
// classification thread, a small packed RGB picture.
typedef struct _ALG_FRAME_YUV_RGB_S_ {
  int32_t s32Width;
  int32_t s32Height;
  int32_t s32Stride[3];   // line strides of the YUV planes
  int32_t s32Stride2[3];  // the second stride set
  void* pYuv[3];          // YUV planes (luma, interleaved chroma)
  void* pRgb[3];          // R, G, B planes
  int32_t s32Reserved[2];
  int32_t s32SrcWidth;
  int32_t s32SrcHeight;
  int32_t s32SmallWidth;
  int32_t s32SmallHeight;
  int32_t s32SmallStride[3];
  void* pSmallRgb;  // packed RGB of the small picture
} ALG_FRAME_YUV_RGB_S;

// Kinds of the library's information messages.
enum _ALG_TRANCHN_TYPE_E_ {
  TRANCHN_NETWORK_STATE = 0,
  TRANCHN_OUTPUT_DEV = 1,
  TRANCHN_TRACK_STATE = 2,
  TRANCHN_DEBUG_STATE = 3,
  TRANCHN_REQUEST_IDR = 4,
  TRANCHN_RESOLUTION = 5,
  TRANCHN_BLOCK_ZONE = 7,
  TRANCHN_STREAM_TABLE = 10,
  TRANCHN_OUTPUT_SOURCE = 11,
  TRANCHN_OUTPUTDEV = 12,
  TRANCHN_EXP_COMP = 34,
  TRANCHN_CORRECTION = 35,
  TRANCHN_DEV_NAME = 36,
};

// The tracking parameter block of the parameter file, handed over whole.
constexpr int kAlgEtcParamSize = 248;
typedef struct _EtcParamFromNetWork_S_ {
  uint8_t u8Bytes[kAlgEtcParamSize];
} EtcParamFromNetWork_S;

// Callbacks the library calls on threads of its own.
typedef int (*AlgPtzControlFn)(int kind, _ALG_PTZ_CONTROL_SPARAM_S_* request, _ALG_PTZ_CONTROL_GPARAM_S_* answer);
typedef int (*AlgPtzControlExFn)(int word, int kind, _ALG_PTZ_CONTROL_SPARAM_S_* request,
                                 _ALG_PTZ_CONTROL_GPARAM_EX_S_* answer);
typedef int (*AlgOsdRectFn)(int count, _ALG_OSD_PARAM_S_* boxes);
typedef int (*AlgOsdRectExFn)(int count, _ALG_OSD_PARAMEX_S_* boxes, int word);
// Raw bytes: for the camera's control port, or for the library itself.
typedef int (*AlgByteSinkFn)(const uint8_t* bytes, int length);
typedef int (*AlgInfoFn)(int kind, const uint8_t* bytes, int length);
// An encoded frame: 12-byte frame header, then the data.
typedef int (*AlgStreamOutFn)(uint8_t* packet, int length, int keyFrame);
// A VISCA request whose reply the library waits for.
typedef int (*AlgMcuRequestFn)(const uint8_t* request, int length, uint8_t* reply, int* replyLength);

extern "C" {
// Start-up with the callbacks (device types 1, 2 and 4).
int AlgorithmInitWithPtz(_ALG_TYPE_E_ type, AlgPtzControlFn ptz, AlgOsdRectFn osd, AlgByteSinkFn toMcu,
                         AlgByteSinkFn toLib, AlgInfoFn info, AlgStreamOutFn stream, AlgMcuRequestFn request);
// Start-up of the meeting form (device type 3; word is 1).
int AlgorithmInitMeeting(_ALG_TYPE_E_ type, int word, AlgPtzControlExFn ptz, AlgOsdRectExFn osd,
                         AlgByteSinkFn toMcu, AlgByteSinkFn toLib, AlgInfoFn info, AlgStreamOutFn stream,
                         AlgMcuRequestFn request);
// The device type this library variant serves.
int AlgorithmInit(AlgByteSinkFn sink);
// Settings block in, crop windows out; 0 when accepted.
int AlgSetEtcParam(void* etcParam, _ALG_FRAME_RES_S_* res);
int AlgSetEtcTmpParam(int key, int value);
// Bytes the camera forwards: source 0 the customer variant, 1 a VISCA
// command frame of the camera service, 5 the USB video format record.
int AlgSendRspFromSer(int source, const void* data, int length);
// One picture per call (channel 1 pan, 2 classification); the picture's
// memory is valid during the call only.
int AlgorithWork(int chn, _ALG_FRAME_YUV_RGB_S_* picture);
int AlgWork(int chn, _ALG_FRAME_YUV_RGB_S_* picture);
// An encoded frame of the stream the algorithm analyses.
int AlgSendStream(void* packet, int length, int flag);
// The library's own byte sinks.
int AlgSetEtcParamFromA7(const uint8_t* bytes, int length);
int AlgSetEtcParamFromA17(const uint8_t* bytes, int length);
}
