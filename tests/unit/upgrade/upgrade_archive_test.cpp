// The signed upgrade file: the signature trailer against a key pair made
// here, and the unpacking of small archives built member by member, one row
// per kind of member that must be refused.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <stdio.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "src/upgrade_archive.h"
#include "test_root.h"
#include "upgrade/upgrade_files.h"

namespace {
namespace fs = std::filesystem;

// Each test gets a fresh Ed25519 pair whose public half is written as PEM to the path that Verify
// and upgrade_verify read.
class UpgradeSignature : public RootedTest {
 protected:
  void SetUp() override { keys_.Make(root_.File("/mnt/app/update_key.pub")); }
  // Checks the upload from memory; 0 means accepted, -1 refused. On success length holds the size
  // of the archive part, and why holds a reason when refused.
  int Verify(const std::string& file, int64_t* length, std::string* why) {
    return upgrade_verify_bytes(reinterpret_cast<const uint8_t*>(file.data()), static_cast<int64_t>(file.size()),
                                root_.File("/mnt/app/update_key.pub").c_str(), length, why);
  }
  TestKeys keys_;
};

TEST_F(UpgradeSignature, OnlyTheSignedArchivePasses) {
  std::string archive = "an archive of some length";
  // The upload is archive, 64-byte signature, 4-byte big-endian length and "UPGSIG02", so the
  // length reported back must be the 25 bytes of the archive string.
  std::string good = keys_.Sign(archive);
  int64_t length = 0;
  std::string why;
  ASSERT_EQ(Verify(good, &length, &why), 0) << why;
  EXPECT_EQ(length, static_cast<int64_t>(archive.size()));

  TestKeys other;
  other.Make(root_.File("/tmp-other.pub"));
  std::string tampered = good;
  // Flips a bit inside the archive part, so its SHA-512 digest no longer matches the signed one.
  tampered[3] ^= 1;
  std::string long_sig = good;
  // Sets the low byte of the big-endian length to 127. 127 signature bytes plus the 12-byte
  // trailer exceed the 101-byte file (25 + 64 + 12).
  long_sig[long_sig.size() - 9] = 0x7F;  // signature length beyond the file
  struct {
    const char* name;
    std::string file;
  } refused[] = {
      {"tampered", tampered},
      {"unsigned", archive},
      {"other key", other.Sign(archive)},
      {"signature length too large", long_sig},
      {"trailer only", good.substr(good.size() - 12)},
      {"empty", ""},
  };
  for (auto& r : refused) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(Verify(r.file, &length, &why), -1);
  }
  // With the key file gone, even the good upload is refused, and the reason names the missing key.
  fs::remove(root_.File("/mnt/app/update_key.pub"));
  EXPECT_EQ(Verify(good, &length, &why), -1);
  EXPECT_EQ(why, "no public key");
}

// The file form gives the same answers as the bytes form, and an upload
// whose signature covers the archive itself (the first layout) or carries
// the first marker is refused.
TEST_F(UpgradeSignature, FileFormAgreesAndTheFirstLayoutIsRefused) {
  std::string archive(200000, 'a');
  // Varied bytes, so a flipped bit far into the archive changes real content that the digest must
  // cover.
  for (size_t i = 0; i < archive.size(); i++) archive[i] = static_cast<char>(i * 31 % 251);
  std::string good = keys_.Sign(archive);
  std::string tampered = good;
  tampered[150000] ^= 0x40;
  struct {
    const char* name;
    std::string file;
    int result;
  } cases[] = {
      {"good", good, 0},
      {"tampered far into the archive", tampered, -1},
      {"first layout", keys_.SignWhole(archive), -1},
      {"first marker on the digest", keys_.Sign(archive, "UPGSIG01"), -1},
  };
  std::string path = root_.File("/var/update.tar.gz");
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case overwrites the same upload path, and trunc drops the previous case's bytes.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << c.file;
    int64_t length = 0;
    std::string why;
    EXPECT_EQ(upgrade_verify(path.c_str(), root_.File("/mnt/app/update_key.pub").c_str(), &length, &why), c.result)
        << why;
    // The bytes form must give the same result for each case as the file form.
    EXPECT_EQ(Verify(c.file, &length, &why), c.result);
    if (c.result == 0) {
      EXPECT_EQ(length, static_cast<int64_t>(archive.size()));
    }
  }
}

