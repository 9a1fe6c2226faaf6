// The serial upgrade on the running camera service: the upgrade command on
// the RS-232 pty, a signed upload by YMODEM, the archive unpacked under the
// root and the update script and "reboot" handed to the command runner; a
// tampered upload is deleted and the port speaks VISCA again.
#include <atomic>
#include <fstream>
#include <thread>

#include "cam/cam_fixture.h"
#include "ctlif/pty_reply.h"
#include "platform/host/ptz_runner.h"
#include "src/cam_service.h"
#include "src/filetrans.h"
#include "upgrade/upgrade_files.h"
#include "upgrade/ymodem_sender.h"

namespace {
class SerialUpgrade : public CamTest {
 protected:
  void SetUp() override {
    CamTest::SetUp();
    StartMenu();
    keys_.Make(root_.File("/mnt/app/update_key.pub"));
    PtzSetRebootHandler([this] { reboots_++; });
  }
  void TearDown() override {
    PtzSetRebootHandler(nullptr);
    CamTest::TearDown();
  }
  // The signed upload of an archive holding update/update.sh.
  std::string Upload() {
    TarWriter t;
    t.Dir("update/");
    t.File("update/update.sh", "#!/bin/sh\necho updating\n", 0644);
    std::string gz = root_.File("/tmp-archive.gz");
    WriteGzip(gz, t.Finish());
    std::ifstream in(gz, std::ios::binary);
    std::string archive((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return keys_.Sign(archive);
  }
  void Send(const char* hex) {
    std::vector<uint8_t> b = Hex(hex);
    ASSERT_EQ(write(ptyMaster_[0], b.data(), b.size()), static_cast<ssize_t>(b.size()));
  }
  // The next answer frame on the port, "" after 3 s.
  std::string Answer() { return ReadFrameHex(ptyMaster_[0], 3000); }
  // Uploads file after the upgrade command; the sender's result.
  int Upgrade(const std::string& file) {
    Send("81 01 0E 7F 20 FF");
    YmodemSender sender(ptyMaster_[0], "update.tar.gz", file);
    int ret = sender.Run();
    // The port goes back to VISCA once the upgrade has finished on "ui_menu".
    Drain();
    return ret;
  }
  TestKeys keys_;
  std::atomic<int> reboots_{0};
};

TEST_F(SerialUpgrade, SignedArchiveIsUnpackedAndRun) {
  ASSERT_EQ(Upgrade(Upload()), 0);
  EXPECT_EQ(root_.Read("/var/update/update.sh"), "#!/bin/sh\necho updating\n");
  EXPECT_EQ(std::filesystem::status(root_.File("/var/update/update.sh")).permissions() & std::filesystem::perms::others_exec,
            std::filesystem::perms::others_exec);
  std::string log = root_.Read("/sim/commands.log");
  size_t script = log.find("/var/update/update.sh\n"), reboot = log.find("reboot\n");
  EXPECT_NE(script, std::string::npos) << log;
  EXPECT_NE(reboot, std::string::npos) << log;
  EXPECT_LT(script, reboot);
  EXPECT_EQ(reboots_.load(), 1);
  // No unpacking directory is left behind.
  for (const auto& e : std::filesystem::directory_iterator(root_.File("/var")))
    EXPECT_EQ(e.path().filename().string().rfind("update.", 0) == 0, e.path().filename() == "update.tar.gz")
        << e.path();
  Send("81 09 06 11 FF");
  EXPECT_EQ(Answer(), "90 50 18 14 FF");
}

TEST_F(SerialUpgrade, TamperedArchiveIsRefused) {
  std::string file = Upload();
  file[20] ^= 0x01;
  ASSERT_EQ(Upgrade(file), 0);  // the transfer itself is fine
  EXPECT_FALSE(std::filesystem::exists(root_.File("/var/update.tar.gz")));
  EXPECT_FALSE(std::filesystem::exists(root_.File("/var/update")));
  EXPECT_EQ(root_.Read("/sim/commands.log").find("reboot"), std::string::npos);
  EXPECT_EQ(reboots_.load(), 0);
  Send("81 09 06 11 FF");
  EXPECT_EQ(Answer(), "90 50 18 14 FF");
}

TEST_F(SerialUpgrade, OtherRequestsAndPortsDoNothing) {
  cam_context* ctx = cam_get_context();
  EXPECT_EQ(cam_serial_upgrade_run(ctx, "/var", 115200, 32, &ctx->dcd), -1);
  EXPECT_EQ(cam_serial_upgrade_run(ctx, "/var", 115200, 32, nullptr), -1);
  Send("81 01 0E 7F 01 FF");  // request code 1
  Send("81 09 06 11 FF");
  EXPECT_EQ(Answer(), "90 50 18 14 FF");
}
}  // namespace
