// The client: one connection to an RTMP server, from handshake through
// connect and publish, and the message layer between the chunk stream and
// the kit's calls.  The worker writes under the client's write lock; the
// receiving thread acts on protocol control messages and answers pings and
// acknowledgement windows under the same lock.
#include <sys/time.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "platform/host/ptz_clock.h"
#include "platform/rtmp/kit_internal.h"

void KitLog(const char* level, const char* fmt, ...) {
    char text[512];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    std::printf("[%s][%s] %s\n", srs_human_format_time(), level, text);
}

namespace rtmpkit {

namespace {

// The handle is cast back with no check, so every exported call below except srs_rtmp_destroy
// expects a handle from srs_rtmp_create.
Client* ToClient(srs_rtmp_t rtmp) { return static_cast<Client*>(rtmp); }

// Protocol and user control messages go on chunk stream 2 with time stamp 0 and message stream 0.
int SendControl(Client* c, uint8_t type, const uint8_t* body, size_t n) {
    iovec part{const_cast<uint8_t*>(body), n};
    return SendMessage(c, kCsidControl, type, 0, 0, &part, 1);
}

// Defaults to an AMF0 command; set_MetaData_Info passes kMsgAmf0Data to send a data message
// through the same path.
int SendCommand(Client* c, uint32_t csid, uint32_t stream_id, const std::vector<uint8_t>& body,
                uint8_t type = kMsgAmf0Command) {
    iovec part{const_cast<uint8_t*>(body.data()), body.size()};
    return SendMessage(c, csid, type, 0, stream_id, &part, 1);
}

// A command of the server: name, transaction id and the values after them.
struct Command {
    std::string name;
    double transaction = 0;
    std::vector<Amf0Value> args;
};

// A reply such as "_result", 4, null, 1 yields transaction 4 and args [null, 1], which is why
// createStream reads its stream id from args[1]; "onFCPublish", {…} keeps transaction 0 and args
// from the object on.
int DecodeCommand(const RtmpMessage& msg, Command* cmd) {
    const uint8_t* p = msg.payload.data();
    size_t n = msg.payload.size();
    // The format byte is skipped only when there is one, so an empty AMF3 body reaches the decoder
    // as empty and fails the string check below.
    if (msg.type == kMsgAmf3Command && n > 0) {
        ++p;  // AMF3 command messages carry AMF0 after a format byte
        --n;
    }
    std::vector<Amf0Value> values;
    if (int ret = Amf0DecodeAll(p, n, &values)) {
        return ret;
    }
    if (values.empty() || values[0].type != kAmf0String) {
        return ERROR_RTMP_AMF0;
    }
    // Some servers send notices (onFCPublish) without a transaction id.
    cmd->name = values[0].text;
    size_t first_arg = 1;
    if (values.size() > 1 && values[1].type == kAmf0Number) {
        cmd->transaction = values[1].number;
        first_arg = 2;
    }
    cmd->args.assign(values.begin() + first_arg, values.end());
    return ERROR_SUCCESS;
}

// Reads messages until the answer to transaction (a _result or _error), or
// until an onStatus when transaction is 0.
// One wait for an answer, with one deadline for all of it.
struct AnswerWait {
    // The deadline set by StartWait covers every message read until this object is destroyed, so a
    // server that keeps sending unrelated messages still times out.
    explicit AnswerWait(Client* client) : c(client) { StartWait(c); }
    ~AnswerWait() { EndWait(c); }
    AnswerWait(const AnswerWait&) = delete;
    AnswerWait& operator=(const AnswerWait&) = delete;
    Client* c;
};

// Messages that are not commands are skipped here; control messages among them were already acted
// on inside RecvMessage. Commands that do not match, such as answers to other transactions, are
// dropped, but a command that fails to decode ends the wait with that error.
int WaitAnswer(Client* c, double transaction, Command* answer) {
    for (;;) {
        RtmpMessage msg;
        if (int ret = RecvMessage(c, &msg)) {
            return ret;
        }
        if (msg.type != kMsgAmf0Command && msg.type != kMsgAmf3Command) {
            continue;
        }
        Command cmd;
        if (int ret = DecodeCommand(msg, &cmd)) {
            return ret;
        }
        bool wanted = transaction == 0 ? cmd.name == "onStatus"
                                       : (cmd.name == "_result" || cmd.name == "_error") && cmd.transaction == transaction;
        if (wanted) {
            *answer = std::move(cmd);
            return ERROR_SUCCESS;
        }
    }
}

// Returns the named field of the first argument that has it, or an empty string when none does.
std::string StatusText(const Command& cmd, const char* field) {
    for (const Amf0Value& v : cmd.args) {
        if (const Amf0Value* f = v.Get(field)) {
            return f->text;
        }
    }
    return std::string();
}

// With complex_first 0 the simple handshake runs alone. A complex attempt that reads S0S1S2 leaves
// all 3073 bytes in s0s1s2 (one plus two 1536-byte blocks), so the simple step only answers C2; an
// S0 other than 3 fails there too. An attempt that failed before the read leaves it empty, and the
// simple handshake sends its own C0C1. The func and line arguments appear only in the success
// lines.
int Handshake(Client* c, int complex_first, const char* func, int complex_line, int simple_line) {
    if (int ret = ConnectServer(c)) {
        return ret;
    }
    std::vector<uint8_t> s0s1s2;
    if (complex_first) {
        int ret = ComplexHandshake(c, &s0s1s2);
        if (ret == kComplexOk) {
            std::printf("kvell_now >>>>>>>>>>>>>Complex HandShake Success <%s>:(%d), \n", func, complex_line);
            return ERROR_SUCCESS;
        }
        // The simple handshake goes on from the server's answer when there
        // was one; otherwise it starts over on the same connection.
    }
    int ret = SimpleHandshake(c, s0s1s2.empty() ? nullptr : &s0s1s2);
    if (ret == ERROR_SUCCESS) {
        std::printf("kvell_now >>>>>>>>>>>>>simple HandShake Success <%s>:(%d), \n", func, simple_line);
    }
    return ret;
}

}  // namespace

// Chunks and writes one message; the caller holds the write lock.
int SendLocked(Client* c, uint32_t csid, uint8_t type, uint32_t timestamp, uint32_t stream_id,
               const iovec* parts, int nparts) {
    // The plan is reused and the chunk header state in writer changes per message, so both must
    // stay under write_lock until the write is done.
    c->writer.Plan(csid, type, timestamp, stream_id, parts, nparts, &c->plan);
    return WriteIov(c, c->plan.iov.data(), int(c->plan.iov.size()), c->plan.total);
}

int SendMessage(Client* c, uint32_t csid, uint8_t type, uint32_t timestamp, uint32_t stream_id,
                const iovec* parts, int nparts) {
    // One lock for worker and receiving thread, so control replies never interleave with the
    // chunks of a media message.
    std::lock_guard<std::mutex> lock(c->write_lock);
    return SendLocked(c, csid, type, timestamp, stream_id, parts, nparts);
}

int HandleControl(Client* c, const RtmpMessage& msg) {
    const std::vector<uint8_t>& b = msg.payload;
    switch (msg.type) {
    // Each control body is checked for four bytes before its first 32-bit field is read; a shorter
    // body fails the receive.
    case kMsgSetChunkSize:
        if (b.size() < 4) {
            return ERROR_RTMP_CHUNK;
        }
        return c->reader.SetChunkSize(GetBe32(b.data()));
    case kMsgAbort:
        if (b.size() < 4) {
            return ERROR_RTMP_CHUNK;
        }
        c->reader.Abort(GetBe32(b.data()));
        return ERROR_SUCCESS;
    case kMsgWindowAckSize:
        if (b.size() < 4) {
            return ERROR_RTMP_CHUNK;
        }
        // Only stored; RecvMessage compares it with the bytes received to decide when to send an
        // Acknowledgement.
        c->ack_window = GetBe32(b.data());
        return ERROR_SUCCESS;
    case kMsgSetPeerBandwidth: {
        if (b.size() < 4) {
            return ERROR_RTMP_CHUNK;
        }
        // Only the four size bytes are read. A window equal to the last one answered sends
        // nothing, so a repeated Set Peer Bandwidth of 2500000 costs no reply; a new value is
        // echoed once as Window Ack Size.
        uint32_t size = GetBe32(b.data());
        if (size == c->peer_bandwidth) {
            return ERROR_SUCCESS;
        }
        c->peer_bandwidth = size;
        uint8_t body[4];
        PutBe32(body, size);
        return SendControl(c, kMsgWindowAckSize, body, sizeof body);
    }
    case kMsgUserControl: {
        // Ping request (event 6) -> ping response (event 7) with its time.
        if (b.size() >= 6 && GetBe16(b.data()) == 6) {
            uint8_t body[6];
            PutBe16(body, 7);
            std::memcpy(body + 2, b.data() + 2, 4);
            return SendControl(c, kMsgUserControl, body, sizeof body);
        }
        return ERROR_SUCCESS;
    }
    default:
        return ERROR_SUCCESS;
    }
}

// Leftover bytes from the last read are fed first: with 16384 bytes read and a message ending at
// byte 300, in_pos becomes 300 and the next call starts from there without reading the socket.
int RecvMessage(Client* c, RtmpMessage* msg) {
    for (;;) {
        if (c->in_pos < c->in_len) {
            size_t used = 0;
            int ret = c->reader.Feed(c->in_buf.data() + c->in_pos, c->in_len - c->in_pos, &used, msg);
            c->in_pos += used;
            if (ret == 1) {
                // The message is returned to the caller after it is acted on; a failure to send a
                // control reply becomes the result of this receive.
                return HandleControl(c, *msg);
            }
            if (ret != 0) {
                return ret;
            }
        }
        // Reached only when every buffered byte was taken with no message complete, so the buffer
        // can be refilled from its start.
        c->in_pos = c->in_len = 0;
        size_t got = 0;
        if (int ret = ReadSome(c, c->in_buf.data(), c->in_buf.size(), &got)) {
            return ret;
        }
        c->in_len = got;
        // Acknowledge once a window of bytes has come in since the last one.
        if (c->ack_window > 0 && c->in_bytes - c->in_acked >= c->ack_window) {
            c->in_acked = c->in_bytes;
            uint8_t body[4];
            PutBe32(body, uint32_t(c->in_bytes));
            if (int ret = SendControl(c, kMsgAck, body, sizeof body)) {
                return ret;
            }
        }
    }
}

}  // namespace rtmpkit

