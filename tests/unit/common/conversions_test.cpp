// Text-to-number conversion, calendar arithmetic and the small helpers that
// compute from their arguments alone.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

#include "app/module/pub/commonfunction/commonfunction.h"
#include "platform/host/ptz_clock.h"

namespace {

// The table shows that only a lowercase "0x" prefix is accepted and that hex digits may mix case.
// Nothing may follow the digits, not even a space, and a value wider than unsigned long is
// rejected rather than cut short.
TEST(CommonConversions, HexText) {
  struct Case {
    const char* text;
    int rc;
    unsigned long value;
  };
  const Case cases[] = {
      {"0x1A", 0, 26},
      {"0x1a", 0, 26},
      {"0x0", 0, 0},
      {"0xffffffff", 0, 0xffffffffUL},
      {"0xFfFf", 0, 0xffff},
      {"0X1A", -1, 0},
      {"1A", -1, 0},
      {"0x1G", -1, 0},
      {"0x", -1, 0},
      {"", -1, 0},
      {"0x 1", -1, 0},
      {"0x1A ", -1, 0},
      {"0x10000000000000000", -1, 0},  // one digit more than fits
  };
  for (const Case& c : cases) {
    // 777 serves as a sentinel, so the check below can prove that a failing call never writes the
    // output.
    unsigned long value = 777;
    EXPECT_EQ(ConvertHexStringToValue(c.text, &value), c.rc) << c.text;
    EXPECT_EQ(value, c.rc == 0 ? c.value : 777UL) << c.text << ": a failure leaves the value alone";
  }
  unsigned long value = 0;
  // A null text pointer and a null output pointer are each refused with -1.
  EXPECT_EQ(ConvertHexStringToValue(NULL, &value), -1);
  EXPECT_EQ(ConvertHexStringToValue("0x1", NULL), -1);
}

// For int, the empty string converts to 0 with rc 0, and leading zeros are allowed. Any sign,
// space or other non-digit fails, and 2147483648 fails because it is one past INT_MAX.
TEST(CommonConversions, DecimalTextIntAndUnsignedLong) {
  struct Case {
    const char* text;
    int rc;
    long long value;
  };
  const Case intCases[] = {
      {"", 0, 0}, {"0", 0, 0}, {"123", 0, 123}, {"007", 0, 7}, {"2147483647", 0, INT_MAX},
      {"2147483648", -1, 0}, {"-5", -1, 0}, {"+5", -1, 0}, {"12a", -1, 0}, {" 1", -1, 0},
  };
  for (const Case& c : intCases) {
    int value = 55;
    EXPECT_EQ(ConvertDecStringToValue(c.text, &value), c.rc) << c.text;
    EXPECT_EQ(value, c.rc == 0 ? c.value : 55) << c.text;
  }
  // 4294967296 converting successfully means these cases expect an unsigned long wider than 32
  // bits.
  const Case ulongCases[] = {
      {"", 0, 0}, {"4294967295", 0, 4294967295LL}, {"4294967296", 0, 4294967296LL}, {"-1", -1, 0}, {"1.5", -1, 0},
  };
  for (const Case& c : ulongCases) {
    unsigned long value = 55;
    EXPECT_EQ(ConvertDecStringToValue(c.text, &value), c.rc) << c.text;
    // c.value is long long, so the expected value is cast to compare it against the unsigned long
    // output.
    EXPECT_EQ(value, static_cast<unsigned long>(c.rc == 0 ? c.value : 55)) << c.text;
  }
  unsigned long big = 0;
  EXPECT_EQ(ConvertDecStringToValue("99999999999999999999999", &big), -1) << "too large for the type";
  int value = 0;
  EXPECT_EQ(ConvertDecStringToValue(NULL, &value), -1);
  // The cast selects the int overload; a bare NULL could match either output pointer type.
  EXPECT_EQ(ConvertDecStringToValue("1", static_cast<int*>(NULL)), -1);
}

// Both helpers return the digit's numeric value, or -1 for a character outside their alphabet.
TEST(CommonConversions, CharacterValues) {
  EXPECT_EQ(IsHexCharacter('0'), 0);
  EXPECT_EQ(IsHexCharacter('9'), 9);
  EXPECT_EQ(IsHexCharacter('a'), 10);
  EXPECT_EQ(IsHexCharacter('F'), 15);
  EXPECT_EQ(IsHexCharacter('g'), -1);
  EXPECT_EQ(IsHexCharacter('x'), -1);
  EXPECT_EQ(IsDecCharacter('0'), 0);
  EXPECT_EQ(IsDecCharacter('9'), 9);
  EXPECT_EQ(IsDecCharacter('a'), -1);
  EXPECT_EQ(IsDecCharacter('-'), -1);
}

// Years run from 0 to 37, and year 0 counts as a leap year. A valid month returns 1 and writes the
// day count. An invalid year or month returns 0 and leaves the output at -7.
TEST(CommonCalendar, DaysOfMonthForTwoDigitYears) {
  struct Case {
    int year, month, rc, days;
  };
  const Case cases[] = {
      {24, 2, 1, 29}, {23, 2, 1, 28}, {0, 2, 1, 29}, {23, 1, 1, 31}, {23, 4, 1, 30},
      {37, 12, 1, 31}, {38, 1, 0, 0}, {-1, 1, 0, 0}, {24, 13, 0, 0}, {24, 0, 0, 0},
  };
  for (const Case& c : cases) {
    int days = -7;
    EXPECT_EQ(GetMaxDayForMonth(c.year, c.month, &days), c.rc) << c.year << "-" << c.month;
    EXPECT_EQ(days, c.rc ? c.days : -7) << c.year << "-" << c.month;
  }
}

// An invalid date returns 0, which no valid date can produce, since the smallest valid index is 6,
// for day 0-1-1.
TEST(CommonCalendar, DayIndex) {
  struct Case {
    int year, month, day;
    int16_t index;
  };
  const Case cases[] = {
      {0, 1, 1, 6},       // 0 + 0 + 0 + 1 + 5
      {23, 3, 1, 94},     // 59 + 23 + 6 + 1 + 5
      {24, 3, 1, 96},     // 59 + 24 + 6 + 1 + 5, +1 after February of a leap year
      {24, 2, 29, 95},    // 31 + 24 + 6 + 29 + 5, February itself gets no extra day
      {23, 12, 31, 399},  // 334 + 23 + 6 + 31 + 5
      {23, 2, 29, 0},     // not a date
      {24, 2, 30, 0},
      {23, 4, 31, 0},
      {23, 1, 0, 0},
      {23, 13, 1, 0},
      {38, 1, 1, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CalendarDayIndex(c.year, c.month, c.day), c.index) << c.year << "-" << c.month << "-" << c.day;
  }
}

// is_leap applies the century rule: 1900 is not a leap year, but 2000 is.
TEST(CommonCalendar, LeapYearsAndMonthLengths) {
  EXPECT_EQ(is_leap(2024), 1);
  EXPECT_EQ(is_leap(2000), 1);
  EXPECT_EQ(is_leap(1900), 0);
  EXPECT_EQ(is_leap(2023), 0);
  struct Case {
    int year, month, days;
  };
  const Case cases[] = {
      {2023, 1, 31}, {2023, 12, 31}, {2023, 4, 30}, {2023, 11, 30}, {2024, 2, 29}, {2023, 2, 28},
      {1900, 2, 28}, {2000, 2, 29},
      {2024, 13, 29}, {2023, 0, 28},  // other month numbers get February's count
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CaculateDayNumOfMonth(c.year, c.month), c.days) << c.year << "-" << c.month;
  }
}

