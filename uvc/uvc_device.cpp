// The UVC gadget device.  A request travels: host -> gadget function ->
// SETUP event -> uvc_events_process (event thread) -> class request routing
// -> response (UVCIOC_SEND_RESPONSE); the data of a SET_CUR follows as a DATA
// event.  A frame travels: producer -> uvc_cache ok_queue -> uvc_load_buffer
// (a buffer slot lends the node to the driver) -> QBUF -> the host reads it
// -> DQBUF (sender thread) -> the node back to the free_queue.
#include "uvc/uvc_device.h"

#include <fcntl.h>
#include <linux/videodev2.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "platform/host/ptz_devio.h"
#include "uvc/frame_cache.h"
#include "uvc/gadget_app.h"
#include "uvc/usb_gadget.h"
#include "uvc/uvc_config.h"
#include "uvc/uvc_controls.h"
#include "uvc/uvc_log.h"

namespace {

constexpr uint32_t kYuyv = V4L2_PIX_FMT_YUYV;
constexpr uint32_t kMjpg = V4L2_PIX_FMT_MJPEG;
constexpr uint32_t kH264 = V4L2_PIX_FMT_H264;

#define UVC_INTERVALS_ALL {333333, 400000, 500000, 666666, 1000000, 2000000, 0}
const uvc_frame_info kYuyvFrames[] = {
    {176, 144, {333333, 0}},  {320, 240, {333333, 0}},   {352, 288, {333333, 0}},
    {640, 480, {333333, 0}},  {1280, 720, {333333, 0}},  {1920, 1080, {333333, 0}}, {0, 0, {0}},
};
const uvc_frame_info kMjpgFrames[] = {
    {176, 144, UVC_INTERVALS_ALL},  {320, 240, UVC_INTERVALS_ALL},   {352, 288, UVC_INTERVALS_ALL},
    {640, 480, UVC_INTERVALS_ALL},  {1280, 720, UVC_INTERVALS_ALL},  {1920, 1080, UVC_INTERVALS_ALL},
    {0, 0, {0}},
};
const uvc_frame_info kH264Frames[] = {
    {320, 240, UVC_INTERVALS_ALL},  {352, 288, UVC_INTERVALS_ALL},   {640, 480, UVC_INTERVALS_ALL},
    {1280, 720, UVC_INTERVALS_ALL}, {1920, 1080, UVC_INTERVALS_ALL}, {0, 0, {0}},
};
#undef UVC_INTERVALS_ALL

constexpr int kSlots = 4;  // buffer slot table
// A buffer waits 61 x 5 ms for a filled node; after a failed wait on the
// node the threads pause before they go on, the reopen's pause growing
// (tests shorten these).
std::atomic<int> g_loadAttempts{61};
std::atomic<int> g_loadPauseUs{5000};
std::atomic<int> g_errorPauseMs{500};
// The reopen pause after failed waits grows to at most this many times
// g_errorPauseMs (8 s).
constexpr int kReopenPauseGrowth = 16;

// Interfaces of the device's descriptors.
constexpr int kIntfControl = 0;
constexpr int kIntfStreaming = 1;

enum ProbeFlag { kProbeSetCur, kProbeGetCur, kProbeGetMin, kProbeGetMax };

struct uvc_device {
  int fd = -1;
  std::string path;
  uvc_streaming_control probe{};
  uvc_streaming_control commit{};
  int control = 0, entity = 0, interface = 0;
  uint8_t request = 0;  // bRequest of the SETUP being handled: only a SET_CUR's data is taken
  uint32_t fcc = 0, width = 0, height = 0;
  uint32_t nbufs = 0;
  int bulk = 1;
  uint32_t imagesize = 0, bulksize = 0;
  uint8_t probe_status[4] = {};
  std::atomic<int> streaming{0};
  // The slot table and the committed format are shared by the event thread
  // (commit, start, stop) and the sender (refill); the lock also keeps stop
  // from releasing a node while the sender is lending it.
  std::mutex slot_lock;
  frame_node_t* slots[kSlots] = {};
  std::atomic<bool> sender_stop{false};
  std::atomic<int> sender_error{0};  // errno of the sender's failed wait: the event thread reopens
};

std::atomic<int> g_bulk{1};
uvc_device* g_dev = nullptr;

// Stopping and starting the video source take time: a start may wait
// seconds for the snapshot to give encoder channel 4 back or for a failing
// VPSS, and a stop joins the producer threads.  The event thread must answer
// the host's next control request meanwhile, so the source is stopped and
// started on this thread, in the order asked; a request not yet begun is
// replaced by the next one.  Until the last request is done, the frames in
// uvc_cache may be the old format's: the sender takes none (Current).
class SourceControl {
 public:
  void Open() {
    std::lock_guard<std::mutex> lock(lock_);
    if (thread_.joinable()) return;
    quit_ = false;
    thread_ = std::thread([this] { Body(); });
  }
  // Carries out what was asked, then ends the thread.
  void Close() {
    {
      std::lock_guard<std::mutex> lock(lock_);
      quit_ = true;
      cv_.notify_all();
    }
    if (thread_.joinable()) thread_.join();
  }
  // A restart in format, or a stop (null).
  void Post(const uvc_stream_format* format) {
    std::lock_guard<std::mutex> lock(lock_);
    pending_ = true;
    restart_ = format != nullptr;
    if (format) format_ = *format;
    posted_.fetch_add(1);
    cv_.notify_all();
  }
  bool Current() const { return done_.load() == posted_.load(); }
  // Waits until every request posted so far is carried out.
  void Settle() {
    std::unique_lock<std::mutex> lock(lock_);
    const uint64_t posted = posted_.load();
    cv_.wait(lock, [&] { return done_.load() >= posted; });
  }

