// System layer of the media code: picture-size codes, video-buffer block
// sizes, and bring-up and shut-down of the media system.
#pragma once
#include <cstdint>

#include "platform/mpp/mpp_sys.h"

// Picture-size codes (the ones the system uses by name).
enum : int32_t {
  PIC_CODE_640x360 = 2,
  PIC_CODE_D1 = 4,
  PIC_CODE_720P = 16,
  PIC_CODE_1080P = 17,
  PIC_CODE_UHD4K = 23,
  PIC_CODE_COUNT = 27,
};

// Width and height of a picture-size code in the timing family norm (0 when
// the frame rate is a multiple of 25, else 1): 0, or -1 for a code without a
// size (the output is then untouched).
int32_t SAMPLE_COMM_SYS_GetPicSize(int32_t norm, int32_t picSize, MppSize* size);
// Block size of a picture in format 22 or 23 at an alignment of 16, 32 or
// 64; (uint32_t)-1 after a message when an argument is refused.
uint32_t SAMPLE_COMM_SYS_CalcPicVbBlkSize(int32_t norm, int32_t picSize, int32_t pixelFormat, uint32_t align);
uint32_t SAMPLE_COMM_SYS_CalcPicVbBlkSize2(const MppSize* size, int32_t pixelFormat, uint32_t align);
uint32_t VI_COMM_SYS_CalcPicVbBlkSize(int32_t unused, uint32_t width, uint32_t height, int32_t pixelFormat,
                                      uint32_t align);
uint32_t SAMPLE_COMM_SYS_CalcHistVbBlkSize(int32_t norm, int32_t picSize, const MppSize* histSize, uint32_t align);

int32_t SAMPLE_COMM_SYS_Init(MppVbConf* conf);
int32_t SAMPLE_COMM_SYS_Init_With_DCF(MppVbConf* conf, int32_t dcf);
void SAMPLE_COMM_SYS_Exit(void);
int32_t SAMPLE_COMM_SYS_MemConfig(void);
int32_t SAMPLE_COMM_SYS_Payload2FilePostfix(int32_t payload, char* postfix);
// 32-bit SoC register access through a 4-byte mapping of the address.
int32_t SAMPLE_COMM_SYS_WriteReg32(uint32_t phyAddr, uint32_t value);
int32_t SAMPLE_COMM_SYS_ReadReg32(uint32_t phyAddr, uint32_t* value);
