// Test publisher: pushes a raw H.264 file and an ADTS file to an RTMP URL
// through the kit, the way a push channel does (handshake, connect,
// publish, time-outs, chunk size 8192, onMetaData, a receiving thread
// beside the writer, one access unit per video call).
//
//   rtmppush [--simple] [--start-ms N] URL VIDEO.h264 AUDIO.aac FPS WIDTH HEIGHT
//
// --start-ms N starts the time stamps at N ms (a connection hours old).
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "platform/rtmp/rtmp_kit.h"

namespace {

// Reads the whole file as bytes; a path that cannot be opened yields an empty string, which leaves
// the frame lists below empty.
std::string ReadFile(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// NAL units of an Annex-B file (three- or four-byte start codes).
std::vector<std::string> SplitNals(const std::string& data) {
    std::vector<std::string> nals;
    size_t i = 0;
    size_t start = std::string::npos;
    // Scans for the three-byte pattern 00 00 01 and stops once fewer than three bytes remain; any
    // bytes before the first start code are dropped.
    while (i + 3 <= data.size()) {
        if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) {
            if (start != std::string::npos) {
                size_t end = i;
                // Trailing zeros are stripped because the extra leading zero of a four-byte start
                // code belongs to the next start code. For 00 00 00 01 67 AA 00 00 00 01 68, the
                // first NAL starts at 4, the next code is found at 7, end backs up to 6, and the
                // NAL is 67 AA.
                while (end > start && data[end - 1] == 0) {
                    --end;
                }
                nals.push_back(data.substr(start, end - start));
            }
            i += 3;
            start = i;
            continue;
        }
        ++i;
    }
    // The last NAL runs to the end of the data; the start < size test skips a start code that ends
    // the file.
    if (start != std::string::npos && start < data.size()) {
        nals.push_back(data.substr(start));
    }
    return nals;
}

// Access units with four-byte start codes: a new unit at each delimiter,
// parameter set or picture that follows a picture.
std::vector<std::string> AccessUnits(const std::vector<std::string>& nals) {
    std::vector<std::string> units;
    std::string unit;
    bool has_picture = false;
    for (const std::string& nal : nals) {
        int type = nal[0] & 0x1F;
        bool picture = type == 1 || type == 5;
        // A delimiter (9), SPS (7), PPS (8), SEI (6) or slice (1, 5) closes the current unit only
        // once it holds a picture, so parameter sets and SEI stay with the picture that follows
        // them.
        if (has_picture && (type == 9 || type == 7 || type == 8 || type == 6 || picture)) {
            units.push_back(unit);
            unit.clear();
            has_picture = false;
        }
        // Every NAL gets a four-byte start code, whatever it had in the file.
        unit.append("\x00\x00\x00\x01", 4);
        unit += nal;
        has_picture = has_picture || picture;
    }
    // A tail without a picture, such as trailing parameter sets, is still sent as its own unit.
    if (!unit.empty()) {
        units.push_back(unit);
    }
    return units;
}

struct AudioFrame {
    std::string data;
    // Sample rate from the frame's header; reserved indices give 0.
    int rate = 0;
};

std::vector<AudioFrame> AdtsFrames(const std::string& data) {
    // Indexed by the four-bit ADTS sampling-frequency index; indices 13 to 15 map to 0.
    static const int kRates[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050,
                                 16000, 12000, 11025, 8000, 7350, 0, 0, 0};
    std::vector<AudioFrame> frames;
    size_t i = 0;
    while (i + 7 <= data.size()) {
        const uint8_t* p = reinterpret_cast<const uint8_t*>(data.data() + i);
        // The 13-bit ADTS frame length: low two bits of byte 3, all of byte 4 and the top three
        // bits of byte 5. For example, 0, 0x2E and 0x7F give 0x2E<<3 | 3 = 371.
        size_t len = size_t((p[3] & 3) << 11 | p[4] << 3 | p[5] >> 5);
        // Parsing ends at the first frame with a bad first sync byte, a length below the
        // seven-byte header, or a length that runs past the file. The len < 7 check also keeps i
        // from standing still.
        if (p[0] != 0xFF || len < 7 || i + len > data.size()) {
            break;
        }
        frames.push_back({data.substr(i, len), kRates[(p[2] >> 2) & 0x0F]});
        i += len;
    }
    return frames;
}

int Fail(const char* step, int ret) {
    std::printf("rtmppush: %s failed: %d\n", step, ret);
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    int complex_first = 1;
    uint32_t start_ms = 0;
    int a = 1;
    // Options must come before the positional arguments. Unknown dash arguments and a --start-ms
    // with no value are skipped. strtoul with base 0 also accepts hex (0x...) and octal values.
    for (; a < argc && argv[a][0] == '-'; ++a) {
        if (std::strcmp(argv[a], "--simple") == 0) {
            complex_first = 0;
        } else if (std::strcmp(argv[a], "--start-ms") == 0 && a + 1 < argc) {
            start_ms = uint32_t(std::strtoul(argv[++a], nullptr, 0));
        }
    }
    if (argc - a != 6) {
        std::fprintf(stderr, "usage: rtmppush [--simple] [--start-ms N] URL VIDEO.h264 AUDIO.aac FPS WIDTH HEIGHT\n");
        return 2;
    }
    // Line buffering makes each printed line appear at once even when stdout is a pipe.
    setvbuf(stdout, nullptr, _IOLBF, 0);
    const char* url = argv[a];
    std::vector<std::string> units = AccessUnits(SplitNals(ReadFile(argv[a + 1])));
    std::vector<AudioFrame> audio = AdtsFrames(ReadFile(argv[a + 2]));
    int fps = std::atoi(argv[a + 3]);
    int width = std::atoi(argv[a + 4]);
    int height = std::atoi(argv[a + 5]);

    srs_rtmp_t rtmp = srs_rtmp_create(url);
    if (int ret = srs_rtmp_handshake_ext(rtmp, complex_first)) {
        return Fail("handshake", ret);
    }
    if (int ret = srs_rtmp_connect_app(rtmp)) {
        return Fail("connect app", ret);
    }
    if (int ret = srs_rtmp_publish_stream(rtmp)) {
        return Fail("publish", ret);
    }
    // Set before the receiver starts. Its loop counts on receives ending with ERROR_SOCKET_TIMEOUT
    // so that it can see running turn false.
    srs_rtmp_set_timeout(rtmp, 1000, 10000);
    if (int ret = set_chunk_size(rtmp, 8192)) {
        return Fail("chunk size", ret);
    }
    if (int ret = set_MetaData_Info(rtmp, width, height, fps)) {
        return Fail("metadata", ret);
    }
    std::atomic<bool> running{true};
    std::atomic<int> recv_errors{0};
    // Drains whatever the server sends while the main thread writes, sharing the same rtmp handle.
    // Only failures other than time-outs are counted.
    std::thread receiver([&] {
        while (running) {
            int ret = recv_and_free_message(rtmp);
            if (ret != 0 && ret != ERROR_SOCKET_TIMEOUT) {
                ++recv_errors;
            }
        }
    });

    // Video and audio in time-stamp order.
    size_t v = 0;
    size_t s = 0;
    double audio_ms = 0;
    int ret = 0;
    // Merges the two streams and stops at the first write error or when both are used up.
    while (ret == 0 && (v < units.size() || s < audio.size())) {
        double video_ms = v * 1000.0 / fps;
        // Ties go to video. At 25 fps and 44100 Hz, unit 1 is at 40 ms while audio stands at 46.44
        // ms after two frames, so unit 1 goes before audio frame 2.
        if (v < units.size() && (s >= audio.size() || video_ms <= audio_ms)) {
            // The time stamp is cut to whole milliseconds and offset by start_ms. It is passed as
            // both DTS and PTS.
            uint32_t ts = start_ms + uint32_t(video_ms);
            ret = srs_h264_write_raw_frames(rtmp, units[v].data(), int(units[v].size()), ts, ts);
            // These three results are not fatal: the unit counts as sent and the loop goes on.
            if (srs_h264_is_dvbsp_error(ret) || srs_h264_is_duplicated_sps_error(ret) ||
                srs_h264_is_duplicated_pps_error(ret)) {
                ret = 0;
            }
            ++v;
        } else {
            // Sound format 10 is AAC in FLV audio tags; the ADTS header is passed along with the
            // frame.
            ret = srs_audio_write_raw_frame(rtmp, 10, char(255), char(255), char(255), audio[s].data.data(),
                                            int(audio[s].data.size()), start_ms + uint32_t(audio_ms));
            // Each AAC frame holds 1024 samples, so at 44100 Hz audio time advances by about 23.22
            // ms.
            audio_ms += 1024.0 * 1000.0 / audio[s].rate;
            ++s;
        }
    }
    // The receiver must stop before the handle is destroyed, because it still uses rtmp.
    running = false;
    receiver.join();
    srs_rtmp_destroy(rtmp);
    if (ret != 0) {
        return Fail("write", ret);
    }
    std::printf("rtmppush: sent %zu video and %zu audio frames, %d receive errors\n", v, s, recv_errors.load());
    return 0;
}
