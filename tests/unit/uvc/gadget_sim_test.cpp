// The gadget simulator's UVC node as the kernel side the device talks to:
// the image size a format sets, and the user-pointer buffers QBUF takes or
// refuses by that size, as the kernel's video buffer layer does.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/videodev2.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/gadget/gadget_sim.h"
#include "platform/host/ptz_devio.h"
#include "test_root.h"

namespace {

class GadgetSimTest : public RootedTest {
 protected:
  void SetUp() override {
    GadgetSimReset();
    root_.Write("/dev/video0", "uvc\n");
    fd_ = PtzDevOpen("/dev/video0", O_RDWR | O_NONBLOCK);
    ASSERT_GE(fd_, 0);
  }
  void TearDown() override {
    if (fd_ >= 0) PtzDevClose(fd_);
    GadgetSimReset();
  }

  // S_FMT; the image size the node answers.
  uint32_t SetFormat(uint32_t fcc, uint32_t w, uint32_t h, uint32_t sizeimage) {
    v4l2_format f{};
    f.type = V4L2_BUF_TYPE_VIDEO_OUTPUT;
    f.fmt.pix.width = w;
    f.fmt.pix.height = h;
    f.fmt.pix.pixelformat = fcc;
    f.fmt.pix.sizeimage = sizeimage;
    EXPECT_EQ(0, PtzDevIoctl(fd_, VIDIOC_S_FMT, &f));
    return f.fmt.pix.sizeimage;
  }
  void RequestBuffers(uint32_t count) {
    v4l2_requestbuffers rb{};
    rb.count = count;
    rb.type = V4L2_BUF_TYPE_VIDEO_OUTPUT;
    rb.memory = V4L2_MEMORY_USERPTR;
    ASSERT_EQ(0, PtzDevIoctl(fd_, VIDIOC_REQBUFS, &rb));
    ASSERT_EQ(count, rb.count);
  }
  // QBUF of buffer index with that length (empty); 0 or the errno.
  int Queue(uint32_t index, uint32_t length) {
    v4l2_buffer b{};
    b.index = index;
    b.type = V4L2_BUF_TYPE_VIDEO_OUTPUT;
    b.memory = V4L2_MEMORY_USERPTR;
    b.m.userptr = reinterpret_cast<unsigned long>(mem_.data());
    b.length = length;
    return PtzDevIoctl(fd_, VIDIOC_QBUF, &b) == 0 ? 0 : errno;
  }

  int fd_ = -1;
  std::vector<uint8_t> mem_ = std::vector<uint8_t>(4147200 + 4096);  // the longest buffer queued
};

TEST_F(GadgetSimTest, QbufRefusesAUserBufferShorterThanTheImageSize) {
  struct {
    const char* name;
    uint32_t fcc, w, h, sizeimage;  // S_FMT as the device sends it
    uint32_t image;                 // the node's image size
  } formats[] = {
      {"YUYV 1920x1080", V4L2_PIX_FMT_YUYV, 1920, 1080, 0, 4147200},
      {"YUYV 176x144, a size given", V4L2_PIX_FMT_YUYV, 176, 144, 1843200, 50688},
      {"MJPG 640x480", V4L2_PIX_FMT_MJPEG, 640, 480, 1843200, 1843200},
      {"H264 1920x1080", V4L2_PIX_FMT_H264, 1920, 1080, 1843200, 1843200},
  };
  for (auto& f : formats) {
    SCOPED_TRACE(f.name);
    EXPECT_EQ(f.image, SetFormat(f.fcc, f.w, f.h, f.sizeimage));
    RequestBuffers(3);
    const int errorsBefore = GadgetSimGetStats("video0").qbufErrors;
    EXPECT_EQ(EINVAL, Queue(0, f.image - 1));
    EXPECT_EQ(0, Queue(1, f.image));
    EXPECT_EQ(0, Queue(2, f.image + 4096));
    EXPECT_EQ(errorsBefore + 1, GadgetSimGetStats("video0").qbufErrors);
    EXPECT_NE(std::string::npos, root_.Read("/sim/video0.log")
                                     .find("QBUF 0 length=" + std::to_string(f.image - 1) + " below the image size " +
                                           std::to_string(f.image) + " -> EINVAL"));
    EXPECT_EQ(0, Queue(0, f.image)) << "the refused buffer is still the program's";
  }
}

// The buffers hold the image size of the format in force when they were
// requested: a later S_FMT changes nothing until the next REQBUFS.
TEST_F(GadgetSimTest, BuffersKeepTheImageSizeOfTheirRequest) {
  SetFormat(V4L2_PIX_FMT_MJPEG, 640, 480, 1843200);
  RequestBuffers(2);
  SetFormat(V4L2_PIX_FMT_YUYV, 1920, 1080, 0);
  EXPECT_EQ(0, Queue(0, 1843200));
  RequestBuffers(2);
  EXPECT_EQ(EINVAL, Queue(0, 1843200));
  EXPECT_EQ(0, Queue(1, 4147200));
}

}  // namespace
