// Locks, threads, sleep, text-to-number conversion and calendar arithmetic.
#include "app/module/pub/commonfunction/commonfunction.h"

#include <sys/select.h>
#include <sys/time.h>

#include <climits>

#include "platform/host/ptz_clock.h"
#include "platform/host/ptz_thread.h"

CMutLock::CMutLock() { pthread_mutex_init(&m_mutex, NULL); }

CMutLock::~CMutLock() { pthread_mutex_destroy(&m_mutex); }

int CMutLock::MutLock() { return pthread_mutex_lock(&m_mutex); }

int CMutLock::UnMutLock() { return pthread_mutex_unlock(&m_mutex); }

// Holds the lock for the object's lifetime and releases it in the destructor. A null lock makes
// both steps do nothing.
CObjectLock::CObjectLock(CMutLock* lock) : m_pLock(lock) {
  if (m_pLock != NULL) m_pLock->MutLock();
}

CObjectLock::~CObjectLock() {
  if (m_pLock != NULL) m_pLock->UnMutLock();
}

namespace {
// A detached thread with system contention scope; stackSize 0 keeps the default.
int CreateDetachedThread(ThreadRoutine routine, void* arg, pthread_t* threadId, size_t stackSize) {
  // threadId is written only when pthread_create succeeds, and the attribute object is destroyed
  // on both paths. These detached threads cannot be passed to WaitExitThread.
  if (routine == NULL) return -1;
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return -1;
  pthread_attr_setscope(&attr, PTHREAD_SCOPE_SYSTEM);
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  if (stackSize != 0) pthread_attr_setstacksize(&attr, stackSize);
  pthread_t id;
  int rc = pthread_create(&id, &attr, routine, arg);
  pthread_attr_destroy(&attr);
  if (rc != 0) return -1;
  if (threadId != NULL) *threadId = id;
  return 0;
}
}  // namespace

int CreateNormalThread(ThreadRoutine routine, void* arg, pthread_t* threadId) {
  return CreateDetachedThread(routine, arg, threadId, 0);
}

int CreateSmallThread(ThreadRoutine routine, void* arg, pthread_t* threadId) {
  // Same detached thread, with a 0x200000-byte (2 MiB) stack.
  return CreateDetachedThread(routine, arg, threadId, 0x200000);
}

// Unlike the two helpers above, this leaves the thread joinable, so WaitExitThread can collect it.
// A priority of 1 or more is set as the scheduling parameter; below 1 the default stays.
int CreateThread(ThreadRoutine routine, void* arg, pthread_t* threadId, int priority) {
  if (routine == NULL) return -1;
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return -1;
  if (priority >= 1) {
    struct sched_param param = {};
    param.sched_priority = priority;
    pthread_attr_setschedparam(&attr, &param);
  }
  pthread_t id;
  int rc = PtzCreateThread(&id, &attr, routine, arg);
  pthread_attr_destroy(&attr);
  if (rc != 0) return -1;
  if (threadId != NULL) *threadId = id;
  return 0;
}

int WaitExitThread(pthread_t threadId) { return pthread_join(threadId, NULL) == 0 ? 0 : -1; }

// Sleeps through select with no descriptors; 1500 ms gives tv_sec 1 and tv_usec 500000. It returns
// select's result: 0 after the full wait, or -1 when a signal cut it short.
int mSleep(unsigned int milliseconds) {
  struct timeval tv;
  tv.tv_sec = milliseconds / 1000;
  tv.tv_usec = (milliseconds * 1000UL) % 1000000;
  return select(0, NULL, NULL, NULL, &tv);
}

