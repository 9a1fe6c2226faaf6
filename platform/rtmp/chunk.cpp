// The chunk stream: the reader that turns the server's bytes into whole
// messages, and the writer that cuts our messages into chunks.
//
// A chunk is a basic header (format and chunk stream id in 1 to 3 bytes), a
// message header of 11, 7, 3 or 0 bytes for formats 0 to 3, an extended
// time stamp of 4 bytes when the 24-bit field reads 0xFFFFFF (and on every
// type 3 chunk of a message whose header had one), then up to chunk size
// bytes of the message.
#include <algorithm>
#include <cstring>

#include "platform/rtmp/kit_internal.h"

namespace rtmpkit {

namespace {

constexpr size_t kMessageHeaderSize[4] = {11, 7, 3, 0};
constexpr uint32_t kExtendedMark = 0xFFFFFF;

size_t BasicHeaderSize(uint8_t first) {
    switch (first & 0x3F) {
    case 0: return 2;
    case 1: return 3;
    default: return 1;
    }
}

}  // namespace

ChunkReader::Stream* ChunkReader::Find(uint32_t csid) {
    for (Stream& s : streams_) {
        if (s.csid == csid) {
            return &s;
        }
    }
    return nullptr;
}

int ChunkReader::SetChunkSize(uint32_t size) {
    if (size == 0 || size > 0x7FFFFFFF) {
        return ERROR_RTMP_CHUNK;
    }
    chunk_size_ = std::min(size, kMaxChunkSize);
    return ERROR_SUCCESS;
}

void ChunkReader::Abort(uint32_t csid) {
    if (Stream* s = Find(csid)) {
        s->in_progress = false;
        s->partial.clear();
        s->partial.shrink_to_fit();
    }
}

int ChunkReader::Complete(RtmpMessage* out) {
    Stream* s = cur_;
    out->csid = s->csid;
    out->type = s->type;
    out->timestamp = s->timestamp;
    out->stream_id = s->stream_id;
    out->payload.swap(s->partial);
    s->partial.clear();
    s->in_progress = false;
    return 1;
}

// The whole header of a chunk is in hdr_: apply it to its chunk stream.
int ChunkReader::HeaderDone(RtmpMessage* out) {
    uint8_t fmt = hdr_[0] >> 6;
    size_t basic = BasicHeaderSize(hdr_[0]);
    const uint8_t* mh = hdr_ + basic;
    Stream* s = cur_;
    uint32_t field = fmt < 3 ? GetBe24(mh) : 0;
    bool extended = fmt < 3 ? field == kExtendedMark : s->extended;
    uint32_t ext_value = extended ? GetBe32(mh + kMessageHeaderSize[fmt]) : 0;
    if (extended && fmt < 3) {
        field = ext_value;
    }
    bool new_message = fmt < 3 || !s->in_progress;
    if (fmt == 0) {
        s->timestamp = field;
        s->delta = field;
    } else if (fmt < 3) {
        s->delta = field;
        s->timestamp += field;
    } else if (new_message) {
        if (s->extended) {
            s->delta = ext_value;
        }
        s->timestamp += s->delta;
    }
    if (fmt <= 1) {
        uint32_t length = GetBe24(mh + 3);
        if (length > kMaxMessage) {
            return ERROR_RTMP_LIMIT;
        }
        s->length = length;
        s->type = mh[6];
        if (fmt == 0) {
            s->stream_id = uint32_t(mh[7]) | uint32_t(mh[8]) << 8 | uint32_t(mh[9]) << 16 | uint32_t(mh[10]) << 24;
        }
    }
    if (fmt < 3) {
        s->extended = extended;
    }
    if (new_message) {
        // A new header in the middle of a message starts over.
        s->partial.clear();
        s->partial.reserve(std::min<uint32_t>(s->length, 65536));
        s->in_progress = true;
    }
    hdr_len_ = 0;
    hdr_need_ = 1;
    if (s->length == 0) {
        return Complete(out);
    }
    chunk_left_ = std::min<uint32_t>(chunk_size_, s->length - uint32_t(s->partial.size()));
    in_payload_ = true;
    return 0;
}

int ChunkReader::Feed(const uint8_t* data, size_t n, size_t* used, RtmpMessage* out) {
    size_t pos = 0;
    int result = error_;
    while (result == 0 && pos < n) {
        if (in_payload_) {
            uint32_t take = uint32_t(std::min<size_t>(chunk_left_, n - pos));
            cur_->partial.insert(cur_->partial.end(), data + pos, data + pos + take);
            pos += take;
            chunk_left_ -= take;
            if (chunk_left_ == 0) {
                in_payload_ = false;
                if (cur_->partial.size() == cur_->length) {
                    result = Complete(out);
                }
            }
            continue;
        }
        size_t take = std::min(hdr_need_ - hdr_len_, n - pos);
        std::memcpy(hdr_ + hdr_len_, data + pos, take);
        hdr_len_ += take;
        pos += take;
        if (hdr_len_ < hdr_need_) {
            continue;
        }
        // Grow the header need step by step: basic header, message header,
        // extended time stamp.
        uint8_t fmt = hdr_[0] >> 6;
        size_t basic = BasicHeaderSize(hdr_[0]);
        if (hdr_len_ == 1 && basic > 1) {
            hdr_need_ = basic;
            continue;
        }
        size_t need = basic + kMessageHeaderSize[fmt];
        if (hdr_len_ == basic) {
            uint32_t csid = hdr_[0] & 0x3F;
            if (basic == 2) {
                csid = 64 + hdr_[1];
            } else if (basic == 3) {
                csid = 64 + hdr_[1] + 256u * hdr_[2];
            }
            cur_ = Find(csid);
            if (!cur_) {
                if (fmt != 0) {
                    result = error_ = ERROR_RTMP_CHUNK;  // continues a chunk stream never opened
                    break;
                }
                if (streams_.size() >= kMaxChunkStreams) {
                    result = error_ = ERROR_RTMP_LIMIT;
                    break;
                }
                streams_.emplace_back();
                cur_ = &streams_.back();
                cur_->csid = csid;
            }
            if (need > hdr_len_) {
                hdr_need_ = need;
                continue;
            }
        }
        if (hdr_len_ == need) {
            bool extended = fmt < 3 ? GetBe24(hdr_ + basic) == kExtendedMark : cur_->extended;
            if (extended) {
                hdr_need_ = need + 4;
                continue;
            }
        }
        result = HeaderDone(out);
        if (result < 0 || result > 1) {
            error_ = result;
        }
    }
    *used = pos;
    return result;
}

void ChunkWriter::Plan(uint32_t csid, uint8_t type, uint32_t timestamp, uint32_t stream_id,
                       const iovec* parts, int nparts, ChunkPlan* plan) {
    size_t length = 0;
    for (int i = 0; i < nparts; ++i) {
        length += parts[i].iov_len;
    }
    Last& last = last_[csid & 7];
    bool extended = timestamp >= kExtendedMark;
    bool full = !last.valid || last.stream_id != stream_id || timestamp < last.timestamp || extended;
    uint32_t delta = timestamp - last.timestamp;
    last.valid = true;
    last.timestamp = timestamp;
    last.stream_id = stream_id;

    // Header bytes: the first header (at most 16 bytes), then one byte per
    // further chunk, five with the extended time stamp.
    size_t chunks = length == 0 ? 1 : (length + chunk_size_ - 1) / chunk_size_;
    plan->headers.resize(16 + (chunks - 1) * 5);
    uint8_t* h = plan->headers.data();
    size_t first_len;
    if (full) {
        h[0] = uint8_t(csid);
        PutBe24(h + 1, extended ? kExtendedMark : timestamp);
        PutBe24(h + 4, uint32_t(length));
        h[7] = type;
        h[8] = uint8_t(stream_id);
        h[9] = uint8_t(stream_id >> 8);
        h[10] = uint8_t(stream_id >> 16);
        h[11] = uint8_t(stream_id >> 24);
        first_len = 12;
        if (extended) {
            PutBe32(h + 12, timestamp);
            first_len = 16;
        }
    } else {
        h[0] = uint8_t(0x40 | csid);
        PutBe24(h + 1, delta);
        PutBe24(h + 4, uint32_t(length));
        h[7] = type;
        first_len = 8;
    }
    uint8_t* cont = h + 16;
    size_t cont_len = extended ? 5 : 1;

    // Gather list: header, then payload slices of up to chunk size bytes,
    // taken across the parts in order.
    plan->iov.clear();
    plan->total = 0;
    auto push = [plan](const void* base, size_t len) {
        plan->iov.push_back(iovec{const_cast<void*>(base), len});
        plan->total += len;
    };
    push(h, first_len);
    int part = 0;
    size_t part_off = 0;
    size_t left = length;
    size_t room = chunk_size_;
    while (left > 0) {
        if (room == 0) {
            cont[0] = uint8_t(0xC0 | csid);
            if (extended) {
                PutBe32(cont + 1, timestamp);
            }
            push(cont, cont_len);
            cont += cont_len;
            room = chunk_size_;
        }
        while (parts[part].iov_len == part_off) {
            ++part;
            part_off = 0;
        }
        size_t take = std::min(room, parts[part].iov_len - part_off);
        push(static_cast<const uint8_t*>(parts[part].iov_base) + part_off, take);
        part_off += take;
        room -= take;
        left -= take;
    }
}

}  // namespace rtmpkit