 private:
  void Body() {
    for (;;) {
      std::unique_lock<std::mutex> lock(lock_);
      cv_.wait(lock, [this] { return pending_ || quit_; });
      if (!pending_) return;
      pending_ = false;
      const bool restart = restart_;
      const uvc_stream_format format = format_;
      const uint64_t seq = posted_.load();
      lock.unlock();
      // The stream's stop, then (for a restart) its start.
      uvc_set_enc_param_cb(0, 0, 0);
      uvc_source_ops.stop();
      uvc_cache_recycle();  // the old source's frames go
      if (restart) {
        uvc_set_enc_param_cb(format.fcc == kMjpg ? 1 : format.fcc == kH264 ? 2 : 0, static_cast<int>(format.width),
                             static_cast<int>(format.height));
        uvc_source_ops.set_format(&format);
        uvc_source_ops.stop();
        uvc_source_ops.start();
      }
      lock.lock();
      done_.store(seq);
      cv_.notify_all();
    }
  }

  std::mutex lock_;
  std::condition_variable cv_;
  std::thread thread_;
  bool quit_ = false;
  bool pending_ = false;
  bool restart_ = false;
  uvc_stream_format format_{};
  std::atomic<uint64_t> posted_{0}, done_{0};
};
// Outlives the static destructors: a process may exit with the device open.
SourceControl& g_source = *new SourceControl;

int Count(const uvc_frame_info* frames) {
  int n = 0;
  while (frames[n].width != 0) ++n;
  return n;
}

int Xioctl(int fd, unsigned long request, void* arg) { return PtzDevIoctl(fd, request, arg); }

// Every node the slots hold goes back to the free queue.
void ReleaseBuffersLocked(uvc_device* dev) {
  std::shared_ptr<frame_cache> cache = uvc_cache_get();
  for (frame_node_t*& node : dev->slots) {
    if (node == nullptr) continue;
    node->used = 0;
    if (cache) frame_queue_put(cache->free_queue, node);
    node = nullptr;
  }
}

// Fills buffer b (index set) with the next filled node: with wait, up to
// 61 attempts 5 ms apart, else none (a stream's first buffers go to the
// driver at once and the sender fills them as frames come).  A new node
// sends the slot's old one back to the free queue.  Without a new node the
// slot keeps its node (or borrows one), so an empty buffer still points at
// memory the gadget owns.  While the source is being changed its frames
// are not taken.  False when the slot has no node and none can be had
// (none free nor filled): the driver would refuse the buffer.
bool LoadBuffer(uvc_device* dev, v4l2_buffer* b, bool wait) {
  b->bytesused = 0;
  if (dev->fcc != kYuyv && dev->fcc != kMjpg && dev->fcc != kH264) {
    fprintf(stderr, "what's up....\n");
    return true;  // no format: the buffer goes as it came
  }
  std::shared_ptr<frame_cache> cache = uvc_cache_get();
  frame_node_t*& slot = dev->slots[b->index];
  frame_node_t* node = nullptr;
  const int attempts = wait ? g_loadAttempts.load() : 0;
  for (int i = 0; cache && i < attempts; ++i) {
    if (g_source.Current() && frame_queue_get(cache->ok_queue, &node) == 0) break;
    if (i + 1 < attempts) usleep(static_cast<useconds_t>(g_loadPauseUs.load()));
    if (!dev->streaming.load()) break;  // the stream is stopping: leave
  }
  if (node != nullptr) {
    if (slot != nullptr) {
      slot->used = 0;
      frame_queue_put(cache->free_queue, slot);
    }
    slot = node;
    b->bytesused = node->used;
  } else if (slot == nullptr && cache) {
    // The driver refuses a user-pointer buffer without memory or shorter
    // than the format's image size: the buffer borrows a free node, else
    // the oldest filled one (its frame is dropped: every node is filled and
    // waiting), made to hold the committed format's largest frame.  Both
    // queues are looked at in one step: the source's thread may be moving
    // the old stream's frames from one to the other meanwhile.
    if (frame_cache_take_any(cache.get(), &slot) == 0 && uvc_cache_fit(slot) != 0) {
      frame_queue_put(cache->free_queue, slot);  // its memory may be too small
      slot = nullptr;
    }
    if (slot) slot->used = 0;
  }
  b->m.userptr = slot ? reinterpret_cast<unsigned long>(slot->mem) : 0;
  b->length = slot ? slot->size : 0;
  return slot != nullptr;
}

int ReqBufs(uvc_device* dev, uint32_t count) {
  v4l2_requestbuffers rb{};
  rb.count = count;
  rb.type = V4L2_BUF_TYPE_VIDEO_OUTPUT;
  rb.memory = V4L2_MEMORY_USERPTR;
  if (Xioctl(dev->fd, VIDIOC_REQBUFS, &rb) < 0) {
    int err = errno;
    uvc_log("INFO", "uvc_video_reqbufs_userptr", 615, "Unable to allocate buffers: %s (%d).\n", strerror(err), err);
    dev->nbufs = 0;
    return -err;
  }
  // The slot table holds four: more granted buffers stay with the driver.
  dev->nbufs = rb.count > kSlots ? kSlots : rb.count;
  return 0;
}

// Queues every granted buffer that has a node to lend (empty: the sender
// fills them) and starts the node's stream.  A cache with fewer nodes than
// buffers (beside those the producers hold) leaves the rest out of the
// rotation until the next start.
int StreamUserptr(uvc_device* dev) {
  int ret = 0;
  for (uint32_t i = 0; i < dev->nbufs; ++i) {
    v4l2_buffer b{};
    b.index = i;
    b.type = V4L2_BUF_TYPE_VIDEO_OUTPUT;
    b.memory = V4L2_MEMORY_USERPTR;
    if (!LoadBuffer(dev, &b, false)) {
      fprintf(stderr, "No frame node for buffer(%u): %u of %u buffers queued.\n", i, i, dev->nbufs);
      break;
    }
    if ((ret = Xioctl(dev->fd, VIDIOC_QBUF, &b)) < 0) {
      int err = errno;
      uvc_log("INFO", "uvc_video_stream_userptr", 648, "Unable to queue buffer(%d): %s (%d).\n", i, strerror(err),
              err);
      break;
    }
  }
  int type = V4L2_BUF_TYPE_VIDEO_OUTPUT;
  Xioctl(dev->fd, VIDIOC_STREAMON, &type);
  dev->streaming = 1;
  return ret;
}

// The node's side of a stop: the sender is told to leave first, the driver
// gives the buffers back (STREAMOFF) before their nodes return to the free
// queue.  Called with the slot lock held.
void NodeStopLocked(uvc_device* dev) {
  int type = V4L2_BUF_TYPE_VIDEO_OUTPUT;
  Xioctl(dev->fd, VIDIOC_STREAMOFF, &type);
  ReleaseBuffersLocked(dev);
}

// Stops the stream; the source stops on its own thread.
void StreamStop(uvc_device* dev) {
  dev->streaming = 0;
  std::lock_guard<std::mutex> lock(dev->slot_lock);
  NodeStopLocked(dev);
  g_source.Post(nullptr);
}

// Starts the stream of the committed format: the node streams at once with
// empty buffers and the source starts on its own thread.  Nothing here waits
// for a frame or for the source.
void StreamStart(uvc_device* dev) {
  dev->streaming = 0;
  std::lock_guard<std::mutex> lock(dev->slot_lock);
  NodeStopLocked(dev);
  // A node holds the largest frame of the format: the configured size, or a
  // whole YUYV frame when that is larger.  Set before the source is asked to
  // start, so that its first frame already finds nodes of this size.
  uint32_t frame = dev->fcc == kYuyv ? dev->width * dev->height * 2 : 0;
  uvc_cache_set_node_size(frame > dev->imagesize ? frame : dev->imagesize);
  uvc_stream_format format{};
  format.fcc = dev->fcc;
  format.width = dev->width;
  format.height = dev->height;
  uint32_t interval = dev->commit.dwFrameInterval;
  format.fps = static_cast<uint8_t>(interval ? 10000000u / interval : 0);
  g_source.Post(&format);
  ReqBufs(dev, kSlots);
  StreamUserptr(dev);
  uvc_streaming = 1;
}

void SetOutputFormat(uvc_device* dev) {
  v4l2_format fmt{};
  fmt.type = V4L2_BUF_TYPE_VIDEO_OUTPUT;
  fmt.fmt.pix.width = dev->width;
  fmt.fmt.pix.height = dev->height;
  fmt.fmt.pix.pixelformat = dev->fcc;
  fmt.fmt.pix.field = V4L2_FIELD_NONE;
  fmt.fmt.pix.sizeimage = (dev->fcc == kMjpg || dev->fcc == kH264) ? dev->imagesize : 0;
  if (Xioctl(dev->fd, VIDIOC_S_FMT, &fmt) < 0) {
    int err = errno;
    fprintf(stderr, "Unable to set format: %s (%d).\n", strerror(err), err);
  }
}

void InitControls(uvc_device* dev) {
  uvc_make_streaming_control(&dev->probe, 0, 0);
  uvc_make_streaming_control(&dev->commit, 0, 0);
  // CONNECT and DISCONNECT are not watched.
  for (uint32_t type : {UVC_EVENT_SETUP, UVC_EVENT_DATA, UVC_EVENT_STREAMON, UVC_EVENT_STREAMOFF}) {
    v4l2_event_subscription sub{};
    sub.type = type;
    Xioctl(dev->fd, VIDIOC_SUBSCRIBE_EVENT, &sub);
  }
}

// Probe or commit data from the host: clamp to the format table.
void Negotiate(uvc_device* dev, const uvc_request_data* data) {
  uvc_streaming_control req;
  memcpy(&req, data->data, sizeof req);
  uvc_streaming_control* target = dev->control == UVC_VS_PROBE_CONTROL ? &dev->probe : &dev->commit;
  int format = req.bFormatIndex < 1 ? 1 : req.bFormatIndex > 3 ? 3 : req.bFormatIndex;
  const uvc_format_info& fi = uvc_formats[format - 1];
  int nframes = Count(fi.frames);
  int frame = req.bFrameIndex < 1 ? 1 : req.bFrameIndex > nframes ? nframes : req.bFrameIndex;
  const uvc_frame_info& fr = fi.frames[frame - 1];
  const unsigned int* iv = fr.intervals;
  uint32_t asked = req.dwFrameInterval;
  while (iv[0] != 0 && iv[1] != 0 && iv[0] < asked) ++iv;  // first not less, else the last
  target->bFormatIndex = static_cast<uint8_t>(format);
  target->bFrameIndex = static_cast<uint8_t>(frame);
  target->dwFrameInterval = *iv;
  if (fi.fcc == kYuyv) {
    target->dwMaxVideoFrameSize = fr.width * fr.height * 2;
  } else {
    if (dev->imagesize == 0) fprintf(stderr, "WARNING: MJPEG requested and no image loaded.\n");
    target->dwMaxVideoFrameSize = dev->imagesize;
  }
  if (dev->control != UVC_VS_COMMIT_CONTROL) return;
  bool probed = dev->probe_status[kProbeSetCur] && dev->probe_status[kProbeGetCur] &&
                dev->probe_status[kProbeGetMin] && dev->probe_status[kProbeGetMax];
  memset(dev->probe_status, 0, sizeof dev->probe_status);
  if (!probed) {
    fprintf(stderr, "\33[;31mthe probe status is not correct...\n\33[0m\n");
    return;
  }
  {
    std::lock_guard<std::mutex> lock(dev->slot_lock);  // the sender's loads read the code
    dev->fcc = fi.fcc;
    dev->width = fr.width;
    dev->height = fr.height;
  }
  SetOutputFormat(dev);
  if (dev->bulk) StreamStart(dev);  // stops the running stream first
}

void OnStreamingRequest(uvc_device* dev, uint8_t request, uint8_t control, uvc_request_data* resp) {
  if (control != UVC_VS_PROBE_CONTROL && control != UVC_VS_COMMIT_CONTROL) return;
  resp->length = sizeof(uvc_streaming_control);
  switch (request) {
    case UVC_SET_CUR:
      dev->control = control;
      break;
    case UVC_GET_CUR:
      memcpy(resp->data, control == UVC_VS_PROBE_CONTROL ? &dev->probe : &dev->commit, sizeof(uvc_streaming_control));
      break;
    case UVC_GET_MIN:
    case UVC_GET_MAX:
    case UVC_GET_DEF: {
      uvc_streaming_control c;
      uvc_make_streaming_control(&c, 0, 0);
      memcpy(resp->data, &c, sizeof c);
      break;
    }
    case UVC_GET_LEN:
      resp->data[0] = 0x22;
      resp->data[1] = 0x00;
      resp->length = 2;
      break;
    case UVC_GET_INFO:
      resp->data[0] = 0x03;
      resp->length = 1;
      break;
    default:  // GET_RES and anything else: zeros
      memset(resp->data, 0, sizeof(uvc_streaming_control));
  }
}

void OnClassRequest(uvc_device* dev, const usb_ctrlrequest* ctrl, uvc_request_data* resp) {
  switch (ctrl->bRequestType & USB_RECIP_MASK) {
    case USB_RECIP_INTERFACE:
      break;
    case USB_RECIP_DEVICE:
      fprintf(stderr, "request type :DEVICE\n");
      return;
    case USB_RECIP_ENDPOINT:
      fprintf(stderr, "request type :ENDPOINT\n");
      return;
    default:
      fprintf(stderr, "request type :OTHER\n");
      return;
  }
  // SET_CUR is the only request of the class with data for the device: any
  // other request from the host is not supported, and stalls.
  if (!(ctrl->bRequestType & USB_DIR_IN) && ctrl->bRequest != UVC_SET_CUR) {
    resp->length = -1;  // a negative length halts the control endpoint
    return;
  }
  uint8_t control = static_cast<uint8_t>(ctrl->wValue >> 8);
  dev->control = control;
  dev->entity = ctrl->wIndex >> 8;
  dev->interface = ctrl->wIndex & 0xff;
  // Probe bookkeeping counts the streaming interface's probe control only.
  if (dev->interface == kIntfStreaming && control == UVC_VS_PROBE_CONTROL) {
    switch (ctrl->bRequest) {
      case UVC_SET_CUR: dev->probe_status[kProbeSetCur] = 1; break;
      case UVC_GET_CUR: dev->probe_status[kProbeGetCur] = 1; break;
      case UVC_GET_MIN: dev->probe_status[kProbeGetMin] = 1; break;
      case UVC_GET_MAX: dev->probe_status[kProbeGetMax] = 1; break;
      default: break;
    }
  }
  if (dev->interface == kIntfControl) {
    uvc_on_control_request(dev->streaming.load(), static_cast<uint8_t>(dev->entity), control, ctrl->bRequest, resp);
  } else if (dev->interface == kIntfStreaming) {
    OnStreamingRequest(dev, ctrl->bRequest, control, resp);
  }
}

void OnSetup(uvc_device* dev, const usb_ctrlrequest* ctrl, uvc_request_data* resp) {
  dev->control = dev->entity = dev->interface = 0;
  dev->request = ctrl->bRequest;
  switch (ctrl->bRequestType & USB_TYPE_MASK) {
    case USB_TYPE_STANDARD:
      uvc_log("INFO", "uvc_events_process_standard", 877, "standard request\n");
      break;
    case USB_TYPE_CLASS:
      OnClassRequest(dev, ctrl, resp);
      break;
    default:  // vendor requests: the prepared response
      break;
  }
}

void OnData(uvc_device* dev, const uvc_request_data* data) {
  if (dev->request != UVC_SET_CUR) return;  // only a SET_CUR carries a value
  if (dev->entity != 0 && dev->interface == kIntfControl) {
    uvc_on_control_data(dev->streaming.load(), static_cast<uint8_t>(dev->entity), static_cast<uint8_t>(dev->control),
                        data);
    return;
  }
  // The streaming interface's probe and commit; shorter than the UVC 1.0
  // control (26 bytes) is not a control.
  if (dev->interface != kIntfStreaming) return;
  if (dev->control != UVC_VS_PROBE_CONTROL && dev->control != UVC_VS_COMMIT_CONTROL) return;
  if (data->length < 26) return;
  Negotiate(dev, data);
}

void EventsProcess(uvc_device* dev) {
  v4l2_event ev{};
  if (Xioctl(dev->fd, VIDIOC_DQEVENT, &ev) < 0) {
    int err = errno;
    fprintf(stderr, "VIDIOC_DQEVENT failed: %s (%d)\n", strerror(err), err);
    return;
  }
  uvc_request_data resp{};
  resp.length = 32;
  switch (ev.type) {
    case UVC_EVENT_STREAMON:
      if (!dev->bulk) StreamStart(dev);
      break;
    case UVC_EVENT_STREAMOFF:
      uvc_log("INFO", "uvc_events_process", 2820, "handle streamoff\n");
      if (!dev->bulk) StreamStop(dev);
      break;
    case UVC_EVENT_SETUP: {
      usb_ctrlrequest ctrl;
      memcpy(&ctrl, ev.u.data, sizeof ctrl);
      OnSetup(dev, &ctrl, &resp);
      if (Xioctl(dev->fd, UVCIOC_SEND_RESPONSE, &resp) < 0) {
        int err = errno;
        fprintf(stderr, "UVCIOC_S_EVENT failed: %s (%d)\n", strerror(err), err);
      }
      break;
    }
    case UVC_EVENT_DATA: {
      uvc_request_data data;
      memcpy(&data, ev.u.data, sizeof data);
      OnData(dev, &data);
      break;
    }
    default:
      break;
  }
}

int WaitEvent(uvc_device* dev) {
  bool event = false;
  int rc = PtzDevWait(dev->fd, true, false, 1000, &event, nullptr);
  if (rc > 0 && event) EventsProcess(dev);
  return rc;
}

// Sender thread: one done buffer back, a filled node into it, and back to
// the driver.
void RefillBuffer(uvc_device* dev) {
  std::lock_guard<std::mutex> lock(dev->slot_lock);
  if (!dev->streaming.load()) return;
  v4l2_buffer b{};
  b.type = V4L2_BUF_TYPE_VIDEO_OUTPUT;
  b.memory = V4L2_MEMORY_USERPTR;
  if (Xioctl(dev->fd, VIDIOC_DQBUF, &b) < 0) return;
  if (b.index >= kSlots) return;  // a buffer beyond the slot table is never queued
  LoadBuffer(dev, &b, true);
  if (Xioctl(dev->fd, VIDIOC_QBUF, &b) < 0) {
    int err = errno;
    fprintf(stderr, "Unable to requeue buffer: %s (%d).\n", strerror(err), err);
  }
}

// Pauses ms after a failed wait, unless told to stop.
void ErrorPause(int ms, const std::atomic<bool>& stop) {
  for (; ms > 0 && !stop.load(); ms -= 10) usleep(10000);
}

void SenderThread(uvc_device* dev) {
  while (!dev->sender_stop.load()) {
    if (dev->streaming.load()) {
      bool writable = false;
      int rc = PtzDevWait(dev->fd, false, true, 1000, nullptr, &writable);
      if (rc > 0 && writable) RefillBuffer(dev);
      if (rc < 0) {
        dev->sender_error = errno ? errno : EIO;  // the event thread reopens the node
        ErrorPause(g_errorPauseMs.load(), dev->sender_stop);
      }
    } else {
      for (int i = 0; i < 20 && !dev->sender_stop.load() && !dev->streaming.load(); ++i) usleep(50000);
    }
  }
}

}  // namespace

