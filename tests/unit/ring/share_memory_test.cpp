// The ring's System V segment and the queue to ptzd: attaching, the roles of
// producer and consumer, the copy area handed out to the sender, and the
// queue records.
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/shm.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <thread>
#include <vector>

#include "hxlink/share_memory.h"
#include "test_root.h"

namespace {

// A segment key of this test alone (tests run in parallel outside any IPC
// namespace), removed afterwards.
class SegmentTest : public RootedTest {
 protected:
  // Builds a key unique to this fixture. The low 16 bits of the pid go into bits 8 to 23 and a
  // per-process counter goes into the low byte. For example, pid 0x41234 on the third fixture
  // gives 0x5a000000 | 0x123400 | 0x03 = 0x5a123403. Parallel test processes and successive
  // fixtures in one process then use separate ring segments.
  SegmentTest() {
    static int counter = 0;
    key_ = static_cast<key_t>(0x5a000000 | ((getpid() & 0xffff) << 8) | (++counter & 0xff));
  }
  // Looks up the segment and the queue with flags 0, so it only finds objects that already exist
  // and never creates them. A negative id means there is nothing to remove. The queue key comes
  // from PtzFtok and not from key_, so every fixture removes the same queue.
  ~SegmentTest() override {
    int id = shmget(key_, 0, 0);
    if (id >= 0) shmctl(id, IPC_RMID, nullptr);
    int q = msgget(PtzFtok(kMasterMsgPath, kMasterMsgProj), 0);
    if (q >= 0) msgctl(q, IPC_RMID, nullptr);
  }
  // Byte i is the low 8 bits of seed + 13*i + i/1024, so different seeds and offsets give
  // different contents. For example, seed 1 at i = 1025 gives 1 + 13325 + 1 = 13327, and 13327 mod
  // 256 = 15.
  std::vector<uint8_t> Packet(size_t len, int seed) {
    std::vector<uint8_t> v(len);
    for (size_t i = 0; i < len; ++i) v[i] = static_cast<uint8_t>(seed + i * 13 + (i >> 10));
    return v;
  }
  // The ring segment's key. The waiter segment's key is derived from it through WaiterKey.
  key_t key_;
};

TEST_F(SegmentTest, PacketFromProducerReachesConsumerWhole) {
  // The consumer attaches first because a consumer drops whatever was queued before it attached
  // (see ConsumerDrainsProducerContinues).
  CShareMemory consumer(CShareMemory::kConsumer, key_);
  CShareMemory producer(CShareMemory::kProducer, key_);
  ASSERT_TRUE(consumer.IsAttached());
  ASSERT_TRUE(producer.IsAttached());
  // Each length is put and then got at once, so the ring never holds more than one packet. The
  // lengths run from a single byte up to the largest put allowed.
  for (size_t len : {size_t{1}, size_t{12}, size_t{300000}, size_t{CShareMemory::kMaxPutSize}}) {
    std::vector<uint8_t> p = Packet(len, static_cast<int>(len));
    // A successful put returns the number of payload bytes taken.
    ASSERT_EQ(static_cast<int>(len), producer.PutH26xBuffer(p.data(), static_cast<unsigned>(len)));
    uint8_t* data = nullptr;
    int size = 0;
    // Success is 0, with data pointing at the consumer's copy and size set to its length.
    ASSERT_EQ(0, consumer.GetH26xBuffer(&data, &size));
    ASSERT_EQ(static_cast<int>(len), size);
    EXPECT_EQ(0, memcmp(p.data(), data, len));
  }
  uint8_t* data = nullptr;
  int size = 7;
  // With the ring empty, the get returns -1 and resets size to 0 even though it held 7 before.
  EXPECT_EQ(-1, consumer.GetH26xBuffer(&data, &size));
  EXPECT_EQ(0, size);
}

TEST_F(SegmentTest, SegmentIsPrivateToTheGroup) {
  CShareMemory producer(CShareMemory::kProducer, key_);
  struct shmid_ds ds;
  // IPC_STAT reads the segment's mode and size as the kernel sees them. Only the low nine
  // permission bits are compared.
  ASSERT_EQ(0, shmctl(shmget(key_, 0, 0), IPC_STAT, &ds));
  EXPECT_EQ(0660u, ds.shm_perm.mode & 0777u);
  EXPECT_EQ(kNdiShmSize, ds.shm_segsz);
  // The ring's capacity is the segment size less 8 bytes. The smaller segments in
  // SmallerExistingSegmentBoundsTheRing follow the same rule, with 4096 giving 4088 and 9 giving
  // 1.
  EXPECT_EQ(kNdiShmSize - 8, producer.Ring()->Capacity());
}

TEST_F(SegmentTest, PutLimitsAndUnattachedProducer) {
  CShareMemory producer(CShareMemory::kProducer, key_);
  std::vector<uint8_t> big(CShareMemory::kMaxPutSize + 1, 0x5a);
  // A put above kMaxPutSize is refused with -2, which is distinct from the -1 returned when the
  // producer is not attached.
  EXPECT_EQ(-2, producer.PutH26xBuffer(big.data(), CShareMemory::kMaxPutSize + 1));
  EXPECT_EQ(static_cast<int>(CShareMemory::kMaxPutSize),
            producer.PutH26xBuffer(big.data(), CShareMemory::kMaxPutSize));
  // Detaching also marks the segment for removal, so the shmget below finds nothing.
  producer.DestroyShareMem();
  EXPECT_FALSE(producer.IsAttached());
  EXPECT_EQ(-1, producer.PutH26xBuffer(big.data(), 16));
  EXPECT_LT(shmget(key_, 0, 0), 0) << "the segment is marked for removal";
}

// An existing segment smaller than asked for: the ring is laid over its real
// size only, so puts that would have run past it are refused.
TEST_F(SegmentTest, SmallerExistingSegmentBoundsTheRing) {
  struct {
    size_t segment;
    bool attached;
    uint32_t capacity;
  } cases[] = {{4096, true, 4088}, {9, true, 1}, {8, false, 0}};
  for (auto& c : cases) {
    SCOPED_TRACE(c.segment);
    // IPC_EXCL with the given size makes sure CShareMemory finds this smaller segment rather than
    // creating one of its own.
    int id = shmget(key_, c.segment, IPC_CREAT | IPC_EXCL | 0660);
    ASSERT_GE(id, 0);
    {
      CShareMemory producer(CShareMemory::kProducer, key_);
      CShareMemory consumer(CShareMemory::kConsumer, key_);
      EXPECT_EQ(c.attached, producer.IsAttached());
      EXPECT_EQ(c.attached, consumer.IsAttached());
      if (c.attached) {
        EXPECT_EQ(c.capacity, producer.Ring()->Capacity());
        std::vector<uint8_t> p = Packet(c.capacity, 1);
        testing::internal::CaptureStdout();
        // A put of the whole capacity does not fit with its per-packet framing, so it is refused
        // with -1. The captured stdout only silences the message printed.
        EXPECT_EQ(-1, producer.PutH26xBuffer(p.data(), static_cast<unsigned>(p.size())));
        testing::internal::GetCapturedStdout();
        // The guard keeps c.capacity - 5 from wrapping around as an unsigned number in the 1-byte
        // case. For 4088, a 4083-byte put is taken.
        if (c.capacity > 5) {
          EXPECT_EQ(static_cast<int>(c.capacity - 5), producer.PutH26xBuffer(p.data(), c.capacity - 5));
          uint8_t* data = nullptr;
          int size = 0;
          ASSERT_EQ(0, consumer.GetH26xBuffer(&data, &size));
          EXPECT_EQ(0, memcmp(p.data(), data, static_cast<size_t>(size)));
        }
      }
    }
    // The segment is removed on each pass so that the next case's IPC_EXCL create succeeds.
    shmctl(id, IPC_RMID, nullptr);
  }
}

// The consumer drops what was queued before it attached; a producer that
// attaches later continues from the offsets it finds.
TEST_F(SegmentTest, ConsumerDrainsProducerContinues) {
  CShareMemory first(CShareMemory::kProducer, key_);
  std::vector<uint8_t> stale = Packet(100, 1), fresh = Packet(200, 2);
  // This packet is queued before any consumer exists.
  ASSERT_EQ(100, first.PutH26xBuffer(stale.data(), 100));
  CShareMemory consumer(CShareMemory::kConsumer, key_);
  // Attaching the consumer emptied the ring.
  EXPECT_TRUE(consumer.Ring()->IsEmpty());
  ASSERT_EQ(100, first.PutH26xBuffer(stale.data(), 100));
  CShareMemory second(CShareMemory::kProducer, key_);
  // 104 is the 100 payload bytes plus 4 bytes of framing per packet. A producer that reset the
  // offsets would report 0.
  EXPECT_EQ(104, second.Ring()->GetUsedSize()) << "offsets kept";
  ASSERT_EQ(200, second.PutH26xBuffer(fresh.data(), 200));
  uint8_t* data = nullptr;
  int size = 0;
  ASSERT_EQ(0, consumer.GetH26xBuffer(&data, &size));
  // The second stale packet, put after the consumer attached, is kept and comes out ahead of the
  // fresh one.
  EXPECT_EQ(100, size);
  ASSERT_EQ(0, consumer.GetH26xBuffer(&data, &size));
  ASSERT_EQ(200, size);
  EXPECT_EQ(0, memcmp(fresh.data(), data, 200));
}

// The consumer's waiter flag lives in a segment of its own beside the ring
// (the ring's segment keeps its size): both roles attach it, the consumer
// lowers a flag that an ended consumer left up, a consumer asleep in one
// attachment is woken by a put through another, and the teardown removes the
// waiter segment with the ring's.
TEST_F(SegmentTest, WaiterSegmentBesideTheRing) {
  const key_t waiterKey = CShareMemory::WaiterKey(key_);
  // The waiter segment is created first with its flag raised, as a consumer that ended mid-wait
  // would leave it.
  int id = shmget(waiterKey, CShareMemory::kWaiterSegmentSize, IPC_CREAT | IPC_EXCL | 0660);
  ASSERT_GE(id, 0);
  auto* left = static_cast<int32_t*>(shmat(id, nullptr, 0));
  ASSERT_NE(reinterpret_cast<void*>(-1), static_cast<void*>(left));
  *left = 1;  // a consumer ended while it waited
  {
    CShareMemory producer(CShareMemory::kProducer, key_);
    ASSERT_TRUE(producer.HasWaiterFlag());
    EXPECT_EQ(1, *left) << "the producer leaves the flag alone";
    CShareMemory consumer(CShareMemory::kConsumer, key_);
    ASSERT_TRUE(consumer.HasWaiterFlag());
    EXPECT_EQ(0, *left);
    struct shmid_ds ds;
    ASSERT_EQ(0, shmctl(shmget(key_, 0, 0), IPC_STAT, &ds));
    // The waiter flag did not grow the ring's segment.
    EXPECT_EQ(kNdiShmSize, ds.shm_segsz);

    std::vector<uint8_t> p = Packet(5000, 3);
    std::atomic<bool> asleep{false};
    // The putter spins for up to 10 s until the consumer raises its flag, and only then puts. The
    // flag is read through atomic_ref because the consumer writes it from another thread through
    // the shared memory.
    std::thread put([&] {
      auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (std::atomic_ref<int32_t>(*left).load() == 0 && std::chrono::steady_clock::now() < until) {
        std::this_thread::yield();
      }
      asleep = std::atomic_ref<int32_t>(*left).load() != 0;  // the consumer raised its flag and waits
      producer.PutH26xBuffer(p.data(), 5000);
    });
    auto t0 = std::chrono::steady_clock::now();
    uint8_t* data = nullptr;
    int size = 0;
    // The loop gets until a packet arrives, waiting between empty gets, and gives up after 30 s in
    // all.
    while (consumer.GetH26xBuffer(&data, &size) != 0 &&
           std::chrono::steady_clock::now() - t0 < std::chrono::seconds(30)) {
      consumer.WaitH26xBuffer(20000);
    }
    put.join();
    EXPECT_TRUE(asleep);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(20)) << "woken by the put";
    ASSERT_EQ(5000, size);
    EXPECT_EQ(0, memcmp(p.data(), data, 5000));
    // The consumer lowered its flag again once it was woken.
    EXPECT_EQ(0, *left);
  }
  // Only the test's own attachment remains. Destroying the handles at the end of the block removed
  // the waiter segment.
  shmdt(left);
  EXPECT_LT(shmget(waiterKey, 0, 0), 0) << "removed with the ring";
}

