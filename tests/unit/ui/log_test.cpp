// Log level, log prefix, badness check, version and build string.
#include <gmock/gmock.h>
#include <sys/time.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/host/ptz_clock.h"
#include "ui_fixture.h"

using ::testing::MatchesRegex;
using Log = UiTest;

// Each case writes /usr/uidbg, or leaves it absent, then checks three things: the returned level,
// the global __ui_print_log and the printed notice. The notice is expected only at level 4 or
// more, the level at which UI_LOG_INFO prints in the prefix test. " 9 debug" shows that leading
// blanks are skipped and trailing words are ignored.
TEST_F(Log, LevelComesFromTheFirstLineOfUidbg) {
  struct {
    const char* content;  // nullptr: no file
    int level;
    bool message;
  } cases[] = {
      {"5\n", 5, true}, {"3", 3, false},  {"4", 4, true},          {"x", 0, false},
      {"", 0, false},   {nullptr, 0, false}, {"12345678\n", 1234567, true},  // first 7 characters
      {" 9 debug", 9, true},
  };
  for (auto c : cases) {
    // Resetting to 0 is what the "(no file)" case then reports, because without the file the
    // loader leaves the level as it was.
    __ui_print_log = 0;
    // Removing the file first keeps the previous case's file from leaking into a no-file case.
    std::remove(root_.File("/usr/uidbg").c_str());
    if (c.content) root_.Write("/usr/uidbg", c.content);
    int level = -1;
    std::string out = CaptureOut([&] { level = ui_load_log_level(); });
    std::string name = c.content ? c.content : "(no file)";
    EXPECT_EQ(level, c.level) << name;
    EXPECT_EQ(__ui_print_log.load(), c.level) << name;
    if (c.message) {
      EXPECT_THAT(out, MatchesRegex(UI_PREFIX_RE "UI: system debug level set to " + std::to_string(c.level) + "\n"))
          << name;
    } else {
      EXPECT_EQ(out, "") << name;
    }
  }
  // Without the file the level stays as it is.
  std::remove(root_.File("/usr/uidbg").c_str());
  __ui_print_log = 9;
  EXPECT_EQ(ui_load_log_level(), 9);
}

// With the clock at 1234 s and 567000 us, the prefix is the seconds zero-padded to eight digits
// and the milliseconds to three. The pattern accepts 560 to 599 because the clock runs on between
// setting it and printing. At level 4 the info line prints and the verbose one does not; at 5
// verbose prints too.
TEST_F(Log, PrefixIsSecondsAndMillisecondsOfTheCameraClock) {
  struct timeval was;
  PtzGetTimeOfDay(&was);
  struct timeval tv = {1234, 567000};
  PtzSetTimeOfDay(&tv);
  __ui_print_log = 4;
  std::string out = CaptureOut([] {
    UI_LOG_INFO("info %d\n", 1);
    UI_LOG_VERBOSE("verbose\n");
  });
  // Restoring before the checks keeps the clock right for later tests even when an expectation
  // fails.
  PtzSetTimeOfDay(&was);
  EXPECT_THAT(out, MatchesRegex("\\[00001234:5[6-9][0-9]\\]info 1\n"));
  __ui_print_log = 5;
  out = CaptureOut([] { UI_LOG_VERBOSE("verbose\n"); });
  EXPECT_THAT(out, MatchesRegex(UI_PREFIX_RE "verbose\n"));
}

namespace {
// Named like the caller the warning must report. When the condition holds, UI_WARN_ON returns 1
// and prints the function, the given file and line, and the condition text; otherwise it returns 0
// and prints nothing.
int option_item_new_tbl(const void* item) { return UI_WARN_ON(item == NULL, "./src/option", 596); }
}  // namespace

TEST_F(Log, BadnessNamesFunctionPlaceAndCondition) {
  int item = 0;
  int hit = -1;
  std::string out = CaptureOut([&] { hit = option_item_new_tbl(nullptr); });
  EXPECT_EQ(hit, 1);
  EXPECT_EQ(out, "WARNING: Badness in option_item_new_tbl at ./src/option:596 (item == NULL)\n");
  out = CaptureOut([&] { hit = option_item_new_tbl(&item); });
  EXPECT_EQ(hit, 0);
  EXPECT_EQ(out, "");
}

