// Inspection of the media platform stand-in's modules, for tests and for a
// person looking at a running camera.
#pragma once
#include <cstdint>
#include <string>

#include "platform/mpp/mpp_graph.h"
#include "platform/mpp/mpp_types.h"

// ---- picture source ---------------------------------------------------------
// Draws the source picture of a pipe: the head's view of a still scene (a
// diagonal ramp in the pipe's colour tint, each screen-sized tile of the
// scene around the home view tinted apart), and over it a moving white box,
// an asymmetric black marker near the top-left corner and the frame number
// burned in near the top-right corner (8 digits, dark on a light strip).
// All positions scale with the frame.
void MppPictureDraw(MppVideoFrame* frame, int pipe, uint32_t frameNo);
// Where the head looks: the scene offset of the view in pixels of a
// 1920-wide picture at the wide end, and the zoom factor (1 at the wide
// end).  MppPictureDraw reads it from the pan and tilt steppers and the
// pipe's lens; the home view (both axes at their centre, zoom wide) is
// offset 0, zoom 1.
struct MppHeadView {
  double x = 0, y = 0;  // positive x: the head turned right; positive y: down
  double zoom = 1;
};
MppHeadView MppPictureHeadView(int pipe);
// Draws a pipe's picture for a given view.
void MppPictureDrawView(MppVideoFrame* frame, int pipe, uint32_t frameNo, const MppHeadView& view);
// Mirrors (left-right) and flips (top-bottom) a frame in place.
void MppPictureMirrorFlip(MppVideoFrame* frame, bool mirror, bool flip);
// Fills a frame with one colour (0xRRGGBB).
void MppPictureFill(MppVideoFrame* frame, uint32_t rgb);
// The chroma (V, U) that tints a pipe's picture.
void MppPictureTint(int pipe, uint8_t* v, uint8_t* u);
// Reads the burned-in frame number of a picture made by MppPictureDraw,
// whatever its size, mirrored or flipped; -1 when it cannot be read.
int64_t MppPictureReadCounter(const MppVideoFrame& frame);
// Where the marker's solid block lies (in the unmirrored picture), as a
// rectangle of a width x height frame.
MppRect MppPictureMarker(uint32_t width, uint32_t height);

// RGB (0xRRGGBB) to limited-range BT.601 YUV.
void MppRgbToYuv(uint32_t rgb, uint8_t* y, uint8_t* u, uint8_t* v);

// ---- regions -------------------------------------------------------------------
// Blends the overlays and draws the covers attached to chn into frame.
void MppRgnApply(const MppChn& chn, MppVideoFrame* frame);
// Whether any shown region is attached to chn.
bool MppRgnAttached(const MppChn& chn);
// The PNG of each overlay's last bitmap ($PTZ_ROOT/sim/osd-region<handle>.png)
// is written in the background; this waits until the latest ones are on disk.
void MppRgnFlushPng();

// ---- video input --------------------------------------------------------------------
struct MppViStats {
  uint64_t frames = 0;   // frames sent by the channel
  uint64_t dropped = 0;  // frames lost for want of a free block
};
MppViStats MppViChnStats(int chn);

// ---- video processing ------------------------------------------------------------
// Frames that HI_MPI_VPSS_GetChnFrame hands out of (grp, chn) are marked
// compressed (their pixels stay plain), so a reader takes its copy path.
// HI_MPI_SYS_Exit forgets the marks.
void MppVpssSimMarkCompressed(int grp, int chn, bool on);

// ---- video output --------------------------------------------------------------------
uint64_t MppVoFrameCount(int layer, int chn);
