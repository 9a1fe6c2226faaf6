// Directory creation, checked fread/fwrite and the file and folder copies,
// all inside a fresh test root.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "app/module/pub/commonfunction/commonfunction.h"
#include "app/module/pub/commonfunction/filecopy.h"
#include "platform/host/ptz_durable.h"
#include "test_root.h"

namespace {

namespace fs = std::filesystem;

// umask 0 for the test, so the modes the code asks for show unmasked.
class CommonFiles : public RootedTest {
 protected:
  // A zero umask makes the modes that the code requests show up exactly. TearDown restores the
  // mask and clears the rename hook, so no later test inherits them.
  void SetUp() override { oldMask_ = umask(0); }
  void TearDown() override {
    umask(oldMask_);
    PtzDurableSetBeforeRenameHook(nullptr);
  }
  // Device paths are resolved inside the test root. The mask 07777 keeps the permission, setuid,
  // setgid and sticky bits and drops the file-type bits.
  mode_t Mode(const std::string& devicePath) {
    struct stat st = {};
    EXPECT_EQ(stat(root_.File(devicePath).c_str(), &st), 0) << devicePath;
    return st.st_mode & 07777;
  }
  bool IsDir(const std::string& devicePath) { return fs::is_directory(root_.File(devicePath)); }

 private:
  mode_t oldMask_ = 0;
};

TEST_F(CommonFiles, MakeDirectoryCreatesEveryLevelUnderTheRoot) {
  EXPECT_EQ(MakeDirectory("/mnt/app/a/b/c"), 1);
  for (const char* d : {"/mnt/app/a", "/mnt/app/a/b", "/mnt/app/a/b/c"}) {
    ASSERT_TRUE(IsDir(d)) << d;
    EXPECT_EQ(Mode(d), 0755u) << d << ": not world-writable";
  }
  // Checking the bare host path confirms the folders were created only under the test root.
  EXPECT_FALSE(fs::exists("/mnt/app/a/b/c")) << "created on the host itself";
  EXPECT_EQ(MakeDirectory("/mnt/app/a/b/c"), 1) << "existing folders are fine";
  EXPECT_EQ(MakeDirectory("/usr/x/y/"), 1) << "trailing slash";
  EXPECT_TRUE(IsDir("/usr/x/y"));
  EXPECT_EQ(MakeDirectory("/"), 1);
}

TEST_F(CommonFiles, MakeDirectoryRejectsBadPaths) {
  // "/mnt/app/" is 9 characters, so longest is exactly 255 characters and is accepted, while
  // tooLong, at 256, is rejected.
  std::string longest = "/mnt/app/" + std::string(255 - 9, 'l');
  std::string tooLong = longest + "l";
  struct Case {
    std::string path;
    int rc;
  };
  // A doubled slash anywhere is rejected, including a trailing "//", even though a single trailing
  // slash is accepted.
  const Case cases[] = {
      {"mnt/app/rel", 0}, {"", 0}, {"/mnt//app/z", 0}, {"/mnt/app/z//", 0}, {tooLong, 0}, {longest, 1},
  };
  for (const Case& c : cases) EXPECT_EQ(MakeDirectory(c.path.c_str()), c.rc) << c.path;
  // A rejected path must not create even part of its tree.
  EXPECT_FALSE(fs::exists(root_.File("/mnt/app/z")));
  EXPECT_TRUE(IsDir(longest));
  EXPECT_EQ(MakeDirectory(NULL), 0);

  root_.Write("/mnt/app/plain", "a file");
  // A regular file at the target or in a parent position makes creation fail.
  EXPECT_EQ(MakeDirectory("/mnt/app/plain"), 0) << "a file in the way is not a folder";
  EXPECT_EQ(MakeDirectory("/mnt/app/plain/sub"), 0);
}

TEST_F(CommonFiles, CheckedReadAndWriteRejectBadArguments) {
  FILE* f = fopen(root_.File("/mnt/app/data").c_str(), "w+b");
  ASSERT_NE(f, nullptr);
  char buf[16] = "0123456789abcde";
  struct Case {
    void* buf;
    size_t size, count;
    FILE* file;
  };
  // Each case has exactly one bad argument: a null buffer, a zero size, a zero count or a null
  // stream. Both calls must return 0 for each case.
  const Case cases[] = {{NULL, 1, 4, f}, {buf, 0, 4, f}, {buf, 1, 0, f}, {buf, 1, 4, NULL}};
  for (const Case& c : cases) {
    EXPECT_EQ(safeFwrite(c.buf, c.size, c.count, c.file), 0u);
    EXPECT_EQ(safeFread(c.buf, c.size, c.count, c.file), 0u);
  }
  // A position of 0 shows that no rejected write reached the stream.
  EXPECT_EQ(ftell(f), 0) << "nothing written by a rejected call";
  fclose(f);
}

TEST_F(CommonFiles, CheckedReadAndWriteCountWholeElements) {
  FILE* f = fopen(root_.File("/mnt/app/data").c_str(), "w+b");
  ASSERT_NE(f, nullptr);
  const char text[] = "0123456789";
  EXPECT_EQ(safeFwrite(text, 1, 10, f), 10u);
  rewind(f);
  char in[16] = {};
  // The count is in whole elements: 10 bytes / 4 = 2, so only the first 8 bytes are checked.
  EXPECT_EQ(safeFread(in, 4, 4, f), 2u) << "10 bytes hold two whole 4-byte elements";
  EXPECT_EQ(std::string(in, 8), "01234567");
  rewind(f);
  EXPECT_EQ(safeFread(in, 5, 2, f), 2u);
  EXPECT_EQ(std::string(in, 10), "0123456789");
  fclose(f);
}

// The i / 251 term shifts the byte sequence every 251 bytes, so the content does not repeat every
// 256 bytes and a misplaced block would change the copy.
std::string Pattern(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 7 + i / 251) & 0xff);
  return s;
}

