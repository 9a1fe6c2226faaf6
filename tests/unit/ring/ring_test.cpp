// The byte ring over a plain memory block: capacity, wrap rules, framing
// errors and the offsets found in a block written by someone else.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <deque>
#include <string>
#include <thread>
#include <vector>

#include "hxlink/shm_buffer.h"

namespace {

constexpr uint32_t kBlock = 1032;  // capacity K = 1024
constexpr int kK = 1024;

std::vector<uint8_t> Pattern(int len, int seed) {
  std::vector<uint8_t> v(static_cast<size_t>(len));
  for (int i = 0; i < len; ++i) v[static_cast<size_t>(i)] = static_cast<uint8_t>(seed * 31 + i * 7 + (i >> 8));
  return v;
}

struct Block {
  alignas(8) uint8_t bytes[kBlock];
  int32_t& W() { return reinterpret_cast<int32_t*>(bytes)[0]; }
  int32_t& R() { return reinterpret_cast<int32_t*>(bytes)[1]; }
};

enum OpKind { kPut, kGet, kRawLength };

struct Op {
  OpKind kind;
  int size;    // payload length to put, maximum to get, or a raw length word
  int expect;  // result expected
};

struct RingCase {
  const char* name;
  int32_t w0, r0;  // offsets the ring starts from (an empty ring when equal)
  std::vector<Op> ops;
  int usedAfter;  // GetUsedSize() at the end
};

// Each case runs its operations on a fresh ring; every packet read must be
// the next one put, byte for byte.
const RingCase kCases[] = {
    {"largest payload fits, one byte stays free", 0, 0, {{kPut, 1019, 1019}, {kGet, 2048, 1019}}, 0},
    {"one more byte is refused", 0, 0, {{kPut, 1020, -1}, {kGet, 2048, 0}}, 0},
    {"full ring refuses until read", 0, 0,
     {{kPut, 700, 700}, {kPut, 400, -1}, {kGet, 2048, 700}, {kPut, 400, 400}, {kGet, 2048, 400}}, 0},
    {"payload wraps the end", 1000, 1000, {{kPut, 100, 100}, {kGet, 2048, 100}}, 0},
    {"length word straddles the end", 1022, 1022, {{kPut, 50, 50}, {kGet, 2048, 50}}, 0},
    {"length word ends exactly at the end", 1020, 1020, {{kPut, 50, 50}, {kGet, 2048, 50}}, 0},
    {"packets back to back across the end", 700, 700,
     {{kPut, 200, 200}, {kPut, 200, 200}, {kPut, 200, 200}, {kGet, 2048, 200}, {kGet, 2048, 200},
      {kGet, 2048, 200}},
     0},
    {"partial read leaves the rest", 0, 0, {{kPut, 10, 10}, {kPut, 20, 20}, {kGet, 2048, 10}}, 24},
    {"four bytes or less is nothing yet", 0, 0, {{kRawLength, 5, 0}, {kGet, 2048, 0}}, 4},
    {"zero length drops the ring", 0, 0, {{kPut, 30, 30}, {kRawLength, 0, 0}, {kPut, 8, 8}, {kGet, 2048, 30},
                                         {kGet, 2048, -1}, {kPut, 9, 9}, {kGet, 2048, 9}}, 0},
    {"length above the maximum drops the ring", 0, 0, {{kPut, 100, 100}, {kPut, 40, 40}, {kGet, 99, -1}}, 0},
    {"negative length drops the ring", 512, 512, {{kRawLength, -7, 0}, {kPut, 8, 8}, {kGet, 2048, -1}}, 0},
    {"zero-length put is refused", 0, 0, {{kPut, 0, -1}}, 0},
};

// The copying get, or the in-place one: the view's pieces joined, then
// released.  Both must give the same results on every case.
int Get(CShmBuffer& ring, bool inPlace, int maximum, std::vector<uint8_t>* out) {
  if (!inPlace) return ring.GetPacket(out->data(), maximum);
  CShmBuffer::View view;
  int rc = ring.PeekPacket(&view, maximum);
  if (rc > 0) {
    EXPECT_EQ(static_cast<uint32_t>(rc), view.firstSize + view.secondSize);
    memcpy(out->data(), view.first, view.firstSize);
    if (view.secondSize > 0) memcpy(out->data() + view.firstSize, view.second, view.secondSize);
    ring.ReleasePacket();
  }
  return rc;
}

class RingTable : public ::testing::TestWithParam<RingCase> {};

void RunCase(const RingCase& c, bool inPlace) {
  SCOPED_TRACE(inPlace ? "in-place get" : "copying get");
  Block block;
  memset(block.bytes, 0xEE, sizeof(block.bytes));
  CShmBuffer ring;
  ASSERT_EQ(0, ring.Initialize(block.bytes, kBlock));
  ASSERT_EQ(kK - 1, ring.GetRemainSize());
  block.W() = c.w0;
  block.R() = c.r0;
  std::deque<std::vector<uint8_t>> expected;
  int seed = 0;
  for (size_t i = 0; i < c.ops.size(); ++i) {
    const Op& op = c.ops[i];
    SCOPED_TRACE("operation " + std::to_string(i));
    switch (op.kind) {
      case kPut: {
        std::vector<uint8_t> p = Pattern(std::max(op.size, 1), ++seed);
        ASSERT_EQ(op.expect, ring.PutPacket(p.data(), op.size));
        if (op.expect > 0) expected.push_back(p);
        break;
      }
      case kRawLength: {
        int32_t len = op.size;
        ring.PutItem(&len, 4);
        expected.push_back({});  // never readable as a packet
        break;
      }
      case kGet: {
        std::vector<uint8_t> out(4096, 0);
        int rc = Get(ring, inPlace, op.size, &out);
        ASSERT_EQ(op.expect, rc);
        if (rc > 0) {
          ASSERT_FALSE(expected.empty());
          out.resize(static_cast<size_t>(rc));
          EXPECT_EQ(expected.front(), out);
          expected.pop_front();
        } else if (rc < 0) {
          expected.clear();
          EXPECT_TRUE(ring.IsEmpty());
          EXPECT_EQ(kK - 1, ring.GetRemainSize());
        }
        break;
      }
    }
  }
  EXPECT_EQ(c.usedAfter, ring.GetUsedSize());
  EXPECT_EQ(kK - 1 - c.usedAfter, ring.GetRemainSize());
}

TEST_P(RingTable, Runs) {
  RunCase(GetParam(), false);
  RunCase(GetParam(), true);
}

INSTANTIATE_TEST_SUITE_P(Ring, RingTable, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<RingCase>& info) {
                           std::string n = info.param.name;
                           for (char& ch : n) {
                             if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           }
                           return n;
                         });