// Copies handed out stay untouched while less than 512 KiB of later payloads
// have been handed out after them.
TEST_F(SegmentTest, HandedOutCopiesSurviveLaterPayloads) {
  CShareMemory consumer(CShareMemory::kConsumer, key_);
  CShareMemory producer(CShareMemory::kProducer, key_);
  struct Out {
    uint8_t* data;
    std::vector<uint8_t> bytes;
    // handed is increased by this packet's own length before the push, so handed - handedAfter
    // counts the payload bytes handed out after this one.
    size_t handedAfter;  // payload bytes handed out before this one
  };
  std::vector<Out> outs;
  size_t handed = 0;
  for (int i = 0; i < 60; ++i) {
    // Lengths run from 20000 to 169999. For example, i = 1 gives 20000 + 7919 = 27919.
    size_t len = 20000 + static_cast<size_t>((i * 7919) % 150000);
    std::vector<uint8_t> p = Packet(len, i);
    ASSERT_EQ(static_cast<int>(len), producer.PutH26xBuffer(p.data(), static_cast<unsigned>(len)));
    uint8_t* data = nullptr;
    int size = 0;
    ASSERT_EQ(0, consumer.GetH26xBuffer(&data, &size));
    handed += len;
    outs.push_back({data, p, handed});
    for (const Out& o : outs) {
      // Only copies with less than kCopyAreaReserve bytes handed out after them are checked. Older
      // copies may already have been overwritten.
      if (handed - o.handedAfter < CShareMemory::kCopyAreaReserve) {
        EXPECT_EQ(0, memcmp(o.data, o.bytes.data(), o.bytes.size())) << "copy " << (&o - outs.data());
      }
    }
  }
}

