// AMF0 values and the chunk stream: round trips through our writer and
// reader, and the reader against truncated and hostile input.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/rtmp/kit_internal.h"

using namespace rtmpkit;

namespace {

// The six written values decode as six top-level values; the object with its nested ECMA array
// counts as one.
TEST(Amf0, RoundTrip) {
    std::vector<uint8_t> b;
    Amf0Writer w(&b);
    w.String("_result");
    w.Number(4);
    w.Null();
    w.Boolean(true);
    w.ObjectStart();
    w.Name("code");
    w.String("NetStream.Publish.Start");
    w.Name("nested");
    w.EcmaArrayStart(1);
    w.Name("width");
    w.Number(1920.5);
    w.ObjectEnd();
    w.ObjectEnd();
    w.String(std::string(70000, 'x'));  // long string

    std::vector<Amf0Value> v;
    ASSERT_EQ(Amf0DecodeAll(b.data(), b.size(), &v), 0);
    ASSERT_EQ(v.size(), 6u);
    EXPECT_EQ(v[0].text, "_result");
    EXPECT_EQ(v[1].number, 4);
    EXPECT_EQ(v[2].type, kAmf0Null);
    EXPECT_TRUE(v[3].boolean);
    EXPECT_EQ(v[4].Get("code")->text, "NetStream.Publish.Start");
    EXPECT_EQ(v[4].Get("nested")->type, kAmf0EcmaArray);
    EXPECT_EQ(v[4].Get("nested")->Get("width")->number, 1920.5);
    // 70000 exceeds the 65535 that a 16-bit AMF0 string length can hold, so the long-string form
    // was written.
    EXPECT_EQ(v[5].type, kAmf0LongString);
    EXPECT_EQ(v[5].text.size(), 70000u);
}

TEST(Amf0, RefusesBrokenValues) {
    // Forty objects, each the value of a property named "a" in the one before, with no end marker.
    std::vector<uint8_t> deep;
    for (int i = 0; i < 40; ++i) {
        deep.insert(deep.end(), {kAmf0Object, 0, 1, 'a'});
    }
    const std::vector<std::vector<uint8_t>> cases = {
        {kAmf0Number, 0x40, 0x10},                  // truncated number
        {kAmf0String, 0x00, 0x05, 'a', 'b'},        // string longer than the data
        {kAmf0Object, 0, 1, 'a', kAmf0Number},      // truncated property
        {kAmf0Object, 0, 1, 'a', kAmf0Null},        // no end marker
        {kAmf0StrictArray, 0xFF, 0xFF, 0xFF, 0xFF, kAmf0Null},  // count beyond the data
        {0x11},                                     // unknown marker
        deep,                                       // nested beyond the bound
    };
    for (const auto& c : cases) {
        std::vector<Amf0Value> v;
        EXPECT_EQ(Amf0DecodeAll(c.data(), c.size(), &v), ERROR_RTMP_AMF0);
    }
}

// Writes messages with ChunkWriter and returns the wire bytes.
struct Wire {
    // The writer keeps each chunk stream's last header across Put calls, which lets later messages
    // use shorter headers. So each run starts with a fresh Wire.
    ChunkWriter writer;
    std::vector<uint8_t> bytes;
    void Put(uint32_t csid, uint8_t type, uint32_t ts, uint32_t sid, const std::vector<uint8_t>& payload) {
        // Two parts, to cross a part boundary inside a chunk.
        size_t half = payload.size() / 3;
        iovec parts[2] = {{const_cast<uint8_t*>(payload.data()), half},
                          {const_cast<uint8_t*>(payload.data()) + half, payload.size() - half}};
        ChunkPlan plan;
        writer.Plan(csid, type, ts, sid, parts, 2, &plan);
        // The parts point into payload, often a temporary, so every vector of the plan is copied
        // out before Put returns.
        for (const iovec& v : plan.iov) {
            auto* p = static_cast<const uint8_t*>(v.iov_base);
            bytes.insert(bytes.end(), p, p + v.iov_len);
        }
    }
};

// Feeds bytes in pieces of step and collects the messages.
int ReadAll(ChunkReader* r, const std::vector<uint8_t>& bytes, size_t step, std::vector<RtmpMessage>* out) {
    // Feed returns 1 with a complete message and 0 when it needs more bytes; anything else is an
    // error passed back at once. pos moves only by used, so bytes Feed did not take are offered
    // again.
    size_t pos = 0;
    while (pos < bytes.size()) {
        size_t n = std::min(step, bytes.size() - pos);
        size_t used = 0;
        RtmpMessage m;
        int ret = r->Feed(bytes.data() + pos, n, &used, &m);
        pos += used;
        if (ret == 1) {
            out->push_back(std::move(m));
        } else if (ret != 0) {
            return ret;
        }
    }
    return 0;
}

std::vector<uint8_t> Payload(size_t n, uint8_t seed) {
    std::vector<uint8_t> p(n);
    for (size_t i = 0; i < n; ++i) {
        // The bytes depend only on seed and index, so the expected payload can be rebuilt; the
        // caller seeds with the time stamp's low byte.
        p[i] = uint8_t(seed + i * 7);
    }
    return p;
}

TEST(Chunk, WriterAndReaderAgree) {
    struct Msg {
        uint32_t csid;
        uint8_t type;
        uint32_t ts;
        uint32_t sid;
        size_t size;
    };
    // 129 bytes at chunk size 128 need two chunks, and 0x1000000 needs the extended time stamp. At
    // chunk size 1 each payload byte is its own chunk.
    const Msg msgs[] = {
        {6, kMsgVideo, 0, 1, 300},
        {6, kMsgVideo, 40, 1, 129},           // type 1 header
        {4, kMsgAudio, 40, 1, 0},             // empty message
        {6, kMsgVideo, 0x1000000, 1, 1000},   // extended time stamp on every chunk
        {6, kMsgVideo, 0x1000028, 1, 128},
        {6, kMsgVideo, 80, 1, 64},            // time going back: type 0 again
        {5, kMsgAmf0Data, 0, 2, 9000},
    };
    // Nine runs: three chunk sizes, each fed in pieces of 1, 7 and 100000 bytes. The reader is
    // given the chunk size directly, as no message in the stream sets it.
    for (uint32_t chunk_size : {128u, 1u, 4096u}) {
        for (size_t step : {size_t(1), size_t(7), size_t(100000)}) {
            Wire wire;
            wire.writer.set_chunk_size(chunk_size);
            for (const Msg& m : msgs) {
                wire.Put(m.csid, m.type, m.ts, m.sid, Payload(m.size, uint8_t(m.ts)));
            }
            ChunkReader reader;
            ASSERT_EQ(reader.SetChunkSize(chunk_size), 0);
            std::vector<RtmpMessage> got;
            ASSERT_EQ(ReadAll(&reader, wire.bytes, step, &got), 0);
            ASSERT_EQ(got.size(), std::size(msgs)) << "chunk " << chunk_size << " step " << step;
            for (size_t i = 0; i < got.size(); ++i) {
                EXPECT_EQ(got[i].csid, msgs[i].csid);
                EXPECT_EQ(got[i].type, msgs[i].type);
                EXPECT_EQ(got[i].timestamp, msgs[i].ts) << i;
                EXPECT_EQ(got[i].stream_id, msgs[i].sid);
                EXPECT_EQ(got[i].payload, Payload(msgs[i].size, uint8_t(msgs[i].ts))) << i;
            }
        }
    }
}

TEST(Chunk, ReaderFollowsTheHeaderForms) {
    // Two-byte and three-byte chunk stream ids, type 2 and type 3 headers
    // starting new messages with the last delta, and an aborted message.
    std::vector<uint8_t> b = {
        0x00, 200, 0, 0, 10, 0, 0, 2, kMsgAudio, 1, 0, 0, 0, 'a', 'b',  // csid 264, ts 10
        0x80, 200, 0, 0, 5, 'c', 'd',                                   // type 2: ts 15
        0xC0, 200, 'e', 'f',                                            // type 3: ts 20
        0x01, 0x10, 0x01, 0, 0, 1, 0, 0, 4, kMsgVideo, 0, 0, 0, 0, 'x', 'y',  // csid 64+16+256, 2 of 4 bytes
    };
    // csid 264 is the two-byte form, 64 + 200; csid 336 is the three-byte form, 64 + 0x10 + 0x01 *
    // 256. At chunk size 2 each two-byte payload is one chunk, and the type 3 chunk reuses the
    // delta 5. The video message declares 4 bytes but gets 2, so only three messages come back.
    ChunkReader r;
    std::vector<RtmpMessage> got;
    ASSERT_EQ(r.SetChunkSize(2), 0);
    ASSERT_EQ(ReadAll(&r, b, 3, &got), 0);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].csid, 264u);
    EXPECT_EQ((std::vector<uint32_t>{got[0].timestamp, got[1].timestamp, got[2].timestamp}),
              (std::vector<uint32_t>{10, 15, 20}));
    EXPECT_EQ(std::string(got[2].payload.begin(), got[2].payload.end()), "ef");
    // Abort drops the partial 'x' 'y' of csid 336, so the chunks that follow build a fresh
    // message, "pqrs", instead of finishing the old one.
    r.Abort(336);
    // After the abort a type 3 chunk starts a new message of the same header.
    std::vector<uint8_t> more = {0xC1, 0x10, 0x01, 'p', 'q', 0xC1, 0x10, 0x01, 'r', 's'};
    got.clear();
    ASSERT_EQ(ReadAll(&r, more, 1, &got), 0);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(std::string(got[0].payload.begin(), got[0].payload.end()), "pqrs");
}

