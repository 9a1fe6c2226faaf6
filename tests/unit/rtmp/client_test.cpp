// The client against a scripted server on the other end of a socket: what
// goes on the wire for H.264 access units and ADTS audio, the answers to
// the server's control messages, one writer lock shared with the receiving
// thread, and the handshakes with and without the server's digest.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/rtmp/kit_internal.h"
#include "rtmp/rtmp_bytes.h"

using namespace rtmpkit;

namespace {

// A publishing client on one end of a socket pair; the test plays the server.
struct Rig {
    // The URL is only parsed here. The constructor plugs in one end of a socket pair in place of a
    // connection.
    Client* c = static_cast<Client*>(srs_rtmp_create("rtmp://127.0.0.1/live/s"));
    int server = -1;
    // reader carries the client's chunk-stream state from one Sent call to the next.
    ChunkReader reader;  // what the client sent
    // Holds bytes received that do not yet make up a whole message.
    std::vector<uint8_t> pending;

    Rig() {
        int sv[2];
        EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
        c->fd = sv[0];
        server = sv[1];
        // Publishing state and stream id 1 are set directly, so no handshake or publish is needed.
        c->publishing = true;
        c->stream_id = 1;
        // The 200 ms figure here is the receive time-out that the deadline test below relies on.
        srs_rtmp_set_timeout(c, 200, 2000);
        timeval tv{0, 200000};
        // The server side also times out after 200 ms, so the recv loop in Sent ends once the
        // client stops writing.
        setsockopt(server, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    }
    ~Rig() {
        srs_rtmp_destroy(c);
        // server may already be -1 after ResultsOfTheNalWriter, in which case close fails with
        // EBADF and does nothing.
        close(server);
    }
    // Every whole message the client has sent so far.
    std::vector<RtmpMessage> Sent() {
        std::vector<RtmpMessage> out;
        uint8_t buf[65536];
        // Drains everything until the 200 ms time-out or end of stream, so each call takes at
        // least 200 ms.
        for (;;) {
            ssize_t n = recv(server, buf, sizeof buf, 0);
            if (n <= 0) {
                break;
            }
            pending.insert(pending.end(), buf, buf + n);
        }
        size_t pos = 0;
        while (pos < pending.size()) {
            size_t used = 0;
            RtmpMessage m;
            // Feed returns 1 for a whole message and 0 when more bytes are needed. Any other value
            // fails the test.
            int ret = reader.Feed(pending.data() + pos, pending.size() - pos, &used, &m);
            pos += used;
            if (ret == 1) {
                if (m.type == kMsgSetChunkSize) {
                    // The client's own set-chunk-size has to be applied to the reader, or the
                    // chunks that follow would be split wrongly.
                    reader.SetChunkSize(GetBe32(m.payload.data()));
                }
                out.push_back(std::move(m));
            } else {
                EXPECT_EQ(ret, 0);
                break;
            }
        }
        // Parsed bytes are dropped and a partial tail is kept for the next call.
        pending.erase(pending.begin(), pending.begin() + long(pos));
        return out;
    }
    // Sends a message from the server (type 0 header, chunk size 128).
    void Serve(uint8_t type, const std::string& body, uint32_t csid = 2) {
        ChunkWriter w;
        ChunkPlan plan;
        iovec part{const_cast<char*>(body.data()), body.size()};
        // Each message is planned with a type 0 header, timestamp 0 and stream 0 at the default
        // chunk size, then every planned piece is written in full.
        w.Plan(csid, type, 0, 0, &part, 1, &plan);
        for (const iovec& v : plan.iov) {
            ASSERT_EQ(write(server, v.iov_base, v.iov_len), ssize_t(v.iov_len));
        }
    }
};

std::string Payload(const RtmpMessage& m) { return std::string(m.payload.begin(), m.payload.end()); }

const std::string kSps = Bytes({0x67, 0x42, 0xC0, 0x1E, 0xD9});
const std::string kPps = Bytes({0x68, 0xCE, 0x3C, 0x80});
const std::string kSei = Bytes({0x06, 0x05, 0x01, 0x80});
const std::string kIdr = Bytes({0x65, 0x88, 0x84, 0x21, 0xA0});
const std::string kP = Bytes({0x41, 0x9A, 0x02, 0x0C});
const std::string kAud = Bytes({0x09, 0xF0});

// Joins the NAL units into an access unit, with a 4-byte start code before each.
std::string Au(std::initializer_list<std::string> nals) {
    std::string au;
    for (const std::string& n : nals) {
        au += Bytes({0, 0, 0, 1}) + n;
    }
    return au;
}

std::string VideoTag(int first, const std::string& nal) {
    char h[9];
    // The high nibble of first is passed as the frame type. For example, 0x17 gives 1 and 0x27
    // gives 2. The 9 header bytes are then followed by the NAL itself.
    mux_nalu_to_flv(nal.data(), int(nal.size()), char(first >> 4), 1, 40, 40, h, 9);
    return std::string(h, 9) + nal;
}

TEST(ClientVideo, AccessUnitsBecomeSequenceHeaderAndPictures) {
    Rig rig;
    std::vector<uint8_t> config;
    BuildAvcConfig(kSps, kPps, &config);
    std::string seq_header = Bytes({0x17, 0, 0, 0, 0}) + std::string(config.begin(), config.end());
    struct Step {
        const char* what;
        std::string au;
        std::vector<std::string> sent;  // video message payloads
    };
    // A picture before the parameter sets sends nothing. The delimiter and SEI units add no
    // message. Parameter sets seen before add no second header.
    const Step steps[] = {
        {"picture before the parameter sets", Au({kIdr}), {}},
        {"SPS, PPS, SEI, IDR", Au({kAud, kSps, kPps, kSei, kIdr}), {seq_header, VideoTag(0x17, kIdr)}},
        {"same SPS and PPS again", Au({kSps, kPps, kIdr}), {VideoTag(0x17, kIdr)}},
        {"inter picture", Au({kP}), {VideoTag(0x27, kP)}},
    };
    for (const Step& s : steps) {
        std::string au = s.au;
        EXPECT_EQ(srs_h264_write_raw_frames(rig.c, au.data(), int(au.size()), 40, 40), 0) << s.what;
        std::vector<RtmpMessage> sent = rig.Sent();
        ASSERT_EQ(sent.size(), s.sent.size()) << s.what;
        for (size_t i = 0; i < sent.size(); ++i) {
            EXPECT_EQ(sent[i].type, kMsgVideo);
            EXPECT_EQ(sent[i].timestamp, 40u);
            EXPECT_EQ(sent[i].stream_id, 1u);
            EXPECT_EQ(Payload(sent[i]), s.sent[i]) << s.what << " message " << i;
        }
    }
    // A changed SPS: a new sequence header before the next picture.
    std::string sps2 = kSps + "\x11";
    std::string au = Au({sps2, kPps, kIdr});
    EXPECT_EQ(srs_h264_write_raw_frames(rig.c, au.data(), int(au.size()), 80, 80), 0);
    std::vector<RtmpMessage> sent = rig.Sent();
    // The two messages are the new sequence header and then the picture.
    ASSERT_EQ(sent.size(), 2u);
    BuildAvcConfig(sps2, kPps, &config);
    EXPECT_EQ(Payload(sent[0]), Bytes({0x17, 0, 0, 0, 0}) + std::string(config.begin(), config.end()));
}

TEST(ClientVideo, ResultsOfTheNalWriter) {
    Rig rig;
    // Each NAL unit gets its own result. A picture before the parameter sets is dropped, and
    // repeating an SPS or PPS is reported.
    EXPECT_EQ(WriteH264Nal(rig.c, kIdr.data(), int(kIdr.size()), 0, 0), ERROR_H264_DROP_BEFORE_SPS_PPS);
    EXPECT_EQ(WriteH264Nal(rig.c, kSps.data(), int(kSps.size()), 0, 0), 0);
    EXPECT_EQ(WriteH264Nal(rig.c, kSps.data(), int(kSps.size()), 0, 0), ERROR_H264_DUPLICATED_SPS);
    EXPECT_EQ(WriteH264Nal(rig.c, kPps.data(), int(kPps.size()), 0, 0), 0);
    EXPECT_EQ(WriteH264Nal(rig.c, kPps.data(), int(kPps.size()), 0, 0), ERROR_H264_DUPLICATED_PPS);
    // Each predicate matches its own code only.
    EXPECT_TRUE(srs_h264_is_dvbsp_error(3043) && srs_h264_is_duplicated_sps_error(3044) &&
                srs_h264_is_duplicated_pps_error(3045));
    EXPECT_FALSE(srs_h264_is_dvbsp_error(3044) || srs_h264_is_duplicated_sps_error(3045) ||
                 srs_h264_is_duplicated_pps_error(1009));
    // A write error ends the access unit with the error.
    close(rig.server);
    rig.server = -1;
    std::string au = Au({kIdr, kP});
    EXPECT_EQ(srs_h264_write_raw_frames(rig.c, au.data(), int(au.size()), 0, 0), ERROR_SOCKET_WRITE);
}

TEST(ClientAudio, AdtsFramesBecomeAudioMessages) {
    struct Case {
        const char* what;
        int index;
        char rate;            // caller's rate code
        std::string tag;      // FLV audio tag byte
        std::string config;   // AudioSpecificConfig
        const char* line;     // printed per frame, or null
    };
    const Case cases[] = {
        {"16 kHz from the stream", 8, char(255), Bytes({0xA6}), Bytes({0x14, 0x08}), nullptr},
        {"24 kHz with the caller's code 6", 6, 6, Bytes({0xAA}), Bytes({0x13, 0x08}), "rtmp sound_rate 2 !=user 6\n"},
    };
    for (const Case& c : cases) {
        Rig rig;
        // Two ADTS frames with 3 and 4 payload bytes of 0x5A.
        std::string data = Adts(c.index, 1, 3, false, 0x5A) + Adts(c.index, 1, 4, false, 0x5A);
        testing::internal::CaptureStdout();
        int ret = srs_audio_write_raw_frame(rig.c, 10, c.rate, char(255), char(255), data.data(), int(data.size()), 64);
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(ret, 0) << c.what;
        std::vector<RtmpMessage> sent = rig.Sent();
        // First comes the sequence header (second byte 0), then one raw message (second byte 1)
        // for each frame.
        ASSERT_EQ(sent.size(), 3u) << c.what;
        EXPECT_EQ(Payload(sent[0]), c.tag + Bytes({0}) + c.config) << c.what;
        EXPECT_EQ(Payload(sent[1]), c.tag + Bytes({1}) + std::string(3, '\x5A')) << c.what;
        EXPECT_EQ(Payload(sent[2]), c.tag + Bytes({1}) + std::string(4, '\x5A')) << c.what;
        for (const RtmpMessage& m : sent) {
            EXPECT_EQ(m.type, kMsgAudio);
            EXPECT_EQ(m.timestamp, 64u);
        }
        // The mismatch line is printed once per frame, so it appears twice here.
        EXPECT_EQ(out, c.line ? std::string(c.line) + c.line : std::string()) << c.what;
        // Later frames carry no sequence header.
        ASSERT_EQ(srs_audio_write_raw_frame(rig.c, 10, c.rate, char(255), char(255), data.data(), 10, 128), 0);
        EXPECT_EQ(rig.Sent().size(), 1u);
    }
    Rig rig;
    char raw[] = "\x21\x10\x05";
    // Bytes without an ADTS header are refused.
    EXPECT_EQ(srs_audio_write_raw_frame(rig.c, 10, char(255), char(255), char(255), raw, 3, 0), ERROR_AAC_REQUIRED_ADTS);
    // The frame is cut to 12 bytes, so its body is shorter than its header declares.
    std::string cut = Adts(8, 1, 10).substr(0, 12);
    EXPECT_EQ(srs_audio_write_raw_frame(rig.c, 10, char(255), char(255), char(255), cut.data(), int(cut.size()), 0),
              ERROR_AAC_ADTS_HEADER);
}

TEST(ClientControl, AnswersTheServer) {
    Rig rig;
    struct Case {
        const char* what;
        uint8_t type;
        std::string body;
        int answer_type;      // -1: none
        std::string answer;
    };
    const Case cases[] = {
        {"ping request", kMsgUserControl, Bytes({0, 6, 1, 2, 3, 4}), kMsgUserControl, Bytes({0, 7, 1, 2, 3, 4})},
        {"stream begin", kMsgUserControl, Bytes({0, 0, 0, 0, 0, 1}), -1, ""},
        {"peer bandwidth", kMsgSetPeerBandwidth, Bytes({0, 0x4C, 0x4B, 0x40, 2}), kMsgWindowAckSize,
         Bytes({0, 0x4C, 0x4B, 0x40})},
        {"same peer bandwidth again", kMsgSetPeerBandwidth, Bytes({0, 0x4C, 0x4B, 0x40, 2}), -1, ""},
    };
    for (const Case& c : cases) {
        rig.Serve(c.type, c.body);
        EXPECT_EQ(recv_and_free_message(rig.c), 0) << c.what;
        std::vector<RtmpMessage> sent = rig.Sent();
        if (c.answer_type < 0) {
            EXPECT_TRUE(sent.empty()) << c.what;
            continue;
        }
        ASSERT_EQ(sent.size(), 1u) << c.what;
        EXPECT_EQ(sent[0].type, c.answer_type) << c.what;
        EXPECT_EQ(Payload(sent[0]), c.answer) << c.what;
    }
    // Acknowledgement once the window has come in.
    rig.Serve(kMsgWindowAckSize, Bytes({0, 0, 0, 100}));
    EXPECT_EQ(recv_and_free_message(rig.c), 0);
    // A window of 100 bytes means the 120-byte message on chunk stream 5 takes the byte count past
    // it, so one acknowledgement carrying in_bytes follows.
    rig.Serve(kMsgAmf0Data, std::string(120, '\x05'), 5);
    EXPECT_EQ(recv_and_free_message(rig.c), 0);
    std::vector<RtmpMessage> sent = rig.Sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].type, kMsgAck);
    EXPECT_EQ(GetBe32(sent[0].payload.data()), uint32_t(rig.c->in_bytes));
    // Chunk size of the server applies to what follows.
    rig.Serve(kMsgSetChunkSize, Bytes({0, 0, 0x10, 0}));
    EXPECT_EQ(recv_and_free_message(rig.c), 0);
    EXPECT_EQ(rig.c->reader.chunk_size(), 4096u);
}

