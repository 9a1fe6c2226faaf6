// AMF0: the values of RTMP commands (connect, createStream, publish and their
// answers) and of onMetaData.
#include <cstring>

#include "platform/rtmp/kit_internal.h"

namespace rtmpkit {

namespace {

// DecodeAt refuses values nested deeper than this, so deeply nested input ends in an error instead
// of unbounded recursion; depth rises by one per object property or array item.
constexpr int kMaxDepth = 16;

void PutDouble(std::vector<uint8_t>* out, double v) {
    uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    for (int i = 7; i >= 0; --i) {
        out->push_back(uint8_t(bits >> (i * 8)));
    }
}

int DecodeAt(const uint8_t** pp, const uint8_t* end, Amf0Value* out, int depth);

// Reads a 2- or 4-byte big-endian length and then that many bytes; both the length field and the
// body are checked against end first, and *pp moves only on success.
int DecodeUtf8(const uint8_t** pp, const uint8_t* end, size_t len_bytes, std::string* out) {
    const uint8_t* p = *pp;
    if (size_t(end - p) < len_bytes) {
        return ERROR_RTMP_AMF0;
    }
    size_t len = len_bytes == 2 ? GetBe16(p) : GetBe32(p);
    p += len_bytes;
    if (size_t(end - p) < len) {
        return ERROR_RTMP_AMF0;
    }
    out->assign(reinterpret_cast<const char*>(p), len);
    *pp = p + len;
    return ERROR_SUCCESS;
}

// Properties up to the end marker (00 00 09).
int DecodeProps(const uint8_t** pp, const uint8_t* end, Amf0Value* out, int depth) {
    for (;;) {
        std::string name;
        if (int ret = DecodeUtf8(pp, end, 2, &name)) {
            return ret;
        }
        // Only an empty name followed by 0x09 ends the list; an empty name followed by anything
        // else is kept as a property named "".
        if (name.empty() && *pp < end && **pp == kAmf0ObjectEnd) {
            ++*pp;
            return ERROR_SUCCESS;
        }
        Amf0Value value;
        if (int ret = DecodeAt(pp, end, &value, depth + 1)) {
            return ret;
        }
        out->names.push_back(std::move(name));
        out->values.push_back(std::move(value));
    }
}

int DecodeAt(const uint8_t** pp, const uint8_t* end, Amf0Value* out, int depth) {
    // Running out of data where a type byte is expected is an error, so a truncated object is
    // rejected.
    if (depth > kMaxDepth || *pp >= end) {
        return ERROR_RTMP_AMF0;
    }
    const uint8_t* p = *pp;
    out->type = *p++;
    size_t left = size_t(end - p);
    switch (out->type) {
    case kAmf0Number:
    case kAmf0Date: {
        // A date is the 8-byte double followed by a 2-byte time zone, which is skipped and not
        // stored.
        size_t need = out->type == kAmf0Date ? 10 : 8;
        if (left < need) {
            return ERROR_RTMP_AMF0;
        }
        uint64_t bits = 0;
        for (int i = 0; i < 8; ++i) {
            bits = bits << 8 | p[i];
        }
        std::memcpy(&out->number, &bits, sizeof bits);
        *pp = p + need;
        return ERROR_SUCCESS;
    }
    case kAmf0Boolean:
        if (left < 1) {
            return ERROR_RTMP_AMF0;
        }
        out->boolean = *p != 0;
        *pp = p + 1;
        return ERROR_SUCCESS;
    // *pp points just past the type byte here, because DecodeUtf8 reads the length field itself.
    case kAmf0String:
    case kAmf0LongString:
        *pp = p;
        return DecodeUtf8(pp, end, out->type == kAmf0String ? 2 : 4, &out->text);
    case kAmf0Null:
    case kAmf0Undefined:
        *pp = p;
        return ERROR_SUCCESS;
    case kAmf0Object:
        *pp = p;
        return DecodeProps(pp, end, out, depth);
    // An ECMA array decodes exactly like an object, so its entries land in names and values too.
    case kAmf0EcmaArray:
        if (left < 4) {
            return ERROR_RTMP_AMF0;
        }
        *pp = p + 4;  // the count is a hint; the end marker ends the array
        return DecodeProps(pp, end, out, depth);
    case kAmf0StrictArray: {
        if (left < 4) {
            return ERROR_RTMP_AMF0;
        }
        uint32_t count = GetBe32(p);
        *pp = p + 4;
        // Every item takes at least one byte: a count beyond the data is false.
        if (count > size_t(end - *pp)) {
            return ERROR_RTMP_AMF0;
        }
        for (uint32_t i = 0; i < count; ++i) {
            Amf0Value item;
            if (int ret = DecodeAt(pp, end, &item, depth + 1)) {
                return ret;
            }
            // Items get empty names so that names and values stay parallel, which Get relies on.
            out->names.emplace_back();
            out->values.push_back(std::move(item));
        }
        return ERROR_SUCCESS;
    }
    default:
        return ERROR_RTMP_AMF0;
    }
}

}  // namespace

// Linear search in which the first of any duplicate names wins; returns nullptr when the name is
// absent.
const Amf0Value* Amf0Value::Get(const std::string& name) const {
    for (size_t i = 0; i < names.size(); ++i) {
        if (names[i] == name) {
            return &values[i];
        }
    }
    return nullptr;
}

void Amf0Writer::Utf8(const std::string& v) {
    uint8_t len[2];
    PutBe16(len, uint32_t(v.size()));
    out_->insert(out_->end(), len, len + 2);
    out_->insert(out_->end(), v.begin(), v.end());
}

void Amf0Writer::Number(double v) {
    out_->push_back(kAmf0Number);
    PutDouble(out_, v);
}

void Amf0Writer::Boolean(bool v) {
    out_->push_back(kAmf0Boolean);
    out_->push_back(v ? 1 : 0);
}

void Amf0Writer::String(const std::string& v) {
    // Longer strings switch to the long string type: 70000 bytes gives the marker and then the
    // length 00 01 11 70.
    if (v.size() > 0xFFFF) {
        out_->push_back(kAmf0LongString);
        uint8_t len[4];
        PutBe32(len, uint32_t(v.size()));
        out_->insert(out_->end(), len, len + 4);
        out_->insert(out_->end(), v.begin(), v.end());
        return;
    }
    out_->push_back(kAmf0String);
    Utf8(v);
}

void Amf0Writer::Null() { out_->push_back(kAmf0Null); }

// Writes only the marker: the caller then alternates Name with a value writer and closes with
// ObjectEnd.
void Amf0Writer::ObjectStart() { out_->push_back(kAmf0Object); }

// The decoder treats the count only as a hint, so the array must still be closed with ObjectEnd.
void Amf0Writer::EcmaArrayStart(uint32_t count) {
    out_->push_back(kAmf0EcmaArray);
    uint8_t n[4];
    PutBe32(n, count);
    out_->insert(out_->end(), n, n + 4);
}

void Amf0Writer::Name(const std::string& name) { Utf8(name); }

// An empty name and 0x09, the marker DecodeProps looks for.
void Amf0Writer::ObjectEnd() {
    out_->push_back(0);
    out_->push_back(0);
    out_->push_back(kAmf0ObjectEnd);
}

int Amf0Decode(const uint8_t** p, const uint8_t* end, Amf0Value* out) { return DecodeAt(p, end, out, 0); }

// Decodes consecutive values until the bytes run out; on error the values decoded so far stay in
// out.
int Amf0DecodeAll(const uint8_t* p, size_t n, std::vector<Amf0Value>* out) {
    const uint8_t* end = p + n;
    while (p < end) {
        Amf0Value v;
        if (int ret = Amf0Decode(&p, end, &v)) {
            return ret;
        }
        out->push_back(std::move(v));
    }
    return ERROR_SUCCESS;
}

}  // namespace rtmpkit
