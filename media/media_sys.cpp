/*
 * Maps picture-size codes to dimensions, sizes video buffer pool blocks for them, and brings the
 * buffer pools and the media system up and down. SAMPLE_COMM_SYS_Init and
 * SAMPLE_COMM_SYS_Init_With_DCF share one sequence that tears down any earlier system, applies the
 * caller's pool configuration, then initializes the pools before the system. The rest are helpers:
 * per-channel memory setup, a payload-to-file-suffix map and 32-bit register access through a
 * temporary mapping.
 */
#include "media/media_sys.h"

#include <cstring>
#include <vector>

#include "media/media_comm.h"

namespace {
// Two heights per size: height for timing family 0 and height60Hz for any other family.
struct PicSize {
  uint32_t width;
  uint32_t height;      // family 0
  uint32_t height60Hz;  // family 1
};
// Indexed by picture-size code; width 0 marks a code without a size.
constexpr PicSize kPicSizes[PIC_CODE_COUNT] = {
    {176, 144, 120},   {352, 288, 240},   {640, 360, 360},   {0, 0, 0},         {720, 576, 480},
    {960, 576, 480},   {320, 240, 240},   {640, 360, 360},   {1024, 768, 768},  {1400, 1050, 1050},
    {1600, 1200, 1200}, {2048, 1536, 1536}, {854, 480, 480},  {1680, 1050, 1050}, {1920, 1200, 1200},
    {2560, 1600, 1600}, {1280, 720, 720},  {1920, 1080, 1080}, {2304, 1296, 1296}, {2592, 1520, 1520},
    {2592, 1944, 1944}, {2688, 1944, 1944}, {3072, 2160, 2160}, {3840, 2160, 2160}, {3000, 3000, 3000},
    {4000, 3000, 3000}, {4608, 3456, 3456},
};

// Rounds up to a multiple of a, e.g. AlignUp(1080, 64) = 1088; a must not be 0.
uint32_t AlignUp(uint32_t v, uint32_t a) { return (v + a - 1) / a * a; }

// Checks format and alignment; false after the message.
bool FormatAndAlignOk(int32_t pixelFormat, uint32_t align, const char* func, int line) {
  // Accepts only the semi-planar 4:2:2 and 4:2:0 formats and alignments of 16, 32 or 64.
  if (pixelFormat != MPP_PIXEL_YUV_SP422 && pixelFormat != MPP_PIXEL_YUV_SP420) {
    printf("[%s]-%d: pixel format[%d] input failed!\n", func, line, pixelFormat);
    return false;
  }
  if (align != 16 && align != 32 && align != 64) {
    printf("[%s]-%d: system align width[%u] input failed!\n", func, line, align);
    return false;
  }
  return true;
}

// Example: 1920x1080 aligned to 64 is 1920x1088 = 2,088,960; 4:2:0 gives 3,133,440 bytes, 4:2:2
// gives 4,177,920.
uint32_t PlaneBytes(uint32_t width, uint32_t height, int32_t pixelFormat, uint32_t align) {
  uint32_t area = AlignUp(width, align) * AlignUp(height, align);
  return pixelFormat == MPP_PIXEL_YUV_SP422 ? area * 2 : static_cast<uint32_t>(area * 1.5);
}

// Adds 24 bytes per row for 4:2:0 or 32 for 4:2:2; 1080 rows of 4:2:0 add 25,920, for a block of
// 3,159,360 bytes.
uint32_t HeaderBytes(uint32_t height, int32_t pixelFormat) {
  return pixelFormat == MPP_PIXEL_YUV_SP422 ? 32 * height : 24 * height;
}

// The messages carry the name of the public function that runs the steps.
#define INIT_PRT(fmt) printf("[%s]-%d: " fmt, func, __LINE__)

// Ends any running system and pools first, so the sequence can run again. With readSupplement the
// current supplement settings are read and only supplementConfig is replaced; without it the other
// fields stay zero.
int32_t InitSystem(const char* func, MppVbConf* conf, bool readSupplement, uint32_t supplement) {
  HI_MPI_SYS_Exit();
  HI_MPI_VB_Exit();
  if (conf == nullptr) {
    INIT_PRT("input parameter is null, it is invaild!\n");
    return -1;
  }
  if (HI_MPI_VB_SetConf(conf) != 0) {
    INIT_PRT("HI_MPI_VB_SetConf failed!\n");
    return -1;
  }
  MppVbSupplementConf sup{};
  if (readSupplement && HI_MPI_VB_GetSupplementConf(&sup) != 0) {
    INIT_PRT("HI_MPI_VB_GetSupplementConf failed!\n");
    return -1;
  }
  sup.supplementConfig = supplement;
  if (HI_MPI_VB_SetSupplementConf(&sup) != 0) {
    INIT_PRT("HI_MPI_VB_SetSupplementConf failed!\n");
    return -1;
  }
  if (HI_MPI_VB_Init() != 0) {
    INIT_PRT("HI_MPI_VB_Init failed!\n");
    return -1;
  }
  MppSysConf sys{};
  // The system width alignment is fixed at 64 whatever the pool configuration holds.
  sys.alignWidth = 64;
  if (HI_MPI_SYS_SetConf(&sys) != 0) {
    INIT_PRT("HI_MPI_SYS_SetConf failed\n");
    return -1;
  }
  if (HI_MPI_SYS_Init() != 0) {
    INIT_PRT("HI_MPI_SYS_Init failed!\n");
    return -1;
  }
  return 0;
}
}  // namespace