// 0x100 splits into three 4-bit fields: bits 8-11 give 1, and bits 4-7 and 0-3 give 0.
TEST(Version, DecodesAsOneZeroZero) {
  int v = ui_get_version();
  EXPECT_EQ(v, 0x100);
  EXPECT_EQ((v >> 8) & 15, 1);
  EXPECT_EQ((v >> 4) & 15, 0);
  EXPECT_EQ(v & 15, 0);
}

// Inputs follow the compiler's __DATE__ form, which pads a one-digit day with a space. The output
// uppercases the month, zero-pads the day ("Mar  7" becomes "MAR-07") and joins the date parts
// with dashes.
TEST(Version, BuildStringFromCompilerDateAndTime) {
  struct {
    const char* date;
    const char* time;
    const char* want;
  } cases[] = {
      {"Mar 17 2021", "10:17:20", "MAR-17-2021 10:17:20"},
      {"Mar  7 2021", "10:17:20", "MAR-07-2021 10:17:20"},
      {"Dec 31 1999", "23:59:59", "DEC-31-1999 23:59:59"},
      {"Jan  1 2030", "00:00:00", "JAN-01-2030 00:00:00"},
  };
  for (auto c : cases) {
    char out[UI_BUILD_STRING_SIZE];
    EXPECT_STREQ(ui_format_build_string(c.date, c.time, out, sizeof(out)), c.want);
  }
}

// Seconds since the epoch come out in the same form with no zone offset: 0 gives JAN-01-1970
// 00:00:00, and 946684799 gives DEC-31-1999 23:59:59.
TEST(Version, BuildStampFromSourceDate) {
  const struct {
    long long epoch;
    const char* want;
  } cases[] = {
      {1615976240, "MAR-17-2021 10:17:20"},
      {1615112240, "MAR-07-2021 10:17:20"},
      {946684799, "DEC-31-1999 23:59:59"},
      {0, "JAN-01-1970 00:00:00"},
  };
  for (auto c : cases) {
    char out[UI_BUILD_STRING_SIZE];
    EXPECT_STREQ(ui_format_build_epoch(c.epoch, out, sizeof(out)), c.want) << c.epoch;
  }
}

// Four threads must get the very pointer the first call returned, so the string is built once and
// shared, not rebuilt per call.
TEST(Version, BuildStringIsFormattedOnceForEveryThread) {
  const char* first = ui_get_build_string();
  EXPECT_THAT(first, MatchesRegex("[A-Z]{3}-[0-9]{2}-[0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2}"));
  std::vector<std::thread> readers;
  std::vector<const char*> seen(4);
  for (int i = 0; i < 4; i++) readers.emplace_back([&, i] { seen[i] = ui_get_build_string(); });
  for (auto& r : readers) r.join();
  for (const char* s : seen) EXPECT_EQ(s, first);
  EXPECT_STREQ(first, ui_get_build_string());
}

TEST(Screen, RectangleIsZeroUntilSet) {
  // Filled with nonzero values so that a getter which left r untouched fails the zero check.
  ui_rect r = {1, 2, 3, 4};
  ui_get_screen_rect(&r);
  EXPECT_EQ(r.x1 | r.y1 | r.x2 | r.y2, 0);
  ui_rect full = {0, 0, 1920, 1080};
  ui_set_screen_rect(&full);
  ui_get_screen_rect(&r);
  EXPECT_EQ(memcmp(&r, &full, sizeof(r)), 0);
  ui_rect zero = {0, 0, 0, 0};
  // Setting the rectangle back to zero lets later tests see the unset state this test starts from.
  ui_set_screen_rect(&zero);
}

TEST(Screen, AlignedBlocksAreAlignedAndFreeable) {
  for (size_t align : {4u, 8u, 16u, 64u, 4096u}) {
    for (size_t size : {1u, 3u, 100u}) {
      void* p = ui_malloc_aligned(size, align);
      ASSERT_NE(p, nullptr);
      EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % align, 0u);
      // Writing every byte checks that the whole requested size is usable, even a one-byte block
      // at 4096 alignment.
      memset(p, 0x5A, size);
      ui_free_aligned(p);
    }
  }
  // A null pointer must be accepted without effect.
  ui_free_aligned(nullptr);
}
