// The signed upgrade file: its trailer check and the careful unpacking of
// its archive (see upgrade_archive.h).
#include "src/upgrade_archive.h"

#include <errno.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <memory>
#include <vector>

namespace {
constexpr int kMagicLen = 8;
constexpr int kTrailerFixed = 4 + kMagicLen;
constexpr int kBlock = 512;
constexpr size_t kLongNameMax = 4096;

bool Fail(std::string* why, const std::string& text) {
  if (why != nullptr) *why = text;
  return false;
}

struct FileCloser {
  void operator()(FILE* f) const { fclose(f); }
};
struct KeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct MdFree {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

// The path split at '/', empty and "." parts left out; false when a part is
// "..".
bool Components(const std::string& path, std::vector<std::string>* out) {
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    std::string part = path.substr(start, end - start);
    if (part == "..") return false;
    if (!part.empty() && part != ".") out->push_back(part);
    start = end + 1;
  }
  return true;
}

// An octal field of a tar header (NUL or blank ended); -1 when it is not
// one or does not fit.
int64_t Octal(const uint8_t* field, int width) {
  int64_t v = 0;
  int i = 0;
  while (i < width && field[i] == ' ') i++;
  int digits = 0;
  for (; i < width && field[i] >= '0' && field[i] <= '7'; i++, digits++) {
    if (v > (INT64_MAX >> 3)) return -1;
    v = (v << 3) | (field[i] - '0');
  }
  if (digits == 0) return -1;
  if (i < width && field[i] != ' ' && field[i] != '\0') return -1;
  return v;
}

std::string Field(const uint8_t* field, int width) {
  return std::string(reinterpret_cast<const char*>(field), strnlen(reinterpret_cast<const char*>(field), width));
}

bool ChecksumOk(const uint8_t* h) {
  int64_t want = Octal(h + 148, 8);
  int64_t sum = 0;
  for (int i = 0; i < kBlock; i++) sum += (i >= 148 && i < 156) ? ' ' : h[i];
  return want == sum;
}

// Reads exactly n bytes of the archive.
bool ReadExact(gzFile g, uint8_t* buf, size_t n) {
  while (n > 0) {
    int chunk = n > (1u << 20) ? (1 << 20) : static_cast<int>(n);
    int r = gzread(g, buf, static_cast<unsigned>(chunk));
    if (r <= 0) return false;
    buf += r;
    n -= static_cast<size_t>(r);
  }
  return true;
}

bool Skip(gzFile g, int64_t n) {
  uint8_t buf[kBlock];
  while (n > 0) {
    size_t chunk = n > kBlock ? kBlock : static_cast<size_t>(n);
    if (!ReadExact(g, buf, chunk)) return false;
    n -= static_cast<int64_t>(chunk);
  }
  return true;
}

int64_t Padded(int64_t size) { return (size + kBlock - 1) / kBlock * kBlock; }

// Holds a directory descriptor.
struct Fd {
  int fd = -1;
  explicit Fd(int f) : fd(f) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd >= 0) close(fd);
  }
};

// Opens (creating on the way) the directories of parts[0..count) below
// root, never following a link; -1 when one is not a real directory.
int OpenParent(int root, const std::vector<std::string>& parts, size_t count) {
  int cur = dup(root);
  for (size_t i = 0; i < count && cur >= 0; i++) {
    if (mkdirat(cur, parts[i].c_str(), 0755) != 0 && errno != EEXIST) {
      close(cur);
      return -1;
    }
    int next = openat(cur, parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    close(cur);
    cur = next;
  }
  return cur;
}

// Copies size bytes of the archive into a new regular file.
bool WriteMember(gzFile g, int dir, const std::string& name, int64_t size, mode_t mode, std::string* why) {
  int fd = openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) return Fail(why, "cannot create " + name);
  Fd file(fd);
  uint8_t buf[16 * 1024];
  int64_t left = size;
  while (left > 0) {
    size_t chunk = left > static_cast<int64_t>(sizeof(buf)) ? sizeof(buf) : static_cast<size_t>(left);
    if (!ReadExact(g, buf, chunk)) return Fail(why, "archive ends inside " + name);
    size_t done = 0;
    while (done < chunk) {
      ssize_t w = write(fd, buf + done, chunk - done);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) return Fail(why, "cannot write " + name);
      done += static_cast<size_t>(w);
    }
    left -= static_cast<int64_t>(chunk);
  }
  // The mode of the archive without set-id bits or write access for others.
  if (fchmod(fd, mode) != 0) return Fail(why, "cannot set the mode of " + name);
  return Skip(g, Padded(size) - size) || Fail(why, "archive ends inside " + name);
}