// Example: code 4 gives 720x576 in family 0 and 720x480 otherwise; code 3 or any code outside the
// table gives -1 and leaves size untouched.
int32_t SAMPLE_COMM_SYS_GetPicSize(int32_t norm, int32_t picSize, MppSize* size) {
  if (picSize < 0 || picSize >= PIC_CODE_COUNT || kPicSizes[picSize].width == 0 || size == nullptr) return -1;
  size->width = kPicSizes[picSize].width;
  size->height = norm == 0 ? kPicSizes[picSize].height : kPicSizes[picSize].height60Hz;
  return 0;
}

// Failure returns UINT32_MAX, which callers must check for before using the value as a size.
uint32_t SAMPLE_COMM_SYS_CalcPicVbBlkSize(int32_t norm, int32_t picSize, int32_t pixelFormat, uint32_t align) {
  MppSize size;
  if (SAMPLE_COMM_SYS_GetPicSize(norm, picSize, &size) != 0) {
    MEDIA_PRT("get picture size[%d] failed!\n", picSize);
    return static_cast<uint32_t>(-1);
  }
  if (!FormatAndAlignOk(pixelFormat, align, __FUNCTION__, __LINE__)) return static_cast<uint32_t>(-1);
  return PlaneBytes(size.width, size.height, pixelFormat, align) + HeaderBytes(size.height, pixelFormat);
}

uint32_t SAMPLE_COMM_SYS_CalcPicVbBlkSize2(const MppSize* size, int32_t pixelFormat, uint32_t align) {
  if (size == nullptr) return static_cast<uint32_t>(-1);
  if (!FormatAndAlignOk(pixelFormat, align, __FUNCTION__, __LINE__)) return static_cast<uint32_t>(-1);
  return PlaneBytes(size->width, size->height, pixelFormat, align) + HeaderBytes(size->height, pixelFormat);
}

// The first argument is ignored, and no per-row header bytes are added.
uint32_t VI_COMM_SYS_CalcPicVbBlkSize(int32_t, uint32_t width, uint32_t height, int32_t pixelFormat,
                                      uint32_t align) {
  if (!FormatAndAlignOk(pixelFormat, align, __FUNCTION__, __LINE__)) return static_cast<uint32_t>(-1);
  return PlaneBytes(width, height, pixelFormat, align);
}