TEST(Ring, RefusalPrintsFreeAndNeededBytesOncePerEpisode) {
  Block block;
  CShmBuffer ring;
  ring.Initialize(block.bytes, kBlock);
  std::vector<uint8_t> p(1020, 1);
  testing::internal::CaptureStdout();
  EXPECT_EQ(-1, ring.PutPacket(p.data(), 1020));
  EXPECT_EQ("Remain size to small 1023 need 1024\n", testing::internal::GetCapturedStdout());
  // Further refusals while the reader is away print nothing; the next put
  // that goes through tells how many there were, and a new episode starts.
  testing::internal::CaptureStdout();
  EXPECT_EQ(-1, ring.PutPacket(p.data(), 1020));
  EXPECT_EQ(-1, ring.PutPacket(p.data(), 1020));
  EXPECT_EQ(8, ring.PutPacket(p.data(), 8));
  EXPECT_EQ(8, ring.PutPacket(p.data(), 8));
  EXPECT_EQ(-1, ring.PutPacket(p.data(), 1020));
  EXPECT_EQ("Ring takes packets again after 3 refused\nRemain size to small 999 need 1024\n",
            testing::internal::GetCapturedStdout());
}

TEST(Ring, UninitialisedRingIsEmptyAndHasNoRoom) {
  CShmBuffer ring;
  uint8_t b[16] = {};
  EXPECT_TRUE(ring.IsEmpty());
  EXPECT_EQ(0, ring.GetRemainSize());
  EXPECT_EQ(0, ring.GetPacket(b, sizeof(b)));
  testing::internal::CaptureStdout();
  EXPECT_EQ(-1, ring.PutPacket(b, 4));
  EXPECT_EQ("Remain size to small 0 need 8\n", testing::internal::GetCapturedStdout());
  Block block;
  EXPECT_EQ(-1, ring.Initialize(block.bytes, 8));
  EXPECT_EQ(0, ring.GetRemainSize());
}

