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

#include <algorithm>
#include <deque>
#include <memory>
#include <vector>

namespace {
// The length of the marker at the very end of the upload file.
constexpr int kMagicLen = 8;
// The trailer ends the file: a 4-byte big-endian signature length, then the marker. The signature
// comes just before the trailer, and the archive is everything before the signature.
constexpr int kTrailerFixed = 4 + kMagicLen;
constexpr int kBlock = 512;
// An upper bound on a long-name member, so a forged size cannot make the unpacker allocate without
// limit.
constexpr size_t kLongNameMax = 4096;

// Always returns false, so callers can write return Fail(...) or, in int functions, return
// Fail(...), -1; a null why simply drops the reason.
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
  // The loop runs while start <= size, so the part after the last '/' is examined even when it is
  // empty. Example: "a/./b//c/" gives a, b, c. Any ".." part fails, even one that would stay
  // inside.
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
    // Returns -1 before the shift could overflow int64.
    if (v > (INT64_MAX >> 3)) return -1;
    v = (v << 3) | (field[i] - '0');
  }
  if (digits == 0) return -1;
  // Any other byte after the digits makes the field invalid.
  if (i < width && field[i] != ' ' && field[i] != '\0') return -1;
  return v;
}

std::string Field(const uint8_t* field, int width) {
  // A full-width field need not end in NUL, so the length is capped at width.
  return std::string(reinterpret_cast<const char*>(field), strnlen(reinterpret_cast<const char*>(field), width));
}

bool ChecksumOk(const uint8_t* h) {
  int64_t want = Octal(h + 148, 8);
  int64_t sum = 0;
  // The checksum field itself counts as eight blanks, and bytes are summed as unsigned values.
  for (int i = 0; i < kBlock; i++) sum += (i >= 148 && i < 156) ? ' ' : h[i];
  return want == sum;
}

// Reads exactly n bytes of the archive.
bool ReadExact(gzFile g, uint8_t* buf, size_t n) {
  while (n > 0) {
    // Pieces of at most 1 MiB keep each request within gzread's unsigned length and int result. A
    // result of 0 or less (end of data or an error) fails, which catches a truncated archive.
    int chunk = n > (1u << 20) ? (1 << 20) : static_cast<int>(n);
    int r = gzread(g, buf, static_cast<unsigned>(chunk));
    if (r <= 0) return false;
    buf += r;
    n -= static_cast<size_t>(r);
  }
  return true;
}

bool Skip(gzFile g, int64_t n) {
  // Discards n bytes through a block-sized buffer; returns false if the archive ends first.
  uint8_t buf[kBlock];
  while (n > 0) {
    size_t chunk = n > kBlock ? kBlock : static_cast<size_t>(n);
    if (!ReadExact(g, buf, chunk)) return false;
    n -= static_cast<int64_t>(chunk);
  }
  return true;
}

// Rounds up to whole 512-byte blocks: 0 stays 0, 1 and 512 give 512, and 513 gives 1024.
int64_t Padded(int64_t size) { return (size + kBlock - 1) / kBlock * kBlock; }

// Holds a directory descriptor.
struct Fd {
  int fd = -1;
  explicit Fd(int f) : fd(f) {}
  // Not copyable, so each descriptor is closed exactly once.
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd >= 0) close(fd);
  }
};

// Opens (creating on the way) the directories of parts[0..count) below
// root, never following a link; -1 when one is not a real directory.
int OpenParent(int root, const std::vector<std::string>& parts, size_t count) {
  // Works on a duplicate, so closing cur at each step never closes the caller's root. With count 0
  // the caller gets that duplicate back, and the caller owns whatever descriptor is returned.
  int cur = dup(root);
  for (size_t i = 0; i < count && cur >= 0; i++) {
    // An existing entry is accepted here; the openat that follows refuses it if it is a link or
    // not a directory.
    if (mkdirat(cur, parts[i].c_str(), 0755) != 0 && errno != EEXIST) {
      close(cur);
      return -1;
    }
    // O_NOFOLLOW together with O_DIRECTORY makes a link unpacked earlier fail to open, so no later
    // member is written through it. A failure leaves -1, which ends the loop.
    int next = openat(cur, parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    close(cur);
    cur = next;
  }
  return cur;
}

// Copies size bytes of the archive into a new regular file.
bool WriteMember(gzFile g, int dir, const std::string& name, int64_t size, mode_t mode, std::string* why) {
  // O_NOFOLLOW refuses a link already at this name, and O_TRUNC overwrites a regular file left by
  // an earlier member of the same name. The open mode is reduced by the umask, hence the fchmod
  // below.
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
      // Interrupted writes are retried; a write of 0 bytes counts as failure, since it would
      // otherwise loop forever.
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) return Fail(why, "cannot write " + name);
      done += static_cast<size_t>(w);
    }
    left -= static_cast<int64_t>(chunk);
  }
  // The mode of the archive without set-id bits or write access for others.
  if (fchmod(fd, mode) != 0) return Fail(why, "cannot set the mode of " + name);
  // The member's data is followed by padding up to the next block boundary, which must be consumed
  // before the next header is read.
  return Skip(g, Padded(size) - size) || Fail(why, "archive ends inside " + name);
}

