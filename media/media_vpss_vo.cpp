/*
 * Starts and stops the video processing groups and channels and the video output device, layers
 * and channels, and binds processing or input channels to output channels through the system bind
 * calls. A group is created, its channels are set and enabled, and then it is started; Stop undoes
 * that in reverse, and StopGroup stops a group before destroying it. An output device gets its
 * public attributes before it is enabled, and a layer gets its buffer length and attributes before
 * it is enabled. StartChn then cuts the layer's image size into a grid of channels.
 */
#include "media/media_vpss_vo.h"

#include <cstdio>
#include <cstring>

#include "media/media_comm.h"
#include "platform/mpp/mpp_sys.h"

// These pin the sizes of the structures handed to the platform; a field change that alters a size
// stops the build.
static_assert(sizeof(VpssGrpAttr) == 96);
static_assert(sizeof(VpssChnAttr) == 11 * 4);
static_assert(sizeof(VpssChnMode) == 6 * 4);
static_assert(sizeof(VpssExtChnAttr) == 7 * 4);

namespace {
// Both bounds are inclusive, as the range messages print.
bool GrpInRange(int32_t grp) { return grp >= 0 && grp <= SAMPLE_VPSS_MAX_GRP; }
bool ChnInRange(int32_t chn) { return chn >= 0 && chn <= SAMPLE_VPSS_MAX_CHN; }
// Both in range; says which is not.
bool GrpChnInRange(int32_t grp, int32_t chn) {
  if (!GrpInRange(grp)) {
    printf("VpssGrp%d is out of rang[0,%d]. \n", grp, SAMPLE_VPSS_MAX_GRP);
    return false;
  }
  if (!ChnInRange(chn)) {
    printf("VpssChn%d is out of rang[0,%d]. \n", chn, SAMPLE_VPSS_MAX_CHN);
    return false;
  }
  return true;
}

// Layout -> windows in a grid of `columns`.
bool LayoutGrid(int32_t layout, int32_t* windows, int32_t* columns) {
  // Layout 0 is one full window, and layout 1 is two windows in a two-column grid. Any other
  // layout is refused, the same way by StartChn and StopChn.
  if (layout == 0) {
    *windows = 1;
    *columns = 1;
    return true;
  }
  if (layout == 1) {
    *windows = 2;
    *columns = 2;
    return true;
  }
  return false;
}
}  // namespace

namespace {
// Creates a group, crops it when a crop is given, and starts it.
int32_t StartGroupWithCrop(int32_t grp, VpssGrpAttr* attr, VpssCropInfo* crop, bool cropped) {
  if (!GrpInRange(grp)) {
    printf("VpssGrp%d is out of rang. \n", grp);
    return -1;
  }
  if (attr == nullptr || (cropped && crop == nullptr)) {
    printf("null ptr,line%d. \n", __LINE__);
    return -1;
  }
  int32_t ret = HI_MPI_VPSS_CreateGrp(grp, attr);
  if (ret != 0) {
    MEDIA_PRT("HI_MPI_VPSS_CreateGrp failed with %#x!\n", static_cast<unsigned>(ret));
    return -1;
  }
  // The crop is set between creation and start, so the group starts already cropped; crop is read
  // only when cropped is true.
  if (cropped) {
    ret = HI_MPI_VPSS_SetGrpCrop(grp, crop);
    if (ret != 0) {
      MEDIA_PRT("HI_MPI_VPSS_SetGrpCropfailed with %#x!\n", static_cast<unsigned>(ret));
      return -1;
    }
  }
  ret = HI_MPI_VPSS_StartGrp(grp);
  if (ret != 0) {
    MEDIA_PRT("HI_MPI_VPSS_StartGrp failed with %#x\n", static_cast<unsigned>(ret));
    return -1;
  }
  return 0;
}
}  // namespace

int32_t SAMPLE_COMM_VPSS_StartGroup(int32_t grp, VpssGrpAttr* attr) {
  return StartGroupWithCrop(grp, attr, nullptr, false);
}

int32_t SAMPLE_COMM_VPSS_StartGroupEx(int32_t grp, VpssGrpAttr* attr, VpssCropInfo* crop) {
  return StartGroupWithCrop(grp, attr, crop, true);
}