bool ExtractAll(gzFile g, int root, std::string* why) {
  uint8_t h[kBlock];
  std::string long_name;
  for (;;) {
    if (!ReadExact(g, h, kBlock)) return Fail(why, "archive ends without its end blocks");
    bool zero = true;
    for (uint8_t b : h) zero = zero && b == 0;
    if (zero) return true;
    if (!ChecksumOk(h)) return Fail(why, "damaged member header");
    int64_t size = Octal(h + 124, 12);
    if (size < 0) return Fail(why, "bad member size");
    char type = static_cast<char>(h[156]);
    if (type == 'L') {
      // A long name for the next member.
      if (static_cast<size_t>(size) > kLongNameMax) return Fail(why, "member name too long");
      std::vector<uint8_t> buf(static_cast<size_t>(Padded(size)));
      if (!ReadExact(g, buf.data(), buf.size())) return Fail(why, "archive ends inside a name");
      long_name = Field(buf.data(), static_cast<int>(size));
      continue;
    }
    if (type == 'x' || type == 'g') {
      // Extended attributes: not used.
      if (!Skip(g, Padded(size))) return Fail(why, "archive ends inside a header");
      continue;
    }
    std::string name = long_name;
    long_name.clear();
    if (name.empty()) {
      std::string prefix = memcmp(h + 257, "ustar", 5) == 0 ? Field(h + 345, 155) : std::string();
      name = Field(h, 100);
      if (!prefix.empty()) name = prefix + "/" + name;
    }
    std::vector<std::string> parts;
    if (!upgrade_member_name_ok(name) || !Components(name, &parts))
      return Fail(why, "member name leaves the directory: " + name);
    if (parts.empty()) {
      // "./" itself.
      if (!Skip(g, Padded(size))) return Fail(why, "archive ends inside " + name);
      continue;
    }
    bool directory = type == '5';
    int parent = OpenParent(root, parts, directory ? parts.size() : parts.size() - 1);
    if (parent < 0) return Fail(why, "not a plain directory on the way to " + name);
    Fd dir(parent);
    int64_t mode = Octal(h + 100, 8);
    mode_t perm = static_cast<mode_t>(mode < 0 ? 0644 : mode) & 0755;
    const std::string& last = parts.back();
    switch (type) {
      case '0':
      case '\0':
      case '7':
        if (!WriteMember(g, dir.fd, last, size, perm, why)) return false;
        break;
      case '5':
        if (!Skip(g, Padded(size))) return Fail(why, "archive ends inside " + name);
        break;
      case '2': {
        std::string target = Field(h + 157, 100);
        if (!upgrade_link_target_ok(name, target)) return Fail(why, "link leaves the directory: " + name);
        if (symlinkat(target.c_str(), dir.fd, last.c_str()) != 0) return Fail(why, "cannot make link " + name);
        if (!Skip(g, Padded(size))) return Fail(why, "archive ends inside " + name);
        break;
      }
      default:
        return Fail(why, std::string("member of a kind not unpacked (") + (type >= 32 && type < 127 ? type : '?') +
                             "): " + name);
    }
  }
}
}  // namespace

