// Kernel objects, the semaphore and reply object, message queues and pools.
#include <errno.h>
#include <gmock/gmock.h>
#include <sys/ipc.h>
#include <sys/msg.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "ui_fixture.h"

using ::testing::HasSubstr;
using Kernel = UiTest;

TEST_F(Kernel, FindReturnsTheNewestOfEqualNamesAndComparesSixteenCharacters) {
  // Objects set up on the stack and listed by ui_kobject_init; each is detached before the test
  // ends, as the list holds their addresses.
  ui_kobject older, newer, longname;
  ui_kobject_init(&older, UI_KOBJECT_MEMPOOL, "actmp");
  ui_kobject_init(&newer, UI_KOBJECT_MEMPOOL, "actmp");
  ui_kobject_init(&longname, UI_KOBJECT_MEMPOOL, "sixteen-chars-ab");
  EXPECT_EQ(memcmp(longname.name, "sixteen-chars-ab", 16), 0);  // stored without terminator
  // Set up in caller memory, the object's type carries UI_KOBJECT_STATIC; ui_kobject_get_type
  // removes that flag.
  EXPECT_EQ(newer.type, UI_KOBJECT_MEMPOOL | UI_KOBJECT_STATIC);
  EXPECT_EQ(ui_kobject_is_static(&newer), 1);
  EXPECT_EQ(ui_kobject_get_type(&newer), UI_KOBJECT_MEMPOOL);

  struct Case {
    const char* name;
    int type;
    ui_kobject* want;
  } cases[] = {
      {"actmp", UI_KOBJECT_MEMPOOL, &newer},
      {"sixteen-chars-ab", UI_KOBJECT_MEMPOOL, &longname},
      {"sixteen-chars-abXYZ", UI_KOBJECT_MEMPOOL, &longname},  // equal in the first 16
      {"sixteen-chars-a", UI_KOBJECT_MEMPOOL, nullptr},
      {"actmp", UI_KOBJECT_ACK, nullptr},  // a type whose list is empty
      {"actmp", 8, nullptr},
      {"actmp", -1, nullptr},
      {nullptr, UI_KOBJECT_MEMPOOL, nullptr},
  };
  // Names are compared over 16 characters only, so the 19-character name matches longname and the
  // 15-character one does not; of equal names the one set up later wins, and an unknown type such
  // as 8 or -1 or a null name finds nothing.
  for (const Case& c : cases) {
    EXPECT_EQ(ui_kobject_find(c.name, c.type), c.want) << (c.name ? c.name : "(null)") << " type " << c.type;
  }
  // Detaching newer uncovers older under the same name.
  ui_kobject_detach(&newer);
  EXPECT_EQ(ui_kobject_find("actmp", UI_KOBJECT_MEMPOOL), &older);
  ui_kobject_detach(&older);
  ui_kobject_detach(&longname);
  EXPECT_EQ(ui_kobject_find("actmp", UI_KOBJECT_MEMPOOL), nullptr);
}

TEST_F(Kernel, NewObjectsAreClearedAndDeletedObjectsUnlisted) {
  // ui_kobject_new allocates, clears and lists the record for the type; unlike ui_kobject_init it
  // leaves the STATIC flag off.
  ui_kobject* obj = ui_kobject_new(UI_KOBJECT_THREAD, "worker");
  ASSERT_NE(obj, nullptr);
  EXPECT_EQ(obj->type, UI_KOBJECT_THREAD);
  EXPECT_EQ(obj->flag, 0);
  // The record is a ui_thread whose app starts null, so the whole record is cleared, not just the
  // header.
  const ui_thread* rec = reinterpret_cast<ui_thread*>(obj);
  EXPECT_EQ(rec->app, nullptr);
  EXPECT_EQ(ui_kobject_find("worker", UI_KOBJECT_THREAD), obj);
  ui_kobject_delete(obj);
  EXPECT_EQ(ui_kobject_find("worker", UI_KOBJECT_THREAD), nullptr);
  // UI_KOBJECT_TYPES is not a type that can be made, so nothing is returned.
  EXPECT_EQ(ui_kobject_new(UI_KOBJECT_TYPES, "x"), nullptr);
}

