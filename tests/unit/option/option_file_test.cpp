// The settings file: default file, loading, build stamps, batches, crashes.
#include <gmock/gmock.h>
#include <errno.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/host/ptz_durable.h"
#include "src/option.h"
#include "test_root.h"
#include "ui/ui_fixture.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// Build stamp of every set this fixture makes; a file whose [magic] build line carries another
// stamp counts as another build's file, and a load drops both its settings and the presets.
const char kBuild[] = "MAR-17-2021 10:17:20";
// Rows holding the values 0, 1 and 2; Protocol and Baudrate are made with 2 as their last
// argument, so a stored 2 is taken and a stored 7 matches no row.
const option_tbl_row kProtocol[] = {{0, "VISCA", nullptr}, {1, "PELCO-D", nullptr}, {2, "PELCO-P", nullptr}};

// Counts calls of the write callback handed to option_set_init, one per finished file write; tests
// zero it after their load so only their own writes count.
int g_writes = 0;
void CountWrite(void*) { g_writes++; }

class OptionFileTest : public UiTest {
 protected:
  // The preset folder is removed before building, so every test starts without presets and the
  // first load has to make the folder itself.
  void SetUp() override {
    UiTest::SetUp();
    g_writes = 0;
    std::filesystem::remove_all(root_.File("/usr/preset"));
    Build(kBuild);
  }
  void TearDown() override {
    // Clears the durable-write failure hook before the set is destroyed, so a test that stops
    // while the hook is set leaves no failing writes for the next one.
    PtzDurableSetFailHook(nullptr);
    option_set_destroy(&set_);
    UiTest::TearDown();
  }
  // A set of a few settings of each storage rule.
  void Build(const char* build) {
    // Both LDC Level items share id 134 and a name, so they read and write one key; the button and
    // the disabled Iris item are left out of the default file the first load writes.
    option_set_init(&set_, "/usr", "/usr/conf.ini", build, CountWrite, nullptr);
    address_ = option_item_new_int(&set_, nullptr, 1, "Address", 1, 1, 7, 1);
    protocol_ = option_item_new_tbl(&set_, nullptr, 2, "Protocol", 0, kProtocol, 2);
    option_item_new_button(&set_, nullptr, 3, "Factory Default");
    option_item* off = option_item_new_int(&set_, nullptr, 4, "Iris", 5, 0, 9, 1);
    option_item_enable(off, 0);
    ldc_a_ = option_item_new_int(&set_, nullptr, 134, "LDC Level", 0, 0, 3, 1);
    ldc_b_ = option_item_new_int(&set_, nullptr, 134, "LDC Level", 0, 0, 3, 1);
    baud_ = option_item_new_tbl(&set_, nullptr, 5, "Baudrate", 2, kProtocol, 2);
  }
  // Destroying before building again drops every value held in memory, so a following load shows
  // only what reached the file.
  void Rebuild(const char* build) {
    option_set_destroy(&set_);
    Build(build);
  }
  std::string Conf() { return root_.Read("/usr/conf.ini"); }
  // Each preset is a small file named by its number under /usr/preset; HasPreset tells whether a
  // load removed it.
  void Preset(int n) { root_.Write("/usr/preset/" + std::to_string(n) + ".ini", "[preset]\n"); }
  bool HasPreset(int n) { return std::filesystem::exists(root_.File("/usr/preset/" + std::to_string(n) + ".ini")); }

  option_set set_;
  option_item* address_;
  option_item* protocol_;
  option_item* ldc_a_;
  option_item* ldc_b_;
  option_item* baud_;
};

TEST_F(OptionFileTest, FirstStartWritesTheDefaultFile) {
  // With no conf.ini yet, load writes the default file and still returns 0.
  ASSERT_EQ(option_set_load(&set_), 0);
  EXPECT_EQ(Conf(),
            "#\n"
            "# This is the default ini file\n"
            "#\n"
            "[magic]\n"
            "build = MAR-17-2021 10:17:20;\n"
            "#\n"
            "[setup]\n"
            "Address = 1;\n"
            "Protocol = 0;\n"
            "LDC Level = 0;\n"
            "LDC Level = 0;\n"
            "Baudrate = 2;\n"
            "#\n"
            "[wb_trig]\n"
            "rgain_value = -1\n"
            "bgain_value = -1\n"
            "#\n"
            "#\n");
  // One write for the whole default file, not one per item.
  EXPECT_EQ(g_writes, 1);
  EXPECT_TRUE(std::filesystem::is_directory(root_.File("/usr/preset")));
  // The preset folder is made without any rm command going through the command log.
  EXPECT_THAT(root_.Read("/sim/commands.log"), Not(HasSubstr("rm ")));
  EXPECT_EQ(option_item_get_value(address_), 1);
}