// Several producer threads share one handle: no packet is interleaved with
// another.
TEST_F(SegmentTest, ProducerThreadsDoNotInterleave) {
  CShareMemory consumer(CShareMemory::kConsumer, key_);
  CShareMemory producer(CShareMemory::kProducer, key_);
  // All four threads put through the single producer handle.
  constexpr int kThreads = 4, kEach = 400;
  std::atomic<int> refused{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        // Each packet carries its thread in byte 0 and its sequence number in bytes 1 and 2. For
        // example, i = 300 gives 44 and 1.
        std::vector<uint8_t> p = Packet(64 + static_cast<size_t>((i * 131 + t) % 4000), t * 1000 + i);
        p[0] = static_cast<uint8_t>(t);
        p[1] = static_cast<uint8_t>(i & 0xff);
        p[2] = static_cast<uint8_t>(i >> 8);
        // A refused put, which happens when the ring is full, is retried until it is taken.
        while (producer.PutH26xBuffer(p.data(), static_cast<unsigned>(p.size())) < 0) {
          refused++;
          std::this_thread::yield();
        }
      }
    });
  }
  testing::internal::CaptureStdout();
  std::map<int, int> next;
  for (int got = 0; got < kThreads * kEach;) {
    uint8_t* data = nullptr;
    int size = 0;
    if (consumer.GetH26xBuffer(&data, &size) != 0) {
      // A failed get must only mean the ring is empty. A nonzero size here means the framing is
      // broken.
      ASSERT_EQ(0, size) << "framing error";
      std::this_thread::yield();
      continue;
    }
    int t = data[0], i = data[1] | data[2] << 8;
    // Packets from one thread must come out in the order they were put. next[t] starts at 0.
    ASSERT_EQ(next[t], i) << "thread " << t;
    std::vector<uint8_t> p = Packet(64 + static_cast<size_t>((i * 131 + t) % 4000), t * 1000 + i);
    ASSERT_EQ(static_cast<int>(p.size()), size);
    // The packet is rebuilt from t and i. The first three bytes are skipped because the sender
    // overwrote them.
    ASSERT_EQ(0, memcmp(p.data() + 3, data + 3, p.size() - 3));
    next[t]++;
    got++;
  }
  for (auto& th : threads) th.join();
  testing::internal::GetCapturedStdout();
}