std::string Join(const std::vector<std::string>& parts, size_t from, size_t to) {
  std::string out;
  // Joins parts [from, to) with '/'; an empty range gives an empty string.
  for (size_t i = from; i < to; i++) out += (out.empty() ? "" : "/") + parts[i];
  return out;
}

// Follows the link at parts (a path below the directory root) through the
// links unpacked so far, as the kernel would: false when the resolution
// leaves root at any step or meets an absolute target.  A name that does
// not exist is taken as a plain directory.
bool LinkResolvesInside(int root, const std::vector<std::string>& parts) {
  constexpr int kMaxHops = 40;
  std::vector<std::string> cur(parts.begin(), parts.end() - 1);
  std::deque<std::string> todo = {parts.back()};
  int hops = 0;
  while (!todo.empty()) {
    std::string part = todo.front();
    todo.pop_front();
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      // A ".." at the top of root means the path leaves root.
      if (cur.empty()) return false;
      cur.pop_back();
      continue;
    }
    cur.push_back(part);
    std::string path = Join(cur, 0, cur.size());
    struct stat st;
    // A missing name, or anything other than a link, is taken as an ordinary step.
    if (fstatat(root, path.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISLNK(st.st_mode)) continue;
    // A chain longer than the kernel follows (ELOOP) reaches nothing.
    if (++hops > kMaxHops) return true;
    char target[4096];
    ssize_t n = readlinkat(root, path.c_str(), target, sizeof(target) - 1);
    // Unreadable links and absolute targets are refused.
    if (n <= 0 || target[0] == '/') return false;
    target[n] = '\0';
    cur.pop_back();  // the target is taken from the link's directory
    std::vector<std::string> next;
    std::string text(target, static_cast<size_t>(n));
    for (size_t start = 0; start <= text.size();) {
      size_t end = text.find('/', start);
      if (end == std::string::npos) end = text.size();
      next.push_back(text.substr(start, end - start));
      start = end + 1;
    }
    // The target's parts go in front of the rest of the path. Example: link a/l to "../b/x": cur
    // is {a}, ".." empties it, then b and x stay inside. Link a/l to "../../x": the second ".."
    // meets an empty cur and fails.
    todo.insert(todo.begin(), next.begin(), next.end());
  }
  return true;
}