TEST_F(CommonFiles, CopyFileCopiesEveryBlockAndReplacesTheTargetWhole) {
  const std::string data = Pattern(3 * 1024 + 17);  // several blocks and a tail
  root_.Write("/var/conf.ini", data);
  root_.Write("/usr/conf.ini", "old settings");
  std::string seenBeforeRename;
  // The hook runs just before the rename and records what the target holds at that moment.
  PtzDurableSetBeforeRenameHook([&](const std::string&) { seenBeforeRename = root_.Read("/usr/conf.ini"); });

  testing::internal::CaptureStdout();
  EXPECT_EQ(copy_file("/var/conf.ini", "/usr/conf.ini"), 0);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(root_.Read("/usr/conf.ini"), data);
  EXPECT_EQ(seenBeforeRename, "old settings") << "the old file stays whole until the new one is complete";
  EXPECT_NE(out.find("/var/conf.ini"), std::string::npos);
  EXPECT_NE(out.find("/usr/conf.ini"), std::string::npos);

  // An empty source must still produce a zero-length target.
  root_.Write("/var/empty", "");
  EXPECT_EQ(copy_file("/var/empty", "/usr/empty"), 0);
  EXPECT_TRUE(fs::exists(root_.File("/usr/empty")));
  EXPECT_EQ(fs::file_size(root_.File("/usr/empty")), 0u);
}

TEST_F(CommonFiles, CopyFileFailuresLeaveTheTargetAlone) {
  root_.Write("/usr/conf.ini", "old settings");
  testing::internal::CaptureStdout();
  EXPECT_EQ(copy_file("/var/missing.ini", "/usr/conf.ini"), -1);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("open source file failed"), std::string::npos) << out;
  EXPECT_EQ(root_.Read("/usr/conf.ini"), "old settings");

  root_.Write("/var/conf.ini", "new");
  testing::internal::CaptureStdout();
  // The destination's parent folder does not exist, so creating the file fails and copy_file
  // returns -1.
  EXPECT_EQ(copy_file("/var/conf.ini", "/usr/nofolder/conf.ini"), -1);
  out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("create file failed"), std::string::npos) << out;

  EXPECT_EQ(copy_file(NULL, "/usr/conf.ini"), -1);
  EXPECT_EQ(copy_file("/var/conf.ini", NULL), -1);
}

