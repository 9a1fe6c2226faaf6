// Builders of upgrade files for the tests: a tar writer that can also write
// what a careful unpacker must refuse, gzip, and an Ed25519 key pair that
// signs as tools/upgrade-sign does.
#pragma once
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <stdio.h>
#include <string.h>
#include <zlib.h>

#include <string>
#include <vector>

class TarWriter {
 public:
  void File(const std::string& name, const std::string& data, int mode, bool corrupt = false, size_t cut = 0) {
    Header(name, '0', data.size(), mode, "", corrupt);
    std::string body = data;
    body.resize((data.size() + 511) / 512 * 512, '\0');
    if (cut > 0) {
      out_ += body.substr(0, cut);
      cut_ = true;
      return;
    }
    out_ += body;
  }
  void Dir(const std::string& name) { Header(name, '5', 0, 0755, "", false); }
  void Link(const std::string& name, const std::string& target) { Header(name, '2', 0, 0777, target, false); }
  void Raw(const std::string& name, char type, const std::string&, const std::string& link) {
    Header(name, type, 0, 0644, link, false);
  }
  // A GNU long name record, then the file.
  void LongNameFile(const std::string& name, const std::string& data) {
    Header("././@LongLink", 'L', name.size() + 1, 0644, "", false);
    std::string body = name;
    body.resize((name.size() + 1 + 511) / 512 * 512, '\0');
    out_ += body;
    File(name.substr(0, 99), data, 0644);
  }
  std::string Finish() {
    if (!cut_) out_ += std::string(1024, '\0');
    return out_;
  }

 private:
  void Header(const std::string& name, char type, size_t size, int mode, const std::string& link, bool corrupt) {
    char h[512] = {};
    snprintf(h, 100, "%s", name.c_str());
    snprintf(h + 100, 8, "%07o", mode);
    snprintf(h + 108, 8, "%07o", 0);
    snprintf(h + 116, 8, "%07o", 0);
    snprintf(h + 124, 12, "%011lo", static_cast<unsigned long>(size));
    snprintf(h + 136, 12, "%011o", 0);
    h[156] = type;
    snprintf(h + 157, 100, "%s", link.c_str());
    memcpy(h + 257, "ustar", 6);
    memcpy(h + 263, "00", 2);
    memset(h + 148, ' ', 8);
    unsigned sum = 0;
    for (unsigned char c : h) sum += c;
    snprintf(h + 148, 8, "%06o", sum + (corrupt ? 1 : 0));
    out_.append(h, 512);
  }
  std::string out_;
  bool cut_ = false;
};

inline void WriteGzip(const std::string& path, const std::string& data) {
  gzFile g = gzopen(path.c_str(), "wb");
  gzwrite(g, data.data(), static_cast<unsigned>(data.size()));
  gzclose(g);
}

class TestKeys {
 public:
  ~TestKeys() { EVP_PKEY_free(key_); }
  // Makes the pair and writes the public half as PEM to path.
  void Make(const std::string& path) {
    key_ = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
    FILE* f = fopen(path.c_str(), "w");
    PEM_write_PUBKEY(f, key_);
    fclose(f);
  }
  // The upload file of an archive: archive, signature over the marker and
  // the archive's SHA-512 digest, length, marker.
  std::string Sign(const std::string& archive, const char* marker = "UPGSIG02") {
    uint8_t digest[64];
    unsigned dn = 0;
    EVP_Digest(archive.data(), archive.size(), digest, &dn, EVP_sha512(), nullptr);
    return Upload(archive, std::string(marker) + std::string(reinterpret_cast<char*>(digest), dn), marker);
  }
  // The upload file of the first layout: the signature over the whole
  // archive, marker "UPGSIG01".
  std::string SignWhole(const std::string& archive) { return Upload(archive, archive, "UPGSIG01"); }

 private:
  // archive | signature of message | its length | marker.
  std::string Upload(const std::string& archive, const std::string& message, const char* marker) {
    EVP_MD_CTX* md = EVP_MD_CTX_new();
    EVP_DigestSignInit(md, nullptr, nullptr, nullptr, key_);
    std::vector<uint8_t> sig(256);
    size_t n = sig.size();
    EVP_DigestSign(md, sig.data(), &n, reinterpret_cast<const uint8_t*>(message.data()), message.size());
    EVP_MD_CTX_free(md);
    std::string out = archive;
    out.append(reinterpret_cast<char*>(sig.data()), n);
    const char len[4] = {0, 0, 0, static_cast<char>(n)};
    out.append(len, 4);
    out += marker;
    return out;
  }
  EVP_PKEY* key_ = nullptr;
};