// Up to 9 digits the result is 10^n - 1, so 3 digits give 999. Ten digits give 0xFFFFFFFF instead
// of 9999999999. More than 10 digits, or a negative count, returns 0 and leaves 1234 in place.
TEST(CommonConversions, LargestValueOfDigitCount) {
  struct Case {
    int digits, rc;
    unsigned long value;
  };
  const Case cases[] = {
      {0, 1, 0}, {1, 1, 9}, {3, 1, 999}, {9, 1, 999999999}, {10, 1, 0xFFFFFFFFUL}, {11, 0, 0}, {-1, 0, 0},
  };
  for (const Case& c : cases) {
    unsigned long value = 1234;
    EXPECT_EQ(GetMaxValueForSpecifyDigit(c.digits, &value), c.rc) << c.digits;
    EXPECT_EQ(value, c.rc ? c.value : 1234UL) << c.digits;
  }
}

TEST(CommonGeometry, MiddleAlignment) {
  int x = -1, y = -1;
  // The outer origin plus half the size difference gives the position: x = 10 + (100 - 30) / 2 =
  // 45, and y = 20 + (50 - 10) / 2 = 40.
  EXPECT_EQ(CaluculateMiddleAlignCoordiante(10, 20, 100, 50, 30, 10, &x, &y), 10);
  EXPECT_EQ(x, 45);
  EXPECT_EQ(y, 40);
  // Integer halves of odd sizes.
  CaluculateMiddleAlignCoordiante(0, 0, 5, 7, 2, 3, &x, &y);
  // (5 - 2) / 2 = 1.5 truncates to 1, and (7 - 3) / 2 = 2.
  EXPECT_EQ(x, 2 - 1);
  EXPECT_EQ(y, 3 - 1);
  // An inner box larger than the outer one lands left of / above it.
  CaluculateMiddleAlignCoordiante(0, 0, 10, 10, 30, 30, &x, &y);
  // (10 - 30) / 2 = -10 on both axes.
  EXPECT_EQ(x, -10);
  EXPECT_EQ(y, -10);
  // Missing outputs are skipped.
  x = 99;
  CaluculateMiddleAlignCoordiante(0, 0, 10, 10, 2, 2, &x, NULL);
  // The non-null x is still written: (10 - 2) / 2 = 4.
  EXPECT_EQ(x, 4);
  CaluculateMiddleAlignCoordiante(0, 0, 10, 10, 2, 2, NULL, NULL);
}