// The tree holds nested folders, a folder whose name ends in '.', and a dotfile, to show which
// entries the copy follows.
TEST_F(CommonFiles, CopyFolderCopiesTheTree) {
  MakeDirectory("/var/preset/sub/deeper");
  MakeDirectory("/var/preset/skip.");
  root_.Write("/var/preset/p1.dat", "one");
  root_.Write("/var/preset/sub/p2.dat", Pattern(2000));
  root_.Write("/var/preset/sub/deeper/p3.dat", "three");
  root_.Write("/var/preset/skip./hidden", "x");
  root_.Write("/var/preset/.dotfile", "dot");

  testing::internal::CaptureStdout();
  EXPECT_EQ(copy_folder("/var/preset", "/usr/preset/copy"), 0);
  std::string out = testing::internal::GetCapturedStdout();

  EXPECT_EQ(Mode("/usr/preset/copy"), 0755u);
  EXPECT_EQ(root_.Read("/usr/preset/copy/p1.dat"), "one");
  EXPECT_EQ(root_.Read("/usr/preset/copy/sub/p2.dat"), Pattern(2000));
  EXPECT_EQ(root_.Read("/usr/preset/copy/sub/deeper/p3.dat"), "three");
  EXPECT_EQ(root_.Read("/usr/preset/copy/.dotfile"), "dot") << "only folders ending in '.' are passed over";
  EXPECT_FALSE(fs::exists(root_.File("/usr/preset/copy/skip.")));
  // Each copied file is logged with this exact text, including "cop".
  EXPECT_NE(out.find("cop /var/preset/p1.dat to /usr/preset/copy/p1.dat success\n"), std::string::npos) << out;

  // Into an existing folder: files are replaced, others kept.
  root_.Write("/var/preset/p1.dat", "one again");
  // The destination file is absent from the source; the second copy must keep it.
  root_.Write("/usr/preset/copy/extra", "kept");
  testing::internal::CaptureStdout();
  EXPECT_EQ(copy_folder("/var/preset", "/usr/preset/copy"), 0);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(root_.Read("/usr/preset/copy/p1.dat"), "one again");
  EXPECT_EQ(root_.Read("/usr/preset/copy/extra"), "kept");
}

TEST_F(CommonFiles, CopyFolderFailures) {
  // A missing source returns -1 before the destination is created.
  EXPECT_EQ(copy_folder("/var/nothing", "/usr/preset/x"), -1);
  EXPECT_FALSE(fs::exists(root_.File("/usr/preset/x"))) << "nothing happens without a source";

  MakeDirectory("/var/preset");
  root_.Write("/var/preset/p1.dat", "one");
  testing::internal::CaptureStdout();
  // copy_folder does not create missing parents of the destination; it fails with "create dir
  // failed".
  EXPECT_EQ(copy_folder("/var/preset", "/usr/missing/parent"), -1);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("create dir failed"), std::string::npos) << out;
}

TEST(CommonPathHelpers, JoinEndsWithAndIsDir) {
  struct Case {
    const char* first;
    const char* second;
    std::string joined;
  };
  const Case cases[] = {
      {"/var/preset", "p1", "/var/preset/p1"},
      {"/var/preset/", "p1", "/var/preset/p1"},
      {"", "p1", "/p1"},
      {"/", "p1", "/p1"},
  };
  // Exactly one slash separates the parts, even when the first part is empty or already ends in
  // '/'.
  for (const Case& c : cases) EXPECT_EQ(path_join(c.first, c.second), c.joined) << c.first;
  // No fixed buffer: long names come through whole.
  std::string longDir = "/" + std::string(600, 'd');
  std::string longName(600, 'n');
  EXPECT_EQ(path_join(longDir.c_str(), longName.c_str()), longDir + "/" + longName);

  // ends_with returns 1 only when the last character matches; an empty string and null both give
  // 0.
  EXPECT_EQ(ends_with("abc.", '.'), 1);
  EXPECT_EQ(ends_with("a.bc", '.'), 0);
  EXPECT_EQ(ends_with("", '.'), 0);
  EXPECT_EQ(ends_with(NULL, '.'), 0);

  // A plain TEST has no fixture, so a local root is made. Its fresh tree already contains /mnt/app
  // as a folder.
  TestRoot root;
  EXPECT_EQ(is_dir("/mnt/app"), 1);
  root.Write("/mnt/app/f", "x");
  EXPECT_EQ(is_dir("/mnt/app/f"), 0);
  EXPECT_EQ(is_dir("/mnt/app/none"), 0);
  EXPECT_EQ(is_dir(NULL), 0);
}

}  // namespace