// Every link of the folder resolves inside it, however links lead through
// one another (a link may point through one unpacked later).
bool LinksStayInside(int root, const char* folder, const std::vector<std::vector<std::string>>& links,
                     std::string* why) {
  // With no links the folder is not even opened. This runs after every member is unpacked, so
  // links that resolve through later links are judged on the final tree.
  if (links.empty()) return true;
  // Links are resolved relative to the folder, so a link that reaches the unpack root outside the
  // folder is also refused.
  int fd = openat(root, folder, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return Fail(why, std::string("no ") + folder + " directory");
  Fd dir(fd);
  for (const std::vector<std::string>& link : links) {
    if (!LinkResolvesInside(fd, link))
      return Fail(why, "link leaves the directory: " + std::string(folder) + "/" + Join(link, 0, link.size()));
  }
  return true;
}

bool ExtractAll(gzFile g, int root, const char* folder, std::string* why) {
  uint8_t h[kBlock];
  std::string long_name;
  std::vector<std::vector<std::string>> links;  // below the folder
  for (;;) {
    // Each header is one 512-byte block. The first all-zero block ends the archive, and the link
    // check then decides the result.
    if (!ReadExact(g, h, kBlock)) return Fail(why, "archive ends without its end blocks");
    bool zero = true;
    for (uint8_t b : h) zero = zero && b == 0;
    if (zero) return LinksStayInside(root, folder, links, why);
    if (!ChecksumOk(h)) return Fail(why, "damaged member header");
    // The size is at offset 124 (12 bytes), and the type flag is at 156.
    int64_t size = Octal(h + 124, 12);
    if (size < 0) return Fail(why, "bad member size");
    char type = static_cast<char>(h[156]);
    if (type == 'L') {
      // A long name for the next member.
      if (static_cast<size_t>(size) > kLongNameMax) return Fail(why, "member name too long");
      // The padded data is read so the stream stays on a block boundary. The name ends at its
      // first NUL within size bytes and applies only to the next member, which clears it.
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
      // A ustar header may split a path into a prefix at offset 345 (155 bytes) and the name at
      // offset 0 (100 bytes).
      std::string prefix = memcmp(h + 257, "ustar", 5) == 0 ? Field(h + 345, 155) : std::string();
      name = Field(h, 100);
      if (!prefix.empty()) name = prefix + "/" + name;
    }
    std::vector<std::string> parts;
    // Rejects empty names, absolute names and any ".." part.
    if (!upgrade_member_name_ok(name) || !Components(name, &parts))
      return Fail(why, "member name leaves the directory: " + name);
    if (parts.empty()) {
      // "./" itself.
      if (!Skip(g, Padded(size))) return Fail(why, "archive ends inside " + name);
      continue;
    }
    bool directory = type == '5';
    // Everything lies inside the folder; the folder itself only as a
    // directory.
    if (parts[0] != folder || (parts.size() == 1 && !directory))
      return Fail(why, std::string("member outside ") + folder + "/: " + name);
    // A directory member opens, and creates, its own path; any other member opens its parent, so
    // its last part is created inside a directory that has already been checked.
    int parent = OpenParent(root, parts, directory ? parts.size() : parts.size() - 1);
    if (parent < 0) return Fail(why, "not a plain directory on the way to " + name);
    Fd dir(parent);
    int64_t mode = Octal(h + 100, 8);
    // Modes are masked to 0755: 04777 becomes 0755 and 0666 becomes 0644. An unreadable mode field
    // gives 0644.
    mode_t perm = static_cast<mode_t>(mode < 0 ? 0644 : mode) & 0755;
    const std::string& last = parts.back();
    switch (type) {
      // Plain, old-style (NUL) and contiguous members are all written as regular files.
      case '0':
      case '\0':
      case '7':
        if (!WriteMember(g, dir.fd, last, size, perm, why)) return false;
        break;
      case '5':
        // The directory already exists from OpenParent; its data, normally none, is skipped, and
        // its mode is not applied.
        if (!Skip(g, Padded(size))) return Fail(why, "archive ends inside " + name);
        break;
      case '2': {
        // The target is the 100-byte link-name field. It is checked here by its text, against the
        // link's place inside the folder, and checked again by full resolution once the archive is
        // done.
        std::string target = Field(h + 157, 100);
        std::vector<std::string> inside(parts.begin() + 1, parts.end());
        if (!upgrade_link_target_ok(Join(inside, 0, inside.size()), target))
          return Fail(why, "link leaves the directory: " + name);
        // symlinkat fails on an existing name, so a link never replaces an earlier member.
        if (symlinkat(target.c_str(), dir.fd, last.c_str()) != 0) return Fail(why, "cannot make link " + name);
        links.push_back(inside);
        if (!Skip(g, Padded(size))) return Fail(why, "archive ends inside " + name);
        break;
      }
      default:
        // Hard links, devices, FIFOs and every other kind end the unpacking; a non-printable type
        // is shown as '?'.
        return Fail(why, std::string("member of a kind not unpacked (") + (type >= 32 && type < 127 ? type : '?') +
                             "): " + name);
    }
  }
}
}  // namespace

bool upgrade_member_name_ok(const std::string& name) {
  // The name must be relative and free of ".." parts; "./" passes with no parts.
  if (name.empty() || name[0] == '/') return false;
  std::vector<std::string> parts;
  return Components(name, &parts);
}

