// The serial firmware upgrade: message 293 with request code 32 turns the
// port it came from into a YMODEM receiver.  Runs on "ui_menu" and blocks it
// for the whole transfer.  Step 1: the interface stops and the port reopens
// at the upgrade baud rate; step 2: the upload file arrives by YMODEM; step
// 3: its signature is checked against the camera's public key; step 4: the
// archive is unpacked into a fresh directory that then becomes
// /var/update; step 5: the update script and "reboot" go through the
// command runner.  Whatever fails, the port goes back to the interface at
// its old baud rate.
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/host/ptz_root.h"
#include "platform/host/ptz_runner.h"
#include "src/cam_service.h"
#include "src/filetrans.h"
#include "src/upgrade_archive.h"
#include "ui/ui_timer.h"

namespace {
constexpr int kUpgradeRequest = 32;
constexpr int kTries = 10;
const char kUpload[] = "/var/update.tar.gz";
const char kUpdateDir[] = "/var/update";
const char kUpdateScript[] = "/var/update/update.sh";
// The public key that signs upgrades, kept on the camera.
const char kPublicKey[] = "/mnt/app/update_key.pub";

// Step 4: a fresh directory next to /var/update gets the archive; when it
// holds the update script, it replaces /var/update.  0 or -1.
int Unpack() {
  std::string fresh = PtzPath("/var/update.XXXXXX");
  if (mkdtemp(fresh.data()) == nullptr) {
    printf("upgrade: no directory to unpack into\n");
    return -1;
  }
  std::string why;
  int ret = upgrade_extract(PtzPath(kUpload).c_str(), fresh.c_str(), "update", &why);
  std::error_code ec;
  std::string unpacked = fresh + "/update";
  struct stat st;
  if (ret == 0 && (lstat((unpacked + "/update.sh").c_str(), &st) != 0 || !S_ISREG(st.st_mode))) {
    why = "no update/update.sh in the archive";
    ret = -1;
  }
  if (ret == 0) {
    std::string target = PtzPath(kUpdateDir);
    std::filesystem::remove_all(target, ec);
    if (rename(unpacked.c_str(), target.c_str()) != 0) {
      why = "cannot move the update into place";
      ret = -1;
    }
  }
  if (ret != 0) printf("upgrade: archive refused: %s\n", why.c_str());
  std::filesystem::remove_all(fresh, ec);
  return ret;
}

// Steps 3 to 5 on a received upload: 0 when the update ran; -1 when the
// upload was refused (it is deleted).
int Install() {
  std::string upload = PtzPath(kUpload);
  int64_t archive_length = 0;
  std::string why;
  if (upgrade_verify(upload.c_str(), PtzPath(kPublicKey).c_str(), &archive_length, &why) != 0) {
    printf("upgrade: %s refused: %s\n", kUpload, why.c_str());
    unlink(upload.c_str());
    return -1;
  }
  // From here on the file is the archive alone.
  if (truncate(upload.c_str(), archive_length) != 0 || Unpack() != 0) {
    unlink(upload.c_str());
    return -1;
  }
  // chmod a+x of the script.
  std::string script = PtzPath(kUpdateScript);
  struct stat st;
  if (lstat(script.c_str(), &st) == 0) chmod(script.c_str(), (st.st_mode & 07777 & ~06000) | 0111);
  PtzSystem(kUpdateScript);
  PtzSystem("reboot");
  return 0;
}
}  // namespace

int cam_serial_upgrade_run(cam_context* ctx, const char*, int baud, int request, cam_interface_t* iface) {
  // Step 1: only a serial port takes an upload, and only on request 32.
  if (iface == nullptr || iface->fifo == nullptr || iface->tty_path == nullptr) return -1;
  if (request != kUpgradeRequest) return 0;
  int old_baud = iface->baud;
  const char* tty = iface->tty_path;
  if (ctx != nullptr && ctx->view_timer != nullptr) ui_timer_stop(ctx->view_timer);
  cam_interface_stop(iface);
  // Step 2: the port carries YMODEM only.
  int fd = cam_tty_open(tty, baud);
  int ret = fd >= 0 ? filetrans_receive(fd, kUpload, kTries) : -1;
  if (fd >= 0) close(fd);
  if (ret == 0) Install();
  // Back to the protocol at the old rate (also when the reboot returns).
  iface->baud = old_baud;
  cam_interface_start(iface);
  if (ctx != nullptr && ctx->view_timer != nullptr) ui_timer_start(ctx->view_timer);
  return 0;
}