// Returns the digit's value (0..15) rather than a yes/no answer, and -1 for any other character.
int IsHexCharacter(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

int IsDecCharacter(char c) { return (c >= '0' && c <= '9') ? c - '0' : -1; }

// Texts whose value does not fit the result type fail rather than wrap.
int ConvertHexStringToValue(const char* text, unsigned long* value) {
  if (text == NULL || value == NULL) return -1;
  // Requires a lowercase "0x" prefix and at least one digit. No sign, spaces or suffix are
  // accepted.
  if (text[0] != '0' || text[1] != 'x' || text[2] == '\0') return -1;
  unsigned long result = 0;
  for (const char* p = text + 2; *p != '\0'; ++p) {
    int digit = IsHexCharacter(*p);
    // The check comes before the shift. With a 64-bit unsigned long, 16 hex digits fit and a 17th
    // fails. The output is left untouched on failure.
    if (digit < 0 || result > (ULONG_MAX >> 4)) return -1;
    result = (result << 4) | static_cast<unsigned long>(digit);
  }
  *value = result;
  return 0;
}

namespace {
template <typename T>
int ConvertDecimal(const char* text, T* value, T max) {
  if (text == NULL || value == NULL) return -1;
  T result = 0;
  for (const char* p = text; *p != '\0'; ++p) {
    int digit = IsDecCharacter(*p);
    if (digit < 0) return -1;
    T d = static_cast<T>(digit);
    // Overflow test before multiplying. With INT_MAX, "2147483647" passes (214748364 <= 214748364
    // at the last digit), while "2147483648" fails (214748364 > 214748363).
    if (result > (max - d) / 10) return -1;
    result = result * 10 + d;
  }
  *value = result;
  return 0;
}

// Days before the first of each month in a common year, e.g. 59 before March.
const int kDaysBeforeMonth[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
const int kDaysInMonth[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
}  // namespace

int ConvertDecStringToValue(const char* text, int* value) { return ConvertDecimal<int>(text, value, INT_MAX); }

int ConvertDecStringToValue(const char* text, unsigned long* value) {
  return ConvertDecimal<unsigned long>(text, value, ULONG_MAX);
}

int GetMaxDayForMonth(int year, int month, int* dayCount) {
  // year runs from 0 to 37, and every multiple of 4, 0 included, counts as a leap year. Returns 1
  // with the day count, or 0 for a value out of range.
  if (year < 0 || year > 37 || month < 1 || month > 12 || dayCount == NULL) return 0;
  int days = kDaysInMonth[month - 1];
  if (month == 2 && year % 4 == 0) days = 29;
  *dayCount = days;
  return 1;
}

int16_t CalendarDayIndex(int year, int month, int day) {
  int maxDay = 0;
  if (!GetMaxDayForMonth(year, month, &maxDay) || day < 1 || day > maxDay) return 0;
  // year + (year+3)/4 adds one per year plus one per leap year passed before it. Year 1, 1 March
  // gives 59 + 1 + 1 + 1 + 5 = 67; year 0, 1 January gives 6; an invalid date returns 0.
  int index = kDaysBeforeMonth[month - 1] + year + (year + 3) / 4 + day + 5;
  if (year % 4 == 0 && month > 2) index += 1;
  return static_cast<int16_t>(index);
}

int GetMaxValueForSpecifyDigit(int digitCount, unsigned long* value) {
  // Gives the largest value with digitCount decimal digits: 3 gives 999 and 0 gives 0. 10 is
  // capped at 0xFFFFFFFF, the largest 32-bit value.
  if (value == NULL || digitCount < 0 || digitCount > 10) return 0;
  if (digitCount == 10) {
    *value = 0xFFFFFFFFUL;
    return 1;
  }
  unsigned long result = 0;
  for (int i = 0; i < digitCount; ++i) result = result * 10 + 9;
  *value = result;
  return 1;
}

int PrintCurTimeOfDay(const char* text) {
  struct timeval tv;
  PtzGetTimeOfDay(&tv);
  if (text != NULL) printf("%s", text);
  // Returns printf's count of characters written for the seconds line only.
  return printf("%ld, %ld\n", static_cast<long>(tv.tv_sec), static_cast<long>(tv.tv_usec));
}

// Full Gregorian rule, unlike the every-fourth-year test in GetMaxDayForMonth: 1900 is not a leap
// year, 2000 is.
int is_leap(int year) { return ((year % 4 == 0 && year % 100 != 0) || year % 400 == 0) ? 1 : 0; }

int CaculateDayNumOfMonth(int year, int month) {
  // Any month outside 1..12 falls to the default and gets February's length.
  switch (month) {
    case 1: case 3: case 5: case 7: case 8: case 10: case 12:
      return 31;
    case 4: case 6: case 9: case 11:
      return 30;
    default:
      return is_leap(year) ? 29 : 28;
  }
}
