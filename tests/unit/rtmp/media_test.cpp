// The kit's muxing steps: Annex-B splitting, the FLV video tag header, the
// AVC sequence header, ADTS parsing and the AudioSpecificConfig.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/rtmp/kit_internal.h"
#include "rtmp/rtmp_bytes.h"

namespace {

// Each case gives the offset returned, where the next search resumes, and the unit found after its
// start code. In "two units" the unit 0x67 1 2 starts at 4 with 3 bytes, and the next four-byte
// code at 7 is returned. A three-byte code inside a unit stays in the unit, and so does a start
// code with nothing after it.
TEST(AnnexB, FindsEachNalUnit) {
    struct Case {
        const char* what;
        std::string data;
        int next;       // returned offset
        int nal_start;  // offset of the NAL unit in data
        int nal_size;
    };
    const Case cases[] = {
        {"two units", Bytes({0, 0, 0, 1, 0x67, 1, 2, 0, 0, 0, 1, 0x68, 3}), 7, 4, 3},
        {"last unit runs to the end", Bytes({0, 0, 0, 1, 0x65, 1, 2, 3, 4}), 9, 4, 5},
        {"three-byte start code keeps the last byte", Bytes({0, 0, 1, 0x65, 1, 2, 3, 4}), 8, 3, 5},
        {"three-byte code inside is no boundary", Bytes({0, 0, 0, 1, 0x41, 0, 0, 1, 9, 9}), 10, 4, 6},
        {"unit ending in a bare start code keeps it", Bytes({0, 0, 0, 1, 0x41, 7, 0, 0, 0, 1}), 10, 4, 6},
        {"long nonzero run skipped", Bytes({0, 0, 0, 1, 0x41, 1, 2, 3, 4, 5, 6, 7, 8, 0, 0, 0, 1, 0x41, 1}), 13, 4, 9},
        {"extra leading zeros", Bytes({0, 0, 0, 0, 0, 1, 0x09, 0xF0}), 8, 6, 2},
    };
    for (const Case& c : cases) {
        const char* nal = nullptr;
        // -1 matches no expected size, so a call that leaves it unset fails.
        int nal_size = -1;
        EXPECT_EQ(find_annexb_nalu(c.data.data(), int(c.data.size()), &nal, &nal_size), c.next) << c.what;
        EXPECT_EQ(nal - c.data.data(), c.nal_start) << c.what;
        EXPECT_EQ(nal_size, c.nal_size) << c.what;
    }
}

// Each input lacks a start code followed by at least one byte.
TEST(AnnexB, RefusesDataWithoutStartCode) {
    const std::string cases[] = {
        Bytes({0x65, 1, 2, 3}),        // no start code
        Bytes({0, 1, 0x65, 1}),        // one zero only
        Bytes({0, 0, 2, 0x65}),        // not 01 after the zeros
        Bytes({0, 0, 0, 1}),           // start code as the last byte
        Bytes({0, 0, 0, 0}),           // zeros only
    };
    for (const std::string& data : cases) {
        const char* nal = nullptr;
        int nal_size = 0;
        EXPECT_EQ(find_annexb_nalu(data.data(), int(data.size()), &nal, &nal_size), -1);
    }
}

// Header layout: the frame type in the high nibble and 7, the FLV code for AVC, in the low one
// (0x17, 0x27). Then the packet type, the 24-bit composition time pts - dts (1040 - 1000 = 40),
// and the NAL size in 4 big-endian bytes (0x1234 gives 0 0 0x12 0x34).
TEST(FlvVideoTag, HeaderOfOneNalUnit) {
    struct Case {
        char frame_type;
        char packet_type;
        uint32_t dts, pts;
        int size;
        std::string header;
    };
    const Case cases[] = {
        {1, 1, 1000, 1000, 0x1234, Bytes({0x17, 1, 0, 0, 0, 0, 0, 0x12, 0x34})},
        {2, 1, 1000, 1040, 5, Bytes({0x27, 1, 0, 0, 40, 0, 0, 0, 5})},
        {1, 0, 0, 0, 0, Bytes({0x17, 0, 0, 0, 0, 0, 0, 0, 0})},
    };
    for (const Case& c : cases) {
        char header[9];
        EXPECT_EQ(mux_nalu_to_flv(nullptr, c.size, c.frame_type, c.packet_type, c.dts, c.pts, header, 9), 0);
        EXPECT_EQ(std::string(header, 9), c.header);
    }
}

// Record layout: version 1, SPS bytes 1..3 (profile, compatibility, level), 0xFF for 4-byte NAL
// lengths, 0xE1 for one SPS, its 16-bit length 5 and its bytes. Then a PPS count of 1, length 3
// and the PPS.
TEST(AvcSequenceHeader, RecordOfSpsAndPps) {
    std::vector<uint8_t> record;
    ASSERT_EQ(rtmpkit::BuildAvcConfig(Bytes({0x67, 0x42, 0xC0, 0x1E, 0xAA}), Bytes({0x68, 0xCE, 0x3C}), &record), 0);
    std::string expect = Bytes({1, 0x42, 0xC0, 0x1E, 0xFF, 0xE1, 0, 5, 0x67, 0x42, 0xC0, 0x1E, 0xAA,
                                1, 0, 3, 0x68, 0xCE, 0x3C});
    EXPECT_EQ(std::string(record.begin(), record.end()), expect);
    // Two bytes cannot supply the three bytes after the NAL header.
    EXPECT_EQ(rtmpkit::BuildAvcConfig(Bytes({0x67, 0x42}), Bytes({0x68}), &record), ERROR_H264_SPS_INVALID);
}

// The config holds 5 bits of object type 2, 4 of sampling index, 4 of channels and 3 zero bits.
// Its index follows the rate code, not the ADTS header: 0x13 0x88 splits as 00010 0111 0001 000,
// index 7 for code 2. Index 13 gives code 3 and index 4, and code 0 keeps the ADTS index 11.
TEST(Adts, RateCodeAndSequenceHeader) {
    struct Case {
        int index;
        int channels;
        int rate_code;       // derived from the ADTS header
        std::string config;  // AudioSpecificConfig with that code
    };
    const Case cases[] = {
        {8, 1, 5, Bytes({0x14, 0x08})},   // 16000 Hz mono
        {3, 2, 8, Bytes({0x11, 0x90})},   // 48000 Hz stereo
        {4, 2, 3, Bytes({0x12, 0x10})},   // 44100 Hz
        {5, 1, 7, Bytes({0x12, 0x88})},   // 32000 Hz
        {6, 1, 2, Bytes({0x13, 0x88})},   // 24000 Hz -> code 2, header says 22050 Hz
        {10, 1, 1, Bytes({0x15, 0x08})},  // 11025 Hz
        {11, 1, 0, Bytes({0x15, 0x88})},  // 8000 Hz: index kept from ADTS
        {13, 1, 3, Bytes({0x12, 0x08})},  // invalid index: code 3 with a warning
    };
    SrsRawAacStream aac;
    for (const Case& c : cases) {
        // A 7-byte header plus 10 payload bytes: the frame sits at offset 7 and all 17 bytes are
        // consumed.
        std::string f = Adts(c.index, c.channels, 10);
        const char* frame = nullptr;
        int frame_size = 0;
        int consumed = 0;
        SrsRawAacStreamCodec codec;
        ASSERT_EQ(aac.demux_adts_frame(f.data(), int(f.size()), &frame, &frame_size, &consumed, &codec), 0);
        EXPECT_EQ(codec.sound_rate, c.rate_code) << "index " << c.index;
        EXPECT_EQ(codec.sound_type, c.channels > 1 ? 1 : 0);
        EXPECT_EQ(frame - f.data(), 7);
        EXPECT_EQ(frame_size, 10);
        EXPECT_EQ(consumed, 17);
        std::string sh;
        ASSERT_EQ(aac.build_sequence_header(&codec, &sh), 0);
        EXPECT_EQ(sh, c.config) << "index " << c.index;
    }
}

TEST(Adts, CallerRateCodeSetsTheSamplingIndex) {
    // Code 6 over a 24 kHz stream: index 6 in the config.
    SrsRawAacStream aac;
    std::string f = Adts(6, 1, 4);
    const char* frame;
    int frame_size, consumed;
    SrsRawAacStreamCodec codec;
    ASSERT_EQ(aac.demux_adts_frame(f.data(), int(f.size()), &frame, &frame_size, &consumed, &codec), 0);
    // Left at 2, the code would give index 7, as in the 24000 Hz case above.
    codec.sound_rate = 6;
    std::string sh;
    ASSERT_EQ(aac.build_sequence_header(&codec, &sh), 0);
    EXPECT_EQ(sh, Bytes({0x13, 0x08}));
}

TEST(Adts, BadFrames) {
    struct Case {
        const char* what;
        std::string data;
        int result;
    };
    std::string crc = Adts(8, 1, 3, true);
    // The 13-bit length spans bytes 3..5 and byte 3's share is already zero. Zeroing byte 4 and
    // leaving byte 5's top bits clear makes the length 0.
    std::string short_len = Adts(8, 1, 0);
    short_len[4] = 0;  // frame length 0..7 < header
    short_len[5] = char(0x1F);
    const Case cases[] = {
        {"shorter than a header", Adts(8, 1, 0).substr(0, 6), ERROR_AAC_ADTS_HEADER},
        {"no sync word", Bytes({0x12, 0x34, 0, 0, 0, 0, 0, 0}), ERROR_AAC_REQUIRED_ADTS},
        {"frame longer than the data", Adts(8, 1, 20).substr(0, 20), ERROR_AAC_ADTS_HEADER},
        {"frame length below the header", short_len, ERROR_AAC_ADTS_HEADER},
        {"with CRC", crc, 0},
    };
    SrsRawAacStream aac;
    for (const Case& c : cases) {
        const char* frame;
        int frame_size, consumed;
        SrsRawAacStreamCodec codec;
        EXPECT_EQ(aac.demux_adts_frame(c.data.data(), int(c.data.size()), &frame, &frame_size, &consumed, &codec),
                  c.result)
            << c.what;
    }
    // The builder refuses object type 0 and sampling index 15, each beside a valid value of the
    // other field.
    SrsRawAacStreamCodec codec;
    codec.aac_object = 0;
    codec.sampling_frequency_index = 8;
    std::string sh;
    EXPECT_EQ(aac.build_sequence_header(&codec, &sh), ERROR_AAC_DATA_INVALID);
    codec.aac_object = 2;
    codec.sampling_frequency_index = 15;
    EXPECT_EQ(aac.build_sequence_header(&codec, &sh), ERROR_AAC_DATA_INVALID);
}

}  // namespace