const uvc_format_info uvc_formats[3] = {{kYuyv, kYuyvFrames}, {kMjpg, kMjpgFrames}, {kH264, kH264Frames}};

void uvc_device_set_bulk(int bulk) { g_bulk = bulk; }

void uvc_make_streaming_control(uvc_streaming_control* ctrl, int frame, int format) {
  const uvc_format_info& fi = uvc_formats[format];
  const uvc_frame_info& fr = fi.frames[frame];
  memset(ctrl, 0, sizeof *ctrl);
  ctrl->bmHint = 1;
  ctrl->bFormatIndex = static_cast<uint8_t>(format + 1);
  ctrl->bFrameIndex = static_cast<uint8_t>(frame + 1);
  ctrl->dwFrameInterval = fr.intervals[0];
  uint32_t imagesize = g_dev ? g_dev->imagesize : 0;
  ctrl->dwMaxVideoFrameSize = fi.fcc == kYuyv ? fr.width * fr.height * 2 : imagesize;
  ctrl->dwMaxPayloadTransferSize = g_dev && g_dev->bulk ? g_dev->bulksize : 1024;
  ctrl->bmFramingInfo = 3;
  ctrl->bPreferedVersion = 1;
  ctrl->bMinVersion = 0;
  ctrl->bMaxVersion = 1;
}