// An upload far larger than the memory the checker may take is read in
// pieces: in a child limited to 16 MiB of data beyond what it holds, the
// 96 MiB upload is hashed whole and refused for its signature, not for
// memory.
TEST_F(UpgradeSignature, LargeUploadIsCheckedInBoundedMemory) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer's own mappings count against the data limit";
#else
  std::string path = root_.File("/var/update.tar.gz");
  // 96 << 20 is 100663296 bytes, six times the 16 MiB the child may add.
  const off_t archive = 96 << 20;
  {
    std::ofstream(path, std::ios::binary | std::ios::trunc);
    // Extends the empty file to 96 MiB of zeros without writing them.
    ASSERT_EQ(truncate(path.c_str(), archive), 0);  // a sparse archive of zeros
    std::string trailer(64, '\x5A');
    // A well-formed trailer of 64 signature bytes, length 0x40 and the current marker, so the
    // upload gets as far as the signature check and fails there.
    trailer += std::string("\0\0\0\x40", 4) + "UPGSIG02";
    std::ofstream f(path, std::ios::binary | std::ios::app);
    f << trailer;
  }
  std::string key = root_.File("/mnt/app/update_key.pub");
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    long data_kb = 0;
    FILE* status = fopen("/proc/self/status", "r");
    char line[256];
    while (status != nullptr && fgets(line, sizeof(line), status) != nullptr)
      if (sscanf(line, "VmData: %ld kB", &data_kb) == 1) break;
    if (status != nullptr) fclose(status);
    struct rlimit limit;
    // The limit is the child's current data size plus 16 MiB. With VmData at 20000 kB it is (20000
    // + 16384) * 1024 bytes. Exit 2 means the limit could not be set.
    limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(data_kb + 16 * 1024) * 1024;
    if (data_kb == 0 || setrlimit(RLIMIT_DATA, &limit) != 0) _exit(2);
    int64_t length = 0;
    std::string why;
    int ret = upgrade_verify(path.c_str(), key.c_str(), &length, &why);
    // Only a refusal for a bad signature exits 0. Any other reason, such as running out of memory,
    // exits 1.
    _exit(ret == -1 && why == "signature does not match" ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // A checker killed by a signal shows up here, with the signal number.
  ASSERT_TRUE(WIFEXITED(status)) << "the checker died (signal " << WTERMSIG(status) << ")";
  EXPECT_EQ(WEXITSTATUS(status), 0);
#endif
}

class UpgradeExtract : public RootedTest {
 protected:
  // Unpacks archive bytes (gzip'd) into a fresh directory; the result.
  int Extract(const std::string& tar, std::string* why) {
    // Writes the gzip'd tar, recreates /var/fresh empty, and unpacks only what lies under the
    // "update" folder.
    std::string path = root_.File("/var/update.tar.gz");
    WriteGzip(path, tar);
    dest_ = root_.File("/var/fresh");
    fs::remove_all(dest_);
    fs::create_directory(dest_);
    return upgrade_extract(path.c_str(), dest_.c_str(), "update", why);
  }
  std::string dest_;
};

TEST_F(UpgradeExtract, UnpacksFilesDirectoriesAndInnerLinks) {
  TarWriter t;
  t.Dir("update/");
  t.File("update/update.sh", "#!/bin/sh\necho updating\n", 0755);
  // A leading "./" on a member name is accepted.
  t.File("./update/lib/data.bin", std::string(3000, 'x'), 0644);
  t.Link("update/current", "lib/data.bin");
  // Links through links that stay inside the folder.
  t.Link("update/lib/top", "..");
  t.Link("update/again", "lib/top/current");
  t.Link("update/loop", "loop");
  // The header carries only the first 99 characters, but the file must appear under the full
  // 157-character name from the long-name record.
  t.LongNameFile(std::string("update/") + std::string(150, 'n'), "long");
  std::string why;
  ASSERT_EQ(Extract(t.Finish(), &why), 0) << why;
  EXPECT_EQ(root_.Read("/var/fresh/update/update.sh"), "#!/bin/sh\necho updating\n");
  EXPECT_EQ(fs::status(dest_ + "/update/update.sh").permissions() & fs::perms::owner_exec, fs::perms::owner_exec);
  EXPECT_EQ(fs::file_size(dest_ + "/update/lib/data.bin"), 3000u);
  EXPECT_EQ(fs::read_symlink(dest_ + "/update/current"), "lib/data.bin");
  EXPECT_EQ(root_.Read("/var/fresh/update/" + std::string(150, 'n')), "long");
}