TEST(Chunk, ReaderRefusesHostileInput) {
    std::vector<uint8_t> many;
    // Seventy chunk streams, ids 64 to 133 in the two-byte form, each with a one-byte audio
    // message.
    for (int i = 0; i < 70; ++i) {
        many.insert(many.end(), {0x00, uint8_t(i), 0, 0, 0, 0, 0, 1, kMsgAudio, 0, 0, 0, 0, 'z'});
    }
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        int result;
    };
    // The first case declares 0x100001 (1048577) bytes. The next two use header forms that need an
    // earlier message on their chunk stream.
    const Case cases[] = {
        {"message beyond the bound", {0x03, 0, 0, 0, 0x10, 0, 1, kMsgVideo, 0, 0, 0, 0}, ERROR_RTMP_LIMIT},
        {"type 1 on a new chunk stream", {0x43, 0, 0, 0, 0, 0, 1, kMsgVideo, 'a'}, ERROR_RTMP_CHUNK},
        {"type 3 on a new chunk stream", {0xC3, 'a'}, ERROR_RTMP_CHUNK},
        {"too many chunk streams", many, ERROR_RTMP_LIMIT},
    };
    for (const Case& c : cases) {
        ChunkReader r;
        std::vector<RtmpMessage> got;
        EXPECT_EQ(ReadAll(&r, c.bytes, 5, &got), c.result) << c.what;
        // Once broken, the reader stays broken.
        size_t used;
        RtmpMessage m;
        uint8_t zero = 0x02;
        // A further byte brings back the same error.
        EXPECT_EQ(r.Feed(&zero, 1, &used, &m), c.result) << c.what;
    }
    ChunkReader r;
    // Zero and sizes with the top bit set are refused; 0x7FFFFFFF is accepted but held to
    // kMaxChunkSize.
    EXPECT_EQ(r.SetChunkSize(0), ERROR_RTMP_CHUNK);
    EXPECT_EQ(r.SetChunkSize(0x80000000u), ERROR_RTMP_CHUNK);
    EXPECT_EQ(r.SetChunkSize(0x7FFFFFFF), 0);
    EXPECT_EQ(r.chunk_size(), ChunkReader::kMaxChunkSize);
}