// How each attach mode treats the offsets already in the block.
TEST(Ring, InitialiseModesAndOffsetsFromElsewhere) {
  struct {
    CShmBuffer::InitMode mode;
    int32_t w, r;
    int32_t wantW, wantR;
  } cases[] = {
      {CShmBuffer::kInitZero, 300, 100, 0, 0},
      {CShmBuffer::kInitKeep, 300, 100, 300, 100},   // producer continues
      {CShmBuffer::kInitKeep, 5000, 100, 100, 100},  // write offset past the ring: empty
      {CShmBuffer::kInitKeep, -4, 77, 77, 77},
      {CShmBuffer::kInitDrain, 300, 100, 300, 300},  // consumer drops what is unread
      {CShmBuffer::kInitDrain, 300, 9999, 300, 300},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.mode) + " " + std::to_string(c.w) + "/" + std::to_string(c.r));
    Block block;
    block.W() = c.w;
    block.R() = c.r;
    CShmBuffer ring;
    ASSERT_EQ(0, ring.Initialize(block.bytes, kBlock, c.mode));
    EXPECT_EQ(c.wantW, block.W());
    EXPECT_EQ(c.wantR, block.R());
  }
}

// Offsets corrupted while both sides run never make either side copy
// outside the data area; each side repairs only its own offset.
TEST(Ring, CorruptOffsetsAreFramingErrors) {
  Block block;
  CShmBuffer ring;
  ring.Initialize(block.bytes, kBlock);
  std::vector<uint8_t> p = Pattern(64, 1), out(256);
  ASSERT_EQ(64, ring.PutPacket(p.data(), 64));

  block.R() = 100000;  // reader's offset destroyed
  EXPECT_EQ(-1, ring.GetPacket(out.data(), 256));
  EXPECT_EQ(block.W(), block.R());

  block.W() = -20;  // writer's offset destroyed
  EXPECT_EQ(0, ring.GetPacket(out.data(), 256));
  EXPECT_EQ(-20, block.W()) << "the reader never writes the writer's offset";
  testing::internal::CaptureStdout();
  EXPECT_EQ(64, ring.PutPacket(p.data(), 64));
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(64, ring.GetPacket(out.data(), 256));
  out.resize(64);
  EXPECT_EQ(p, out);
}

// A producer that publishes the length before the payload: the reader waits
// for the payload up to 100 ms.
TEST(Ring, LatePayloadIsStillRead) {
  Block block;
  CShmBuffer ring;
  ring.Initialize(block.bytes, kBlock);
  std::vector<uint8_t> p = Pattern(200, 3);
  int32_t len = 200;
  ring.PutItem(&len, 4);
  ring.PutItem(p.data(), 1);  // something beyond the length word is there
  std::thread late([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ring.PutItem(p.data() + 1, 199);
  });
  std::vector<uint8_t> out(512);
  int rc = ring.GetPacket(out.data(), 512);
  late.join();
  ASSERT_EQ(200, rc);
  out.resize(200);
  EXPECT_EQ(p, out);
}

// A packet read in place keeps its room until it is released: the producer
// cannot write over it meanwhile.
TEST(Ring, ViewedPacketIsNotOverwrittenBeforeRelease) {
  Block block;
  CShmBuffer ring;
  ring.Initialize(block.bytes, kBlock);
  block.W() = block.R() = 900;  // the payload wraps the end
  std::vector<uint8_t> p = Pattern(600, 1);
  ASSERT_EQ(600, ring.PutPacket(p.data(), 600));
  CShmBuffer::View view;
  ASSERT_EQ(600, ring.PeekPacket(&view, 1024));
  EXPECT_EQ(120u, view.firstSize);
  EXPECT_EQ(480u, view.secondSize);
  std::vector<uint8_t> big = Pattern(500, 2);
  EXPECT_EQ(-1, ring.PutPacket(big.data(), 500));
  std::vector<uint8_t> seen(view.first, view.first + view.firstSize);
  seen.insert(seen.end(), view.second, view.second + view.secondSize);
  EXPECT_EQ(p, seen);
  ring.ReleasePacket();
  EXPECT_TRUE(ring.IsEmpty());
  EXPECT_EQ(500, ring.PutPacket(big.data(), 500));
  ring.ReleasePacket();  // no view: nothing is freed
  EXPECT_EQ(504, ring.GetUsedSize());
}

