// AAC from ADTS to FLV audio messages: each ADTS frame is parsed, its FLV
// sound values are derived (or taken from the caller), the first frame of a
// client is preceded by the AudioSpecificConfig, and each frame goes out as
// one audio message: the 2-byte tag header and the raw AAC data.
#include <cstdio>

#include "platform/rtmp/kit_internal.h"

namespace {

constexpr char kSoundAac = 10;
constexpr int kAdtsHeader = 7;
constexpr int kAdtsHeaderCrc = 9;
constexpr uint8_t kUser = 255;  // "take the stream's own value"

// Sound rate code of an ADTS sampling index; the first matching rule wins.
char RateCodeOfIndex(int index) {
    if (index == 8) return 5;   // 16000 Hz
    if (index == 5) return 7;   // 32000 Hz
    if (index == 3) return 8;   // 48000 Hz
    if (index == 11 || index == 12) return 0;
    if (index >= 8 && index <= 10) return 1;
    if (index >= 5 && index <= 7) return 2;
    if (index <= 4) return 3;
    kit_warn("adts invalid sample rate for flv, rate=%#x", index);
    return 3;
}

// Sampling index of the AudioSpecificConfig for a sound rate code.
int IndexOfRateCode(char rate, int adts_index) {
    switch (rate) {
    case 1: return 10;  // 11025 Hz
    case 2: return 7;   // 22050 Hz
    case 3: return 4;   // 44100 Hz
    case 5: return 8;   // 16000 Hz
    case 6: return 6;   // 24000 Hz
    case 7: return 5;   // 32000 Hz
    case 8: return 3;   // 48000 Hz
    default: return adts_index;
    }
}

bool IsAdts(const char* data, int size) {
    return size >= 2 && uint8_t(data[0]) == 0xFF && (uint8_t(data[1]) & 0xF0) == 0xF0;
}

}  // namespace

int SrsRawAacStream::demux_adts_frame(const char* data, int size, const char** frame, int* frame_size, int* consumed,
                                      SrsRawAacStreamCodec* codec) {
    if (size < kAdtsHeader) {
        return ERROR_AAC_ADTS_HEADER;
    }
    if (!IsAdts(data, size)) {
        return ERROR_AAC_REQUIRED_ADTS;
    }
    const uint8_t* p = reinterpret_cast<const uint8_t*>(data);
    codec->protection_absent = int8_t(p[1] & 0x01);
    codec->aac_object = int8_t((p[2] >> 6) + 1);
    codec->sampling_frequency_index = int8_t((p[2] >> 2) & 0x0F);
    codec->channel_configuration = int8_t((p[2] & 0x01) << 2 | p[3] >> 6);
    int frame_length = (p[3] & 0x03) << 11 | p[4] << 3 | p[5] >> 5;
    codec->frame_length = int16_t(frame_length);
    int header = codec->protection_absent ? kAdtsHeader : kAdtsHeaderCrc;
    if (frame_length < header || frame_length > size) {
        return ERROR_AAC_ADTS_HEADER;
    }
    codec->sound_format = kSoundAac;
    codec->sound_rate = RateCodeOfIndex(codec->sampling_frequency_index);
    codec->sound_size = 1;  // 16-bit samples
    codec->sound_type = codec->channel_configuration > 1 ? 1 : 0;
    codec->aac_packet_type = 1;
    *frame = data + header;
    *frame_size = frame_length - header;
    *consumed = frame_length;
    return ERROR_SUCCESS;
}

int SrsRawAacStream::build_sequence_header(const SrsRawAacStreamCodec* codec, std::string* sh) {
    int index = IndexOfRateCode(codec->sound_rate, codec->sampling_frequency_index);
    if (codec->aac_object == 0 || index == 15) {
        return ERROR_AAC_DATA_INVALID;
    }
    sh->resize(2);
    (*sh)[0] = char(codec->aac_object << 3 | (index >> 1 & 0x07));
    (*sh)[1] = char((index & 1) << 7 | ((codec->channel_configuration << 3) & 0x78));
    return ERROR_SUCCESS;
}

