// Byte strings for the RTMP kit's tests: literal bytes and ADTS frames.
#pragma once
#include <initializer_list>
#include <string>

inline std::string Bytes(std::initializer_list<int> v) {
    std::string s;
    for (int b : v) {
        s.push_back(char(b));
    }
    return s;
}

// One AAC-LC ADTS frame with the sampling index, channels and payload bytes
// of the given value; with crc the 2-byte CRC follows the header.
inline std::string Adts(int index, int channels, int payload, bool crc = false, char fill = '\x21') {
    int header = crc ? 9 : 7;
    int len = header + payload;
    std::string f = Bytes({0xFF, crc ? 0xF0 : 0xF1, (1 << 6) | (index << 2) | (channels >> 2),
                           ((channels & 3) << 6) | (len >> 11), (len >> 3) & 0xFF, ((len & 7) << 5) | 0x1F, 0xFC});
    if (crc) {
        f += Bytes({0, 0});
    }
    return f + std::string(size_t(payload), fill);
}