// Several packets viewed at once are freed in ring order: a token frees its
// packet and every one viewed before it, a token of nothing held (stale or
// not yet viewed) frees nothing, and each freed packet's room is the
// producer's again.
TEST(Ring, HeldViewsAreFreedInOrder) {
  Block block;
  CShmBuffer ring;
  ring.Initialize(block.bytes, kBlock);
  block.W() = block.R() = 500;  // the third packet wraps the end
  std::vector<uint8_t> p[3] = {Pattern(200, 1), Pattern(150, 2), Pattern(250, 3)};
  for (auto& v : p) ASSERT_EQ(static_cast<int>(v.size()), ring.PutPacket(v.data(), static_cast<int>(v.size())));
  CShmBuffer::View view[3];
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(static_cast<int>(p[i].size()), ring.PeekPacket(&view[i], 1024)) << i;
    std::vector<uint8_t> seen(view[i].first, view[i].first + view[i].firstSize);
    seen.insert(seen.end(), view[i].second, view[i].second + view[i].secondSize);
    EXPECT_EQ(p[i], seen) << i;
  }
  CShmBuffer::View none;
  EXPECT_EQ(0, ring.PeekPacket(&none, 1024));  // nothing left to view
  const int all = 3 * 4 + 200 + 150 + 250;
  EXPECT_EQ(all, ring.HeldSize());
  EXPECT_EQ(all, ring.GetUsedSize());  // held packets keep their room
  ring.ReleaseTo(view[2].end + 1);     // beyond the last view: frees nothing
  ring.ReleaseTo(block.R());           // nothing before the read offset
  EXPECT_EQ(all, ring.GetUsedSize());
  ring.ReleaseTo(view[1].end);  // the first two
  EXPECT_EQ(4 + 250, ring.GetUsedSize());
  EXPECT_EQ(4 + 250, ring.HeldSize());
  ring.ReleaseTo(view[0].end);  // already freed: nothing more
  EXPECT_EQ(4 + 250, ring.GetUsedSize());
  std::vector<uint8_t> q = Pattern(300, 4);
  ASSERT_EQ(300, ring.PutPacket(q.data(), 300));  // the freed room is used again
  CShmBuffer::View next;
  ASSERT_EQ(300, ring.PeekPacket(&next, 1024));  // views continue after the last one
  ring.ReleaseTo(view[2].end);
  EXPECT_EQ(4 + 300, ring.GetUsedSize());
  ring.ReleasePacket();
  EXPECT_TRUE(ring.IsEmpty());
  EXPECT_EQ(0, ring.HeldSize());
}

// A producer and a consumer over one block, with or without the consumer's
// waiter flag.
struct WakePair {
  Block block;
  int32_t flag = 1;  // left up: the consumer attaching lowers it
  CShmBuffer producer, consumer;
  explicit WakePair(bool withFlag) {
    producer.Initialize(block.bytes, kBlock);
    consumer.Initialize(block.bytes, kBlock, CShmBuffer::kInitDrain);
    if (withFlag) {
      consumer.SetWaiterFlag(&flag, true);
      producer.SetWaiterFlag(&flag, false);
    }
  }
};

// A consumer waiting on an empty ring wakes when a packet is put (long before
// its timeout), and returns at once when one is already there; one that
// still holds packets it read in place (as hxlink holds the frame its sender
// may read) waits for the next packet only.  With the waiter flag and with
// the fallback rule (a put behind few unread packets wakes).
TEST(Ring, WaitingConsumerWakesOnPut) {
  for (bool withFlag : {true, false}) {
    for (int heldCount : {0, 1, 2}) {
      SCOPED_TRACE(testing::Message() << "flag " << withFlag << " held " << heldCount);
      WakePair pair(withFlag);
      std::vector<uint8_t> p = Pattern(100, 5);
      CShmBuffer::View view;
      for (int i = 0; i < heldCount; ++i) {
        ASSERT_EQ(100, pair.producer.PutPacket(p.data(), 100));
        ASSERT_EQ(100, pair.consumer.PeekPacket(&view, 1024));
      }
      std::thread put([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        pair.producer.PutPacket(p.data(), 100);
      });
      auto t0 = std::chrono::steady_clock::now();
      int got = 0, waits = 0;
      while (got == 0 && std::chrono::steady_clock::now() - t0 < std::chrono::seconds(30)) {
        pair.consumer.WaitPacket(20000);
        ++waits;
        got = pair.consumer.PeekPacket(&view, 1024);
      }
      put.join();
      EXPECT_EQ(100, got);
      EXPECT_LT(waits, 100);  // it slept: the held packets are not new ones
      EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(20));
      ASSERT_EQ(100, pair.producer.PutPacket(p.data(), 100));
      auto t1 = std::chrono::steady_clock::now();
      pair.consumer.WaitPacket(20000);  // a packet is there: no wait
      EXPECT_LT(std::chrono::steady_clock::now() - t1, std::chrono::seconds(10));
      if (withFlag) {
        EXPECT_EQ(0, pair.flag) << "the flag is down once the consumer stopped waiting";
      }
    }
  }
}