TEST_F(OptionFileTest, LoadTakesGoodValuesAndDefaultsForTheRest) {
  // Keys match regardless of case, so "ldc level" sets both LDC Level items; Protocol's 7 matches
  // no row.
  root_.Write("/usr/conf.ini", std::string("[magic]\nbuild = ") + kBuild +
                                   ";\n[setup]\nAddress = 3;\nProtocol = 7;\nldc level = 2;\n");
  ASSERT_EQ(option_set_load(&set_), 0);
  EXPECT_EQ(option_item_get_value(address_), 3);
  EXPECT_EQ(option_item_get_applied(address_), 3);
  EXPECT_EQ(option_item_get_value(protocol_), 0);  // 7 is no row: the default stays
  EXPECT_EQ(option_item_get_value(baud_), 2);      // missing: the default
  EXPECT_EQ(option_item_get_value(ldc_a_), 2);     // one key for both items
  EXPECT_EQ(option_item_get_value(ldc_b_), 2);
  EXPECT_EQ(g_writes, 0);
}

TEST_F(OptionFileTest, SavesWriteTheDictionaryAndABatchWritesOnce) {
  ASSERT_EQ(option_set_load(&set_), 0);
  g_writes = 0;
  option_item_set_value(address_, 4);
  ASSERT_EQ(option_item_save(address_), 0);
  EXPECT_EQ(g_writes, 1);
  // From now on the file is the dictionary's own dump: lower-case keys
  // padded to 30 columns, values without the semicolon.
  EXPECT_THAT(Conf(), HasSubstr("\n[setup]\naddress                        = 4\nprotocol                       = 0\n"));
  {
    // Saves inside the batch only change the dictionary; the single write happens when the batch
    // object leaves its scope, which moves the count from 1 to 2.
    OptionBatch batch(&set_);
    option_item_set_value(address_, 5);
    option_item_set_value(protocol_, 2);
    option_item_set_value(ldc_b_, 3);
    EXPECT_EQ(option_item_save(address_), 0);
    EXPECT_EQ(option_item_save(protocol_), 0);
    EXPECT_EQ(option_item_save(ldc_b_), 0);
    EXPECT_EQ(g_writes, 1);
  }
  EXPECT_EQ(g_writes, 2);
  // The written file loads back into a fresh set.
  Rebuild(kBuild);
  ASSERT_EQ(option_set_load(&set_), 0);
  EXPECT_EQ(option_item_get_value(address_), 5);
  EXPECT_EQ(option_item_get_value(protocol_), 2);
  // Only ldc_b_ was saved, yet ldc_a_ reads 3, because the two items share one key.
  EXPECT_EQ(option_item_get_value(ldc_a_), 3);
}

TEST_F(OptionFileTest, SaveAndResetRules) {
  EXPECT_EQ(option_item_save(address_), -1);  // nothing loaded yet
  ASSERT_EQ(option_set_load(&set_), 0);
  option_item_enable(address_, 0);
  // A disabled item is refused as well.
  EXPECT_EQ(option_item_save(address_), -1);
  option_item_enable(address_, 1);
  option_item_set_value(address_, 6);
  // Reset puts both the value and the applied copy back to the default 1.
  ASSERT_EQ(option_item_reset(address_), 0);
  EXPECT_EQ(option_item_get_value(address_), 1);
  EXPECT_EQ(option_item_get_applied(address_), 1);
  // Loading one item reads the file the first load wrote, where Address is still 1, since the 6
  // was never saved.
  EXPECT_EQ(option_item_load(address_), 0);
  EXPECT_EQ(option_item_get_value(address_), 1);
}

TEST_F(OptionFileTest, AFailedWriteIsReported) {
  ASSERT_EQ(option_set_load(&set_), 0);
  g_writes = 0;
  // ini_path is heap memory, so it is freed before a strdup copy pointing into the absent folder
  // /usr/missing takes its place.
  free(set_.ini_path);
  set_.ini_path = strdup("/usr/missing/conf.ini");
  option_item_set_value(address_, 2);
  EXPECT_EQ(option_item_save(address_), -1);
  EXPECT_EQ(g_writes, 0);
}