// A queue case holds the send call, the message type expected and the first 32-bit word of the
// record's text.
struct QueueCase {
  const char* name;
  std::function<int(CShareMemory&)> send;
  long type;
  int32_t word0;
};

TEST_F(SegmentTest, QueueRecords) {
  // These eight values are compared later as the 32 bytes after the first word of the PTZ record.
  _EPTZ_CONTROL_SPARAM_S_ param = {4, -250, 300, 8192, -25, 7, 100, 1};
  const QueueCase cases[] = {
      {"heart", [](CShareMemory& m) { return m.SendHeart(); }, 0x5A00, 255},
      {"idr", [](CShareMemory& m) { return m.RequestIDR(2); }, 0x5A01, 2},
      {"start", [](CShareMemory& m) { return m.StartSndVideo(3); }, 0x5A02, 3},
      {"stop", [](CShareMemory& m) { return m.StopSndVideo(1); }, 0x5A03, 1},
      {"name", [](CShareMemory& m) { return m.GetDevName(); }, 0x5A04, 255},
      {"ptz", [&](CShareMemory& m) { return m.SendPtzCtrolCmd(5, &param); }, 0x5A05, 5},
      {"enc", [](CShareMemory& m) { return m.GetEncParam(0); }, 0x5A06, 0},
  };
  // Creating the consumer creates the queue. The producer does not (see ProducerHasNoQueue).
  CShareMemory consumer(CShareMemory::kConsumer, key_);
  int q = msgget(PtzFtok(kMasterMsgPath, kMasterMsgProj), 0);
  ASSERT_GE(q, 0);
  struct msqid_ds ds;
  ASSERT_EQ(0, msgctl(q, IPC_STAT, &ds));
  EXPECT_EQ(0660u, ds.msg_perm.mode & 0777u);
  for (const QueueCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(0, c.send(consumer));
    MasterMsg msg;
    // Filling with 0x77 makes any byte the record does not write show up in the comparisons.
    memset(&msg, 0x77, sizeof(msg));
    // IPC_NOWAIT means the send must already have queued the record. Each record's text is exactly
    // 40 bytes.
    ASSERT_EQ(40, msgrcv(q, &msg, sizeof(msg.text), 0, IPC_NOWAIT));
    EXPECT_EQ(c.type, msg.type);
    int32_t word0;
    memcpy(&word0, msg.text, 4);
    EXPECT_EQ(c.word0, word0);
    if (c.type == 0x5A05) {
      EXPECT_EQ(0, memcmp(msg.text + 4, &param, 32));
    } else {
      // Records other than the PTZ one carry zeros after their first word.
      EXPECT_EQ(std::vector<char>(36, 0), std::vector<char>(msg.text + 4, msg.text + 40));
    }
  }
}

TEST_F(SegmentTest, ProducerHasNoQueue) {
  CShareMemory producer(CShareMemory::kProducer, key_);
  // SendHeart still returns 0 when there is no queue.
  EXPECT_EQ(0, producer.SendHeart());
  EXPECT_LT(msgget(PtzFtok(kMasterMsgPath, kMasterMsgProj), 0), 0) << "the producer never creates the queue";
}

}  // namespace