// Races between a put and a consumer going to sleep: producer and consumer
// play ping-pong, the producer watching the consumer's count closely and
// putting each packet after a pause of none to a few microseconds once the
// consumer has read the one before, so the puts land all along the
// consumer's way into its wait (a look at the ring, the flag, the system
// call).  A lost wake-up
// leaves the consumer asleep with a packet there until its wait times out,
// far beyond any pause.
TEST(Ring, NoWakeUpIsLostUnderRaces) {
  constexpr int kPackets = 20000;
  constexpr auto kTimeout = std::chrono::seconds(5);
  for (bool withFlag : {true, false}) {
    SCOPED_TRACE(withFlag ? "flag" : "fallback rule");
    WakePair pair(withFlag);
    std::atomic<int> read{0};
    std::atomic<bool> stop{false};
    std::thread prod([&] {
      uint32_t seed = 12345;
      for (int i = 0; i < kPackets && !stop; ++i) {
        seed = seed * 1103515245u + 12345u;
        auto until = std::chrono::steady_clock::now() + std::chrono::nanoseconds((seed >> 16) % 4000);
        while (std::chrono::steady_clock::now() < until) {
        }
        std::vector<uint8_t> p = Pattern(1 + i % 200, i);
        pair.producer.PutPacket(p.data(), static_cast<int>(p.size()));
        for (int spins = 0; read.load() <= i && !stop; ++spins) {
          if (spins > 10000) std::this_thread::yield();
        }
      }
    });
    std::vector<uint8_t> out(1024);
    int lost = 0;
    while (read.load() < kPackets && lost == 0) {
      int rc = pair.consumer.GetPacket(out.data(), 1024);
      ASSERT_GE(rc, 0);
      if (rc > 0) {
        const int i = read.load();
        ASSERT_EQ(Pattern(1 + i % 200, i), std::vector<uint8_t>(out.begin(), out.begin() + rc)) << i;
        read.store(i + 1);
        continue;
      }
      auto t0 = std::chrono::steady_clock::now();
      pair.consumer.WaitPacket(static_cast<int>(std::chrono::milliseconds(kTimeout).count()));
      if (std::chrono::steady_clock::now() - t0 >= kTimeout) ++lost;
    }
    stop = true;
    prod.join();
    EXPECT_EQ(0, lost) << "after " << read.load() << " packets";
    EXPECT_EQ(kPackets, read.load());
  }
}

TEST(Ring, PayloadThatNeverCompletesDropsTheRing) {
  Block block;
  CShmBuffer ring;
  ring.Initialize(block.bytes, kBlock);
  int32_t len = 200;
  uint8_t some[10] = {};
  ring.PutItem(&len, 4);
  ring.PutItem(some, sizeof(some));
  std::vector<uint8_t> out(512);
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(-1, ring.GetPacket(out.data(), 512));
  auto waited = std::chrono::steady_clock::now() - t0;
  EXPECT_GE(waited, std::chrono::milliseconds(100));
  EXPECT_TRUE(ring.IsEmpty());
}

// A producer and a consumer thread over one small ring: every packet arrives
// whole and in order, across many wraps.
TEST(Ring, ProducerAndConsumerThreadsAgree) {
  Block block;
  CShmBuffer producer, consumer;
  producer.Initialize(block.bytes, kBlock);
  consumer.Initialize(block.bytes, kBlock, CShmBuffer::kInitDrain);
  constexpr int kPackets = 3000;
  std::thread prod([&] {
    for (int i = 0; i < kPackets;) {
      std::vector<uint8_t> p = Pattern(1 + (i * 37) % 300, i);
      if (producer.GetRemainSize() >= static_cast<int>(p.size()) + 4) {
        ASSERT_EQ(static_cast<int>(p.size()), producer.PutPacket(p.data(), static_cast<int>(p.size())));
        ++i;
      } else {
        std::this_thread::yield();
      }
    }
  });
  std::vector<uint8_t> out(1024);
  for (int i = 0; i < kPackets;) {
    int rc = consumer.GetPacket(out.data(), 1024);
    ASSERT_GE(rc, 0);
    if (rc == 0) {
      std::this_thread::yield();
      continue;
    }
    ASSERT_EQ(Pattern(1 + (i * 37) % 300, i), std::vector<uint8_t>(out.begin(), out.begin() + rc)) << i;
    ++i;
  }
  prod.join();
}

}  // namespace
