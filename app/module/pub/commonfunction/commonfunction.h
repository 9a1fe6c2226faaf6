// Common helpers of the camera application.  Every function here is exported
// by ptzd under its own name: the maker's closed libraries resolve them there.
#pragma once
#include <pthread.h>
#include <stdint.h>
#include <stdio.h>

class CMutLock {
 public:
  CMutLock();
  ~CMutLock();
  CMutLock(const CMutLock&) = delete;
  CMutLock& operator=(const CMutLock&) = delete;
  int MutLock();
  int UnMutLock();

 private:
  pthread_mutex_t m_mutex;
};

// Locks on construction, unlocks on destruction.
class CObjectLock {
 public:
  explicit CObjectLock(CMutLock* lock);
  ~CObjectLock();
  CObjectLock(const CObjectLock&) = delete;
  CObjectLock& operator=(const CObjectLock&) = delete;

 private:
  CMutLock* m_pLock;
};

typedef void* (*ThreadRoutine)(void*);

int CreateNormalThread(ThreadRoutine routine, void* arg, pthread_t* threadId = NULL);
int CreateSmallThread(ThreadRoutine routine, void* arg, pthread_t* threadId = NULL);
int CreateThread(ThreadRoutine routine, void* arg, pthread_t* threadId, int priority);
int WaitExitThread(pthread_t threadId);
int mSleep(unsigned int milliseconds);

int ConvertHexStringToValue(const char* text, unsigned long* value);
int IsHexCharacter(char c);
int ConvertDecStringToValue(const char* text, int* value);
int ConvertDecStringToValue(const char* text, unsigned long* value);
int IsDecCharacter(char c);
int GetMaxDayForMonth(int year, int month, int* dayCount);
// Day index of a date (two-digit year 0..37, month, day) for the clock code
// of the camera itself; 0 for an invalid date.  Not part of the exported set.
int16_t CalendarDayIndex(int year, int month, int day);
int GetMaxValueForSpecifyDigit(int digitCount, unsigned long* value);
int PrintCurTimeOfDay(const char* text = NULL);
int MakeDirectory(const char* path);
int AddBiasForDirPath(char* path);
int is_leap(int year);
int CaculateDayNumOfMonth(int year, int month);
int CaluculateMiddleAlignCoordiante(int x, int y, int width, int height, int innerWidth, int innerHeight,
                                    int* outX, int* outY);
size_t safeFread(void* buf, size_t size, size_t count, FILE* file);
size_t safeFwrite(const void* buf, size_t size, size_t count, FILE* file);

typedef struct _SERIALCONFIG_STRUCT_ {
  const char* pDevPath;
  int32_t nBaudRate;
  uint16_t nDataBits;  // 5..8
  uint16_t nStopBits;  // 1 or 2
  char cParity;        // 'N' none, 'E' even, 'O' odd, 'S' space (either case)
  uint8_t bNonBlock;
  uint8_t nReadTimeout;  // tenths of a second; 0 means 150
} SERIALCONFIG_STRUCT;

int SetSpeed(int fd, _SERIALCONFIG_STRUCT_* config);
int set_parity(int fd, _SERIALCONFIG_STRUCT_* config);
int InitSerial(_SERIALCONFIG_STRUCT_* config);

typedef struct _TCP_CONFIG_ {
  int32_t nServerAddr;  // network order; 0: use pServerAddr
  const char* pServerAddr;
  int32_t nServerPort;
  int32_t nLocalPort;     // 0: no bind
  int32_t nRecvTimeout;   // seconds, 0: leave
  int32_t nSendTimeout;   // seconds, 0: leave
  int32_t nSendBufSize;   // 0: leave
  int32_t nRecvBufSize;   // 0: leave
  int32_t bFastFail;      // non-zero: one SYN retry
} TCP_CONFIG;

int CreatTcpClient(_TCP_CONFIG_* config);

typedef struct __Point {
  int32_t x;
  int32_t y;
} Point;

int* BubbleSort(int* array, int count);
void locateCorner(__Point* points);
void changeStuCorner(__Point* points);
int match(__Point p, __Point q, float threshold, __Point* quadA, __Point* quadB);
