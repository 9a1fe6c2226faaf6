// /dev/video0 .. /dev/video3: the simulated gadget and capture nodes
// (gadget_sim.h says what they model).  One VideoNode per path, registered
// when the program loads; its kind comes from the marker file at each open.
#include <fcntl.h>
#include <linux/usb/g_uvc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <thread>

#include "platform/gadget/gadget_sim.h"
#include "platform/host/ptz_devio.h"
#include "platform/host/ptz_root.h"

namespace {

// Upper bound on every host-side wait, applied by Clamp; GadgetSimSetMaxWait changes it.
std::atomic<int> g_maxWaitMs{10000};

// A control transfer waits this long for the device's response before it
// stalls.  An instrumented build runs several times slower than the camera:
// the limit is stretched by the build's time scale, as the tests' own waits
// are, and keeps its meaning (a device that does not answer, not a slow one).
#ifndef PTZ_TIME_SCALE
#define PTZ_TIME_SCALE 1
#endif
// With PTZ_TIME_SCALE 4 the limit is 4000 ms, still clamped by g_maxWaitMs.
constexpr int kSetupResponseMs = 1000 * PTZ_TIME_SCALE;

// With the default 10000, a 60000 ms request waits 10000; a negative one waits 0, and with the
// maximum set to 0 every host wait returns at once.
int Clamp(int ms) { return std::max(0, std::min(ms, g_maxWaitMs.load())); }

// The private request of the capture node's driver (a 4-byte in/out word).
constexpr unsigned long kCapturePrivate = 0xc00456c5;
// Size of each memory-mapped capture buffer; buffer i lives at offset i times this in memfd_.
constexpr uint32_t kCaptureBufferSize = 65536;
// The UAC driver's data event: the sample rate the host set.
constexpr uint32_t kUacRateEvent = V4L2_EVENT_PRIVATE_START + 5;
// The UAC driver's private request: the rate the function offers (u32).
constexpr unsigned long kUacSetRate = _IOW('V', BASE_VIDIOC_PRIVATE + 1, uint32_t);

// m_ guards the per-file, buffer and stats state and cv_ wakes every waiter (OnWait, HostSetup,
// HostTake) on any change; hostLock_ serializes control transfers and consumerLock_ the
// auto-consumer thread.
class VideoNode : public SimDevice {
 public:
  explicit VideoNode(const std::string& name) : SimDevice(name), path_("/dev/" + name) {}
  ~VideoNode() override { StopConsumer(); }

  // An absent marker fails the open with ENOENT; a kind different from the recorded one resets all
  // state, including the queues of files still open.
  int OnOpen(SimHandle& h) override {
    std::string kind = ReadKind();
    if (kind.empty()) {
      errno = ENOENT;
      return -1;
    }
    std::lock_guard<std::mutex> lock(m_);
    if (kind != stats_.kind) {  // a new marker: a new device
      ResetLocked();
      stats_.kind = kind;
    }
    // Each open descriptor gets its own subscriptions and event queue.
    files_[h.fd] = File{};
    stats_.openFiles = static_cast<int>(files_.size());
    return 0;
  }

  void OnClose(SimHandle& h) override {
    std::lock_guard<std::mutex> lock(m_);
    files_.erase(h.fd);
    stats_.openFiles = static_cast<int>(files_.size());
    if (files_.empty()) {  // the last close releases the queue, as vb2 does
      StreamOffLocked();
      bufs_.clear();
      stats_.granted = 0;
    }
    // Wakes waiters so a host wait sees the stream stopped.
    cv_.notify_all();
  }

  int OnIoctl(SimHandle& h, unsigned long request, void* arg) override;
  void* OnMmap(SimHandle& h, size_t length, int prot, int flags, off_t offset) override;
  int OnWait(SimHandle& h, bool wantEvent, bool wantWritable, int timeoutMs, bool* event,
             bool* writable) override;

