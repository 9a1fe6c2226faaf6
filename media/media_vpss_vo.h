// VPSS and video output layers of the sample-style media layer.
#pragma once
#include <cstdint>

#include "platform/mpp/mpp_vo.h"
#include "platform/mpp/mpp_vpss.h"

#define SAMPLE_VPSS_MAX_GRP 128  // group numbers 0..128 pass the layer's check
#define SAMPLE_VPSS_MAX_CHN 12   // channel numbers 0..12 pass the layer's check

int32_t SAMPLE_COMM_VPSS_StartGroup(int32_t grp, VpssGrpAttr* attr);
int32_t SAMPLE_COMM_VPSS_StartGroupEx(int32_t grp, VpssGrpAttr* attr, VpssCropInfo* crop);
int32_t SAMPLE_COMM_VPSS_EnableChn(int32_t grp, int32_t chn, VpssChnAttr* attr, VpssChnMode* mode,
                                   VpssExtChnAttr* ext);
int32_t SAMPLE_COMM_VPSS_DisableChn(int32_t grp, int32_t chn);
int32_t SAMPLE_COMM_VPSS_StopGroup(int32_t grp);
int32_t SAMPLE_COMM_VPSS_MemConfig(void);
int32_t SAMPLE_COMM_VPSS_Start(int32_t grpCnt, const MppSize* size, int32_t chnCnt, VpssGrpAttr* attr);
int32_t SAMPLE_COMM_VPSS_Stop(int32_t grpCnt, int32_t chnCnt);

// Output size and frame rate of an interface sync code.
int32_t SAMPLE_COMM_VO_GetWH(int32_t intfSync, uint32_t* width, uint32_t* height, uint32_t* frameRate);
int32_t SAMPLE_COMM_VO_StartDev(int32_t dev, VoPubAttr* attr);
int32_t SAMPLE_COMM_VO_StopDev(int32_t dev);
int32_t SAMPLE_COMM_VO_StartLayer(int32_t layer, const VoVideoLayerAttr* attr, int32_t keepBufLen);
int32_t SAMPLE_COMM_VO_StopLayer(int32_t layer);
// Layout 0: one window; layout 1: two windows side by side.
int32_t SAMPLE_COMM_VO_StartChn(int32_t layer, int32_t layout);
int32_t SAMPLE_COMM_VO_StopChn(int32_t layer, int32_t layout);
int32_t SAMPLE_COMM_VO_BindVpss(int32_t voLayer, int32_t voChn, int32_t vpssGrp, int32_t vpssChn);
int32_t SAMPLE_COMM_VO_UnBindVpss(int32_t voLayer, int32_t voChn, int32_t vpssGrp, int32_t vpssChn);
int32_t SAMPLE_COMM_VO_BindViChn(int32_t voLayer, int32_t voChn, int32_t viChn);
int32_t SAMPLE_COMM_VO_UnBindChn(int32_t voLayer, int32_t voChn);
int32_t SAMPLE_COMM_VO_MemConfig(int32_t dev, const char* mmzName);