TEST_F(Kernel, GlobalLockIsRecursive) {
  // Held twice here; ui_kobject_init takes it a third time from the same thread without blocking.
  ui_lock();
  ui_lock();
  ui_kobject obj;
  ui_kobject_init(&obj, UI_KOBJECT_MEMPOOL, "nested");  // takes the lock once more
  ui_unlock();
  ui_unlock();
  // Another thread can take the lock only once every hold is released, so if the two unlocks left
  // it held this find would block.
  std::thread other([&] { EXPECT_EQ(ui_kobject_find("nested", UI_KOBJECT_MEMPOOL), &obj); });
  other.join();
  ui_kobject_detach(&obj);
}

TEST_F(Kernel, SemaphorePostsDoNotAccumulate) {
  // ui_sem acts as a single flag: a post sets it and a wait clears it, so posts do not add up.
  ui_sem sem;
  ui_sem_init(&sem);
  ui_sem_post(&sem);
  ui_sem_post(&sem);
  ui_sem_wait(&sem);
  EXPECT_EQ(sem.flag, 0);  // the second post was absorbed: a further wait blocks

  std::atomic<bool> released{false};
  ui_sem started;
  ui_sem_init(&started);
  // The waiter signals started before it blocks on sem; the main thread then posts sem to release
  // it.
  std::thread waiter([&] {
    ui_sem_post(&started);
    ui_sem_wait(&sem);
    released = true;
  });
  ui_sem_wait(&started);
  EXPECT_FALSE(released.load());
  ui_sem_post(&sem);
  waiter.join();
  EXPECT_TRUE(released.load());
  EXPECT_EQ(sem.flag, 0);
  ui_sem_destroy(&started);
  ui_sem_destroy(&sem);
}

TEST_F(Kernel, AckCarriesTheResultWhetherPostedBeforeOrDuringTheWait) {
  ui_ack ack;
  ui_ack_init(&ack, "ack");
  // Posted before any wait: the result is stored, and the wait takes it and clears posted.
  ui_ack_post(&ack, 7);
  int32_t result = 0;
  EXPECT_EQ(ui_ack_wait(&ack, &result, -1), 0);
  EXPECT_EQ(result, 7);
  EXPECT_EQ(ack.posted, 0);

  // The reply may come before or during the wait; either way the result is -5.
  std::thread replier([&] { ui_ack_post(&ack, -5); });
  ui_ack_wait(&ack, &result, -1);
  replier.join();
  EXPECT_EQ(result, -5);
  ui_ack_destroy(&ack);
}

TEST_F(Kernel, RecursiveMutexCanBeTakenTwiceByItsOwner) {
  ui_mutex m;
  ui_mutex_init(&m, "m", 0);
  // The owner takes the mutex twice without blocking; another thread gets it only after both
  // unlocks.
  EXPECT_EQ(ui_mutex_lock(&m, -1), 0);
  EXPECT_EQ(ui_mutex_lock(&m, -1), 0);
  std::atomic<bool> taken{false};
  std::thread other([&] {
    ui_mutex_lock(&m, -1);
    taken = true;
    ui_mutex_unlock(&m);
  });
  ui_mutex_unlock(&m);
  EXPECT_FALSE(taken.load());  // still held once
  ui_mutex_unlock(&m);
  other.join();
  EXPECT_TRUE(taken.load());
  ui_mutex_destroy(&m);
}

namespace {
// A 4-byte code plus 100 bytes makes 104, the message size given to ui_msgq_create; the code
// travels as the System V message type, which msgsnd requires to be positive.
struct Record {
  int32_t code;
  uint8_t bytes[100];
};
}  // namespace

TEST_F(Kernel, QueueCarriesWholeRecordsAndIsPrivate) {
  ui_msgq* q = ui_msgq_create(IPC_PRIVATE, 104, 32, 0);
  ASSERT_NE(q, nullptr);
  struct msqid_ds ds;
  ASSERT_EQ(msgctl(q->id, IPC_STAT, &ds), 0);
  // IPC_PRIVATE gives a new queue, which is made readable and writable by its owner only.
  EXPECT_EQ(ds.msg_perm.mode & 0777, 0600);

  Record out = {257, {}};
  // A varied byte pattern, so a shifted or shortened copy would not compare equal.
  for (size_t i = 0; i < sizeof(out.bytes); i++) out.bytes[i] = static_cast<uint8_t>(i * 7 + 1);
  Record second = {22, {9}};
  ASSERT_EQ(ui_msgq_send(q, &out, sizeof(out)), 0);
  // Only 8 bytes go out: the code and the first four data bytes.
  ASSERT_EQ(ui_msgq_send(q, &second, 8), 0);
  Record in;
  // Filled with 0xEE so any byte the receive did not write would show.
  memset(&in, 0xEE, sizeof(in));
  ASSERT_EQ(ui_msgq_recv(q, &in, sizeof(in), -1), 0);
  EXPECT_EQ(memcmp(&in, &out, sizeof(out)), 0);
  // A wait of 0 returns without blocking; messages come out in send order, whatever their code.
  ASSERT_EQ(ui_msgq_recv(q, &in, sizeof(in), 0), 0);  // oldest first, any code
  EXPECT_EQ(in.code, 22);
  EXPECT_EQ(in.bytes[0], 9);
  EXPECT_EQ(ui_msgq_send_urgent(q, &out, sizeof(out)), 0);
  // ui_msgq_send_urgent answers 0 but puts nothing on the queue.
  EXPECT_EQ(ui_msgq_recv(q, &in, sizeof(in), 0), UI_MSGQ_EMPTY);  // urgent sends nothing
  ui_msgq_delete(q);
}

