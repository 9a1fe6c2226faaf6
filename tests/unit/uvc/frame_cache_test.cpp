// Frame caches: queue order and bookkeeping, page rounding, the two caches,
// a node's move between the queues in one step, and a producer/consumer run
// that loses no node.
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "test_root.h"
#include "test_time.h"
#include "uvc/frame_cache.h"
#include "uvc/uvc_config.h"

namespace {

struct Queue {
  frame_queue q{};
  Queue() { pthread_mutex_init(&q.lock, nullptr); }
  ~Queue() { pthread_mutex_destroy(&q.lock); }
};

TEST(FrameQueue, FifoOrderAndEmptyBookkeeping) {
  Queue q;
  frame_node_t a{}, b{}, c{};
  frame_node_t* out = &a;
  EXPECT_EQ(-1, frame_queue_get(&q.q, &out));
  EXPECT_EQ(nullptr, out);
  EXPECT_EQ(nullptr, q.q.head);
  EXPECT_EQ(nullptr, q.q.tail);
  EXPECT_EQ(0, q.q.count);
  for (frame_node_t* n : {&a, &b, &c}) ASSERT_EQ(0, frame_queue_put(&q.q, n));
  EXPECT_EQ(3, q.q.count);
  for (frame_node_t* want : {&a, &b, &c}) {
    ASSERT_EQ(0, frame_queue_get(&q.q, &out));
    EXPECT_EQ(want, out);
  }
  EXPECT_EQ(0, q.q.count);  // the last get resets the queue
  EXPECT_EQ(nullptr, q.q.head);
  EXPECT_EQ(nullptr, q.q.tail);
  EXPECT_EQ(-1, frame_queue_put(nullptr, &a));
  EXPECT_EQ(-1, frame_queue_put(&q.q, nullptr));
  EXPECT_EQ(-1, frame_queue_get(&q.q, nullptr));
}

TEST(FrameQueue, NodeSizesRoundUpToPages) {
  ASSERT_EQ(4096, sysconf(_SC_PAGESIZE));
  struct {
    unsigned int in, out;
  } cases[] = {{3840, 4096}, {4096, 4096}, {1843200, 450 * 4096}, {1, 4096}, {4097, 8192}};
  for (auto& c : cases) EXPECT_EQ(c.out, frame_cache_round_size(c.in)) << c.in;
  Queue q;
  ASSERT_EQ(0, frame_cache_add_nodes(&q.q, 3840, 2));
  frame_node_t* n = nullptr;
  while (frame_queue_get(&q.q, &n) == 0) {
    EXPECT_EQ(4096u, n->size);
    EXPECT_EQ(0u, n->used);
    EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(n->mem) % 4096);
    free(n->mem);
    free(n);
  }
}

class CacheTest : public RootedTest {
 protected:
  void SetUp() override { ASSERT_EQ(0, create_config_svc((root_.Path() + "/uvc_app.conf").c_str())); }
  void TearDown() override {
    uvc_cache_destroy();
    uac_cache_destroy();
    config_svc_release();
  }
};

TEST_F(CacheTest, CachesTakeTheirCountsAndRecycle) {
  root_.Write("/uvc_app.conf", "[uvc]\ncache_count = 0x3\nimagesize = 5000\n");
  ASSERT_EQ(0, uvc_cache_create());
  ASSERT_EQ(0, uac_cache_create());
  auto uvc = uvc_cache_get();
  auto uac = uac_cache_get();
  ASSERT_TRUE(uvc && uac);
  EXPECT_EQ(3, uvc->free_queue->count);
  EXPECT_EQ(6, uac->free_queue->count);
  EXPECT_EQ(4096u, uac->free_queue->head->size);
  EXPECT_EQ(8192u, uvc->free_queue->head->size);
  frame_node_t* n = nullptr;
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(0, frame_queue_get(uvc->free_queue, &n));
    n->used = 100;
    frame_queue_put(uvc->ok_queue, n);
  }
  uvc_cache_recycle();
  EXPECT_EQ(0, uvc->ok_queue->count);
  EXPECT_EQ(3, uvc->free_queue->count);
  for (frame_node_t* p = uvc->free_queue->head; p; p = p->next) EXPECT_EQ(0u, p->used);
}

