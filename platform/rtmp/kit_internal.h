// Inner parts of the RTMP publisher kit, shared by its files and its tests:
// URL, AMF0, chunk reader and writer, the client record, and the H.264 and
// AAC muxing steps.
#pragma once
#include <sys/uio.h>

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/rtmp/rtmp_kit.h"

// The kit's log lines: "[time][error] ..." and "[time][warn] ...".
void KitLog(const char* level, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
#define kit_error(...) KitLog("error", __VA_ARGS__)
#define kit_warn(...) KitLog("warn", __VA_ARGS__)

namespace rtmpkit {

// Big-endian fields of the wire.
inline void PutBe16(uint8_t* p, uint32_t v) { p[0] = uint8_t(v >> 8); p[1] = uint8_t(v); }
inline void PutBe24(uint8_t* p, uint32_t v) { p[0] = uint8_t(v >> 16); p[1] = uint8_t(v >> 8); p[2] = uint8_t(v); }
inline void PutBe32(uint8_t* p, uint32_t v) { PutBe16(p, v >> 16); PutBe16(p + 2, v); }
inline uint32_t GetBe16(const uint8_t* p) { return uint32_t(p[0]) << 8 | p[1]; }
inline uint32_t GetBe24(const uint8_t* p) { return uint32_t(p[0]) << 16 | GetBe16(p + 1); }
inline uint32_t GetBe32(const uint8_t* p) { return GetBe16(p) << 16 | GetBe16(p + 2); }

// ---- URL ----------------------------------------------------------------
// rtmp://host[:port]/app/stream[?query]: app is the path up to the last '/'
// before the query, stream the rest with the query kept; tcUrl is
// rtmp://host[:port]/app.
struct Url {
    std::string host;
    int port = 1935;
    std::string tc_url;
    std::string app;
    std::string stream;
};
int ParseUrl(const std::string& text, Url* out);

// ---- AMF0 ---------------------------------------------------------------
enum Amf0Marker : uint8_t {
    kAmf0Number = 0x00, kAmf0Boolean = 0x01, kAmf0String = 0x02, kAmf0Object = 0x03,
    kAmf0Null = 0x05, kAmf0Undefined = 0x06, kAmf0EcmaArray = 0x08, kAmf0ObjectEnd = 0x09,
    kAmf0StrictArray = 0x0A, kAmf0Date = 0x0B, kAmf0LongString = 0x0C,
};

struct Amf0Value {
    uint8_t type = kAmf0Undefined;
    double number = 0;
    bool boolean = false;
    std::string text;
    // Object and ECMA array properties in order (names[i] names values[i]);
    // strict array items with empty names.
    std::vector<std::string> names;
    std::vector<Amf0Value> values;

    const Amf0Value* Get(const std::string& name) const;
};

// Appends AMF0 values to a byte vector.
class Amf0Writer {
public:
    explicit Amf0Writer(std::vector<uint8_t>* out) : out_(out) {}
    void Number(double v);
    void Boolean(bool v);
    void String(const std::string& v);
    void Null();
    void ObjectStart();
    void EcmaArrayStart(uint32_t count);
    void Name(const std::string& name);  // property name inside an object or ECMA array
    void ObjectEnd();

private:
    void Utf8(const std::string& v);
    std::vector<uint8_t>* out_;
};

// Decodes one value at *p (advanced past it); nesting deeper than 16 levels is refused.
int Amf0Decode(const uint8_t** p, const uint8_t* end, Amf0Value* out);
// Decodes every value of a command message body.
int Amf0DecodeAll(const uint8_t* p, size_t n, std::vector<Amf0Value>* out);

// ---- Chunk stream -------------------------------------------------------
enum MessageType : uint8_t {
    kMsgSetChunkSize = 1, kMsgAbort = 2, kMsgAck = 3, kMsgUserControl = 4,
    kMsgWindowAckSize = 5, kMsgSetPeerBandwidth = 6, kMsgAudio = 8, kMsgVideo = 9,
    kMsgAmf3Command = 17, kMsgAmf0Data = 18, kMsgAmf0Command = 20,
};

// Chunk streams of our own messages.
enum ChunkStreamId : uint32_t {
    kCsidControl = 2,   // protocol control and user control
    kCsidCommand = 3,   // commands on the connection (connect, createStream, ...)
    kCsidAudio = 4,
    kCsidStream = 5,    // publish and onMetaData on the media stream
    kCsidVideo = 6,
};

struct RtmpMessage {
    uint32_t csid = 0;
    uint8_t type = 0;
    uint32_t timestamp = 0;
    uint32_t stream_id = 0;
    std::vector<uint8_t> payload;
};

// Bytes in, whole messages out.  Every length is bounded before it is
// trusted: a message is at most kMaxMessage bytes, at most kMaxChunkStreams
// chunk streams are tracked, and payload grows only as bytes arrive.
class ChunkReader {
public:
    static constexpr uint32_t kMaxMessage = 1u << 20;
    static constexpr size_t kMaxChunkStreams = 64;
    static constexpr uint32_t kMaxChunkSize = 0xFFFFFF;

    ChunkReader() { streams_.reserve(kMaxChunkStreams); }
    // Consumes bytes of data[0..n) up to the end of the first message that
    // completes; *used tells how many.  Returns 1 with the message in *out,
    // 0 when all bytes were taken and no message is complete yet, or an
    // error code (the reader is then unusable).
    int Feed(const uint8_t* data, size_t n, size_t* used, RtmpMessage* out);
    // Set Chunk Size of the peer (1..0x7FFFFFFF; larger than any message is
    // the same as kMaxChunkSize).
    int SetChunkSize(uint32_t size);
    // Abort: drops the partial message of a chunk stream.
    void Abort(uint32_t csid);
    uint32_t chunk_size() const { return chunk_size_; }

private:
    struct Stream {
        uint32_t csid = 0;
        uint32_t timestamp = 0;
        uint32_t delta = 0;
        uint32_t length = 0;
        uint32_t stream_id = 0;
        uint8_t type = 0;
        bool extended = false;     // the message header carried an extended time stamp
        bool in_progress = false;  // a message is partly received
        std::vector<uint8_t> partial;
    };
    Stream* Find(uint32_t csid);
    int HeaderDone(RtmpMessage* out);
    int Complete(RtmpMessage* out);

    std::vector<Stream> streams_;
    uint8_t hdr_[18] = {};
    size_t hdr_len_ = 0;
    size_t hdr_need_ = 1;
    bool in_payload_ = false;
    Stream* cur_ = nullptr;
    uint32_t chunk_left_ = 0;
    uint32_t chunk_size_ = 128;
    int error_ = 0;
};

// The chunks of one outgoing message as a gather list: header bytes of our
// own and slices of the caller's payload, nothing copied.  Reused from
// message to message so that a frame costs no allocation.
struct ChunkPlan {
    std::vector<uint8_t> headers;
    std::vector<iovec> iov;
    size_t total = 0;
};

class ChunkWriter {
public:
    void set_chunk_size(uint32_t size) { chunk_size_ = size; }
    uint32_t chunk_size() const { return chunk_size_; }
    // Splits the message (payload given as parts) into chunks: type 0 header
    // for the first message of a chunk stream, a new stream id, a time stamp
    // going back or needing the extended field, else type 1; type 3 headers
    // for the following chunks.
    void Plan(uint32_t csid, uint8_t type, uint32_t timestamp, uint32_t stream_id,
              const iovec* parts, int nparts, ChunkPlan* plan);

private:
    struct Last {
        bool valid = false;
        uint32_t timestamp = 0;
        uint32_t stream_id = 0;
    };
    Last last_[8];
    uint32_t chunk_size_ = 128;
};

// ---- Socket -------------------------------------------------------------
// Gathered send on the client's socket: each buffer in order with send();
// the rest of a partly sent buffer is sent again.  Returns the bytes sent,
// or the negative result of send().
ssize_t kit_writev(int fd, const iovec* iov, int iovcnt);

struct Client;
// Socket reads and writes with the kit's results (time-out 1011, write 1009).
int WriteIov(Client* c, const iovec* iov, int iovcnt, size_t total);
int ReadSome(Client* c, uint8_t* buf, size_t n, size_t* got);
void ApplyTimeouts(Client* c);
// Starts one wait for an answer: reads time out (1011) once the receive
// time-out has passed since the start, whatever else the server sends in
// between.  EndWait lifts the deadline.
void StartWait(Client* c);
void EndWait(Client* c);

// ---- Client -------------------------------------------------------------
struct Client {
    std::string url_text;
    Url url;
    int url_error = 0;
    int fd = -1;
    int recv_timeout_ms = -1;
    int send_timeout_ms = -1;
    // Monotonic milliseconds at which the current wait for an answer ends;
    // 0 while no such wait runs.
    int64_t wait_deadline_ms = 0;

    // Writer side: one lock for every message written on the connection.
    std::mutex write_lock;
    ChunkWriter writer;
    ChunkPlan plan;

    // Reader side: used by one thread at a time.
    ChunkReader reader;
    std::vector<uint8_t> in_buf = std::vector<uint8_t>(16384);
    size_t in_pos = 0;
    size_t in_len = 0;
    uint64_t in_bytes = 0;
    uint64_t in_acked = 0;
    uint32_t ack_window = 0;       // acknowledge after this many bytes (0: never)
    uint32_t peer_bandwidth = 0;   // last Window Ack Size sent after Set Peer Bandwidth

    uint32_t stream_id = 0;
    bool app_connected = false;
    bool publishing = false;

    // H.264: parameter sets and the state of the sequence header.
    std::string sps;
    std::string pps;
    bool sps_pps_changed = false;
    bool sps_pps_sent = false;
    // AAC: the sequence header goes before the first frame.
    bool aac_specific_config_sent = false;
};

int SendMessage(Client* c, uint32_t csid, uint8_t type, uint32_t timestamp, uint32_t stream_id,
                const iovec* parts, int nparts);
// Receives one message; protocol control messages are acted on before they
// are returned.
int RecvMessage(Client* c, RtmpMessage* msg);
// Acts on a protocol control or user control message (reader side).
int HandleControl(Client* c, const RtmpMessage& msg);

// Socket steps of the handshake.
int create_client_socket(Client* c);
int ConnectServer(Client* c);
int ReadFully(Client* c, uint8_t* buf, size_t n);
int WriteFully(Client* c, const uint8_t* buf, size_t n);

// Handshakes on a connected socket.
enum ComplexResult { kComplexOk = 0, kComplexNoDigest = 1 };
// C0C1 with a client digest and a DH key; S0S1S2 into s0s1s2 once all of it
// has come.  Returns kComplexOk after sending C2, kComplexNoDigest when S1
// carries no server digest (nothing sent after C0C1), or an error code.
int ComplexHandshake(Client* c, std::vector<uint8_t>* s0s1s2);
// Plain C0C1 / S0S1S2 / C2 = S1.  With s0s1s2 already read (after a failed
// digest check) only C2 is sent.
int SimpleHandshake(Client* c, const std::vector<uint8_t>* s0s1s2);
// Digest helpers, exposed for the tests.
int DigestOffset(const uint8_t* c1, int base);
bool FindDigest(const uint8_t* c1, const uint8_t* key, size_t key_len, uint8_t digest[32]);
void MakeDigest(const uint8_t* c1, int offset, const uint8_t* key, size_t key_len, uint8_t out[32]);

// ---- H.264 --------------------------------------------------------------
int WriteH264Nal(Client* c, const char* nal, int size, uint32_t dts, uint32_t pts);
int write_h264_sps_pps(Client* c, uint32_t dts, uint32_t pts);
int write_h264_ipb_frame(Client* c, const char* nal, int size, uint32_t dts, uint32_t pts);
// AVCDecoderConfigurationRecord of one SPS and one PPS.
int BuildAvcConfig(const std::string& sps, const std::string& pps, std::vector<uint8_t>* out);

// ---- AAC ----------------------------------------------------------------
int write_aac_adts_frames(Client* c, char sound_format, char sound_rate, char sound_size, char sound_type,
                          char* frames, int frames_size, uint32_t timestamp);

}  // namespace rtmpkit

// The codec fields of one ADTS frame and the FLV audio values derived from them.
struct SrsRawAacStreamCodec {
    int8_t protection_absent = 0;
    int8_t aac_object = 0;  // audio object type = ADTS profile + 1
    int8_t sampling_frequency_index = 0;
    int8_t channel_configuration = 0;
    int16_t frame_length = 0;
    char sound_format = 0;
    char sound_rate = 0;
    char sound_size = 0;
    char sound_type = 0;
    int8_t aac_packet_type = 0;
};

class SrsRawAacStream {
public:
    // Parses the ADTS frame at the start of data: *frame and *frame_size give
    // its raw AAC payload, *consumed the length of the whole ADTS frame.
    int demux_adts_frame(const char* data, int size, const char** frame, int* frame_size, int* consumed,
                         SrsRawAacStreamCodec* codec);
    // AudioSpecificConfig (2 bytes) for the codec fields.
    int build_sequence_header(const SrsRawAacStreamCodec* codec, std::string* sh);
};

// Next NAL unit of Annex-B data: offset of the following start code (or
// size at the end), -1 when data does not start with a start code.
int find_annexb_nalu(const char* data, int size, const char** pnal, int* pnal_size);
// The 9-byte FLV video tag header of one NAL unit of size bytes; the NAL
// unit itself goes out after it as a buffer of its own.
int mux_nalu_to_flv(const char* nal, int size, char frame_type, char avc_packet_type, uint32_t dts, uint32_t pts,
                    char* flv_header, int flv_header_size);