int32_t SAMPLE_COMM_VPSS_EnableChn(int32_t grp, int32_t chn, VpssChnAttr* attr, VpssChnMode* mode,
                                   VpssExtChnAttr* ext) {
  if (!GrpChnInRange(grp, chn)) return -1;
  if (attr == nullptr && ext == nullptr) {
    printf("null ptr,line%d. \n", __LINE__);
    return -1;
  }
  int32_t ret;
  // Channels from VPSS_MAX_PHY_CHN up take only ext. attr and mode are used only for the channels
  // below it, and mode is optional there.
  if (chn >= VPSS_MAX_PHY_CHN) {
    ret = HI_MPI_VPSS_SetExtChnAttr(grp, chn, ext);
    if (ret != 0) {
      MEDIA_PRT("%s failed with %#x\n", __FUNCTION__, static_cast<unsigned>(ret));
      return -1;
    }
  } else {
    ret = HI_MPI_VPSS_SetChnAttr(grp, chn, attr);
    if (ret != 0) {
      MEDIA_PRT("HI_MPI_VPSS_SetChnAttr failed with %#x\n", static_cast<unsigned>(ret));
      return -1;
    }
    if (mode != nullptr) {
      ret = HI_MPI_VPSS_SetChnMode(grp, chn, mode);
      if (ret != 0) {
        MEDIA_PRT("%s failed with %#x\n", __FUNCTION__, static_cast<unsigned>(ret));
        return -1;
      }
    }
  }
  ret = HI_MPI_VPSS_EnableChn(grp, chn);
  if (ret != 0) {
    MEDIA_PRT("HI_MPI_VPSS_EnableChn failed with %#x\n", static_cast<unsigned>(ret));
    return -1;
  }
  return 0;
}

int32_t SAMPLE_COMM_VPSS_DisableChn(int32_t grp, int32_t chn) {
  if (!GrpChnInRange(grp, chn)) return -1;
  int32_t ret = HI_MPI_VPSS_DisableChn(grp, chn);
  if (ret != 0) {
    MEDIA_PRT("%s failed with %#x\n", __FUNCTION__, static_cast<unsigned>(ret));
    return -1;
  }
  return 0;
}

int32_t SAMPLE_COMM_VPSS_StopGroup(int32_t grp) {
  if (!GrpInRange(grp)) {
    printf("VpssGrp%d is out of rang[0,%d]. \n", grp, SAMPLE_VPSS_MAX_GRP);
    return -1;
  }
  int32_t ret = HI_MPI_VPSS_StopGrp(grp);
  if (ret != 0) {
    MEDIA_PRT("%s failed with %#x\n", __FUNCTION__, static_cast<unsigned>(ret));
    return -1;
  }
  ret = HI_MPI_VPSS_DestroyGrp(grp);
  if (ret != 0) {
    MEDIA_PRT("%s failed with %#x\n", __FUNCTION__, static_cast<unsigned>(ret));
    return -1;
  }
  return 0;
}

int32_t SAMPLE_COMM_VPSS_MemConfig(void) {
  // Covers groups 0 to 63: odd groups are given "ddr1" and even ones a null name. The loop stops
  // at the first failure.
  for (int32_t g = 0; g < 64; ++g) {
    MppChn chn{MPP_MOD_VPSS, g, 0};
    if (HI_MPI_SYS_SetMemConf(&chn, (g % 2) ? "ddr1" : nullptr) != 0) {
      MEDIA_PRT("Vpss HI_MPI_SYS_SetMemConf ERR !\n");
      return -1;
    }
  }
  return 0;
}

int32_t SAMPLE_COMM_VPSS_Start(int32_t grpCnt, const MppSize* size, int32_t chnCnt, VpssGrpAttr* attr) {
  VpssGrpAttr defaults{};
  // Without attr, the groups get a default built from size: its maximum width and height, and
  // semi-planar YUV 4:2:0. In that case size is required.
  if (attr == nullptr) {
    if (size == nullptr) return -1;
    defaults.maxWidth = size->width;
    defaults.maxHeight = size->height;
    defaults.pixFormat = MPP_PIXEL_YUV_SP420;
    attr = &defaults;
  }
  // Groups and channels are numbered from 0, and each group's channels are enabled before the
  // group is started.
  for (int32_t g = 0; g < grpCnt; ++g) {
    int32_t ret = HI_MPI_VPSS_CreateGrp(g, attr);
    if (ret != 0) {
      MEDIA_PRT("HI_MPI_VPSS_CreateGrp failed with %#x!\n", static_cast<unsigned>(ret));
      return -1;
    }
    for (int32_t c = 0; c < chnCnt; ++c) {
      VpssChnAttr chnAttr{};
      // Every channel gets -1 for both rates; the rest of its attributes are zero.
      chnAttr.srcFrameRate = -1;
      chnAttr.dstFrameRate = -1;
      ret = HI_MPI_VPSS_SetChnAttr(g, c, &chnAttr);
      if (ret != 0) {
        MEDIA_PRT("HI_MPI_VPSS_SetChnAttr failed with %#x\n", static_cast<unsigned>(ret));
        return -1;
      }
      ret = HI_MPI_VPSS_EnableChn(g, c);
      if (ret != 0) {
        MEDIA_PRT("HI_MPI_VPSS_EnableChn failed with %#x\n", static_cast<unsigned>(ret));
        return -1;
      }
    }
    ret = HI_MPI_VPSS_StartGrp(g);
    if (ret != 0) {
      MEDIA_PRT("HI_MPI_VPSS_StartGrp failed with %#x\n", static_cast<unsigned>(ret));
      return -1;
    }
  }
  return 0;
}