TEST(ClientControl, ReceiveResults) {
    Rig rig;
    testing::internal::CaptureStdout();
    EXPECT_EQ(recv_and_free_message(rig.c), ERROR_SOCKET_TIMEOUT);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");  // a time-out is not logged
    // A chunk size of 0 is refused, and unlike a time-out the failure is logged.
    rig.Serve(kMsgSetChunkSize, Bytes({0, 0, 0, 0}));
    testing::internal::CaptureStdout();
    EXPECT_EQ(recv_and_free_message(rig.c), ERROR_RTMP_CHUNK);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("recv_chunk_mesg failed. ret=2004 pmsg=0 "),
              std::string::npos);
    Rig closed;
    // Shutting down the write side gives the client end of stream, which is reported as closed.
    shutdown(closed.server, SHUT_WR);
    testing::internal::CaptureStdout();
    EXPECT_EQ(recv_and_free_message(closed.c), ERROR_SOCKET_CLOSED);
    testing::internal::GetCapturedStdout();
}

// The receiving thread answers pings while the worker writes frames of many
// chunks: every message must reach the server whole.
TEST(ClientControl, AnswersNeverSplitAFrame) {
    Rig rig;
    // With 128-byte chunks, each 20001-byte picture spans many chunks, which gives the ping
    // answers room to slip between them.
    set_chunk_size(rig.c, 128);
    std::string sps_pps = Au({kSps, kPps});
    // The parameter sets go first so that the pictures are not dropped.
    srs_h264_write_raw_frames(rig.c, sps_pps.data(), int(sps_pps.size()), 0, 0);
    std::string picture = Bytes({0x65}) + std::string(20000, '\x33');
    std::string au = Au({picture});
    constexpr int kFrames = 60;
    constexpr int kPings = 200;

    std::atomic<bool> done{false};
    std::thread server_pings([&] {
        for (int i = 0; i < kPings; ++i) {
            rig.Serve(kMsgUserControl, Bytes({0, 6, 0, 0, i >> 8, i & 0xFF}));
        }
    });
    // This thread stops after answering all pings or after 30 s.
    std::thread receiver([&] {
        int answered = 0;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (answered < kPings && std::chrono::steady_clock::now() < deadline) {
            if (recv_and_free_message(rig.c) == 0) {
                ++answered;
            }
        }
    });
    std::vector<RtmpMessage> sent;
    // This is the only thread that uses Sent (and so reader and pending) until it has been joined.
    std::thread server_reads([&] {
        while (!done) {
            for (RtmpMessage& m : rig.Sent()) {
                sent.push_back(std::move(m));
            }
        }
    });
    for (int i = 0; i < kFrames; ++i) {
        ASSERT_EQ(srs_h264_write_raw_frames(rig.c, au.data(), int(au.size()), uint32_t(i * 40), uint32_t(i * 40)), 0);
    }
    server_pings.join();
    receiver.join();
    done = true;
    server_reads.join();
    for (RtmpMessage& m : rig.Sent()) {
        sent.push_back(std::move(m));
    }
    int frames = 0;
    int pongs = 0;
    for (const RtmpMessage& m : sent) {
        // A second payload byte of 1 marks a picture and leaves out the sequence header, whose
        // second byte is 0.
        if (m.type == kMsgVideo && m.payload.size() > 5 && m.payload[1] == 1) {
            EXPECT_EQ(Payload(m), VideoTag(0x17, picture));
            ++frames;
        } else if (m.type == kMsgUserControl) {
            ++pongs;
        }
    }
    EXPECT_EQ(frames, kFrames);
    EXPECT_EQ(pongs, kPings);
}