bool upgrade_member_name_ok(const std::string& name) {
  if (name.empty() || name[0] == '/') return false;
  std::vector<std::string> parts;
  return Components(name, &parts);
}

bool upgrade_link_target_ok(const std::string& member, const std::string& target) {
  if (target.empty() || target[0] == '/') return false;
  std::vector<std::string> base;
  if (!Components(member, &base) || base.empty()) return false;
  base.pop_back();  // the link itself
  int depth = static_cast<int>(base.size());
  size_t start = 0;
  while (start <= target.size()) {
    size_t end = target.find('/', start);
    if (end == std::string::npos) end = target.size();
    std::string part = target.substr(start, end - start);
    if (part == "..") {
      if (--depth < 0) return false;
    } else if (!part.empty() && part != ".") {
      depth++;
    }
    start = end + 1;
  }
  return true;
}

int upgrade_verify_bytes(const uint8_t* data, int64_t length, const char* key, int64_t* archive_length,
                         std::string* why) {
  if (data == nullptr || length < kTrailerFixed || memcmp(data + length - kMagicLen, UPGRADE_TRAILER_MAGIC, 8) != 0)
    return Fail(why, "no signature trailer"), -1;
  const uint8_t* n = data + length - kTrailerFixed;
  uint32_t sig_len = (static_cast<uint32_t>(n[0]) << 24) | (n[1] << 16) | (n[2] << 8) | n[3];
  if (sig_len == 0 || sig_len > UPGRADE_SIGNATURE_MAX || sig_len > length - kTrailerFixed)
    return Fail(why, "bad signature length"), -1;
  int64_t archive = length - kTrailerFixed - sig_len;
  const uint8_t* sig = data + archive;
  std::unique_ptr<FILE, FileCloser> kf(key != nullptr ? fopen(key, "re") : nullptr);
  if (!kf) return Fail(why, "no public key"), -1;
  std::unique_ptr<EVP_PKEY, KeyFree> pkey(PEM_read_PUBKEY(kf.get(), nullptr, nullptr, nullptr));
  if (!pkey) return Fail(why, "unreadable public key"), -1;
  std::unique_ptr<EVP_MD_CTX, MdFree> md(EVP_MD_CTX_new());
  if (!md || EVP_DigestVerifyInit(md.get(), nullptr, nullptr, nullptr, pkey.get()) != 1)
    return Fail(why, "public key not usable"), -1;
  if (EVP_DigestVerify(md.get(), sig, sig_len, data, static_cast<size_t>(archive)) != 1)
    return Fail(why, "signature does not match"), -1;
  if (archive_length != nullptr) *archive_length = archive;
  return 0;
}

int upgrade_verify(const char* file, const char* key, int64_t* archive_length, std::string* why) {
  std::unique_ptr<FILE, FileCloser> f(file != nullptr ? fopen(file, "re") : nullptr);
  if (!f) return Fail(why, "no upload file"), -1;
  std::vector<uint8_t> data;
  uint8_t buf[64 * 1024];
  size_t n;
  while ((n = fread(buf, 1, sizeof(buf), f.get())) > 0) data.insert(data.end(), buf, buf + n);
  if (ferror(f.get())) return Fail(why, "cannot read the upload file"), -1;
  return upgrade_verify_bytes(data.data(), static_cast<int64_t>(data.size()), key, archive_length, why);
}

int upgrade_extract(const char* archive, const char* dest, std::string* why) {
  if (archive == nullptr || dest == nullptr) return -1;
  int root = open(dest, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (root < 0) return Fail(why, "no directory to unpack into"), -1;
  Fd dir(root);
  gzFile g = gzopen(archive, "rb");
  if (g == nullptr) return Fail(why, "cannot open the archive"), -1;
  bool ok = ExtractAll(g, root, why);
  gzclose(g);
  return ok ? 0 : -1;
}
