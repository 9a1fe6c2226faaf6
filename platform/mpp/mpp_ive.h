// The image engine (IVE) of the media platform stand-in: colour conversion
// between semi-planar YUV and RGB pictures, and resizing of RGB pictures.
// On the chip the engine works in the background and a query says when a
// task is done; the stand-in does the work in the call, so a query always
// finds it finished.
#pragma once
#include <stdint.h>

#include "platform/mpp/mpp_types.h"

#ifdef __cplusplus
extern "C" {
#endif

// Image types.
enum {
  IVE_IMAGE_YUV420SP = 2,       // luma, then V,U pairs for every 2x2 pixels
  IVE_IMAGE_YUV422SP = 3,       // luma, then V,U pairs for every 2x1 pixels
  IVE_IMAGE_U8C3_PACKAGE = 10,  // R,G,B bytes per pixel in plane 0
  IVE_IMAGE_U8C3_PLANAR = 11,   // R, G and B in planes 0, 1, 2
};

typedef struct {
  int32_t type;  // IVE_IMAGE_*
  uint32_t phyAddr[3];
  void* virAddr[3];
  uint32_t stride[3];  // bytes per line of each plane
  uint32_t width;
  uint32_t height;
} IveImage;

// Colour conversion modes: YUV to RGB (BT.601, video range in), and RGB to
// YUV (BT.601, video range out).
enum {
  IVE_CSC_YUV2RGB_601_VIDEO = 0,
  IVE_CSC_RGB2YUV_601_VIDEO = 8,
};
typedef struct {
  int32_t mode;
} IveCscCtrl;

typedef struct {
  uint32_t phyAddr;
  void* virAddr;
  uint32_t size;
} IveMemInfo;

// Resize: mode 0 linear (box filter: a shrink takes the mean of each box);
// the work area must hold kIveResizeWorkBytes per picture.
enum { IVE_RESIZE_LINEAR = 0 };
#define IVE_RESIZE_WORK_BYTES 98
typedef struct {
  int32_t mode;
  IveMemInfo mem;
  uint16_t num;  // pictures in the arrays
} IveResizeCtrl;

typedef int32_t IveHandle;

// Errors use module MPP_MOD_IVE: illegal parameter for a type, size or mode
// the engine does not take, null pointer, no memory for a short work area.
int32_t HI_MPI_IVE_CSC(IveHandle* handle, const IveImage* src, const IveImage* dst, const IveCscCtrl* ctrl,
                       int32_t instant);
int32_t HI_MPI_IVE_Resize(IveHandle* handle, const IveImage* src, const IveImage* dst, const IveResizeCtrl* ctrl,
                          int32_t instant);
// finish receives 1 when the task is done (always, here).
int32_t HI_MPI_IVE_Query(IveHandle handle, int32_t* finish, int32_t block);

#ifdef __cplusplus
}
#endif