using namespace rtmpkit;

// Creation does not fail on a bad URL; the parse result is kept in url_error and a null url is
// parsed as an empty string.
srs_rtmp_t srs_rtmp_create(const char* url) {
    Client* c = new Client;
    c->url_text = url ? url : "";
    c->url_error = ParseUrl(c->url_text, &c->url);
    return c;
}

// A null handle is ignored; an open socket is closed before the record is freed.
void srs_rtmp_destroy(srs_rtmp_t rtmp) {
    Client* c = ToClient(rtmp);
    if (!c) {
        return;
    }
    if (c->fd >= 0) {
        close(c->fd);
    }
    delete c;
}

// The values are stored before they are applied, so ApplyTimeouts reads the new ones from the
// record.
int srs_rtmp_set_timeout(srs_rtmp_t rtmp, int recv_timeout_ms, int send_timeout_ms) {
    Client* c = ToClient(rtmp);
    c->recv_timeout_ms = recv_timeout_ms;
    c->send_timeout_ms = send_timeout_ms;
    ApplyTimeouts(c);
    return ERROR_SUCCESS;
}

int srs_rtmp_handshake(srs_rtmp_t rtmp) { return Handshake(ToClient(rtmp), 1, "srs_rtmp_handshake", 653, 648); }

int srs_rtmp_handshake_ext(srs_rtmp_t rtmp, int complex_first) {
    return Handshake(ToClient(rtmp), complex_first, "srs_rtmp_handshake_ext", 686, complex_first ? 681 : 696);
}

