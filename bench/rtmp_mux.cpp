// Muxing one encoded 1080p frame for RTMP: split the access unit at its
// start codes, build the FLV tag header and cut the message into 8192-byte
// chunks as a gather list (nothing of the frame is copied), against a plain
// memcpy of the frame.  A second pair runs the whole write through the kit
// into a socket drained by another thread, against writing the frame with
// one send() per 8192 bytes.
#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/rtmp/kit_internal.h"

namespace {

constexpr uint32_t kChunkSize = 8192;

// An access unit of one IDR picture of len bytes after SPS and PPS, with
// no start code inside the picture.
std::string Frame(size_t len) {
    std::string au = std::string("\0\0\0\x01\x67\x64\x00\x28\xAC", 9) + std::string("\0\0\0\x01\x68\xEE\x3C\x80", 8) +
                     std::string("\0\0\0\x01\x65", 5);
    std::mt19937 rng(7);
    for (size_t i = 0; i < len; ++i) {
        au.push_back(char(rng() % 255 + 1));
    }
    return au;
}

void BM_MuxFrame(benchmark::State& state) {
    std::string au = Frame(size_t(state.range(0)));
    rtmpkit::ChunkWriter writer;
    writer.set_chunk_size(kChunkSize);
    rtmpkit::ChunkPlan plan;
    uint32_t ts = 0;
    for (auto _ : state) {
        const char* p = au.data();
        int left = int(au.size());
        while (left > 0) {
            const char* nal;
            int nal_size;
            int next = find_annexb_nalu(p, left, &nal, &nal_size);
            char header[9];
            mux_nalu_to_flv(nal, nal_size, 1, 1, ts, ts, header, sizeof header);
            iovec parts[2] = {{header, sizeof header}, {const_cast<char*>(nal), size_t(nal_size)}};
            writer.Plan(rtmpkit::kCsidVideo, rtmpkit::kMsgVideo, ts, 1, parts, 2, &plan);
            benchmark::DoNotOptimize(plan.iov.data());
            p += next;
            left -= next;
        }
        ts += 33;
    }
    state.SetBytesProcessed(state.iterations() * int64_t(au.size()));
}

void BM_MemcpyFrame(benchmark::State& state) {
    std::string au = Frame(size_t(state.range(0)));
    std::vector<char> out(au.size());
    for (auto _ : state) {
        std::memcpy(out.data(), au.data(), au.size());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * int64_t(au.size()));
}

// A socket pair whose far end another thread drains.
struct Drain {
    int sv[2];
    std::atomic<bool> stop{false};
    std::thread thread;
    Drain() {
        socketpair(AF_UNIX, SOCK_STREAM, 0, sv);
        thread = std::thread([this] {
            std::vector<char> buf(1 << 20);
            while (read(sv[1], buf.data(), buf.size()) > 0) {
            }
        });
    }
    ~Drain() {
        close(sv[0]);
        thread.join();
        close(sv[1]);
    }
};

void BM_WriteFrame(benchmark::State& state) {
    std::string au = Frame(size_t(state.range(0)));
    Drain drain;
    auto* c = static_cast<rtmpkit::Client*>(srs_rtmp_create("rtmp://127.0.0.1/live/s"));
    c->fd = drain.sv[0];
    c->publishing = true;
    c->stream_id = 1;
    c->writer.set_chunk_size(kChunkSize);
    uint32_t ts = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(srs_h264_write_raw_frames(c, au.data(), int(au.size()), ts, ts));
        ts += 33;
    }
    c->fd = -1;
    srs_rtmp_destroy(c);
    state.SetBytesProcessed(state.iterations() * int64_t(au.size()));
}

void BM_SendFrame(benchmark::State& state) {
    std::string au = Frame(size_t(state.range(0)));
    Drain drain;
    for (auto _ : state) {
        for (size_t off = 0; off < au.size(); off += kChunkSize) {
            size_t n = std::min<size_t>(kChunkSize, au.size() - off);
            benchmark::DoNotOptimize(send(drain.sv[0], au.data() + off, n, 0));
        }
    }
    state.SetBytesProcessed(state.iterations() * int64_t(au.size()));
}

// 1080p frames: an inter picture of 40 KiB and an IDR picture of 256 KiB.
BENCHMARK(BM_MuxFrame)->Arg(40 << 10)->Arg(256 << 10);
BENCHMARK(BM_MemcpyFrame)->Arg(40 << 10)->Arg(256 << 10);
BENCHMARK(BM_WriteFrame)->Arg(40 << 10)->Arg(256 << 10);
BENCHMARK(BM_SendFrame)->Arg(40 << 10)->Arg(256 << 10);

}  // namespace
