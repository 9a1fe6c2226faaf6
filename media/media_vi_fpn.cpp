// Frames of the common pools for the video input layer, and the console
// calibration and correction of the sensors' fixed-pattern noise.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "media/media_comm.h"
#include "media/media_vi.h"
#include "platform/isp/isp_api.h"
#include "platform/mpp/mpp_sys.h"

namespace {

constexpr uint32_t kFpnTrailerWords = 4;  // offset, compression flag, frame size, ISO
constexpr uint32_t kFpnFrames = 16;       // dark frames the calibration averages

// Waits for a line on the console; false at the end of the input.
bool WaitForKey() {
  // Reads through the newline, so the rest of the typed line cannot satisfy the next wait. An end
  // of input before any character gives false.
  int c = getchar();
  if (c == EOF) return false;
  while (c != '\n' && c != EOF) c = getchar();  // the rest of the line is the same key press
  return true;
}

void FpnFileName(char* out, size_t size, const char* name, uint32_t width, uint32_t height, uint32_t bitWidth) {
  // snprintf cuts the path to the buffer. For name "sensor", 1920x1080 and 12 bits it gives
  // "./sensor_1920_1080_12bit.raw".
  snprintf(out, size, "./%s_%d_%d_%dbit.raw", name, static_cast<int>(width), static_cast<int>(height),
           static_cast<int>(bitWidth));
}

// The window of the pipe's ISP, whose size every dark frame has.
bool PipeSize(int32_t pipe, uint32_t* width, uint32_t* height) {
  IspPubAttr pub{};
  // On failure, width and height keep the caller's values and the caller gives up.
  int32_t ret = HI_MPI_ISP_GetPubAttr(pipe, &pub);
  if (ret != 0) {
    MEDIA_PRT("HI_MPI_ISP_GetPubAttr failed with %#x!\n", static_cast<unsigned>(ret));
    return false;
  }
  *width = pub.wndRect.width;
  *height = pub.wndRect.height;
  return true;
}

void PutLe32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

uint32_t GetLe32(const uint8_t* p) {
  // The top byte is widened to uint32_t before the 24-bit shift, so a byte of 0x80 or more does
  // not shift into the sign bit of an int.
  return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

}  // namespace

int32_t SAMPLE_COMM_VI_GetVBFrame(uint32_t width, uint32_t height, uint32_t stride, int32_t pixelFormat,
                                  SampleViVbFrame* vb) {
  if (vb == nullptr || width == 0 || height == 0) return -1;
  const bool raw = pixelFormat == MPP_PIXEL_RAW16;
  // Only these two formats are laid out; any other is refused before a block is taken.
  if (!raw && pixelFormat != MPP_PIXEL_YUV_SP420) return -1;
  // A row must fit in the stride: RAW16 needs two bytes a sample, YUV one.
  if (stride < (raw ? width * 2 : width)) return -1;
  const uint64_t planeSize = static_cast<uint64_t>(stride) * height;
  // Example: 1920x1080 YUV at stride 1920 gives a 2,073,600-byte luma plane and 3,110,400 bytes in
  // all. Sizes past 32 bits are refused because the pool and mapping calls take 32-bit sizes.
  const uint64_t size = raw ? planeSize : planeSize * 3 / 2;
  if (size > UINT32_MAX) return -1;
  MppVbBlk block = HI_MPI_VB_GetBlock(MPP_VB_INVALID_POOLID, static_cast<uint32_t>(size), nullptr);
  if (block == MPP_VB_INVALID_HANDLE) {
    printf("HI_MPI_VB_GetBlock err! size:%d\n", static_cast<int>(size));
    return -1;
  }
  const uint32_t phyAddr = HI_MPI_VB_Handle2PhysAddr(block);
  auto* virAddr = static_cast<uint8_t*>(HI_MPI_SYS_Mmap(phyAddr, static_cast<uint32_t>(size)));
  // A failed mapping gives the block back, so an error return holds no block.
  if (virAddr == nullptr) {
    HI_MPI_VB_ReleaseBlock(block);
    return -1;
  }
  // Zeroing first leaves the second plane's fields zero for RAW16.
  memset(vb, 0, sizeof *vb);
  vb->block = block;
  vb->size = static_cast<uint32_t>(size);
  vb->info.poolId = HI_MPI_VB_Handle2PoolId(block);
  MppVideoFrame& f = vb->info.frame;
  f.width = width;
  f.height = height;
  f.pixelFormat = pixelFormat;
  f.phyAddr[0] = phyAddr;
  f.virAddr[0] = virAddr;
  f.stride[0] = stride;
  if (!raw) {
    // The chroma plane follows the luma plane in the same block; in the example above it starts at
    // phyAddr + 2,073,600.
    f.phyAddr[1] = phyAddr + static_cast<uint32_t>(planeSize);
    f.virAddr[1] = virAddr + planeSize;
    f.stride[1] = stride;
  }
  return 0;
}

void SAMPLE_COMM_VI_ReleaseVBToPool(SampleViVbFrame* vb) {
  // Block handles start at 1: a zeroed record holds none.
  if (vb == nullptr || vb->block == 0 || vb->block == MPP_VB_INVALID_HANDLE) return;
  if (vb->info.frame.virAddr[0] != nullptr) HI_MPI_SYS_Munmap(vb->info.frame.virAddr[0], vb->size);
  HI_MPI_VB_ReleaseBlock(vb->block);
  // The record is zeroed, so a second release sees block 0 and does nothing.
  memset(vb, 0, sizeof *vb);
}

int32_t SAMPLE_COMM_VI_SaveRaw(FILE* file, const IspFpnFrameInfo* fpn) {
  if (file == nullptr || fpn == nullptr) return -1;
  const MppVideoFrame& f = fpn->frame.frame;
  // Rows are written without stride padding, so the file holds exactly width*2*height sample bytes
  // whatever the block's stride.
  const size_t rowBytes = static_cast<size_t>(f.width) * 2;
  const auto* base = static_cast<const uint8_t*>(f.virAddr[0]);
  if (base == nullptr || f.stride[0] < rowBytes) return -1;
  for (uint32_t y = 0; y < f.height; ++y) {
    if (fwrite(base + static_cast<size_t>(y) * f.stride[0], 1, rowBytes, file) != rowBytes) return -1;
  }
  // The trailer gives the size of the raw data as it stands in the file.
  uint8_t trailer[kFpnTrailerWords * 4];
  PutLe32(trailer, fpn->offset);
  PutLe32(trailer + 4, static_cast<uint32_t>(f.compressMode));
  // Example: 1920x1080 gives 3840-byte rows and a frame size of 8,294,400. With the 16-byte
  // trailer the file is 8,294,416 bytes.
  PutLe32(trailer + 8, static_cast<uint32_t>(rowBytes * f.height));
  PutLe32(trailer + 12, fpn->iso);
  if (fwrite(trailer, 1, sizeof trailer, file) != sizeof trailer) return -1;
  return fflush(file) == 0 ? 0 : -1;
}

int32_t SAMPLE_COMM_VI_ReadOneFpnFrame(FILE* file, MppVideoFrame* frame) {
  if (file == nullptr || frame == nullptr || frame->virAddr[0] == nullptr) return -1;
  // Reads from the current file position, placing each packed row at its stride offset in the
  // block; the caller seeks to the start first.
  const size_t rowBytes = static_cast<size_t>(frame->width) * 2;
  if (frame->stride[0] < rowBytes) return -1;
  auto* base = static_cast<uint8_t*>(frame->virAddr[0]);
  for (uint32_t y = 0; y < frame->height; ++y) {
    if (fread(base + static_cast<size_t>(y) * frame->stride[0], 1, rowBytes, file) != rowBytes) {
      MEDIA_PRT("fpn file short at row %u\n", y);
      return -1;
    }
  }
  return 0;
}

int32_t SAMPLE_COMM_VI_GetFPNFrame_FromRaw(FILE* file, uint32_t width, uint32_t height, SampleViVbFrame* vb,
                                           IspFpnFrameInfo* fpn) {
  if (file == nullptr || vb == nullptr || fpn == nullptr || width == 0 || height == 0) return -1;
  // The trailer is read first: it must describe exactly the raw rows of a
  // width x height frame in front of it, or the rows would not fit the block.
  uint8_t trailer[kFpnTrailerWords * 4];
  // The length from ftell serves both to find the trailer and to check the whole file size.
  if (fseek(file, 0, SEEK_END) != 0) return -1;
  const long length = ftell(file);
  if (length < static_cast<long>(sizeof trailer) || fseek(file, length - static_cast<long>(sizeof trailer), SEEK_SET) != 0 ||
      fread(trailer, 1, sizeof trailer, file) != sizeof trailer) {
    MEDIA_PRT("fpn file too short: %ld bytes\n", length);
    return -1;
  }
  const uint32_t compress = GetLe32(trailer + 4);
  const uint32_t frameSize = GetLe32(trailer + 8);
  const uint64_t expected = static_cast<uint64_t>(width) * 2 * height;
  // The frame must be uncompressed, its size must equal width*2*height, and the file must be
  // exactly that plus the trailer. Checking before taking a block means a bad file never holds
  // one.
  if (compress != 0 || frameSize != expected || static_cast<uint64_t>(length) != expected + sizeof trailer) {
    MEDIA_PRT("fpn file is not an uncompressed %ux%u frame (compress %u, size %u, file %ld bytes)\n", width, height,
              compress, frameSize, length);
    return -1;
  }
  // The stride equals the row bytes, matching the packed rows in the file.
  if (SAMPLE_COMM_VI_GetVBFrame(width, height, width * 2, MPP_PIXEL_RAW16, vb) != 0) return -1;
  if (fseek(file, 0, SEEK_SET) != 0 || SAMPLE_COMM_VI_ReadOneFpnFrame(file, &vb->info.frame) != 0) {
    // On a short read the block is given back, so on failure vb holds no block.
    SAMPLE_COMM_VI_ReleaseVBToPool(vb);
    return -1;
  }
  memset(fpn, 0, sizeof *fpn);
  fpn->offset = GetLe32(trailer);
  fpn->frameSize = frameSize;
  fpn->iso = GetLe32(trailer + 12);
  // fpn's frame describes vb's block, so vb must stay held until the ISP has taken the frame; the
  // caller releases it.
  fpn->frame = vb->info;
  return 0;
}

int32_t SAMPLE_COMM_VI_ReadFpnFile(const char* path, uint32_t width, uint32_t height, SampleViVbFrame* vb,
                                   IspFpnFrameInfo* fpn) {
  if (path == nullptr) return -1;
  FILE* file = fopen(path, "rb");
  if (file == nullptr) {
    MEDIA_PRT("open file %s failed\n", path);
    return -1;
  }
  int32_t ret = SAMPLE_COMM_VI_GetFPNFrame_FromRaw(file, width, height, vb, fpn);
  fclose(file);
  return ret;
}

int32_t SAMPLE_COMM_VI_FpnCalibrate(int32_t pipe, const char* name, uint32_t bitWidth) {
  if (name == nullptr) return -1;
  printf("please turn off camera aperture!\n");
  printf("hit any key ,start calibrate!\n");
  fflush(stdout);
  if (!WaitForKey()) return -1;
  uint32_t width = 0, height = 0;
  if (!PipeSize(pipe, &width, &height)) return -1;
  SampleViVbFrame vb{};
  // SaveRaw later writes from attr.fpnFrame, so this descriptor must keep pointing at the mapped
  // block.
  if (SAMPLE_COMM_VI_GetVBFrame(width, height, width * 2, MPP_PIXEL_RAW16, &vb) != 0) return -1;
  IspFpnCalibrateAttr attr{};
  attr.frameNum = kFpnFrames;
  attr.fpnFrame.frame = vb.info;
  int32_t ret = HI_MPI_ISP_FPNCalibrate(pipe, &attr);
  if (ret != 0) {
    MEDIA_PRT("HI_MPI_ISP_FPNCalibrate failed with %#x!\n", static_cast<unsigned>(ret));
    SAMPLE_COMM_VI_ReleaseVBToPool(&vb);
    return -1;
  }
  char path[256];
  // The file is opened for writing only after the calibration succeeds, so a failed calibration
  // leaves any earlier file untouched.
  FpnFileName(path, sizeof path, name, width, height, bitWidth);
  FILE* file = fopen(path, "wb");
  if (file == nullptr) {
    MEDIA_PRT("open file %s failed\n", path);
    SAMPLE_COMM_VI_ReleaseVBToPool(&vb);
    return -1;
  }
  ret = SAMPLE_COMM_VI_SaveRaw(file, &attr.fpnFrame);
  // A close error counts as a failed save, since buffered data may not have reached the file.
  if (fclose(file) != 0) ret = -1;
  if (ret != 0) {
    MEDIA_PRT("save %s failed\n", path);
    remove(path);  // a partial dark frame must not be applied later
  }
  SAMPLE_COMM_VI_ReleaseVBToPool(&vb);
  return ret;
}

int32_t SAMPLE_COMM_VI_FpnCorrection(int32_t pipe, const char* name, uint32_t bitWidth) {
  if (name == nullptr) return -1;
  printf("hit any key,start correction\n");
  fflush(stdout);
  if (!WaitForKey()) return -1;
  uint32_t width = 0, height = 0;
  if (!PipeSize(pipe, &width, &height)) return -1;
  char path[256];
  // The path comes from the pipe's current window, so a dark frame taken at another size or bit
  // width is not found. A same-named file of the wrong size is refused by ReadFpnFile.
  FpnFileName(path, sizeof path, name, width, height, bitWidth);
  SampleViVbFrame vb{};
  IspFpnAttr attr{};
  if (SAMPLE_COMM_VI_ReadFpnFile(path, width, height, &vb, &attr.fpnFrame) != 0) return -1;
  // Set only after a successful read, so the ISP is never enabled without a frame.
  attr.enable = 1;
  int32_t ret = HI_MPI_ISP_SetFPNAttr(pipe, &attr);
  if (ret != 0) MEDIA_PRT("HI_MPI_ISP_SetFPNAttr failed with %#x!\n", static_cast<unsigned>(ret));
  SAMPLE_COMM_VI_ReleaseVBToPool(&vb);  // the ISP keeps its own copy
  return ret == 0 ? 0 : -1;
}

int32_t SAMPLE_COMM_VI_ExitMpp(void) {
  // The system exit runs before the buffer-pool exit; when the system exit fails, the pool exit is
  // not tried.
  if (HI_MPI_SYS_Exit() != 0) {
    printf("sys exit fail\n");
    return -1;
  }
  if (HI_MPI_VB_Exit() != 0) {
    printf("vb exit fail\n");
    return -1;
  }
  return 0;
}