// A socket must be open, which the handshake's ConnectServer provides. Transaction 1 here is the
// number WaitAnswer matches below.
int srs_rtmp_connect_app(srs_rtmp_t rtmp) {
    Client* c = ToClient(rtmp);
    if (c->fd < 0) {
        return ERROR_RTMP_STATE;
    }
    std::vector<uint8_t> body;
    Amf0Writer w(&body);
    w.String("connect");
    w.Number(1);
    w.ObjectStart();
    w.Name("app");
    w.String(c->url.app);
    w.Name("type");
    w.String("nonprivate");
    w.Name("flashVer");
    w.String("FMLE/3.0 (compatible; FMSc/1.0)");
    w.Name("swfUrl");
    w.String(c->url.tc_url);
    w.Name("tcUrl");
    w.String(c->url.tc_url);
    w.ObjectEnd();
    if (int ret = SendCommand(c, kCsidCommand, 0, body)) {
        return ret;
    }
    Command answer;
    {
        // Scoped to the wait alone, so the deadline is lifted before the answer is examined.
        AnswerWait wait(c);
        if (int ret = WaitAnswer(c, 1, &answer)) {
            return ret;
        }
    }
    if (answer.name != "_result") {
        kit_error("connect app rejected: %s", StatusText(answer, "code").c_str());
        return ERROR_RTMP_REJECTED;
    }
    c->app_connected = true;
    return ERROR_SUCCESS;
}