// A slash is appended only when it is missing. 249 characters is the longest path accepted, so 250
// characters or an empty path return 0 with the buffer unchanged.
TEST(CommonDirPath, AddTrailingSlash) {
  struct Case {
    std::string path;
    int rc;
    std::string after;
  };
  const Case cases[] = {
      {"/a", 1, "/a/"},
      {"/a/", 1, "/a/"},
      {"relative", 1, "relative/"},
      {"", 0, ""},
      {std::string(249, 'd'), 1, std::string(249, 'd') + "/"},
      {std::string(250, 'd'), 0, std::string(250, 'd')},
  };
  for (const Case& c : cases) {
    // The buffer starts zeroed, so the copied path is terminated without writing a NUL explicitly.
    char buf[300] = {};
    memcpy(buf, c.path.data(), c.path.size());
    EXPECT_EQ(AddBiasForDirPath(buf), c.rc) << c.path.size();
    EXPECT_EQ(std::string(buf), c.after) << c.path.size();
  }
  EXPECT_EQ(AddBiasForDirPath(NULL), 0);
}

TEST(CommonTimeOfDay, PrintsTextThenTheCameraClock) {
  struct timeval saved;
  PtzGetTimeOfDay(&saved);
  struct timeval set = {2000000000, 0};
  ASSERT_EQ(PtzSetTimeOfDay(&set), 0);
  testing::internal::CaptureStdout();
  int rc = PrintCurTimeOfDay("stamp: ");
  std::string out = testing::internal::GetCapturedStdout();
  // The camera clock is restored before any ASSERT, so a failing parse cannot leave the clock set
  // for later tests.
  PtzSetTimeOfDay(&saved);

  long sec = 0, usec = -1;
  ASSERT_EQ(sscanf(out.c_str(), "stamp: %ld, %ld\n", &sec, &usec), 2) << out;
  // The 5-second tolerance covers the time that passes between setting the clock and printing it.
  EXPECT_NEAR(static_cast<double>(sec), 2000000000.0, 5.0) << "the camera's clock, not the host's";
  EXPECT_GE(usec, 0);
  EXPECT_LT(usec, 1000000);
  EXPECT_EQ(out.back(), '\n');
  EXPECT_GT(rc, 0);

  testing::internal::CaptureStdout();
  // Called with no argument, the time is printed with no prefix text.
  PrintCurTimeOfDay();
  out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(sscanf(out.c_str(), "%ld, %ld\n", &sec, &usec), 2) << out;
}

}  // namespace