int32_t SAMPLE_COMM_VPSS_Stop(int32_t grpCnt, int32_t chnCnt) {
  // Reverses Start: each group is stopped, its channels are disabled, and then the group is
  // destroyed.
  for (int32_t g = 0; g < grpCnt; ++g) {
    MEDIA_CALL(HI_MPI_VPSS_StopGrp(g));
    for (int32_t c = 0; c < chnCnt; ++c) MEDIA_CALL(HI_MPI_VPSS_DisableChn(g, c));
    MEDIA_CALL(HI_MPI_VPSS_DestroyGrp(g));
  }
  return 0;
}

// ---- video output ---------------------------------------------------------------------

int32_t SAMPLE_COMM_VO_GetWH(int32_t intfSync, uint32_t* width, uint32_t* height, uint32_t* frameRate) {
  struct Timing {
    int32_t code;
    uint32_t w, h, fps;
  };
  static const Timing kTimings[] = {
      {0, 720, 576, 25},    {1, 720, 480, 30},    {2, 1920, 1080, 24},  {3, 1920, 1080, 25}, {4, 1920, 1080, 30},
      {5, 1280, 720, 50},   {6, 1280, 720, 60},   {7, 1920, 1080, 25},  {8, 1920, 1080, 30}, {9, 1920, 1080, 50},
      {10, 1920, 1080, 60}, {11, 720, 576, 50},   {12, 720, 480, 60},   {13, 800, 600, 60},  {14, 1024, 768, 60},
      {15, 1280, 1024, 60}, {16, 1366, 768, 60},  {17, 1440, 900, 60},  {18, 1280, 800, 60}, {19, 1600, 1200, 60},
      {20, 1680, 1050, 60}, {21, 1920, 1200, 60}, {31, 720, 576, 25},
  };
  // Searches the table linearly by code. For example, 10 gives 1920x1080 at 60, and 31 gives the
  // same 720x576 at 25 as 0. A null out pointer is skipped, and an unknown code leaves every
  // output untouched and returns -1.
  for (const Timing& t : kTimings) {
    if (t.code != intfSync) continue;
    if (width) *width = t.w;
    if (height) *height = t.h;
    if (frameRate) *frameRate = t.fps;
    return 0;
  }
  MEDIA_PRT("vo enIntfSync not support!\n");
  return -1;
}

int32_t SAMPLE_COMM_VO_StartDev(int32_t dev, VoPubAttr* attr) {
  MEDIA_CALL(HI_MPI_VO_SetPubAttr(dev, attr));
  MEDIA_CALL(HI_MPI_VO_Enable(dev));
  return 0;
}

int32_t SAMPLE_COMM_VO_StopDev(int32_t dev) {
  MEDIA_CALL(HI_MPI_VO_Disable(dev));
  return 0;
}

int32_t SAMPLE_COMM_VO_StartLayer(int32_t layer, const VoVideoLayerAttr* attr, int32_t keepBufLen) {
  // With keepBufLen 0, the display buffer length is set to 3 before the layer attributes; any
  // other value leaves the layer's length as it was.
  if (keepBufLen == 0) MEDIA_CALL(HI_MPI_VO_SetDispBufLen(layer, 3));
  MEDIA_CALL(HI_MPI_VO_SetVideoLayerAttr(layer, attr));
  MEDIA_CALL(HI_MPI_VO_EnableVideoLayer(layer));
  return 0;
}

int32_t SAMPLE_COMM_VO_StopLayer(int32_t layer) {
  MEDIA_CALL(HI_MPI_VO_DisableVideoLayer(layer));
  return 0;
}