// A node is taken from the free queue, else the oldest filled one, else
// none; the recycle empties the filled nodes into the free queue in order.
TEST_F(CacheTest, TakeAnyPrefersAFreeNodeThenTheOldestFilled) {
  root_.Write("/uvc_app.conf", "[uvc]\ncache_count = 3\nimagesize = 4096\n");
  ASSERT_EQ(0, uvc_cache_create());
  auto c = uvc_cache_get();
  frame_node_t* nodes[3] = {};
  for (frame_node_t*& n : nodes) ASSERT_EQ(0, frame_queue_get(c->free_queue, &n));
  frame_queue_put(c->free_queue, nodes[0]);
  frame_queue_put(c->ok_queue, nodes[1]);
  frame_queue_put(c->ok_queue, nodes[2]);
  frame_node_t* n = nullptr;
  for (frame_node_t* want : nodes) {
    ASSERT_EQ(0, frame_cache_take_any(c.get(), &n));
    EXPECT_EQ(want, n);
  }
  EXPECT_EQ(-1, frame_cache_take_any(c.get(), &n));
  EXPECT_EQ(nullptr, n);
  EXPECT_EQ(-1, frame_cache_take_any(nullptr, &n));
  for (frame_node_t* p : {nodes[2], nodes[0], nodes[1]}) {
    p->used = 7;
    frame_queue_put(c->ok_queue, p);
  }
  uvc_cache_recycle();
  EXPECT_EQ(0, c->ok_queue->count);
  EXPECT_EQ(3, c->free_queue->count);
  for (frame_node_t* want : {nodes[2], nodes[0], nodes[1]}) {
    ASSERT_EQ(0, frame_queue_get(c->free_queue, &n));
    EXPECT_EQ(want, n);
    EXPECT_EQ(0u, n->used);
    frame_queue_put(c->ok_queue, n);
  }
}