bool upgrade_link_target_ok(const std::string& member, const std::string& target) {
  if (target.empty() || target[0] == '/') return false;
  std::vector<std::string> base;
  // base keeps the directories above the link; a member with no parts is refused.
  if (!Components(member, &base) || base.empty()) return false;
  base.pop_back();  // the link itself
  // depth counts levels below the link's starting directory, and each ".." must leave it at zero
  // or above. Example: member lib/l with target ../x goes 1, 0, 1 and is accepted; ../../x reaches
  // -1 and is refused; a/../../b from depth 0 goes 1, 0, -1 and is refused.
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

namespace {
// The signed message: the marker, then the SHA-512 digest of the archive
// (so the archive is hashed as a stream and never held in memory).
constexpr int kDigestLen = 64;

// The trailer's signature length, or -1 with the reason.
int64_t SignatureLength(const uint8_t* trailer, int64_t length, std::string* why) {
  // length is the length of the whole input, and the marker must occupy its last 8 bytes.
  if (length < kTrailerFixed || memcmp(trailer + 4, UPGRADE_TRAILER_MAGIC, kMagicLen) != 0)
    return Fail(why, "no signature trailer"), -1;
  // A big-endian 32-bit length.
  uint32_t sig_len = (static_cast<uint32_t>(trailer[0]) << 24) | (trailer[1] << 16) | (trailer[2] << 8) | trailer[3];
  // The signature must fit before the trailer, so archive = length-12-sig_len is never negative.
  // Example: 10000 bytes with sig_len 512 leave an archive of 9476 bytes.
  if (sig_len == 0 || sig_len > UPGRADE_SIGNATURE_MAX || sig_len > length - kTrailerFixed)
    return Fail(why, "bad signature length"), -1;
  return sig_len;
}

// Checks the signature over the marker and the archive's digest.
int VerifyDigest(const uint8_t* digest, const uint8_t* sig, size_t sig_len, const char* key, std::string* why) {
  // glibc's 'e' mode flag opens the key close-on-exec; a null key path fails as a missing key.
  std::unique_ptr<FILE, FileCloser> kf(key != nullptr ? fopen(key, "re") : nullptr);
  if (!kf) return Fail(why, "no public key"), -1;
  std::unique_ptr<EVP_PKEY, KeyFree> pkey(PEM_read_PUBKEY(kf.get(), nullptr, nullptr, nullptr));
  if (!pkey) return Fail(why, "unreadable public key"), -1;
  // The 72-byte message is the marker followed by the 64-byte digest.
  uint8_t message[kMagicLen + kDigestLen];
  memcpy(message, UPGRADE_TRAILER_MAGIC, kMagicLen);
  memcpy(message + kMagicLen, digest, kDigestLen);
  std::unique_ptr<EVP_MD_CTX, MdFree> md(EVP_MD_CTX_new());
  // No digest is named at init, so the key's type decides the scheme; the message is then checked
  // in one call.
  if (!md || EVP_DigestVerifyInit(md.get(), nullptr, nullptr, nullptr, pkey.get()) != 1)
    return Fail(why, "public key not usable"), -1;
  // Any result other than 1, whether a mismatch or an error, refuses the upload.
  if (EVP_DigestVerify(md.get(), sig, sig_len, message, sizeof(message)) != 1)
    return Fail(why, "signature does not match"), -1;
  return 0;
}

// A SHA-512 digest fed in pieces.
class Sha512 {
 public:
  // ok_ turns false at the first failure and stays false; later Add calls do nothing and Finish
  // fails.
  Sha512() : md_(EVP_MD_CTX_new()) { ok_ = md_ && EVP_DigestInit_ex(md_.get(), EVP_sha512(), nullptr) == 1; }
  void Add(const uint8_t* data, size_t n) { ok_ = ok_ && EVP_DigestUpdate(md_.get(), data, n) == 1; }
  bool Finish(uint8_t* out) {
    unsigned n = 0;
    // Also refuses a digest of unexpected length.
    return ok_ && EVP_DigestFinal_ex(md_.get(), out, &n) == 1 && n == kDigestLen;
  }

 private:
  std::unique_ptr<EVP_MD_CTX, MdFree> md_;
  bool ok_ = false;
};

// Reads exactly n bytes at offset.
bool ReadAt(int fd, uint8_t* buf, size_t n, off_t offset) {
  while (n > 0) {
    // pread leaves the file offset unchanged; reaching end of file before n bytes fails.
    ssize_t r = pread(fd, buf, n, offset);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    buf += r;
    n -= static_cast<size_t>(r);
    offset += r;
  }
  return true;
}
}  // namespace

int upgrade_verify_bytes(const uint8_t* data, int64_t length, const char* key, int64_t* archive_length,
                         std::string* why) {
  // The in-memory counterpart of upgrade_verify, with the same trailer layout.
  if (data == nullptr || length < kTrailerFixed) return Fail(why, "no signature trailer"), -1;
  int64_t sig_len = SignatureLength(data + length - kTrailerFixed, length, why);
  if (sig_len < 0) return -1;
  int64_t archive = length - kTrailerFixed - sig_len;
  Sha512 sha;
  sha.Add(data, static_cast<size_t>(archive));
  uint8_t digest[kDigestLen];
  if (!sha.Finish(digest)) return Fail(why, "cannot hash the archive"), -1;
  if (VerifyDigest(digest, data + archive, static_cast<size_t>(sig_len), key, why) != 0) return -1;
  // archive_length is written only on success.
  if (archive_length != nullptr) *archive_length = archive;
  return 0;
}

int upgrade_verify(const char* file, const char* key, int64_t* archive_length, std::string* why) {
  // O_NOFOLLOW refuses a link at the upload path; fstat on the same descriptor then requires a
  // regular file.
  int fd = file != nullptr ? open(file, O_RDONLY | O_CLOEXEC | O_NOFOLLOW) : -1;
  if (fd < 0) return Fail(why, "no upload file"), -1;
  Fd upload(fd);
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return Fail(why, "no upload file"), -1;
  int64_t length = st.st_size;
  uint8_t trailer[kTrailerFixed];
  // Checked first so the trailer offset below cannot be negative.
  if (length < kTrailerFixed) return Fail(why, "no signature trailer"), -1;
  if (!ReadAt(fd, trailer, sizeof(trailer), length - kTrailerFixed))
    return Fail(why, "cannot read the upload file"), -1;
  int64_t sig_len = SignatureLength(trailer, length, why);
  if (sig_len < 0) return -1;
  int64_t archive = length - kTrailerFixed - sig_len;
  std::vector<uint8_t> sig(static_cast<size_t>(sig_len));
  // The signature sits just after the archive.
  if (!ReadAt(fd, sig.data(), sig.size(), archive)) return Fail(why, "cannot read the upload file"), -1;
  // The archive through the digest in pieces of a fixed size.
  Sha512 sha;
  // Hashed in 64 KiB pieces, so the archive is never held in memory whole. The serial upgrade
  // truncates the file to archive_length after success.
  std::vector<uint8_t> buf(64 * 1024);
  for (int64_t at = 0; at < archive;) {
    size_t n = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(buf.size()), archive - at));
    if (!ReadAt(fd, buf.data(), n, at)) return Fail(why, "cannot read the upload file"), -1;
    sha.Add(buf.data(), n);
    at += static_cast<int64_t>(n);
  }
  uint8_t digest[kDigestLen];
  if (!sha.Finish(digest)) return Fail(why, "cannot hash the archive"), -1;
  if (VerifyDigest(digest, sig.data(), sig.size(), key, why) != 0) return -1;
  // As in the in-memory check, archive_length is written only after the signature matches.
  if (archive_length != nullptr) *archive_length = archive;
  return 0;
}

int upgrade_extract(const char* archive, const char* dest, const char* folder, std::string* why) {
  // folder must be one non-empty path component; bad arguments return -1 without setting a reason.
  if (archive == nullptr || dest == nullptr || folder == nullptr || folder[0] == '\0' || strchr(folder, '/') != nullptr)
    return -1;
  int root = open(dest, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (root < 0) return Fail(why, "no directory to unpack into"), -1;
  Fd dir(root);
  // gzopen also reads an uncompressed file as it is.
  gzFile g = gzopen(archive, "rb");
  if (g == nullptr) return Fail(why, "cannot open the archive"), -1;
  // On failure, whatever was unpacked stays under dest; the serial upgrade removes its fresh
  // directory in either case.
  bool ok = ExtractAll(g, root, folder, why);
  gzclose(g);
  return ok ? 0 : -1;
}