int32_t SAMPLE_COMM_VO_StartChn(int32_t layer, int32_t layout) {
  int32_t windows, columns;
  if (!LayoutGrid(layout, &windows, &columns)) {
    MEDIA_PRT("failed with %#x!\n", 0u);
    return -1;
  }
  VoVideoLayerAttr layerAttr;
  // The grid is cut from the layer's current image size, so the layer attributes must be set
  // first.
  MEDIA_CALL(HI_MPI_VO_GetVideoLayerAttr(layer, &layerAttr));
  uint32_t width = layerAttr.imageSize.width, height = layerAttr.imageSize.height;
  printf("u32Width:%d, u32Square:%d\n", width, columns);
  // Height is divided by the column count too. Example: a 1920x1080 layer with layout 1 gives w
  // 960 and h 540; window 0 sits at (0,0) and window 1 at (960,0), each 960x540.
  uint32_t w = width / columns, h = height / columns;
  for (int32_t i = 0; i < windows; ++i) {
    VoChnAttr chn{};
    // Positions and sizes are rounded down to even by clearing bit 0, so a 1921-pixel width with
    // one column becomes 1920.
    chn.rect.x = static_cast<int32_t>(((i % columns) * w) & ~1u);
    chn.rect.y = static_cast<int32_t>(((i / columns) * h) & ~1u);
    chn.rect.width = w & ~1u;
    chn.rect.height = h & ~1u;
    chn.priority = 0;
    chn.deflicker = 0;
    // Channel numbers are the window indexes, 0 to windows-1.
    int32_t ret = HI_MPI_VO_SetChnAttr(layer, i, &chn);
    if (ret != 0) {
      printf("%s(%d):failed with %#x!\n", __FUNCTION__, __LINE__, static_cast<unsigned>(ret));
      return -1;
    }
    MEDIA_CALL(HI_MPI_VO_EnableChn(layer, i));
  }
  return 0;
}

int32_t SAMPLE_COMM_VO_StopChn(int32_t layer, int32_t layout) {
  int32_t windows, columns;
  if (!LayoutGrid(layout, &windows, &columns)) {
    MEDIA_PRT("failed with %#x!\n", 0u);
    return -1;
  }
  // The same layout gives the same window count, so this disables exactly the channels StartChn
  // enabled.
  for (int32_t i = 0; i < windows; ++i) MEDIA_CALL(HI_MPI_VO_DisableChn(layer, i));
  return 0;
}

int32_t SAMPLE_COMM_VO_BindVpss(int32_t voLayer, int32_t voChn, int32_t vpssGrp, int32_t vpssChn) {
  // Data flows from the VPSS group and channel to the VO layer and channel; UnBindVpss must name
  // the same four values.
  MppChn src{MPP_MOD_VPSS, vpssGrp, vpssChn};
  MppChn dst{MPP_MOD_VO, voLayer, voChn};
  MEDIA_CALL(HI_MPI_SYS_Bind(&src, &dst));
  return 0;
}

int32_t SAMPLE_COMM_VO_UnBindVpss(int32_t voLayer, int32_t voChn, int32_t vpssGrp, int32_t vpssChn) {
  MppChn src{MPP_MOD_VPSS, vpssGrp, vpssChn};
  MppChn dst{MPP_MOD_VO, voLayer, voChn};
  MEDIA_CALL(HI_MPI_SYS_UnBind(&src, &dst));
  return 0;
}

int32_t SAMPLE_COMM_VO_BindViChn(int32_t voLayer, int32_t voChn, int32_t viChn) {
  // The VI device is fixed at 0. Unlike the other binds, this returns the platform's own return
  // code.
  MppChn src{MPP_MOD_VI, 0, viChn};
  MppChn dst{MPP_MOD_VO, voLayer, voChn};
  return HI_MPI_SYS_Bind(&src, &dst);
}

int32_t SAMPLE_COMM_VO_UnBindChn(int32_t voLayer, int32_t voChn) {
  MppChn dst{MPP_MOD_VO, voLayer, voChn};
  // Only the VO end is named; the source is passed as null.
  return HI_MPI_SYS_UnBind(nullptr, &dst);
}

int32_t SAMPLE_COMM_VO_MemConfig(int32_t dev, const char* mmzName) {
  // The device is named through channel 0 of the VO module.
  MppChn chn{MPP_MOD_VO, dev, 0};
  if (HI_MPI_SYS_SetMemConf(&chn, mmzName) != 0) {
    MEDIA_PRT("HI_MPI_SYS_SetMemConf ERR !\n");
    return -1;
  }
  return 0;
}