namespace rtmpkit {

namespace {

uint8_t AudioTagHeader(const SrsRawAacStreamCodec& codec) {
    return uint8_t(codec.sound_format << 4 | ((codec.sound_rate << 2) & 0x0C) | ((codec.sound_size << 1) & 0x02) |
                   (codec.sound_type & 0x01));
}

int WriteAudioTag(Client* c, uint8_t tag_header, int8_t aac_packet_type, const char* data, int size,
                  uint32_t timestamp, bool aac) {
    uint8_t header[2] = {tag_header, uint8_t(aac_packet_type)};
    iovec parts[2] = {{header, size_t(aac ? 2 : 1)}, {const_cast<char*>(data), size_t(size)}};
    return SendMessage(c, kCsidAudio, kMsgAudio, timestamp, c->stream_id, parts, 2);
}

// One user override: the caller's value wins over the stream's when it is
// not 255, with a line when they differ.
void Override(const char* name, char* derived, char user) {
    if (uint8_t(user) != kUser && user != *derived) {
        std::printf("rtmp %s %d !=user %d\n", name, *derived, user);
        *derived = user;
    }
}

}  // namespace

int write_aac_adts_frames(Client* c, char sound_format, char sound_rate, char sound_size, char sound_type,
                          char* frames, int frames_size, uint32_t timestamp) {
    SrsRawAacStream aac;
    const char* p = frames;
    int left = frames_size;
    while (left > 0) {
        const char* frame = nullptr;
        int frame_size = 0;
        int consumed = 0;
        SrsRawAacStreamCodec codec;
        if (int ret = aac.demux_adts_frame(p, left, &frame, &frame_size, &consumed, &codec)) {
            return ret;
        }
        p += consumed;
        left -= consumed;
        Override("sound_format", &codec.sound_format, sound_format);
        Override("sound_rate", &codec.sound_rate, sound_rate);
        Override("sound_size", &codec.sound_size, sound_size);
        Override("sound_type", &codec.sound_type, sound_type);
        uint8_t tag_header = AudioTagHeader(codec);
        if (!c->aac_specific_config_sent) {
            std::string sh;
            if (int ret = aac.build_sequence_header(&codec, &sh)) {
                return ret;
            }
            if (int ret = WriteAudioTag(c, tag_header, 0, sh.data(), int(sh.size()), timestamp, true)) {
                return ret;
            }
            c->aac_specific_config_sent = true;
        }
        if (int ret = WriteAudioTag(c, tag_header, 1, frame, frame_size, timestamp, true)) {
            return ret;
        }
    }
    return ERROR_SUCCESS;
}

}  // namespace rtmpkit

int srs_audio_write_raw_frame(srs_rtmp_t rtmp, char sound_format, char sound_rate, char sound_size, char sound_type,
                              char* frame, int frame_size, uint32_t timestamp) {
    auto* c = static_cast<rtmpkit::Client*>(rtmp);
    if (!c->publishing) {
        return ERROR_RTMP_STATE;
    }
    if (sound_format == kSoundAac) {
        if (!IsAdts(frame, frame_size)) {
            return ERROR_AAC_REQUIRED_ADTS;
        }
        return rtmpkit::write_aac_adts_frames(c, sound_format, sound_rate, sound_size, sound_type, frame, frame_size,
                                              timestamp);
    }
    // Other formats: the frame as it is behind the one-byte tag header.
    SrsRawAacStreamCodec codec;
    codec.sound_format = sound_format;
    codec.sound_rate = sound_rate;
    codec.sound_size = sound_size;
    codec.sound_type = sound_type;
    return rtmpkit::WriteAudioTag(c, rtmpkit::AudioTagHeader(codec), 0, frame, frame_size, timestamp, false);
}