// Only the alignment shapes the result: AlignUp(44, align) squared times 64, e.g. 262,144 for
// align 64 or 147,456 for align 16, with align 0 counted as 1; the picture and hist sizes are
// looked up and printed only.
uint32_t SAMPLE_COMM_SYS_CalcHistVbBlkSize(int32_t norm, int32_t picSize, const MppSize* histSize, uint32_t align) {
  MppSize pic;
  if (SAMPLE_COMM_SYS_GetPicSize(norm, picSize, &pic) != 0) {
    MEDIA_PRT("get picture size[%d] failed!\n", picSize);
    return static_cast<uint32_t>(-1);
  }
  MEDIA_PRT("pic size %ux%u, hist size %ux%u\n", pic.width, pic.height, histSize ? histSize->width : 0,
            histSize ? histSize->height : 0);
  uint32_t a = AlignUp(44, align ? align : 1);
  return a * a * 64;
}

// SAMPLE_COMM_SYS_Init keeps the read supplement settings and sets the value 4; the DCF variant
// starts from zero and sets 9 when dcf is 1, else 1.
int32_t SAMPLE_COMM_SYS_Init(MppVbConf* conf) { return InitSystem(__FUNCTION__, conf, true, 4); }

int32_t SAMPLE_COMM_SYS_Init_With_DCF(MppVbConf* conf, int32_t dcf) {
  return InitSystem(__FUNCTION__, conf, false, dcf == 1 ? 9 : 1);
}

// Same order as the teardown in InitSystem: the system before the pools.
void SAMPLE_COMM_SYS_Exit(void) {
  HI_MPI_SYS_Exit();
  HI_MPI_VB_Exit();
}

// Configures 50 channels with no memory name: one VI, 32 VPSS groups, 16 VENC channels and one VO;
// the first failure stops with -1.
int32_t SAMPLE_COMM_SYS_MemConfig(void) {
  std::vector<MppChn> chns;
  chns.push_back({MPP_MOD_VI, 0, 0});
  for (int32_t g = 0; g < 32; ++g) chns.push_back({MPP_MOD_VPSS, g, 0});
  for (int32_t c = 0; c < 16; ++c) chns.push_back({MPP_MOD_VENC, 0, c});
  chns.push_back({MPP_MOD_VO, 0, 0});
  for (const MppChn& chn : chns) {
    if (HI_MPI_SYS_SetMemConf(&chn, nullptr) != 0) {
      MEDIA_PRT("HI_MPI_SYS_SetMemConf ERR !\n");
      return -1;
    }
  }
  return 0;
}

// postfix must hold at least 6 bytes for ".h264" and its terminator; an unknown payload leaves it
// untouched.
int32_t SAMPLE_COMM_SYS_Payload2FilePostfix(int32_t payload, char* postfix) {
  const char* text = nullptr;
  if (payload == 96) {
    text = ".h264";
  } else if (payload == 26) {
    text = ".jpg";
  } else if (payload == 1002) {
    text = ".mjp";
  }
  if (text == nullptr || postfix == nullptr) {
    MEDIA_PRT("payload type err!\n");
    return -1;
  }
  strcpy(postfix, text);
  return 0;
}

// Maps the 4-byte register, stores through a volatile pointer so the write is not dropped, and
// returns the unmap result.
int32_t SAMPLE_COMM_SYS_WriteReg32(uint32_t phyAddr, uint32_t value) {
  auto* reg = static_cast<volatile uint32_t*>(HI_MPI_SYS_Mmap(phyAddr, 4));
  if (reg == nullptr) return -1;
  *reg = value;
  return HI_MPI_SYS_Munmap(const_cast<uint32_t*>(reg), 4);
}

int32_t SAMPLE_COMM_SYS_ReadReg32(uint32_t phyAddr, uint32_t* value) {
  // A null value gets the platform's null-pointer error code rather than -1.
  if (value == nullptr) return MPP_ERR(MPP_MOD_SYS, MPP_EC_NULL_PTR);
  auto* reg = static_cast<volatile uint32_t*>(HI_MPI_SYS_Mmap(phyAddr, 4));
  if (reg == nullptr) return -1;
  *value = *reg;
  return HI_MPI_SYS_Munmap(const_cast<uint32_t*>(reg), 4);
}