// A server that keeps pinging and never answers: each wait for an answer
// (connect, createStream, publish) ends at its one deadline, the receive
// time-out, however often other messages come in.
TEST(ClientControl, AnswerWaitsEndAtTheirDeadlineWhateverElseComes) {
    // The first answer for the publish case is an AMF0 reply of "_result", 4, null, 1, which lets
    // the client get past createStream.
    std::vector<uint8_t> created;
    Amf0Writer w(&created);
    w.String("_result");
    w.Number(4);
    w.Null();
    w.Number(1);
    const std::string created_answer(created.begin(), created.end());
    struct Case {
        const char* what;
        bool app_connected;
        std::string first;  // answered before the pings, "" for none
    };
    const Case cases[] = {
        {"connect", false, ""},
        {"createStream", true, ""},
        {"publish", true, created_answer},
    };
    for (const Case& c : cases) {
        Rig rig;
        // app_connected chooses which call below waits, and publishing is cleared so the client is
        // not treated as already publishing.
        rig.c->publishing = false;
        rig.c->app_connected = c.app_connected;
        std::atomic<bool> stop{false};
        std::thread pinger([&] {
            if (!c.first.empty()) {
                rig.Serve(kMsgAmf0Command, c.first, 3);
            }
            for (int i = 0; !stop && i < 100; ++i) {  // every 50 ms, inside the 200 ms time-out
                rig.Serve(kMsgUserControl, Bytes({0, 6, 0, 0, 0, i & 0xFF}));
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        });
        auto start = std::chrono::steady_clock::now();
        testing::internal::CaptureStdout();
        int ret = c.app_connected ? srs_rtmp_publish_stream(rig.c) : srs_rtmp_connect_app(rig.c);
        testing::internal::GetCapturedStdout();
        auto waited = std::chrono::steady_clock::now() - start;
        stop = true;
        pinger.join();
        EXPECT_EQ(ret, ERROR_SOCKET_TIMEOUT) << c.what;
        // The 190 ms bound leaves timer slack below the 200 ms time-out. The 2000 ms bound shows
        // that incoming pings did not extend the wait.
        EXPECT_GE(waited, std::chrono::milliseconds(190)) << c.what;
        EXPECT_LT(waited, std::chrono::milliseconds(2000)) << c.what;  // the pings go on for 5 s
        EXPECT_EQ(rig.c->wait_deadline_ms, 0) << c.what;  // later reads have no deadline
    }
}

// A scripted server for the handshake: S1 with or without its digest.
struct HandshakeServer {
    int listener = -1;
    int port = 0;
    // The buffers hold C0 with C1 (1537 bytes), S1 and C2, as the server thread saw or sent them.
    std::vector<uint8_t> c0c1 = std::vector<uint8_t>(1537);
    std::vector<uint8_t> s1 = std::vector<uint8_t>(1536);
    std::vector<uint8_t> c2 = std::vector<uint8_t>(1536);
    std::thread thread;

    explicit HandshakeServer(bool digest) {
        listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Binding to port 0 lets the kernel choose a free port, which getsockname then reads back.
        bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        socklen_t len = sizeof addr;
        getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
        port = ntohs(addr.sin_port);
        listen(listener, 1);
        for (size_t i = 0; i < s1.size(); ++i) {
            s1[i] = uint8_t(i * 13 + 5);
        }
        if (digest) {
            static const char kKey[] = "Genuine Adobe Flash Media Server 001";
            // The digest over the S1 pattern is written at the offset that DigestOffset finds,
            // using the 36-byte server key.
            int offset = DigestOffset(s1.data(), 8);
            MakeDigest(s1.data(), offset, reinterpret_cast<const uint8_t*>(kKey), 36, s1.data() + offset);
        }
        // One connection is served: read C0 and C1, send S0, S1 and an S2 that echoes C1, then
        // read C2.
        thread = std::thread([this] {
            int fd = accept(listener, nullptr, nullptr);
            ReadAll(fd, c0c1.data(), c0c1.size());
            uint8_t s0 = 3;
            write(fd, &s0, 1);
            write(fd, s1.data(), s1.size());
            write(fd, c0c1.data() + 1, 1536);  // S2 echoes C1
            ReadAll(fd, c2.data(), c2.size());
            close(fd);
        });
    }
    // Loops over short reads and stops at end of stream or on error, leaving the rest of the
    // buffer as it was.
    static void ReadAll(int fd, uint8_t* p, size_t n) {
        while (n > 0) {
            ssize_t r = read(fd, p, n);
            if (r <= 0) {
                return;
            }
            p += r;
            n -= size_t(r);
        }
    }
    ~HandshakeServer() {
        // The test may already have joined the thread, hence the check.
        if (thread.joinable()) {
            thread.join();
        }
        close(listener);
    }
};

TEST(Handshake, DigestFirstThenSimpleOnTheSameConnection) {
    static const char kPlayerKey[] = "Genuine Adobe Flash Player 001";
    struct Case {
        const char* what;
        bool server_digest;
        int complex_first;
        const char* line;
        bool client_digest;  // C1 carries a valid player digest
        bool c2_is_s1;       // the simple C2
    };
    // The second argument to the handshake chooses whether the complex handshake is tried first. A
    // server without the digest falls back to the simple handshake on the same connection.
    const Case cases[] = {
        {"server with digest", true, 1, "Complex HandShake Success <srs_rtmp_handshake_ext>:(686)", true, false},
        {"server without digest", false, 1, "simple HandShake Success <srs_rtmp_handshake_ext>:(681)", true, true},
        {"simple only", true, 0, "simple HandShake Success <srs_rtmp_handshake_ext>:(696)", false, true},
    };
    for (const Case& c : cases) {
        HandshakeServer server(c.server_digest);
        std::string url = "rtmp://127.0.0.1:" + std::to_string(server.port) + "/live/s";
        srs_rtmp_t rtmp = srs_rtmp_create(url.c_str());
        testing::internal::CaptureStdout();
        int ret = srs_rtmp_handshake_ext(rtmp, c.complex_first);
        std::string out = testing::internal::GetCapturedStdout();
        srs_rtmp_destroy(rtmp);
        // The server thread is joined before its buffers are read, so its writes are complete.
        server.thread.join();
        EXPECT_EQ(ret, 0) << c.what;
        EXPECT_NE(out.find(c.line), std::string::npos) << c.what << ": " << out;
        uint8_t digest[32];
        // The player digest with its 30-byte key is found in C1 only when the complex handshake
        // was tried.
        EXPECT_EQ(FindDigest(server.c0c1.data() + 1, reinterpret_cast<const uint8_t*>(kPlayerKey), 30, digest),
                  c.client_digest)
            << c.what;
        // The simple handshake's C2 echoes S1. The complex C2 differs from it.
        EXPECT_EQ(server.c2 == server.s1, c.c2_is_s1) << c.what;
    }
    // Nothing listens on loopback port 1, so the connect fails.
    srs_rtmp_t rtmp = srs_rtmp_create("rtmp://127.0.0.1:1/live/s");
    EXPECT_EQ(srs_rtmp_handshake(rtmp), ERROR_SOCKET_CONNECT);
    srs_rtmp_destroy(rtmp);
    // A URL with a scheme other than rtmp is refused before any connect.
    rtmp = srs_rtmp_create("http://127.0.0.1/live/s");
    EXPECT_EQ(srs_rtmp_handshake(rtmp), ERROR_RTMP_URL);
    srs_rtmp_destroy(rtmp);
}

}  // namespace
