// H.264 from Annex-B to FLV video messages.  Step 1: split the access unit
// at its four-byte start codes (find_annexb_nalu).  Step 2: keep SPS and
// PPS; a changed pair goes out as the AVC sequence header before the next
// picture.  Step 3: each IDR or non-IDR NAL unit becomes one video message:
// the 9-byte tag header and the NAL unit, two buffers of one gather write.
#include <cstring>

#include "platform/rtmp/kit_internal.h"

namespace {

constexpr int kNalSlice = 1;
constexpr int kNalIdr = 5;
constexpr int kNalSps = 7;
constexpr int kNalPps = 8;
constexpr char kFrameKey = 1;
constexpr char kFrameInter = 2;
constexpr char kAvcSequenceHeader = 0;
constexpr char kAvcNalu = 1;
constexpr uint8_t kCodecAvc = 7;

}  // namespace

int find_annexb_nalu(const char* data, int size, const char** pnal, int* pnal_size) {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(data);
    int i = 0;
    while (i < size && p[i] == 0) {
        ++i;
    }
    if (i < 2 || i >= size - 1 || p[i] != 1) {
        return -1;
    }
    int start = i + 1;
    *pnal = data + start;
    // Look for the next 00 00 00 01 after the NAL header.
    int j = start + 1;
    while (j < size - 4) {
        if (p[j] != 0 && p[j + 3] != 0) {
            j += 4;  // no start code can begin at j .. j+3
            continue;
        }
        if (p[j] == 0 && p[j + 1] == 0 && p[j + 2] == 0 && p[j + 3] == 1) {
            *pnal_size = j - start;
            return j;
        }
        ++j;
    }
    // The last NAL unit runs to the end of the data, whatever the length of
    // the start code before it.
    *pnal_size = size - start;
    return size;
}

int mux_nalu_to_flv(const char* /*nal*/, int size, char frame_type, char avc_packet_type, uint32_t dts, uint32_t pts,
                    char* flv_header, int flv_header_size) {
    if (flv_header_size < 9) {
        return -1;
    }
    uint8_t* h = reinterpret_cast<uint8_t*>(flv_header);
    h[0] = uint8_t(frame_type << 4 | kCodecAvc);
    h[1] = uint8_t(avc_packet_type);
    rtmpkit::PutBe24(h + 2, pts - dts);
    rtmpkit::PutBe32(h + 5, uint32_t(size));
    return 0;
}

namespace rtmpkit {

int BuildAvcConfig(const std::string& sps, const std::string& pps, std::vector<uint8_t>* out) {
    if (sps.size() < 4 || sps.size() > 0xFFFF || pps.size() > 0xFFFF) {
        return ERROR_H264_SPS_INVALID;
    }
    out->clear();
    out->push_back(1);       // configuration version
    out->push_back(uint8_t(sps[1]));  // profile
    out->push_back(uint8_t(sps[2]));  // profile compatibility
    out->push_back(uint8_t(sps[3]));  // level
    out->push_back(0xFF);    // 4-byte NAL lengths
    out->push_back(0xE1);    // one SPS
    uint8_t len[2];
    PutBe16(len, uint32_t(sps.size()));
    out->insert(out->end(), len, len + 2);
    out->insert(out->end(), sps.begin(), sps.end());
    out->push_back(1);       // one PPS
    PutBe16(len, uint32_t(pps.size()));
    out->insert(out->end(), len, len + 2);
    out->insert(out->end(), pps.begin(), pps.end());
    return ERROR_SUCCESS;
}

int write_h264_sps_pps(Client* c, uint32_t dts, uint32_t pts) {
    std::vector<uint8_t> record;
    if (int ret = BuildAvcConfig(c->sps, c->pps, &record)) {
        return ret;
    }
    char header[9];
    mux_nalu_to_flv(nullptr, 0, kFrameKey, kAvcSequenceHeader, dts, pts, header, sizeof header);
    // The sequence header's tag header has no NAL length field.
    iovec parts[2] = {{header, 5}, {record.data(), record.size()}};
    if (int ret = SendMessage(c, kCsidVideo, kMsgVideo, dts, c->stream_id, parts, 2)) {
        return ret;
    }
    c->sps_pps_changed = false;
    c->sps_pps_sent = true;
    return ERROR_SUCCESS;
}

int write_h264_ipb_frame(Client* c, const char* nal, int size, uint32_t dts, uint32_t pts) {
    if (!c->sps_pps_sent) {
        return ERROR_H264_DROP_BEFORE_SPS_PPS;
    }
    uint8_t header_byte = uint8_t(nal[0]);
    if ((header_byte & 0x1B) != kNalSlice) {
        return ERROR_SUCCESS;  // only IDR and non-IDR pictures go out
    }
    char frame_type = (header_byte & 0x1F) == kNalIdr ? kFrameKey : kFrameInter;
    char header[9];
    mux_nalu_to_flv(nal, size, frame_type, kAvcNalu, dts, pts, header, sizeof header);
    iovec parts[2] = {{header, sizeof header}, {const_cast<char*>(nal), size_t(size)}};
    return SendMessage(c, kCsidVideo, kMsgVideo, dts, c->stream_id, parts, 2);
}

int WriteH264Nal(Client* c, const char* nal, int size, uint32_t dts, uint32_t pts) {
    int type = nal[0] & 0x1F;
    if (type == kNalSps || type == kNalPps) {
        std::string& kept = type == kNalSps ? c->sps : c->pps;
        if (kept.size() == size_t(size) && std::memcmp(kept.data(), nal, size_t(size)) == 0) {
            return type == kNalSps ? ERROR_H264_DUPLICATED_SPS : ERROR_H264_DUPLICATED_PPS;
        }
        kept.assign(nal, size_t(size));
        c->sps_pps_changed = true;
        return ERROR_SUCCESS;
    }
    // A changed pair goes out once both are known, ahead of the next unit.
    if (c->sps_pps_changed && !c->sps.empty() && !c->pps.empty()) {
        if (int ret = write_h264_sps_pps(c, dts, pts)) {
            return ret;
        }
    }
    return write_h264_ipb_frame(c, nal, size, dts, pts);
}

}  // namespace rtmpkit

int srs_h264_write_raw_frames(srs_rtmp_t rtmp, char* frames, int frames_size, uint32_t dts, uint32_t pts) {
    auto* c = static_cast<rtmpkit::Client*>(rtmp);
    if (!c->publishing) {
        return ERROR_RTMP_STATE;
    }
    const char* p = frames;
    int left = frames_size;
    while (left > 0) {
        const char* nal = nullptr;
        int nal_size = 0;
        int next = find_annexb_nalu(p, left, &nal, &nal_size);
        if (next < 0) {
            return ERROR_SUCCESS;
        }
        int ret = rtmpkit::WriteH264Nal(c, nal, nal_size, dts, pts);
        if (ret != ERROR_SUCCESS && !srs_h264_is_dvbsp_error(ret) && !srs_h264_is_duplicated_sps_error(ret) &&
            !srs_h264_is_duplicated_pps_error(ret)) {
            return ret;
        }
        p += next;
        left -= next;
    }
    return ERROR_SUCCESS;
}