// Sends releaseStream (2), FCPublish (3) and createStream (4) back to back and waits only for 4;
// the answers to 2 and 3 are dropped by WaitAnswer as non-matching transactions.
int srs_rtmp_publish_stream(srs_rtmp_t rtmp) {
    Client* c = ToClient(rtmp);
    if (!c->app_connected) {
        return ERROR_RTMP_STATE;
    }
    const std::string& stream = c->url.stream;
    auto command = [&](const char* name, double transaction, bool with_stream) {
        std::vector<uint8_t> body;
        Amf0Writer w(&body);
        w.String(name);
        w.Number(transaction);
        w.Null();
        if (with_stream) {
            w.String(stream);
        }
        return body;
    };
    if (int ret = SendCommand(c, kCsidCommand, 0, command("releaseStream", 2, true))) {
        return ret;
    }
    if (int ret = SendCommand(c, kCsidCommand, 0, command("FCPublish", 3, true))) {
        return ret;
    }
    if (int ret = SendCommand(c, kCsidCommand, 0, command("createStream", 4, false))) {
        return ret;
    }
    Command answer;
    {
        AnswerWait wait(c);
        if (int ret = WaitAnswer(c, 4, &answer)) {
            return ret;
        }
    }
    if (answer.name != "_result" || answer.args.size() < 2 || answer.args[1].type != kAmf0Number) {
        kit_error("createStream rejected");
        return ERROR_RTMP_REJECTED;
    }
    c->stream_id = uint32_t(answer.args[1].number);

    // The body becomes "publish", 5, null, stream, "live", sent on the stream chunk stream with
    // the id createStream returned.
    std::vector<uint8_t> body = command("publish", 5, true);
    Amf0Writer(&body).String("live");
    if (int ret = SendCommand(c, kCsidStream, c->stream_id, body)) {
        return ret;
    }
    // This one deadline covers every onStatus read until the function returns; statuses that
    // neither start publishing nor carry level "error" keep the loop waiting.
    AnswerWait wait(c);
    for (;;) {
        if (int ret = WaitAnswer(c, 0, &answer)) {
            return ret;
        }
        std::string code = StatusText(answer, "code");
        if (code == "NetStream.Publish.Start") {
            c->publishing = true;
            return ERROR_SUCCESS;
        }
        if (StatusText(answer, "level") == "error") {
            kit_error("publish rejected: %s", code.c_str());
            return ERROR_RTMP_REJECTED;
        }
    }
}

// Sizes below 1 are refused here; larger values are not bounded in this function.
int set_chunk_size(srs_rtmp_t rtmp, int size) {
    Client* c = ToClient(rtmp);
    if (size < 1) {
        return ERROR_RTMP_CHUNK_SIZE;
    }
    uint8_t body[4];
    PutBe32(body, uint32_t(size));
    iovec part{body, sizeof body};
    // The message goes out in the old size; later ones in the new.
    std::lock_guard<std::mutex> lock(c->write_lock);
    int ret = SendLocked(c, kCsidControl, kMsgSetChunkSize, 0, 0, &part, 1);
    if (ret != ERROR_SUCCESS) {
        kit_error("send set chunk size message failed. ret=%d", ret);
        return ret;
    }
    c->writer.set_chunk_size(uint32_t(size));
    return ERROR_SUCCESS;
}

// Sent on the media stream's id, which stays 0 until createStream has answered.
int set_MetaData_Info(srs_rtmp_t rtmp, int width, int height, int framerate) {
    Client* c = ToClient(rtmp);
    std::vector<uint8_t> body;
    Amf0Writer w(&body);
    w.String("onMetaData");
    w.ObjectStart();
    w.Name("width");
    w.Number(width);
    w.Name("height");
    w.Number(height);
    w.Name("framerate");
    w.Number(framerate);
    w.ObjectEnd();
    return SendCommand(c, kCsidStream, c->stream_id, body, kMsgAmf0Data);
}

int recv_and_free_message(srs_rtmp_t rtmp) {
    Client* c = ToClient(rtmp);
    RtmpMessage msg;
    int ret = RecvMessage(c, &msg);
    // A receive time-out is returned but not logged.
    if (ret != ERROR_SUCCESS && ret != ERROR_SOCKET_TIMEOUT) {
        kit_error("recv_chunk_mesg failed. ret=%d pmsg=%x ", ret, 0u);
    }
    return ret;
}

// These three results are treated by srs_h264_write_raw_frames as a skipped NAL unit rather than a
// failed write.
bool srs_h264_is_dvbsp_error(int error_code) { return error_code == ERROR_H264_DROP_BEFORE_SPS_PPS; }
bool srs_h264_is_duplicated_sps_error(int error_code) { return error_code == ERROR_H264_DUPLICATED_SPS; }
bool srs_h264_is_duplicated_pps_error(int error_code) { return error_code == ERROR_H264_DUPLICATED_PPS; }

const char* srs_human_format_time() {
    // One buffer per thread: the channels' threads log at the same time.
    thread_local char text[64];
    timeval tv;
    PtzGetTimeOfDay(&tv);
    time_t secs = tv.tv_sec;
    tm local;
    localtime_r(&secs, &local);
    // The year and month fields are offsets (years since 1900, months from 0); milliseconds come
    // from microseconds, so 123456 µs prints as 123.
    std::snprintf(text, sizeof text, "%d-%02d-%02d %02d:%02d:%02d.%03d", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, int(tv.tv_usec / 1000));
    return text;
}
