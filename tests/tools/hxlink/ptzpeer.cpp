// Test peer of the ring and queue between ptzd and hxlink.
//
//   ptzpeer produce <len>...        puts one packet per length with ptzd's
//                                   producer (byte i = (i + len) & 0xff)
//   ptzpeer consume <count> <dir>   attaches as hxlink does, prints "ready",
//                                   writes each packet read to <dir>/<n>.bin
//
// Lines on standard output report what happened; the exit status is 0 when
// everything was done.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "hxlink/share_memory.h"

namespace {

int Produce(int argc, char** argv) {
  // Never destroyed: the segment outlives the producer, as on the camera.
  CShareMemory& producer = *new CShareMemory(CShareMemory::kProducer);
  if (!producer.IsAttached()) {
    printf("not attached\n");
    return 1;
  }
  int rc = 0;
  for (int i = 0; i < argc; ++i) {
    unsigned len = static_cast<unsigned>(strtoul(argv[i], nullptr, 0));
    std::vector<uint8_t> p(len);
    for (unsigned j = 0; j < len; ++j) p[j] = static_cast<uint8_t>(j + len);
    int put = producer.PutH26xBuffer(p.data(), len);
    printf("put %u %d\n", len, put);
    if (put != static_cast<int>(len)) rc = 1;
  }
  fflush(stdout);
  return rc;
}

int Consume(int count, const std::string& dir) {
  CShareMemory* consumer = new CShareMemory(CShareMemory::kConsumer);
  if (!consumer->IsAttached()) {
    printf("not attached\n");
    return 1;
  }
  printf("ready\n");
  fflush(stdout);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  for (int n = 0; n < count;) {
    uint8_t* data = nullptr;
    int size = 0;
    if (consumer->GetH26xBuffer(&data, &size) != 0) {
      if (size < 0) printf("framing error\n");
      if (std::chrono::steady_clock::now() > deadline) {
        printf("timed out after %d packets\n", n);
        return 1;
      }
      usleep(1000);
      continue;
    }
    std::string path = dir + "/" + std::to_string(n) + ".bin";
    FILE* f = fopen(path.c_str(), "wb");
    if (f == nullptr || fwrite(data, 1, static_cast<size_t>(size), f) != static_cast<size_t>(size)) return 1;
    fclose(f);
    printf("got %d\n", size);
    fflush(stdout);
    ++n;
  }
  return 0;  // the handle is never destroyed: the segment stays for the next peer
}

}  // namespace

int main(int argc, char** argv) {
  setvbuf(stdout, nullptr, _IOLBF, 0);
  if (argc >= 2 && strcmp(argv[1], "produce") == 0) return Produce(argc - 2, argv + 2);
  if (argc == 4 && strcmp(argv[1], "consume") == 0) return Consume(atoi(argv[2]), argv[3]);
  fprintf(stderr, "usage: ptzpeer produce <len>... | consume <count> <dir>\n");
  return 2;
}