int uvc_device_open(const char* path) {
  int fd = PtzDevOpen(path, O_RDWR | O_NONBLOCK);
  if (fd < 0) {
    int err = errno;
    fprintf(stderr, "v4l2 open failed(%s): %s (%d)\n", path, strerror(err), err);
    return -1;
  }
  v4l2_capability cap{};
  if (PtzDevIoctl(fd, VIDIOC_QUERYCAP, &cap) < 0) {
    int err = errno;
    fprintf(stderr, "unable to query device: %s (%d)\n", strerror(err), err);
    PtzDevClose(fd);
    return -1;
  }
  uint32_t caps = (cap.capabilities & V4L2_CAP_DEVICE_CAPS) ? cap.device_caps : cap.capabilities;
  if (!(caps & V4L2_CAP_VIDEO_OUTPUT)) {
    PtzDevClose(fd);
    return -1;
  }
  uvc_device* dev = new uvc_device;
  dev->fd = fd;
  dev->path = path;
  dev->imagesize = static_cast<uint32_t>(get_config_value("uvc:imagesize", 1843200));
  dev->bulk = g_bulk.load();
  dev->bulksize = static_cast<uint32_t>(get_config_value("uvc:bulksize", 1843200));
  g_dev = dev;
  uvc_cache_set_node_size(dev->imagesize);
  g_source.Open();
  InitControls(dev);
  return 0;
}

