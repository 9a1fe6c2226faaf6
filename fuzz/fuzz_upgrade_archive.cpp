// The upgrade file as it arrives by YMODEM: its signature trailer is
// checked against a key made for the run, and the same bytes are unpacked
// as an archive (gzip'd or plain tar) into a fresh directory under the
// run's root, which is removed again.
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "fuzz/fuzz_support.h"
#include "platform/host/ptz_root.h"
#include "src/upgrade_archive.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string key = [] {
    std::string path = PtzPath("/mnt/app/update_key.pub");
    std::filesystem::create_directories(PtzPath("/mnt/app"));
    EVP_PKEY* k = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
    FILE* f = fopen(path.c_str(), "w");
    if (f != nullptr && k != nullptr) PEM_write_PUBKEY(f, k);
    if (f != nullptr) fclose(f);
    EVP_PKEY_free(k);
    return path;
  }();
  int64_t length = 0;
  std::string why;
  upgrade_verify_bytes(data, static_cast<int64_t>(size), key.c_str(), &length, &why);
  std::filesystem::create_directories(PtzPath("/var"));
  FuzzPutFile("/var/update.tar.gz", data, size);
  std::string dest = PtzPath("/var/fresh");
  std::error_code ec;
  std::filesystem::remove_all(dest, ec);
  mkdir(dest.c_str(), 0700);
  upgrade_extract(PtzPath("/var/update.tar.gz").c_str(), dest.c_str(), "update", &why);
  std::filesystem::remove_all(dest, ec);
  return 0;
}
