// Writes the toolkit's GBK/Unicode lookup tables from the C library's GBK
// converter: gbktables <folder> makes <folder>/gbk2uni.tbl and
// <folder>/uni2gbk.tbl, 65536 little-endian 16-bit entries each (0: no
// mapping; every other entry of uni2gbk.tbl is a two-byte GBK code).
#include <iconv.h>
#include <stdint.h>
#include <stdio.h>

#include <string>
#include <vector>

namespace {
// One conversion of in (n bytes) into at most 4 bytes of out; the bytes
// written, or 0 when the converter has no mapping.
size_t Convert(iconv_t cd, const char* in, size_t n, unsigned char* out) {
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  char* src = const_cast<char*>(in);
  char* dst = reinterpret_cast<char*>(out);
  size_t left = n, room = 4;
  if (iconv(cd, &src, &left, &dst, &room) == static_cast<size_t>(-1) || left != 0) return 0;
  return 4 - room;
}

bool Write(const std::string& path, const std::vector<uint16_t>& table) {
  FILE* f = fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  bool ok = true;
  for (uint16_t v : table) {
    const unsigned char b[2] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8)};
    ok = ok && fwrite(b, 1, 2, f) == 2;
  }
  return fclose(f) == 0 && ok;
}
}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: gbktables <folder>\n");
    return 2;
  }
  iconv_t to_uni = iconv_open("UTF-32LE", "GBK");
  iconv_t to_gbk = iconv_open("GBK", "UTF-32LE");
  if (to_uni == reinterpret_cast<iconv_t>(-1) || to_gbk == reinterpret_cast<iconv_t>(-1)) {
    perror("gbktables: iconv_open GBK");
    return 1;
  }
  std::vector<uint16_t> gbk2uni(65536, 0), uni2gbk(65536, 0);
  for (int g = 0x8000; g <= 0xFFFF; ++g) {
    const char in[2] = {static_cast<char>(g >> 8), static_cast<char>(g & 0xFF)};
    unsigned char out[4];
    // One character of two bytes to one code point of the basic plane.
    if (Convert(to_uni, in, 2, out) == 4 && out[2] == 0 && out[3] == 0)
      gbk2uni[g] = static_cast<uint16_t>(out[0] | out[1] << 8);
  }
  for (int u = 0x80; u <= 0xFFFF; ++u) {
    if (u >= 0xD800 && u <= 0xDFFF) continue;
    const char in[4] = {static_cast<char>(u & 0xFF), static_cast<char>(u >> 8), 0, 0};
    unsigned char out[4];
    // Only two-byte codes: a one-byte result (the euro sign's 0x80) has no
    // place in a table of first byte x 256 + second byte, and would come
    // out of the conversion as a 0 byte followed by a lone lead byte.
    if (Convert(to_gbk, in, 4, out) == 2) uni2gbk[u] = static_cast<uint16_t>(out[0] << 8 | out[1]);
  }
  iconv_close(to_uni);
  iconv_close(to_gbk);
  const std::string dir = argv[1];
  if (!Write(dir + "/gbk2uni.tbl", gbk2uni) || !Write(dir + "/uni2gbk.tbl", uni2gbk)) {
    perror("gbktables: write");
    return 1;
  }
  return 0;
}
