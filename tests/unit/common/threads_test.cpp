// Locks, thread creation and the millisecond sleep.
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "app/module/pub/commonfunction/commonfunction.h"

namespace {

struct Shared {
  CMutLock lock;
  long counter = 0;
};

void* AddUnderLock(void* arg) {
  Shared* s = static_cast<Shared*>(arg);
  for (int i = 0; i < 100000; ++i) {
    CObjectLock guard(&s->lock);
    s->counter = s->counter + 1;
  }
  return NULL;
}

TEST(CommonThreads, ScopedLockSerialisesJoinableThreads) {
  Shared shared;
  pthread_t ids[4];
  for (pthread_t& id : ids) ASSERT_EQ(CreateThread(AddUnderLock, &shared, &id, 0), 0);
  for (pthread_t id : ids) EXPECT_EQ(WaitExitThread(id), 0);
  EXPECT_EQ(shared.counter, 400000);
  // The lock is free again after the last guard went out of scope.
  EXPECT_EQ(shared.lock.MutLock(), 0);
  EXPECT_EQ(shared.lock.UnMutLock(), 0);
}

TEST(CommonThreads, PriorityThreadRunsEvenWhereRealTimeIsRefused) {
  Shared shared;
  pthread_t id;
  ASSERT_EQ(CreateThread(AddUnderLock, &shared, &id, 10), 0);
  EXPECT_EQ(WaitExitThread(id), 0);
  EXPECT_EQ(shared.counter, 100000);
}

struct Report {
  std::mutex m;
  std::condition_variable cv;
  bool done = false;
  size_t stack = 0;
  int detach = -1;
};

void* ReportAttributes(void* arg) {
  Report* r = static_cast<Report*>(arg);
  pthread_attr_t attr;
  size_t stack = 0;
  int detach = -1;
  if (pthread_getattr_np(pthread_self(), &attr) == 0) {
    pthread_attr_getstacksize(&attr, &stack);
    pthread_attr_getdetachstate(&attr, &detach);
    pthread_attr_destroy(&attr);
  }
  std::lock_guard<std::mutex> lock(r->m);
  r->stack = stack;
  r->detach = detach;
  r->done = true;
  r->cv.notify_all();
  return NULL;
}

void RunAndWait(int (*create)(ThreadRoutine, void*, pthread_t*), Report* r) {
  pthread_t id = 0;
  ASSERT_EQ(create(ReportAttributes, r, &id), 0);
  EXPECT_NE(id, pthread_t{});
  std::unique_lock<std::mutex> lock(r->m);
  ASSERT_TRUE(r->cv.wait_for(lock, std::chrono::seconds(10), [r] { return r->done; }));
}

TEST(CommonThreads, SmallThreadIsDetachedWithTwoMegabyteStack) {
  // The C library hands a new thread a cached stack of up to four times the
  // size asked for (an 8 MB stack that an earlier test's thread left), and
  // the thread then reports that stack's size.  So the thread is made in a
  // fresh process (the test program run again for this test only), whose
  // cache is empty.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        Report r;
        RunAndWait(CreateSmallThread, &r);
        _exit(r.stack == 0x200000u && r.detach == PTHREAD_CREATE_DETACHED ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

TEST(CommonThreads, NormalThreadIsDetached) {
  Report r;
  RunAndWait(CreateNormalThread, &r);
  EXPECT_EQ(r.detach, PTHREAD_CREATE_DETACHED);
  // The thread id output is optional.
  Report r2;
  ASSERT_EQ(CreateNormalThread(ReportAttributes, &r2), 0);
  std::unique_lock<std::mutex> lock(r2.m);
  ASSERT_TRUE(r2.cv.wait_for(lock, std::chrono::seconds(10), [&r2] { return r2.done; }));
}

TEST(CommonThreads, MissingRoutineFails) {
  pthread_t id;
  EXPECT_EQ(CreateNormalThread(NULL, NULL, &id), -1);
  EXPECT_EQ(CreateSmallThread(NULL, NULL, &id), -1);
  EXPECT_EQ(CreateThread(NULL, NULL, &id, 0), -1);
}

TEST(CommonSleep, WholeSecondsAndRemainderAreBothSlept) {
  // 1005 ms: a wrong split of seconds and microseconds either fails at once
  // (microseconds of a million or more) or sleeps only one of the parts.
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(mSleep(1005), 0);
  auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_GE(elapsed, std::chrono::milliseconds(1005));
  EXPECT_EQ(mSleep(0), 0);
}

}  // namespace
