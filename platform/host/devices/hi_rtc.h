// Interface of the real-time clock driver (/dev/hi_rtc): its ioctl requests
// and its time record, with the conversions to and from struct tm (the zone
// is the caller's: local time or UTC).
#pragma once
#include <cstdint>
#include <ctime>

constexpr unsigned long kRtcReadTime = 0x801c7009;
constexpr unsigned long kRtcSetTime = 0x401c700a;

// The driver's time record: seven int32, month 1-12, weekday 0 = Sunday.
struct RtcTime {
  int32_t year;
  int32_t month;
  int32_t day;
  int32_t hour;
  int32_t minute;
  int32_t second;
  int32_t weekday;
};
static_assert(sizeof(RtcTime) == 28);

inline RtcTime RtcTimeFromTm(const struct tm& tm) {
  return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, tm.tm_wday};
}

// The broken-down time of t, daylight saving left to mktime().
inline struct tm RtcTimeToTm(const RtcTime& t) {
  struct tm tm = {};
  tm.tm_year = t.year - 1900;
  tm.tm_mon = t.month - 1;
  tm.tm_mday = t.day;
  tm.tm_hour = t.hour;
  tm.tm_min = t.minute;
  tm.tm_sec = t.second;
  tm.tm_isdst = -1;
  return tm;
}