  // Host side.
  int HostSetup(const usb_ctrlrequest& req, const uint8_t* out, size_t outLen, std::vector<uint8_t>* in);
  int HostEvent(uint32_t type, const uint8_t* payload);
  int HostTake(int timeoutMs, GadgetFrame* out);
  // granted, queued and done are counted from the live buffers, not from the recorded fields.
  GadgetSimStats Stats() {
    std::lock_guard<std::mutex> lock(m_);
    GadgetSimStats s = stats_;
    // With no file open the marker is read again, so a removed marker shows as absent.
    if (files_.empty()) s.kind = ReadKind();  // what the marker says now
    s.streaming = streaming_;
    s.granted = static_cast<uint32_t>(bufs_.size());
    s.queued = static_cast<int>(queued_.size());
    s.done = static_cast<int>(done_.size());
    return s;
  }
  void SetGrant(uint32_t n) {
    std::lock_guard<std::mutex> lock(m_);
    grant_ = n;
  }
  // The consumer thread is stopped before m_ is taken, because it takes m_ inside HostTake and
  // joining it under m_ could deadlock; clearing kind makes the next open treat the marker as a
  // new device.
  void Reset() {
    StopConsumer();
    ClearFailures();
    std::lock_guard<std::mutex> lock(m_);
    ResetLocked();
    stats_.kind.clear();
    grant_ = 0;
  }
  void AutoConsume(int fps);

 private:
  struct File {
    std::set<uint32_t> subs;
    std::deque<v4l2_event> events;
    // Sequence number of this file's next event, starting at 0.
    uint32_t sequence = 0;
  };
  // A buffer goes kUser to kQueued on QBUF, kQueued to kDone when the host takes it, kDone to
  // kUser on DQBUF; a stream-off returns all of them to kUser.
  enum BufState { kUser, kQueued, kDone };
  struct Buf {
    BufState state = kUser;
    unsigned long userptr = 0;
    uint32_t length = 0;
    uint32_t bytesused = 0;
    uint32_t minLength = 0;  // the format's image size when the buffers were requested
  };

  // "" when the marker is missing, "none" when it exists with no word in it.
  std::string ReadKind() {
    std::ifstream in(PtzPath(path_));
    if (!in) return "";
    std::string word;
    in >> word;
    return word.empty() ? "none" : word;
  }
  // Any other kind reports no capability.
  uint32_t Caps() const {
    const std::string& k = stats_.kind;
    if (k == "uvc") return V4L2_CAP_VIDEO_OUTPUT | V4L2_CAP_STREAMING;
    if (k == "uac") return V4L2_CAP_AUDIO | V4L2_CAP_STREAMING;
    if (k == "capture") return V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING;
    if (k == "capture-read") return V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_READWRITE;  // no streaming I/O
    return 0;
  }
  bool Capture() const { return stats_.kind == "capture"; }
  uint32_t BufType() const { return Capture() ? V4L2_BUF_TYPE_VIDEO_CAPTURE : V4L2_BUF_TYPE_VIDEO_OUTPUT; }

  // Open files stay registered but lose their subscriptions and pending events.
  void ResetLocked() {
    StreamOffLocked();
    bufs_.clear();
    imageSize_ = 0;
    for (auto& f : files_) f.second = File{};
    stats_ = GadgetSimStats{};
    streaming_ = false;
    if (memfd_ >= 0) close(memfd_);
    memfd_ = -1;
    cv_.notify_all();
  }
  // Buffers stay allocated; only their states and the queues are cleared.
  void StreamOffLocked() {
    streaming_ = false;
    for (Buf& b : bufs_) b.state = kUser;
    queued_.clear();
    done_.clear();
    cv_.notify_all();
  }
  // Delivers an event to every subscribed file; the number reached.
  int DeliverLocked(uint32_t type, const void* payload, size_t len) {
    int reached = 0;
    for (auto& [fd, f] : files_) {
      if (!f.subs.count(type)) continue;
      v4l2_event ev{};
      ev.type = type;
      memcpy(ev.u.data, payload, std::min(len, sizeof ev.u.data));
      ev.sequence = f.sequence++;
      clock_gettime(CLOCK_MONOTONIC, &ev.timestamp);
      f.events.push_back(ev);
      ++reached;
    }
    // An event that no file takes counts once as dropped.
    if (reached == 0) ++stats_.eventsDropped;
    cv_.notify_all();
    return reached;
  }

