// Media system, video buffer pools and media memory of the platform stand-in.
#pragma once
#include <stdint.h>

#include "platform/mpp/mpp_types.h"

#ifdef __cplusplus
extern "C" {
#endif

// MppVbConf::commPool has this many entries, so one configuration describes at most 16 common
// pools.
#define MPP_VB_MAX_COMM_POOLS 16
// mmzName fields are fixed arrays of this many bytes, so a zone name longer than 15 characters
// leaves no room for a terminating zero.
#define MPP_MMZ_NAME_LEN 16
// Both invalid values are all ones in 32 bits (0xFFFFFFFF); MppVbPool and MppVbBlk are uint32_t,
// so results of the pool and block calls compare with them directly.
#define MPP_VB_INVALID_POOLID (~0u)
#define MPP_VB_INVALID_HANDLE (~0u)

// One common pool: blkCnt blocks of blkSize bytes each, in the memory zone named by mmzName,
// matching the arguments of HI_MPI_VB_CreatePool.
typedef struct {
  uint32_t blkSize;
  uint32_t blkCnt;
  char mmzName[MPP_MMZ_NAME_LEN];
} MppVbPoolConf;

// Video buffer configuration: the common pools that frames are taken from.
typedef struct {
  uint32_t maxPoolCnt;
  MppVbPoolConf commPool[MPP_VB_MAX_COMM_POOLS];
} MppVbConf;

// Supplementary information attached to each block.
typedef struct {
  uint32_t supplementConfig;
} MppVbSupplementConf;

typedef struct {
  uint32_t alignWidth;  // line alignment of the frames the platform makes
} MppSysConf;

// Pools and blocks are plain 32-bit handles rather than pointers; HI_MPI_VB_Handle2PhysAddr and
// HI_MPI_VB_Handle2PoolId map a block handle back to its address and its pool.
typedef uint32_t MppVbPool;
typedef uint32_t MppVbBlk;

// System.
int32_t HI_MPI_SYS_SetConf(const MppSysConf* conf);
int32_t HI_MPI_SYS_GetConf(MppSysConf* conf);
int32_t HI_MPI_SYS_Init(void);
int32_t HI_MPI_SYS_Exit(void);
int32_t HI_MPI_SYS_Bind(const MppChn* src, const MppChn* dst);
int32_t HI_MPI_SYS_UnBind(const MppChn* src, const MppChn* dst);
// Takes the destination end of a binding and writes its source into src.
int32_t HI_MPI_SYS_GetBindbyDest(const MppChn* dst, MppChn* src);
int32_t HI_MPI_SYS_SetMemConf(const MppChn* chn, const char* mmzName);
int32_t HI_MPI_SYS_GetViVpssMode(uint32_t* online);
// PTS values are microseconds, as in MppVideoFrame::pts, counted from the base given here.
int32_t HI_MPI_SYS_InitPtsBase(uint64_t ptsBase);
int32_t HI_MPI_SYS_SyncPts(uint64_t ptsBase);
int32_t HI_MPI_SYS_GetCurPts(uint64_t* pts);
// Physical memory: media memory blocks and SoC register pages.
void* HI_MPI_SYS_Mmap(uint32_t phyAddr, uint32_t size);
void* HI_MPI_SYS_MmapCache(uint32_t phyAddr, uint32_t size);
int32_t HI_MPI_SYS_Munmap(void* virAddr, uint32_t size);
// The physical address and the virtual pointer come back through the out parameters;
// HI_MPI_SYS_MmzFree takes the same pair back.
int32_t HI_MPI_SYS_MmzAlloc(uint32_t* phyAddr, void** virAddr, const char* mmbName, const char* zoneName,
                            uint32_t len);
int32_t HI_MPI_SYS_MmzAlloc_Cached(uint32_t* phyAddr, void** virAddr, const char* mmbName,
                                   const char* zoneName, uint32_t len);
int32_t HI_MPI_SYS_MmzFree(uint32_t phyAddr, void* virAddr);
int32_t HI_MPI_SYS_MmzFlushCache(uint32_t phyAddr, void* virAddr, uint32_t size);

// Video buffer pools.
int32_t HI_MPI_VB_SetConf(const MppVbConf* conf);
int32_t HI_MPI_VB_GetConf(MppVbConf* conf);
int32_t HI_MPI_VB_SetSupplementConf(const MppVbSupplementConf* conf);
int32_t HI_MPI_VB_GetSupplementConf(MppVbSupplementConf* conf);
int32_t HI_MPI_VB_Init(void);
int32_t HI_MPI_VB_Exit(void);
MppVbPool HI_MPI_VB_CreatePool(uint32_t blkSize, uint32_t blkCnt, const char* mmzName);
int32_t HI_MPI_VB_DestroyPool(MppVbPool pool);
MppVbBlk HI_MPI_VB_GetBlock(MppVbPool pool, uint32_t blkSize, const char* mmzName);
int32_t HI_MPI_VB_ReleaseBlock(MppVbBlk block);
uint32_t HI_MPI_VB_Handle2PhysAddr(MppVbBlk block);
MppVbPool HI_MPI_VB_Handle2PoolId(MppVbBlk block);

#ifdef __cplusplus
}
#endif