int uvc_wait_event() { return g_dev ? WaitEvent(g_dev) : -1; }

void uvc_device_settle() { g_source.Settle(); }

void uvc_device_close() {
  uvc_device* dev = g_dev;
  if (dev == nullptr) return;
  StreamStop(dev);
  g_source.Close();  // the source has stopped when this returns
  PtzDevClose(dev->fd);
  g_dev = nullptr;
  delete dev;
}

namespace {
int Nothing() { return 0; }
int OpenVideo0() { return uvc_device_open("/dev/video0"); }
int Close() {
  uvc_device_close();
  return 0;
}
}  // namespace

const gadget_ops uvc_device_ops = {Nothing, OpenVideo0, Close, uvc_device_run};

void uvc_device_set_timing(int loadAttempts, int loadPauseUs, int errorPauseMs) {
  g_loadAttempts = loadAttempts;
  g_loadPauseUs = loadPauseUs;
  g_errorPauseMs = errorPauseMs;
}

int uvc_wait_buffer(int timeoutMs) {
  uvc_device* dev = g_dev;
  if (dev == nullptr) return -1;
  bool writable = false;
  int rc = PtzDevWait(dev->fd, false, true, timeoutMs, nullptr, &writable);
  if (rc > 0 && writable) RefillBuffer(dev);
  return rc;
}