TEST_F(Kernel, QueueResultCodes) {
  ui_msgq* q = ui_msgq_create(IPC_PRIVATE, 104, 32, 0);
  ASSERT_NE(q, nullptr);
  Record rec = {257, {}};
  int got = 0;
  std::string out = CaptureOut([&] { got = ui_msgq_recv(q, &rec, sizeof(rec), 0); });
  EXPECT_EQ(got, UI_MSGQ_EMPTY);
  EXPECT_EQ(out, "");  // an empty non-waiting receive is not a failure

  Record zero = {0, {}};  // code 0 is no valid message type
  out = CaptureOut([&] { got = ui_msgq_send(q, &zero, sizeof(zero)); });
  EXPECT_EQ(got, UI_MSGQ_REFUSED);
  // msgsnd refuses a type of 0; the failure is printed with errno and returned as UI_MSGQ_REFUSED.
  EXPECT_THAT(out, HasSubstr("msgsnd() write msg failed,errno="));

  // The queue refuses once full; the sender never waits.
  int sent = 0;
  // The loop is capped at 100000 so a queue that never filled would end the test instead of
  // looping; a count between 1 and 99999 shows the queue took messages and then refused.
  out = CaptureOut([&] {
    while (sent < 100000 && ui_msgq_send(q, &rec, sizeof(rec)) == 0) sent++;
  });
  EXPECT_EQ(out, "");  // the sender reports a full queue in its own words
  EXPECT_GT(sent, 0);
  EXPECT_LT(sent, 100000);

  // A message longer than the receive buffer is cut, not left blocking the queue.
  ui_msgq* small = ui_msgq_create(IPC_PRIVATE, 104, 32, 0);
  ASSERT_NE(small, nullptr);
  for (size_t i = 0; i < sizeof(rec.bytes); i++) rec.bytes[i] = static_cast<uint8_t>(i);
  ASSERT_EQ(ui_msgq_send(small, &rec, sizeof(rec)), 0);
  uint8_t head[20];
  // Only the first 20 bytes arrive and the rest of that message is dropped, so the next receive
  // finds the queue empty.
  ASSERT_EQ(ui_msgq_recv(small, head, sizeof(head), 0), 0);
  EXPECT_EQ(memcmp(head, &rec, sizeof(head)), 0);
  EXPECT_EQ(ui_msgq_recv(small, head, sizeof(head), 0), UI_MSGQ_EMPTY);

  // A removed queue fails the receive with -3 and says why in errno.
  msgctl(small->id, IPC_RMID, nullptr);
  out = CaptureOut([&] { got = ui_msgq_recv(small, head, sizeof(head), -1); });
  // errno is read right after the receive, before any other call can change it.
  int err = errno;
  EXPECT_EQ(got, UI_MSGQ_REFUSED);
  EXPECT_TRUE(err == EINVAL || err == EIDRM) << err;
  EXPECT_THAT(out, HasSubstr("msgrcv() recevie msg failed,errno="));
  ui_msgq_delete(small);
  ui_msgq_delete(q);
}

