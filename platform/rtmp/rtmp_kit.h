// The RTMP publisher kit: the client that the push channels use to publish
// H.264 and AAC to an RTMP server.  One client is one connection; a worker
// thread writes media through it while a second thread drains what the
// server sends with recv_and_free_message().  Every write of a message takes
// the client's one write lock, so acknowledgements and ping replies sent
// from the receiving thread never split a message of the writer.
//
// Results are 0 or one of the ERROR_* codes below.
#pragma once
#include <cstdint>

typedef void* srs_rtmp_t;

enum : int {
    ERROR_SUCCESS = 0,
    // Socket layer.
    ERROR_SOCKET_CREATE = 1000,   // no socket could be created
    ERROR_SOCKET_CLOSED = 1004,   // the server closed the connection
    ERROR_SOCKET_READ = 1007,     // a read failed
    ERROR_SOCKET_WRITE = 1009,    // a write failed
    ERROR_SOCKET_TIMEOUT = 1011,  // a read or write timed out
    ERROR_SOCKET_CONNECT = 1012,  // the TCP connection was refused or timed out
    // Protocol.
    ERROR_RTMP_URL = 2001,         // not an rtmp:// URL with host, app and stream
    ERROR_RTMP_RESOLVE = 2002,     // the server name does not resolve
    ERROR_RTMP_HANDSHAKE = 2003,   // the server answered the handshake with another version
    ERROR_RTMP_CHUNK = 2004,       // malformed chunk stream
    ERROR_RTMP_LIMIT = 2005,       // a message or the chunk-stream table exceeds its bound
    ERROR_RTMP_AMF0 = 2006,        // a command could not be decoded
    ERROR_RTMP_REJECTED = 2007,    // the server answered connect, createStream or publish with an error
    ERROR_RTMP_STATE = 2008,       // the call does not fit the client's state
    ERROR_RTMP_CHUNK_SIZE = 2009,  // chunk size outside 1..0x7FFFFFFF
    // Media.
    ERROR_H264_DROP_BEFORE_SPS_PPS = 3043,  // picture before the sequence header was sent
    ERROR_H264_DUPLICATED_SPS = 3044,       // SPS equal to the one already sent
    ERROR_H264_DUPLICATED_PPS = 3045,       // PPS equal to the one already sent
    ERROR_AAC_REQUIRED_ADTS = 3046,         // AAC data without ADTS header
    ERROR_AAC_ADTS_HEADER = 3047,           // ADTS data too short
    ERROR_AAC_DATA_INVALID = 3048,          // no sequence header for object type 0 or sampling index 15
    ERROR_H264_SPS_INVALID = 3049,          // SPS shorter than its 4-byte profile and level prefix
};

// A client for url ("rtmp://host[:port]/app/stream[?query]"); no network
// activity.  Never null.
srs_rtmp_t srs_rtmp_create(const char* url);
// Closes the connection and frees the client.
void srs_rtmp_destroy(srs_rtmp_t rtmp);
// Receive and send time-outs in ms, applied to the socket at once (or when it
// is made).  Without them reads, writes and the TCP connect wait 30 s.
int srs_rtmp_set_timeout(srs_rtmp_t rtmp, int recv_timeout_ms, int send_timeout_ms);

// Resolve, connect and shake hands: the digest handshake first, the simple
// one on the same connection when the server's digest does not validate.
int srs_rtmp_handshake(srs_rtmp_t rtmp);
// As srs_rtmp_handshake; with complex_first 0 only the simple handshake.
int srs_rtmp_handshake_ext(srs_rtmp_t rtmp, int complex_first);
// connect(app) and wait for its _result.
int srs_rtmp_connect_app(srs_rtmp_t rtmp);
// releaseStream, FCPublish, createStream, publish(stream, "live") and wait
// for NetStream.Publish.Start.
int srs_rtmp_publish_stream(srs_rtmp_t rtmp);

// Set Chunk Size: the client's own messages are split at size from now on.
int set_chunk_size(srs_rtmp_t rtmp, int size);
// onMetaData with width, height and framerate.
int set_MetaData_Info(srs_rtmp_t rtmp, int width, int height, int framerate);
// Receives one whole message (protocol control is handled inside) and frees
// it: 0, ERROR_SOCKET_TIMEOUT when nothing came in time, or an error.
int recv_and_free_message(srs_rtmp_t rtmp);

// Annex-B access unit (four-byte start codes) -> sequence header and one
// video message per picture NAL unit.  Time stamps in ms.
int srs_h264_write_raw_frames(srs_rtmp_t rtmp, char* frames, int frames_size, uint32_t dts, uint32_t pts);
// One audio frame; with sound_format 10 (AAC) data holds ADTS frames.
// sound_rate, sound_size and sound_type of 255 take the stream's own values.
int srs_audio_write_raw_frame(srs_rtmp_t rtmp, char sound_format, char sound_rate, char sound_size,
                              char sound_type, char* frame, int frame_size, uint32_t timestamp);

// The three video results that the push channels do not count as errors.
bool srs_h264_is_dvbsp_error(int error_code);             // 3043
bool srs_h264_is_duplicated_sps_error(int error_code);    // 3044
bool srs_h264_is_duplicated_pps_error(int error_code);    // 3045

// Local time "YYYY-MM-DD hh:mm:ss.mmm" for log lines; one buffer per thread.
const char* srs_human_format_time();