// What the field's tar writes (GNU format, directories first, long names).
TEST_F(UpgradeExtract, UnpacksWhatTarWrites) {
  std::string tree = root_.File("/src");
  // A 120-character directory name does not fit tar's 100-byte name field, so tar writes a
  // long-name record for it.
  std::string deep = "update/" + std::string(120, 'd');
  fs::create_directories(tree + "/" + deep);
  std::ofstream(tree + "/update/update.sh") << "#!/bin/sh\n";
  std::ofstream(tree + "/" + deep + "/f") << "deep";
  fs::create_symlink("update.sh", tree + "/update/run");
  std::string archive = root_.File("/var/update.tar.gz");
  std::string cmd = "tar -C '" + tree + "' -czf '" + archive + "' update";
  // Needs a tar on the PATH that can gzip.
  ASSERT_EQ(system(cmd.c_str()), 0);
  dest_ = root_.File("/var/fresh");
  fs::create_directory(dest_);
  std::string why;
  ASSERT_EQ(upgrade_extract(archive.c_str(), dest_.c_str(), "update", &why), 0) << why;
  EXPECT_EQ(root_.Read("/var/fresh/update/update.sh"), "#!/bin/sh\n");
  EXPECT_EQ(root_.Read("/var/fresh/" + deep + "/f"), "deep");
  EXPECT_EQ(fs::read_symlink(dest_ + "/update/run"), "update.sh");
}

TEST_F(UpgradeExtract, RefusesMembersThatReachOutside) {
  struct Case {
    const char* name;
    void (*build)(TarWriter*);
  };
  // Each row is an archive of its own. Each must fail with a reason, leave no /x at the root and
  // write no update/sub/f.
  const Case cases[] = {
      {"absolute name", [](TarWriter* t) { t->File("/etc/passwd", "x", 0644); }},
      {"dot-dot", [](TarWriter* t) { t->File("update/../../x", "x", 0644); }},
      {"absolute link", [](TarWriter* t) { t->Link("update/l", "/etc"); }},
      {"link climbing out", [](TarWriter* t) { t->Link("update/l", "../../x"); }},
      {"write through an inner link",
       [](TarWriter* t) {
         t->Dir("update/sub/");
         t->Link("update/l", "sub");
         // update/l points inside, but a file unpacked through it would land in update/sub, so the
         // archive is refused.
         t->File("update/l/f", "x", 0644);
       }},
      {"hard link", [](TarWriter* t) { t->Raw("update/h", '1', "", "update/x"); }},
      {"device node", [](TarWriter* t) { t->Raw("update/d", '3', "", ""); }},
      {"link to the folder's parent", [](TarWriter* t) { t->Link("update/up", ".."); }},
      {"link out through another link",
       [](TarWriter* t) {
         t->Dir("update/a/");
         t->Link("update/a/up", "..");
         // a/up is update, so a/up/.. is the parent of the folder.
         t->Link("update/x", "a/up/..");
       }},
      {"link out through a link unpacked later",
       [](TarWriter* t) {
         // Refused even though a/up does not exist yet when x is unpacked.
         t->Link("update/x", "a/up/../x");
         t->Dir("update/a/");
         t->Link("update/a/up", "..");
       }},
      {"member outside the folder", [](TarWriter* t) { t->File("other/x", "x", 0644); }},
      {"the folder as a file", [](TarWriter* t) { t->File("update", "x", 0644); }},
      {"the folder as a link", [](TarWriter* t) { t->Link("update", "."); }},
      {"damaged header", [](TarWriter* t) { t->File("update/x", "x", 0644, /*corrupt=*/true); }},
      {"archive cut short", [](TarWriter* t) { t->File("update/x", std::string(2000, 'y'), 0644, false, 600); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TarWriter t;
    c.build(&t);
    std::string why;
    EXPECT_EQ(Extract(t.Finish(), &why), -1);
    EXPECT_FALSE(why.empty());
    EXPECT_FALSE(fs::exists(root_.File("/x")));
    EXPECT_FALSE(fs::exists(dest_ + "/update/sub/f"));
  }
}

TEST(UpgradeNames, LinkTargetsStayInside) {
  struct {
    const char* member;
    const char* target;
    bool ok;
  } cases[] = {
      {"a/b/l", "../c", true},     {"a/b/l", "../../c", true}, {"a/b/l", "../../../c", false},
      {"a/l", "/etc/passwd", false}, {"l", "x/../../y", false}, {"a/l", "./b/./c", true},
      {"a/l", "", false},
  };
  for (auto& c : cases) EXPECT_EQ(upgrade_link_target_ok(c.member, c.target), c.ok) << c.member << " -> " << c.target;
  EXPECT_TRUE(upgrade_member_name_ok("update/update.sh"));
  // Absolute, climbing and empty member names are refused.
  EXPECT_FALSE(upgrade_member_name_ok("/update"));
  EXPECT_FALSE(upgrade_member_name_ok("a/../../b"));
  EXPECT_FALSE(upgrade_member_name_ok(""));
}
}  // namespace
