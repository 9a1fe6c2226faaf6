// Video input layer: receivers, sensors and their ISPs, VI devices and
// channels, and the binding of VI channels to VPSS groups.
#pragma once
#include <cstdint>
#include <cstdio>

#include "platform/isp/isp_api.h"
#include "platform/mpp/mpp_sys.h"
#include "platform/mpp/mpp_vi.h"

// VI configuration: seven int32 fields.
typedef struct {
  int32_t mode;         // VI mode number 0..46 (45: the two sensors)
  int32_t norm;         // video norm flag, set by the callers
  int32_t rotate;       // rotation code, 0 none
  int32_t chn_set;      // 0 none, 1 mirror, 2 flip, 3 both
  int32_t wdr_mode;     // 0 linear
  int32_t frame_rate;   // 0: the sensor's rate
  int32_t dual_sensor;  // 1: two pipes
} SampleViConfig;

// Result of SAMPLE_COMM_VI_Mode2Param.
typedef struct {
  int32_t devCnt;
  int32_t devStep;
  int32_t chnCnt;
  int32_t chnStep;
} SampleViParam;

enum : int32_t {
  VI_MODE_DUAL_SENSOR = 45,   // MN34220 sub-LVDS on pipe 0, GC2033 MIPI on pipe 1
  VI_MODE_DUAL_MIPI = 46,
  VI_MODE_MIPI_1080P = 13,
  VI_MODE_COUNT = 47,
};

// The sensor receiver's attribute block: 118 little-endian words.
typedef struct {
  int32_t devno;
  int32_t inputMode;   // 0 MIPI, 1 sub-LVDS, 4 parallel, 5 BT1120
  int32_t reserved2;
  int32_t cropX, cropY, cropWidth, cropHeight;
  int32_t rawDataType;  // 1 10-bit, 2 12-bit
  int32_t wdrMode;
  int16_t mipiLanes[8];
  int32_t lvdsFrameIdType;
  int32_t lvdsDataEndian;
  int32_t lvdsSyncEndian;
  int16_t lvdsLanes[12];
  uint16_t syncCode[12][4][4];  // lane, group, code
} MipiRxAttr;

// Index of the pipe the layer is starting; read by the ISP bring-up.
extern int32_t g_s32CurViPipe;
// Sensor frame rate, set by the start-up before the video input starts.
extern uint32_t g_u32SensorFps;

int32_t SAMPLE_COMM_VI_StartVi(SampleViConfig* config);
int32_t SAMPLE_COMM_VI_StopVi(SampleViConfig* config);
int32_t SAMPLE_COMM_VI_StartIspAndVi(SampleViConfig* config);
int32_t SAMPLE_COMM_VI_StopIsp(SampleViConfig* config);
int32_t SAMPLE_COMM_VI_StartMIPI(SampleViConfig* config);
int32_t SAMPLE_COMM_VI_SetMipiAttr(int32_t device, SampleViConfig* config);
int32_t SAMPLE_COMM_VI_StartDev(int32_t dev, int32_t mode);
int32_t SAMPLE_COMM_VI_StartChn(int32_t chn, const MppRect* capRect, const MppSize* target, SampleViConfig* config);
int32_t SAMPLE_COMM_VI_BindVpss(int32_t mode);
int32_t SAMPLE_COMM_VI_UnBindVpss(int32_t mode);
int32_t SAMPLE_COMM_VI_Mode2Param(int32_t mode, SampleViParam* param);
int32_t SAMPLE_COMM_VI_GetDev(int32_t mode, int32_t chn);
int32_t SAMPLE_COMM_VI_GetDevAttr(int32_t mode, ViDevAttr* attr);
int32_t SAMPLE_COMM_VI_ModeCaptureRect(int32_t mode, MppRect* rect);
bool SAMPLE_COMM_VI_IsSensorInput(int32_t mode);
int32_t SAMPLE_COMM_VI_IsViVpssOnline(void);
// Selects the receiver block of a mode for the current pipe; false for a
// mode without one.
bool SAMPLE_COMM_VI_GetMipiBlock(int32_t mode, int32_t wdrMode, MipiRxAttr* block);