TEST_F(Kernel, PoolHandsOutEachBlockOnceAndReusesTheLastFreed) {
  // Ten blocks of at least 764 bytes each, listed as a memory pool named "actmp".
  ui_mempool* pool = ui_mempool_create("actmp", 10, 764);
  ASSERT_NE(pool, nullptr);
  EXPECT_EQ(ui_kobject_find("actmp", UI_KOBJECT_MEMPOOL), &pool->hdr);
  EXPECT_EQ(pool->block_size % UI_MEMPOOL_WORD, 0u);
  EXPECT_GE(pool->block_size, 764u);
  std::vector<void*> blocks;
  for (int i = 0; i < 10; i++) {
    void* b = ui_mempool_alloc(pool);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(b) % alignof(void*), 0u);
    memset(b, 0xA5, 764);  // the whole block is usable without touching a neighbour
    blocks.push_back(b);
  }
  EXPECT_EQ(pool->free, 0u);
  // All ten blocks are out, the free count is 0 and a further allocation gives null.
  EXPECT_EQ(ui_mempool_alloc(pool), nullptr);
  for (size_t i = 0; i < blocks.size(); i++) {
    for (size_t j = i + 1; j < blocks.size(); j++) EXPECT_NE(blocks[i], blocks[j]);
  }
  // ui_mempool_free returns the pointer it was given; freed blocks stack up, so the last one freed
  // is handed out first.
  EXPECT_EQ(ui_mempool_free(blocks[3]), blocks[3]);
  EXPECT_EQ(ui_mempool_free(blocks[7]), blocks[7]);
  EXPECT_EQ(pool->free, 2u);
  EXPECT_EQ(ui_mempool_alloc(pool), blocks[7]);  // last freed, first reused
  EXPECT_EQ(ui_mempool_alloc(pool), blocks[3]);
  EXPECT_EQ(ui_mempool_alloc(pool), nullptr);
  ui_mempool_delete(pool);
  EXPECT_EQ(ui_kobject_find("actmp", UI_KOBJECT_MEMPOOL), nullptr);
}

TEST_F(Kernel, PoolBlockSizesRoundUpToWholeWords) {
  ui_mempool* tiny = ui_mempool_create("tiny", 3, 1);
  ASSERT_NE(tiny, nullptr);
  // A 1-byte block rounds up to one whole word.
  EXPECT_EQ(tiny->block_size, UI_MEMPOOL_WORD);
  char* a = static_cast<char*>(ui_mempool_alloc(tiny));
  char* b = static_cast<char*>(ui_mempool_alloc(tiny));
  char* c = static_cast<char*>(ui_mempool_alloc(tiny));
  // Each slot holds one word before its block, so with one-word blocks consecutive allocations lie
  // two words apart, in rising address order.
  EXPECT_EQ(b - a, static_cast<ptrdiff_t>(2 * UI_MEMPOOL_WORD));  // slot word + block, address order
  EXPECT_EQ(c - b, static_cast<ptrdiff_t>(2 * UI_MEMPOOL_WORD));
  ui_mempool_delete(tiny);

  // Over caller memory: as many slots as fit.
  alignas(void*) unsigned char memory[10 * (8 + UI_MEMPOOL_WORD) + 5];
  ui_mempool pool;
  // The block size 5 rounds up to a word, and the slot count is the memory rounded down to whole
  // words divided by block size plus one word. If UI_MEMPOOL_WORD is 8: blocks are 8 bytes, slots
  // 16, and 165 bytes round down to 160, giving 10 slots.
  ASSERT_EQ(ui_mempool_init(&pool, "static", memory, sizeof(memory), 5), 0);
  // Set up in the caller's memory, the pool is marked static like other kernel objects set up this
  // way.
  EXPECT_EQ(pool.hdr.type, UI_KOBJECT_MEMPOOL | UI_KOBJECT_STATIC);
  EXPECT_EQ(pool.block_size, (5 + UI_MEMPOOL_WORD - 1) / UI_MEMPOOL_WORD * UI_MEMPOOL_WORD);
  EXPECT_EQ(pool.total, sizeof(memory) / UI_MEMPOOL_WORD * UI_MEMPOOL_WORD / (pool.block_size + UI_MEMPOOL_WORD));
  for (uint32_t i = 0; i < pool.total; i++) EXPECT_NE(ui_mempool_alloc(&pool), nullptr);
  EXPECT_EQ(ui_mempool_alloc(&pool), nullptr);
  EXPECT_EQ(ui_kobject_find("static", UI_KOBJECT_MEMPOOL), &pool.hdr);
  // Detaching only unlists the pool; its memory belongs to the stack array.
  ui_mempool_detach(&pool);
  EXPECT_EQ(ui_kobject_find("static", UI_KOBJECT_MEMPOOL), nullptr);
}