  int Fail(int err) {
    errno = err;
    return -1;
  }
  int QueryCap(v4l2_capability* cap);
  int ReqBufs(v4l2_requestbuffers* rb);
  int QBuf(v4l2_buffer* b);
  int DQBuf(v4l2_buffer* b);
  int SendResponse(const uvc_request_data* r);
  void StopConsumer();

  const std::string path_;
  std::mutex m_;
  std::condition_variable cv_;
  std::map<int, File> files_;
  std::vector<Buf> bufs_;
  std::deque<uint32_t> queued_, done_;
  bool streaming_ = false;
  uint32_t grant_ = 0;
  // Snapshot into Buf::minLength at REQBUFS time.
  uint32_t imageSize_ = 0;  // of the last S_FMT: what a buffer of the stream must hold
  GadgetSimStats stats_;
  int memfd_ = -1;
  // One control transfer at a time, as on the bus.
  std::mutex hostLock_;
  // A SEND_RESPONSE fills response_ only while a SETUP waits and no response has yet been taken,
  // so only the first one answers the transfer.
  bool setupWaiting_ = false;
  bool responded_ = false;
  uvc_request_data response_{};
  // The auto-consuming host.
  std::mutex consumerLock_;
  std::thread consumer_;
  // 0 makes the consumer thread leave its loop.
  std::atomic<int> consumeFps_{0};
};

int VideoNode::QueryCap(v4l2_capability* cap) {
  *cap = {};
  snprintf(reinterpret_cast<char*>(cap->driver), sizeof cap->driver, "gadget-sim");
  snprintf(reinterpret_cast<char*>(cap->card), sizeof cap->card, "%s %s", stats_.kind.c_str(), Name().c_str());
  snprintf(reinterpret_cast<char*>(cap->bus_info), sizeof cap->bus_info, "platform:%s", Name().c_str());
  cap->version = 0x060100;
  // capabilities carries the DEVICE_CAPS flag; device_caps holds the node's own capabilities.
  cap->capabilities = Caps() | V4L2_CAP_DEVICE_CAPS;
  cap->device_caps = Caps();
  return 0;
}

// The call is recorded before it is checked, so refused calls appear in the stats; capture nodes
// take MMAP, the others USERPTR, and REQBUFS is refused with EBUSY while streaming.
int VideoNode::ReqBufs(v4l2_requestbuffers* rb) {
  stats_.reqbufs.push_back(rb->count);
  stats_.reqbufsMemory.push_back(rb->memory);
  if (rb->type != BufType()) return Fail(EINVAL);
  uint32_t memory = Capture() ? V4L2_MEMORY_MMAP : V4L2_MEMORY_USERPTR;
  if (rb->memory != memory) return Fail(EINVAL);
  if (streaming_) return Fail(EBUSY);
  // Count 0 frees the buffers; otherwise a grant overrides the request, else the request is
  // capped: asking 4 with grant 2 gives 2, asking 50 with no grant gives 32.
  uint32_t n = rb->count == 0 ? 0 : (grant_ > 0 ? grant_ : std::min<uint32_t>(rb->count, 32));
  StreamOffLocked();
  Buf fresh;
  // Each buffer keeps the image size of this moment, so a later S_FMT does not change what these
  // buffers must hold.
  fresh.minLength = Capture() ? 0 : imageSize_;
  bufs_.assign(n, fresh);
  if (Capture()) {
    if (memfd_ >= 0) close(memfd_);
    memfd_ = -1;
    if (n > 0) {
      memfd_ = memfd_create("capture-buffers", MFD_CLOEXEC);
      // One memfd holds every buffer back to back: 4 buffers make 262144 bytes.
      if (memfd_ < 0 || ftruncate(memfd_, static_cast<off_t>(n) * kCaptureBufferSize) != 0) return Fail(ENOMEM);
      for (Buf& b : bufs_) b.length = kCaptureBufferSize;
    }
  }
  rb->count = n;
  Journal("REQBUFS count=%u memory=%u -> %u", stats_.reqbufs.back(), rb->memory, n);
  return 0;
}

// Every refusal is counted in qbufErrors; an injected "qbuf:<index>" fault is only looked up for
// an index in range.
int VideoNode::QBuf(v4l2_buffer* b) {
  auto bad = [this](int err) {
    ++stats_.qbufErrors;
    return Fail(err);
  };
  if (b->type != BufType()) return bad(EINVAL);
  if (b->index >= bufs_.size()) return bad(EINVAL);
  if (int err = TakeFailure("qbuf:" + std::to_string(b->index))) return bad(err);
  Buf& buf = bufs_[b->index];
  if (buf.state != kUser) return bad(EINVAL);
  if (Capture()) {
    if (b->memory != V4L2_MEMORY_MMAP) return bad(EINVAL);
  } else {
    if (b->memory != V4L2_MEMORY_USERPTR) return bad(EINVAL);
    // With bytesused 0 the pointer and length-versus-bytesused checks are skipped, which admits
    // the empty transfer.
    if (b->bytesused > 0 && (b->m.userptr == 0 || b->length < b->bytesused)) return bad(EINVAL);
    if (b->length < buf.minLength) {  // shorter than the format's image size, as vb2 refuses it
      Journal("QBUF %u length=%u below the image size %u -> EINVAL", b->index, b->length, buf.minLength);
      return bad(EINVAL);
    }
    // Only the pointer is stored; the memory must stay valid until the host takes the buffer.
    buf.userptr = b->m.userptr;
    buf.length = b->length;
    buf.bytesused = b->bytesused;
  }
  buf.state = kQueued;
  queued_.push_back(b->index);
  cv_.notify_all();
  return 0;
}

// Done buffers come back oldest first; the caller's memory field is kept, and a user pointer is
// returned only for USERPTR.
int VideoNode::DQBuf(v4l2_buffer* b) {
  if (b->type != BufType()) return Fail(EINVAL);
  if (!streaming_) return Fail(EINVAL);
  if (done_.empty()) return Fail(EAGAIN);
  uint32_t i = done_.front();
  done_.pop_front();
  Buf& buf = bufs_[i];
  buf.state = kUser;
  uint32_t memory = b->memory;
  *b = {};
  b->type = BufType();
  b->memory = memory;
  b->index = i;
  b->bytesused = buf.bytesused;
  b->length = buf.length;
  if (memory == V4L2_MEMORY_USERPTR) b->m.userptr = buf.userptr;
  return 0;
}

// Records the length's bytes and the whole data array whatever the length, keeping the last 16; a
// response with no SETUP waiting is only recorded.
int VideoNode::SendResponse(const uvc_request_data* r) {
  std::vector<uint8_t> rec(4 + sizeof r->data);
  memcpy(rec.data(), &r->length, 4);
  memcpy(rec.data() + 4, r->data, sizeof r->data);
  stats_.responses.push_back(std::move(rec));
  if (stats_.responses.size() > 16) stats_.responses.erase(stats_.responses.begin());
  if (setupWaiting_ && !responded_) {
    response_ = *r;
    responded_ = true;
    cv_.notify_all();
  }
  return 0;
}

int VideoNode::OnIoctl(SimHandle& h, unsigned long request, void* arg) {
  // Checked before the lock; every other request runs entirely under m_.
  if (arg == nullptr) return Fail(EFAULT);
  std::lock_guard<std::mutex> lock(m_);
  auto file = files_.find(h.fd);
  // A descriptor this node did not open is refused.
  if (file == files_.end()) return Fail(EBADF);
  switch (request) {
    case VIDIOC_QUERYCAP:
      return QueryCap(static_cast<v4l2_capability*>(arg));
    case VIDIOC_SUBSCRIBE_EVENT:
      file->second.subs.insert(static_cast<v4l2_event_subscription*>(arg)->type);
      Journal("SUBSCRIBE_EVENT %#x", static_cast<v4l2_event_subscription*>(arg)->type);
      return 0;
    case VIDIOC_UNSUBSCRIBE_EVENT:
      file->second.subs.erase(static_cast<v4l2_event_subscription*>(arg)->type);
      return 0;
    case VIDIOC_DQEVENT: {
      auto& q = file->second.events;
      if (q.empty()) return Fail(ENOENT);
      v4l2_event* ev = static_cast<v4l2_event*>(arg);
      *ev = q.front();
      q.pop_front();
      // pending counts the events left after this one.
      ev->pending = static_cast<uint32_t>(q.size());
      return 0;
    }
    case UVCIOC_SEND_RESPONSE:
      return SendResponse(static_cast<uvc_request_data*>(arg));
    case VIDIOC_S_FMT: {
      v4l2_format* f = static_cast<v4l2_format*>(arg);
      if (f->type != BufType()) return Fail(EINVAL);
      if (streaming_ && Capture()) return Fail(EBUSY);  // the gadget function takes a format at any time
      if (!Capture()) {
        // The gadget function's image size: whole lines of an uncompressed
        // format, else the size the device gives for a compressed frame.
        v4l2_pix_format& p = f->fmt.pix;
        // 640x480 YUYV gives 614400; any other format keeps the sizeimage the caller gave.
        if (p.pixelformat == V4L2_PIX_FMT_YUYV) p.sizeimage = p.width * 2 * p.height;
        imageSize_ = p.sizeimage;
      }
      stats_.lastFormat = *f;
      stats_.haveFormat = true;
      Journal("S_FMT %ux%u fourcc=%.4s sizeimage=%u", f->fmt.pix.width, f->fmt.pix.height,
              reinterpret_cast<const char*>(&f->fmt.pix.pixelformat), f->fmt.pix.sizeimage);
      return 0;
    }
    case VIDIOC_REQBUFS:
      return ReqBufs(static_cast<v4l2_requestbuffers*>(arg));
    case VIDIOC_QUERYBUF: {
      v4l2_buffer* b = static_cast<v4l2_buffer*>(arg);
      // QUERYBUF serves only capture nodes: index 2 gives offset 131072, the range OnMmap accepts.
      if (!Capture() || b->type != BufType() || b->index >= bufs_.size()) return Fail(EINVAL);
      b->length = kCaptureBufferSize;
      b->m.offset = b->index * kCaptureBufferSize;
      return 0;
    }
    case VIDIOC_QBUF:
      return QBuf(static_cast<v4l2_buffer*>(arg));
    case VIDIOC_DQBUF:
      return DQBuf(static_cast<v4l2_buffer*>(arg));
    case VIDIOC_STREAMON:
      // The argument is the buffer type, which must match the node's.
      if (*static_cast<int*>(arg) != static_cast<int>(BufType())) return Fail(EINVAL);
      streaming_ = true;
      ++stats_.streamOn;
      Journal("STREAMON");
      cv_.notify_all();
      return 0;
    case VIDIOC_STREAMOFF:
      if (*static_cast<int*>(arg) != static_cast<int>(BufType())) return Fail(EINVAL);
      StreamOffLocked();
      ++stats_.streamOff;
      Journal("STREAMOFF");
      return 0;
    case kUacSetRate:
      if (stats_.kind != "uac") return Fail(ENOTTY);
      stats_.offeredRate = *static_cast<uint32_t*>(arg);
      // An offered rate of 0 means any rate, and the stream's rate then stays as it was.
      if (stats_.offeredRate != 0) stats_.rate = stats_.offeredRate;  // the stream's rate from now on
      Journal("SET_RATE %u", stats_.offeredRate);
      return 0;
    case kCapturePrivate:
      if (!Capture()) return Fail(ENOTTY);
      stats_.privateRequests.push_back(*static_cast<uint32_t*>(arg));
      return 0;
    default:
      return Fail(ENOTTY);
  }
}

void* VideoNode::OnMmap(SimHandle&, size_t length, int prot, int flags, off_t offset) {
  std::lock_guard<std::mutex> lock(m_);
  // The mapping must lie inside the buffers: with 2 buffers, offset 65536 and length 65536 pass,
  // length 65537 fails.
  if (memfd_ < 0 || offset < 0 ||
      static_cast<uint64_t>(offset) + length > static_cast<uint64_t>(bufs_.size()) * kCaptureBufferSize) {
    errno = EINVAL;
    return MAP_FAILED;
  }
  return mmap(nullptr, length, prot, flags, memfd_, offset);
}

// Returns 1 when a requested condition holds: an event pending on this file, or a done buffer
// ready for DQBUF (writable); a negative timeout is treated as 0.
int VideoNode::OnWait(SimHandle& h, bool wantEvent, bool wantWritable, int timeoutMs, bool* event,
                      bool* writable) {
  std::unique_lock<std::mutex> lock(m_);
  auto ready = [&] {
    auto f = files_.find(h.fd);
    bool ev = wantEvent && f != files_.end() && !f->second.events.empty();
    bool wr = wantWritable && !done_.empty();
    if (event) *event = ev;
    if (writable) *writable = wr;
    return ev || wr;
  };
  if (cv_.wait_for(lock, std::chrono::milliseconds(std::max(timeoutMs, 0)), ready)) return 1;
  return 0;
}

// hostLock_ is taken before m_; the wait releases m_ so the device's SEND_RESPONSE ioctl can take
// it, and no file subscribed to SETUP, a timeout or a negative response length is a stall.
int VideoNode::HostSetup(const usb_ctrlrequest& req, const uint8_t* out, size_t outLen, std::vector<uint8_t>* in) {
  std::lock_guard<std::mutex> bus(hostLock_);
  std::unique_lock<std::mutex> lock(m_);
  in->clear();
  ++stats_.setups;
  setupWaiting_ = true;
  responded_ = false;
  bool stalled = true;
  if (DeliverLocked(UVC_EVENT_SETUP, &req, sizeof req) > 0 &&
      cv_.wait_for(lock, std::chrono::milliseconds(Clamp(kSetupResponseMs)), [this] { return responded_; }) &&
      response_.length >= 0) {
    stalled = false;
    // An IN response of length 100 to wLength 26 returns 26 bytes; an OUT response of 60 with
    // wLength 34 and 10 bytes given queues a DATA event of 10.
    size_t got = std::min<size_t>(static_cast<size_t>(response_.length), sizeof response_.data);
    if (req.bRequestType & USB_DIR_IN) {
      in->assign(response_.data, response_.data + std::min<size_t>(got, req.wLength));
    } else {
      uvc_request_data data{};
      size_t n = std::min({got, static_cast<size_t>(req.wLength), outLen});
      data.length = static_cast<int32_t>(n);
      if (n > 0) memcpy(data.data, out, n);
      DeliverLocked(UVC_EVENT_DATA, &data, sizeof data);
    }
  }
  // Cleared so a response arriving after the wait is only recorded.
  setupWaiting_ = false;
  if (stalled) ++stats_.stalls;
  Journal("SETUP %02x %02x %04x %04x %u -> %s", req.bRequestType, req.bRequest, req.wValue, req.wIndex,
          req.wLength, stalled ? "STALL" : "ok");
  return stalled ? -1 : 0;
}

int VideoNode::HostEvent(uint32_t type, const uint8_t* payload) {
  static const uint8_t zero[64] = {};
  std::lock_guard<std::mutex> lock(m_);
  if (payload && stats_.kind == "uac" && type == kUacRateEvent) {
    // The rate event's payload is a little-endian u32 length then a 3-byte rate: 03 00 00 00 80 BB
    // 00 gives length 3 and rate 48000; a length below 3 leaves the rate alone.
    uint32_t len = payload[0] | payload[1] << 8 | payload[2] << 16 | static_cast<uint32_t>(payload[3]) << 24;
    uint32_t asked = len >= 3 ? payload[4] | payload[5] << 8 | payload[6] << 16 : 0;
    // The sampling-frequency control takes only the rate the function offers.
    if (len >= 3 && stats_.offeredRate != 0 && asked != stats_.offeredRate) {
      ++stats_.ratesRefused;
      Journal("RATE %u refused (offered %u)", asked, stats_.offeredRate);
      return -1;
    }
    // The accepted rate is recorded even if no file is subscribed to the event.
    if (len >= 3) stats_.rate = asked;
  }
  return DeliverLocked(type, payload ? payload : zero, 64);
}

// Waits for a stream that is on with a buffer queued, then copies bytesused bytes from the user
// pointer; a buffer without one (capture nodes) yields no data.
int VideoNode::HostTake(int timeoutMs, GadgetFrame* out) {
  std::unique_lock<std::mutex> lock(m_);
  if (!cv_.wait_for(lock, std::chrono::milliseconds(Clamp(timeoutMs)),
                    [this] { return streaming_ && !queued_.empty(); })) {
    return 0;
  }
  uint32_t i = queued_.front();
  queued_.pop_front();
  Buf& b = bufs_[i];
  out->index = i;
  out->bytesused = b.bytesused;
  // The controller reads the user memory now, not when it was queued.
  const uint8_t* mem = reinterpret_cast<const uint8_t*>(b.userptr);
  out->data.assign(mem, mem + (mem ? b.bytesused : 0));
  b.state = kDone;
  // The done buffer makes the node writable and is what DQBUF returns next.
  done_.push_back(i);
  ++stats_.taken;
  if (b.bytesused == 0) ++stats_.takenEmpty;
  cv_.notify_all();
  return 1;
}

// Joining can wait out one HostTake (up to 100 ms) and one frame interval; it must not be called
// while holding m_.
void VideoNode::StopConsumer() {
  std::lock_guard<std::mutex> lock(consumerLock_);
  consumeFps_ = 0;
  if (consumer_.joinable()) consumer_.join();
}

// Each tick takes at most one buffer, waiting up to 100 ms, on a fixed schedule: 30 fps gives
// 33333 us per frame.
void VideoNode::AutoConsume(int fps) {
  StopConsumer();
  if (fps <= 0) return;
  std::lock_guard<std::mutex> lock(consumerLock_);
  consumeFps_ = fps;
  consumer_ = std::thread([this] {
    auto next = std::chrono::steady_clock::now();
    while (int fps = consumeFps_.load()) {
      GadgetFrame f;
      HostTake(100, &f);
      next += std::chrono::microseconds(1000000 / fps);
      std::this_thread::sleep_until(next);
      // More than 1 s behind, the schedule restarts from now instead of taking the backlog in a
      // burst.
      if (std::chrono::steady_clock::now() > next + std::chrono::seconds(1)) next = std::chrono::steady_clock::now();
    }
  });
}

std::map<std::string, std::shared_ptr<VideoNode>>& Nodes() {
  // Nodes are shared with the device seam through PtzSimRegister.
  static auto* nodes = new std::map<std::string, std::shared_ptr<VideoNode>>;  // outlives static destructors
  return *nodes;
}

struct RegisterNodes {
  RegisterNodes() {
    // All four nodes exist from load; whether one can be opened depends on its marker.
    for (const char* n : {"video0", "video1", "video2", "video3"}) {
      auto node = std::make_shared<VideoNode>(n);
      Nodes()[n] = node;
      PtzSimRegister(std::string("/dev/") + n, node);
    }
  }
} g_register;

VideoNode* Find(const std::string& node) {
  auto it = Nodes().find(node);
  // Null for any name other than video0 .. video3.
  return it == Nodes().end() ? nullptr : it->second.get();
}

}  // namespace