// A write that fails (disk full) keeps the file dirty: the values stay in
// the dictionary and the next flush writes them, once space is back.
TEST_F(OptionFileTest, AFailedWriteIsWrittenAgainByTheNextFlush) {
  ASSERT_EQ(option_set_load(&set_), 0);
  g_writes = 0;
  EXPECT_EQ(option_set_flush(&set_), 0);  // nothing to write
  EXPECT_EQ(g_writes, 0);
  // Each round fails a different step of the durable write with ENOSPC and saves 2 plus the step's
  // number, so each round's final check can pass only on that round's own write.
  for (PtzDurableStep step : {PtzDurableStep::kCreate, PtzDurableStep::kWrite, PtzDurableStep::kRename}) {
    SCOPED_TRACE(static_cast<int>(step));
    PtzDurableSetFailHook([&](const std::string&, PtzDurableStep s) { return s == step ? ENOSPC : 0; });
    option_item_set_value(address_, 2 + static_cast<int>(step));
    EXPECT_EQ(option_item_save(address_), -1);
    // Flush still fails while the hook is set, and the file gets no address key.
    EXPECT_EQ(option_set_flush(&set_), -1);  // still full
    EXPECT_THAT(Conf(), Not(HasSubstr("address")));
    PtzDurableSetFailHook(nullptr);
    // Deferred-write mode waits for its own write.
    set_.deferred = 1;
    // Returns 0 without writing; the pending values stay for the flush below.
    EXPECT_EQ(option_set_flush(&set_), 0);
    EXPECT_THAT(Conf(), Not(HasSubstr("address")));
    set_.deferred = 0;
    EXPECT_EQ(option_set_flush(&set_), 0);
    EXPECT_THAT(Conf(), HasSubstr("address                        = " + std::to_string(2 + static_cast<int>(step))));
    // The file is put back to a stamped one without an address key, so the next round's checks
    // start from a file that never saw a save.
    std::filesystem::remove(root_.File("/usr/conf.ini"));
    root_.Write("/usr/conf.ini", std::string("[magic]\nbuild = ") + kBuild + ";\n[setup]\n");
  }
  EXPECT_EQ(g_writes, 3);
  EXPECT_EQ(option_set_flush(&set_), 0);  // clean again: no write
  EXPECT_EQ(g_writes, 3);
}

// A file of this build that lost its [setup] section: saves are kept again.
TEST_F(OptionFileTest, AFileWithoutItsSetupSectionKeepsLaterSaves) {
  root_.Write("/usr/conf.ini", std::string("[magic]\nbuild = ") + kBuild + ";\n");
  // The stamp matches, so the file is kept as it is and Address takes its default.
  ASSERT_EQ(option_set_load(&set_), 0);
  EXPECT_EQ(option_item_get_value(address_), 1);
  option_item_set_value(address_, 6);
  ASSERT_EQ(option_item_save(address_), 0);
  Rebuild(kBuild);
  ASSERT_EQ(option_set_load(&set_), 0);
  EXPECT_EQ(option_item_get_value(address_), 6);
}

TEST_F(OptionFileTest, BuildStampDecidesOverSettingsAndPresets) {
  struct Case {
    const char* name;
    std::string conf;
    bool settings_kept;
    bool presets_kept;
  };
  const std::string good = std::string("[magic]\nbuild = ") + kBuild + ";\n[setup]\nAddress = 3;\n";
  // "cut in a line" keeps only the first 12 characters, "[magic]\nbuil", so that file holds no
  // stamp; only another build's stamp removes the presets.
  const Case cases[] = {
      {"same build", good, true, true},
      {"another build", "[magic]\nbuild = JAN-01-2020 00:00:00;\n[setup]\nAddress = 3;\n", false, false},
      {"empty file", "", false, true},
      {"no stamp", "[setup]\nAddress = 3;\n", false, true},
      {"cut in a line", good.substr(0, 12), false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Building again at the start of each case drops the values the previous case loaded.
    Rebuild(kBuild);
    root_.Write("/usr/conf.ini", c.conf);
    // SetUp removed the folder, so it is made again before the presets are written.
    std::filesystem::create_directories(root_.File("/usr/preset"));
    Preset(1);
    Preset(17);
    ASSERT_EQ(option_set_load(&set_), 0);
    EXPECT_EQ(option_item_get_value(address_), c.settings_kept ? 3 : 1);
    EXPECT_EQ(HasPreset(1), c.presets_kept);
    EXPECT_EQ(HasPreset(17), c.presets_kept);
    if (!c.settings_kept) {
      EXPECT_THAT(Conf(), HasSubstr("# This is the default ini file"));
    }
  }
}

TEST_F(OptionFileTest, ACrashDuringASaveLeavesTheOldFile) {
  ASSERT_EQ(option_set_load(&set_), 0);
  const std::string before = Conf();
  // The save runs in a child that exits with 0 from inside the hook, just before the rename;
  // reaching _exit(1) would mean the save finished without calling it.
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    PtzDurableSetBeforeRenameHook([](const std::string&) { _exit(0); });
    option_item_set_value(address_, 6);
    option_item_save(address_);
    _exit(1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);  // it ended inside the write
  // The parent sees the file exactly as the first load wrote it, and a fresh load gives the
  // default 1.
  EXPECT_EQ(Conf(), before);
  Rebuild(kBuild);
  ASSERT_EQ(option_set_load(&set_), 0);
  EXPECT_EQ(option_item_get_value(address_), 1);
}

}  // namespace
