// Scaling engine (VGS) of the media platform stand-in: a job holds scale
// tasks from one frame into another; the job's end runs them.  On the chip
// the engine copies and scales in hardware (and undoes frame compression
// and tiling on the way); the stand-in copies the planes of uncompressed
// linear frames, scaling semi-planar 4:2:0 pictures with the graph's scaler.
// Frames are found by their physical addresses, as the engine does.
#pragma once
#include <stdint.h>

#include "platform/mpp/mpp_types.h"

#ifdef __cplusplus
extern "C" {
#endif

#define VGS_MAX_JOBS 16         // jobs open at one time
#define VGS_MAX_TASKS_PER_JOB 8

typedef int32_t VgsHandle;

typedef struct {
  MppVideoFrameInfo imgIn;   // source frame
  MppVideoFrameInfo imgOut;  // destination frame: its size is the target size
} VgsTaskAttr;

// Opens a job; 0 with its handle, or the busy error when VGS_MAX_JOBS are open.
int32_t HI_MPI_VGS_BeginJob(VgsHandle* handle);
// Adds a task to an open job (checked when the job ends).
int32_t HI_MPI_VGS_AddScaleTask(VgsHandle handle, const VgsTaskAttr* task);
// Runs the job's tasks in order and closes it: 0, or the error of the first
// task that could not run (unknown memory, formats that differ, a size the
// engine does not scale); the job is closed either way.
int32_t HI_MPI_VGS_EndJob(VgsHandle handle);
// Closes a job without running it.
int32_t HI_MPI_VGS_CancelJob(VgsHandle handle);

#ifdef __cplusplus
}
#endif