int GadgetSimSetup(const std::string& node, const usb_ctrlrequest& req, const uint8_t* out, size_t outLen,
                   std::vector<uint8_t>* in) {
  VideoNode* n = Find(node);
  std::vector<uint8_t> ignored;
  // A null in discards the IN data.
  return n ? n->HostSetup(req, out, outLen, in ? in : &ignored) : -1;
}

int GadgetSimEvent(const std::string& node, uint32_t type, const uint8_t* payload64) {
  VideoNode* n = Find(node);
  // An unknown node reports 0 files reached, not a refusal.
  return n ? n->HostEvent(type, payload64) : 0;
}

int GadgetSimTake(const std::string& node, int timeoutMs, GadgetFrame* out) {
  VideoNode* n = Find(node);
  // Unknown node or null out: no buffer.
  return n && out ? n->HostTake(timeoutMs, out) : 0;
}

GadgetSimStats GadgetSimGetStats(const std::string& node) {
  VideoNode* n = Find(node);
  return n ? n->Stats() : GadgetSimStats{};
}

std::string GadgetSimStatus(const std::string& node) {
  if (!Find(node)) return "no such node\n";
  GadgetSimStats s = GadgetSimGetStats(node);
  std::ostringstream o;
  o << "node " << node << "\n"
    << "kind " << (s.kind.empty() ? "absent" : s.kind) << "\n"
    << "open_files " << s.openFiles << "\n"
    << "streaming " << (s.streaming ? 1 : 0) << "\n"
    << "buffers " << s.granted << " queued " << s.queued << " done " << s.done << "\n";
  if (s.haveFormat) {
    const v4l2_pix_format& p = s.lastFormat.fmt.pix;
    std::string fourcc(reinterpret_cast<const char*>(&p.pixelformat), 4);
    o << "format " << fourcc << " " << p.width << "x" << p.height << " sizeimage " << p.sizeimage << "\n";
  } else {
    o << "format none\n";
  }
  o << "reqbufs";
  for (size_t i = 0; i < s.reqbufs.size(); ++i) {
    // Any memory type other than USERPTR is printed as mmap.
    o << " " << s.reqbufs[i] << (s.reqbufsMemory[i] == V4L2_MEMORY_USERPTR ? "/userptr" : "/mmap");
  }
  o << "\nstreamon " << s.streamOn << " streamoff " << s.streamOff << "\n"
    << "qbuf_errors " << s.qbufErrors << "\n"
    << "setups " << s.setups << " stalls " << s.stalls << "\n"
    << "events_dropped " << s.eventsDropped << "\n"
    << "taken " << s.taken << " empty " << s.takenEmpty << "\n";
  if (s.kind == "uac") {
    o << "rate " << s.rate << "\n"
      << "offered_rate " << s.offeredRate << " refused " << s.ratesRefused << "\n";
  }
  return o.str();
}

void GadgetSimFault(const std::string& node, const std::string& which, int err, int count) {
  if (VideoNode* n = Find(node)) n->InjectFailure(which, err, count);
}

void GadgetSimSetGrant(const std::string& node, uint32_t count) {
  if (VideoNode* n = Find(node)) n->SetGrant(count);
}

void GadgetSimAutoConsume(const std::string& node, int fps) {
  if (VideoNode* n = Find(node)) n->AutoConsume(fps);
}

void GadgetSimReset() {
  // Each node also stops its consumer and drops its faults and grant.
  for (auto& [name, node] : Nodes()) node->Reset();
}

void GadgetSimSetMaxWait(int ms) { g_maxWaitMs = ms; }