TEST(Chunk, TruncatedInputWaitsForMore) {
    Wire wire;
    wire.Put(3, kMsgAmf0Command, 0x1000000, 0, Payload(300, 1));
    // Every cut from no bytes to all but the last gives 0 with used equal to cut, including cuts
    // inside the extended time stamp. The reader keeps partial input itself.
    for (size_t cut = 0; cut < wire.bytes.size(); ++cut) {
        ChunkReader r;
        size_t used = 0;
        RtmpMessage m;
        EXPECT_EQ(r.Feed(wire.bytes.data(), cut, &used, &m), 0) << cut;
        EXPECT_EQ(used, cut);
    }
}

// Without a port, 1935 is used, and tc_url is the URL up to the app. The stream follows the last
// slash before any query, so a slash in the query stays in the stream and extra path segments join
// the app.
TEST(Url, SplitsAppAndStream) {
    struct Case {
        const char* url;
        int result;
        const char* host = "";
        int port = 0;
        const char* app = "";
        const char* stream = "";
        const char* tc_url = "";
    };
    // Error cases give only url and result: another scheme, a missing or empty stream, port 0, a
    // port that is not a number and an empty host.
    const Case cases[] = {
        {"rtmp://127.0.0.1:1935/live/s", 0, "127.0.0.1", 1935, "live", "s", "rtmp://127.0.0.1:1935/live"},
        {"rtmp://a.example/live/key?token=a/b", 0, "a.example", 1935, "live", "key?token=a/b", "rtmp://a.example/live"},
        {"rtmp://h:99/app/inst/name", 0, "h", 99, "app/inst", "name", "rtmp://h:99/app/inst"},
        {"rtmps://h/live/s", ERROR_RTMP_URL},
        {"rtmp://h/live", ERROR_RTMP_URL},
        {"rtmp://h/live/", ERROR_RTMP_URL},
        {"rtmp://h:0/live/s", ERROR_RTMP_URL},
        {"rtmp://h:x/live/s", ERROR_RTMP_URL},
        {"rtmp:///live/s", ERROR_RTMP_URL},
    };
    for (const Case& c : cases) {
        Url u;
        ASSERT_EQ(ParseUrl(c.url, &u), c.result) << c.url;
        if (c.result == 0) {
            EXPECT_EQ(u.host, c.host);
            EXPECT_EQ(u.port, c.port);
            EXPECT_EQ(u.app, c.app);
            EXPECT_EQ(u.stream, c.stream);
            EXPECT_EQ(u.tc_url, c.tc_url);
        }
    }
}

}  // namespace