// A thread of the test that calls into the cache while the test holds one
// of its queue locks: Asleep() once the thread waits for a lock (its state
// in /proc is 'S': nothing else it does sleeps).
class Caller {
 public:
  explicit Caller(std::function<void()> call)
      : thread_([this, call] {
          tid_ = static_cast<pid_t>(syscall(SYS_gettid));
          call();
        }) {}
  ~Caller() { thread_.join(); }
  bool Asleep() const {
    std::ifstream in("/proc/self/task/" + std::to_string(tid_.load()) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t comm = stat.rfind(')');
    return tid_ != 0 && comm != std::string::npos && comm + 2 < stat.size() && stat[comm + 2] == 'S';
  }
  // Waits until the thread waits for a lock.
  void WaitAsleep() const {
    auto end = std::chrono::steady_clock::now() + TestScaled(std::chrono::seconds(20));
    while (!Asleep() && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(Asleep());
  }

 private:
  std::atomic<pid_t> tid_{0};
  std::thread thread_;
};

// A node moving from one queue to the other (the recycle on the video
// source's thread) is in one of them for whoever looks at both (a stream
// start lending nodes to empty buffers with take_any).  The test holds a
// queue's lock while the cache's call waits for it, and moves the node or
// looks where it is meanwhile, as the other side would.
TEST_F(CacheTest, ANodeMovesBetweenTheQueuesInOneStep) {
  root_.Write("/uvc_app.conf", "[uvc]\ncache_count = 1\nimagesize = 4096\n");
  ASSERT_EQ(0, uvc_cache_create());
  auto c = uvc_cache_get();
  frame_node_t* node = nullptr;
  ASSERT_EQ(0, frame_queue_get(c->free_queue, &node));
  node->used = 9;
  frame_queue_put(c->ok_queue, node);
  {
    // The recycle, held up: the filled node is still in the filled queue.
    pthread_mutex_lock(&c->free_queue->lock);
    Caller recycle([] { uvc_cache_recycle(); });
    recycle.WaitAsleep();
    pthread_mutex_lock(&c->ok_queue->lock);
    EXPECT_EQ(node, c->ok_queue->head) << "the recycle's node is in neither queue";
    pthread_mutex_unlock(&c->ok_queue->lock);
    pthread_mutex_unlock(&c->free_queue->lock);
  }
  EXPECT_EQ(node, c->free_queue->head);
  EXPECT_EQ(0u, node->used);
  ASSERT_EQ(0, frame_queue_get(c->free_queue, &node));
  frame_queue_put(c->ok_queue, node);
  frame_node_t* taken = nullptr;
  {
    // A take, held up: a mover that can take both locks moves the node to
    // the free queue meanwhile; the take still finds it.
    pthread_mutex_lock(&c->ok_queue->lock);
    {
      Caller take([&] { frame_cache_take_any(c.get(), &taken); });
      take.WaitAsleep();
      if (pthread_mutex_trylock(&c->free_queue->lock) == 0) {
        frame_node_t* moved = c->ok_queue->head;
        c->ok_queue->head = c->ok_queue->tail = nullptr;
        c->ok_queue->count = 0;
        c->free_queue->head = c->free_queue->tail = moved;
        c->free_queue->count = 1;
        pthread_mutex_unlock(&c->free_queue->lock);
      }
      pthread_mutex_unlock(&c->ok_queue->lock);
    }
  }
  EXPECT_EQ(node, taken);
  if (taken) frame_queue_put(c->free_queue, taken);
}

TEST_F(CacheTest, ZeroCountMakesAnEmptyCache) {
  root_.Write("/uvc_app.conf", "[uvc]\ncache_count = 0\n");
  ASSERT_EQ(0, uvc_cache_create());
  auto c = uvc_cache_get();
  ASSERT_TRUE(c);
  frame_node_t* n = nullptr;
  EXPECT_EQ(-1, frame_queue_get(c->free_queue, &n));
}

TEST_F(CacheTest, DestroyWaitsForTheLastUser) {
  ASSERT_EQ(0, uac_cache_create());
  auto held = uac_cache_get();
  uac_cache_destroy();
  EXPECT_FALSE(uac_cache_get());
  frame_node_t* n = nullptr;
  ASSERT_EQ(0, frame_queue_get(held->free_queue, &n));  // still usable by its holder
  memset(n->mem, 0xAB, n->size);
  frame_queue_put(held->ok_queue, n);
  held.reset();  // freed here (ASan sees a leak or a use after free otherwise)
}

// Two producers and one consumer move nodes between the queues; at the end
// every node is in one of them.
TEST_F(CacheTest, ProducersAndConsumerLoseNoNode) {
  root_.Write("/uvc_app.conf", "[uvc]\ncache_count = 6\nimagesize = 4096\n");
  ASSERT_EQ(0, uvc_cache_create());
  auto c = uvc_cache_get();
  std::atomic<bool> stop{false};
  std::atomic<int> produced{0}, consumed{0}, dropped{0};
  auto producer = [&](uint8_t tag) {
    while (!stop) {
      std::shared_ptr<frame_cache> cache = uvc_cache_get();
      frame_node_t* n = nullptr;
      if (frame_queue_get(cache->free_queue, &n) != 0) {
        ++dropped;
        std::this_thread::yield();
        continue;
      }
      n->used = 0;
      static_cast<uint8_t*>(n->mem)[0] = tag;
      n->used = 1;
      frame_queue_put(cache->ok_queue, n);
      ++produced;
    }
  };
  std::thread p1(producer, 1), p2(producer, 2);
  std::thread consumer([&] {
    while (consumed < 20000) {
      frame_node_t* n = nullptr;
      if (frame_queue_get(c->ok_queue, &n) != 0) {
        std::this_thread::yield();
        continue;
      }
      uint8_t tag = static_cast<uint8_t*>(n->mem)[0];
      EXPECT_TRUE(n->used == 1 && (tag == 1 || tag == 2));
      n->used = 0;
      frame_queue_put(c->free_queue, n);
      ++consumed;
    }
    stop = true;
  });
  consumer.join();
  p1.join();
  p2.join();
  EXPECT_EQ(6, c->free_queue->count + c->ok_queue->count);
  EXPECT_EQ(produced.load(), consumed.load() + c->ok_queue->count);
}

}  // namespace