// Offered, not used by the system.
int32_t SAMPLE_COMM_VI_StartBT1120(SampleViConfig* config);
int32_t SAMPLE_COMM_VI_SetBT1120MipiAttr(int32_t mode);
int32_t SAMPLE_COMM_VI_StopBT1120(int32_t mode);
int32_t SAMPLE_COMM_VI_ADStart(int32_t mode, int32_t norm);
int32_t SAMPLE_COMM_VI_Mode2Size(int32_t mode, int32_t norm, MppSize* size);
int32_t SAMPLE_COMM_VI_MemConfig(int32_t mode);
int32_t SAMPLE_COMM_VI_BindVenc(int32_t mode);
int32_t SAMPLE_COMM_VI_UnBindVenc(int32_t mode);
int32_t SAMPLE_COMM_VI_SwitchResParam(int32_t* mode, IspPubAttr* pubAttr, MppRect* capRect);
int32_t SAMPLE_COMM_VI_ChangeCapSize(int32_t chn, int32_t x, int32_t y, uint32_t width, uint32_t height);
int32_t SAMPLE_COMM_VI_ModePicSize(int32_t* picSize);
// A frame in a block of the common video-buffer pools, mapped for the CPU.
typedef struct {
  MppVbBlk block;
  uint32_t size;  // bytes of the block that are mapped
  MppVideoFrameInfo info;
} SampleViVbFrame;

// Takes a block for a width x height frame of the pixel format (23: luma and
// chroma planes at the stride; MPP_PIXEL_RAW16: one plane of 16-bit samples)
// and maps it: 0, or -1 ("HI_MPI_VB_GetBlock err! size:%d" when no block is
// free).  SAMPLE_COMM_VI_ReleaseVBToPool unmaps it and gives it back.
int32_t SAMPLE_COMM_VI_GetVBFrame(uint32_t width, uint32_t height, uint32_t stride, int32_t pixelFormat,
                                  SampleViVbFrame* vb);
void SAMPLE_COMM_VI_ReleaseVBToPool(SampleViVbFrame* vb);
// One picture of a planar YUV 4:2:0 file (luma, then U and V at half width
// and height) as a frame of pixel format 23 in a pool block: 0, or -1 when
// no block is free or the file is short (the block is given back).  The
// caller gives the block back with SAMPLE_COMM_VI_ReleaseVBToPool.
int32_t SAMPLE_COMM_VI_GetVFrameFromYUV(FILE* file, uint32_t width, uint32_t height, uint32_t stride,
                                        SampleViVbFrame* vb);
// Its two steps: the planes of one picture (luma rows at the stride), and
// the U and V planes interleaved into the chroma plane, V first.
int32_t SAMPLE_COMM_VI_ReadYuvPlanes(FILE* file, uint8_t* y, uint8_t* u, uint8_t* v, uint32_t width, uint32_t height,
                                     uint32_t stride);
void SAMPLE_COMM_VI_PlanarToSemiPlanar(const uint8_t* u, const uint8_t* v, uint8_t* vu, uint32_t width,
                                       uint32_t height, uint32_t stride);

// Fixed-pattern noise, on the console: the calibration takes the sensor's
// dark frame (aperture closed) and saves it as "./<name>_<w>_<h>_<bits>bit.raw";
// the correction reads that file back and hands it to the ISP.  Each waits
// for a line on standard input first; at the end of the input it does
// nothing and returns -1.
int32_t SAMPLE_COMM_VI_FpnCalibrate(int32_t pipe, const char* name, uint32_t bitWidth);
int32_t SAMPLE_COMM_VI_FpnCorrection(int32_t pipe, const char* name, uint32_t bitWidth);
// The file of a dark frame: its raw rows (2 bytes a sample, no row padding),
// then four little-endian 32-bit words: offset, compression flag, frame
// size (bytes of raw data), ISO.
int32_t SAMPLE_COMM_VI_SaveRaw(FILE* file, const IspFpnFrameInfo* fpn);
// Reads the dark frame of a width x height sensor from the file at path into
// a pool block (vb), with its trailer's words in fpn: 0, or -1 for a file
// that cannot be opened, is not an uncompressed frame of that size, or is short.
int32_t SAMPLE_COMM_VI_ReadFpnFile(const char* path, uint32_t width, uint32_t height, SampleViVbFrame* vb,
                                   IspFpnFrameInfo* fpn);
// Its steps: the trailer checked against the file and the size, a block
// taken, and the raw rows read into it.
int32_t SAMPLE_COMM_VI_GetFPNFrame_FromRaw(FILE* file, uint32_t width, uint32_t height, SampleViVbFrame* vb,
                                           IspFpnFrameInfo* fpn);
int32_t SAMPLE_COMM_VI_ReadOneFpnFrame(FILE* file, MppVideoFrame* frame);
// The platform's system exit, then its buffer-pool exit: 0, or -1 after
// "sys exit fail" / "vb exit fail".
int32_t SAMPLE_COMM_VI_ExitMpp(void);
