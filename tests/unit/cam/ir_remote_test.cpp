// The IR reader thread "kbd" over the /dev/Hi_IR FIFO of the host platform.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

#include "cam_fixture.h"
#include "src/ir_remote.h"
#include "src/kbd.h"

namespace {

std::mutex g_lock;
std::condition_variable g_cond;
std::vector<kbd_event> g_keys;

int WatchKey(kbd_event* event) {
  std::lock_guard<std::mutex> g(g_lock);
  g_keys.push_back(*event);
  g_cond.notify_all();
  return 0;
}

bool WaitKeys(size_t n) {
  std::unique_lock<std::mutex> g(g_lock);
  return g_cond.wait_for(g, std::chrono::seconds(20), [n] { return g_keys.size() >= n; });
}

class IrRemote : public CamTest {
 protected:
  void SetUp() override {
    CamTest::SetUp();
    // The service start started the reader: each test starts its own.
    ir_reader_stop();
    g_keys.clear();
    g_ir_post_key = WatchKey;
  }
  void TearDown() override {
    ir_reader_stop();
    g_ir_post_key = cam_post_key;
    CamTest::TearDown();
  }
  // Writes records (channel word, key index, state word) in one write.
  void Send(const std::vector<std::array<uint32_t, 3>>& records, size_t extra = 0) {
    std::vector<uint8_t> bytes;
    for (const auto& r : records) {
      for (uint32_t w : r) {
        for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(w >> (8 * i)));
      }
    }
    bytes.resize(bytes.size() + extra, 0xAB);
    int fd = open(root_.File("/dev/Hi_IR").c_str(), O_WRONLY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    close(fd);
  }
};

TEST_F(IrRemote, RecordsWrittenToTheDeviceBecomeKeyEvents) {
  StartMenu();
  ASSERT_EQ(ir_reader_start(), 0);
  EXPECT_EQ(cam_get_context()->row_ir_address, 1);
  Send({{1, 5, 0}});
  ASSERT_TRUE(WaitKeys(1));
  // Four records at once, then a record with a cut-off tail.
  Send({{2, 0, 1}, {3, 64, 0}, {9, 17, 0}, {1, 47, 1}});
  Send({{1, 25, 0}}, 5);
  ASSERT_TRUE(WaitKeys(6));
  std::lock_guard<std::mutex> g(g_lock);
  struct Want {
    int code, flags;
  } want[] = {
      {KBD_KEY_SPD, (1 << 1) | KBD_FLAG_SOURCE},
      {KBD_KEY_HOME, (2 << 1) | KBD_FLAG_SOURCE | KBD_FLAG_RELEASE},
      {KUNKNOW, (3 << 1) | KBD_FLAG_SOURCE},
      {KBD_KEY_RIGHT, (1 << 1) | KBD_FLAG_SOURCE},
      {KBD_KEY_1, (1 << 1) | KBD_FLAG_SOURCE | KBD_FLAG_RELEASE},
      {KBD_KEY_ENTER, (1 << 1) | KBD_FLAG_SOURCE},
  };
  ASSERT_EQ(g_keys.size(), 6u);
  for (size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(g_keys[i].code, want[i].code) << i;
    EXPECT_EQ(g_keys[i].flags, want[i].flags) << i;
  }
}

// A backlog written at once is more than the device reads at a time, and
// its reads cut a record: every record still arrives whole and in order.
TEST_F(IrRemote, ABacklogOf400RecordsArrivesAs400Keys) {
  StartMenu();
  ASSERT_EQ(ir_reader_start(), 0);
  // Keys 0..63 in turn, pressed and released alternately (channel 1).
  std::vector<std::array<uint32_t, 3>> records;
  for (uint32_t i = 0; i < 400; ++i) records.push_back({1, i % 64, (i / 64) % 2});
  Send(records);
  ASSERT_TRUE(WaitKeys(400));
  std::lock_guard<std::mutex> g(g_lock);
  ASSERT_EQ(g_keys.size(), 400u);
  for (size_t i = 0; i < 400; ++i) {
    const kbd_event want = ir_key_event(records[i][0], records[i][1], records[i][2]);
    EXPECT_EQ(g_keys[i].code, want.code) << i;
    EXPECT_EQ(g_keys[i].flags, want.flags) << i;
  }
}

TEST_F(IrRemote, KeysBeforeTheApplicationRunsAreDropped) {
  ASSERT_EQ(ir_reader_start(), 0);
  Send({{1, 5, 0}});
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  StartMenu();
  Send({{1, 7, 0}});
  ASSERT_TRUE(WaitKeys(1));
  std::lock_guard<std::mutex> g(g_lock);
  ASSERT_EQ(g_keys.size(), 1u);
  EXPECT_EQ(g_keys[0].code, KBD_KEY_POWER);
}

TEST_F(IrRemote, StopJoinsTheReaderPromptlyAndAMissingDeviceIsNoError) {
  ASSERT_EQ(ir_reader_start(), 0);
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(ir_reader_stop(), 0);
  // The reader looks at its quit flag every 100 ms.
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2));
  EXPECT_EQ(cam_get_context()->row_ir_address, 0);
  EXPECT_EQ(ir_reader_stop(), 0);  // twice is harmless
  std::filesystem::remove(root_.File("/dev/Hi_IR"));
  std::filesystem::remove_all(root_.File("/dev"));
  EXPECT_EQ(ir_reader_start(), -1);  // no device folder: no reader, no crash
  EXPECT_EQ(cam_get_context()->row_ir_address, 0);
}

}  // namespace