// The event loop with the sender beside it.  A failed wait (of either
// thread) leaves the node in an unknown state: the stream stops, the node
// is closed and, after a pause, opened afresh (the host negotiates again);
// when it cannot be opened again the loop ends.  The pause doubles while
// the waits keep failing, up to kReopenPauseGrowth times the first, so a
// node that opens but never works is not reopened (and reported) twice a
// second for ever; a wait that works brings it back to the first.
int uvc_device_run() {
  int pauseMs = g_errorPauseMs.load();
  for (;;) {
    uvc_device* dev = g_dev;
    if (dev == nullptr) return -1;
    dev->sender_stop = false;
    dev->sender_error = 0;
    std::thread sender(SenderThread, dev);
    int err = 0;
    while (err == 0) {
      if (WaitEvent(dev) < 0) err = errno ? errno : EIO;
      if (err == 0) err = dev->sender_error.load();
      if (err == 0) pauseMs = g_errorPauseMs.load();  // the node works
    }
    dev->sender_stop = true;
    sender.join();
    std::string path = dev->path;
    fprintf(stderr, "uvc event wait failed: %s (%d), reopening %s in %d ms\n", strerror(err), err, path.c_str(),
            pauseMs);
    uvc_device_close();
    std::atomic<bool> never{false};
    ErrorPause(pauseMs, never);
    pauseMs = std::min(pauseMs * 2, g_errorPauseMs.load() * kReopenPauseGrowth);
    if (uvc_device_open(path.c_str()) != 0) return 0;
  }
}
