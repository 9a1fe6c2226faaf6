// The media layer's callback registry as the audio capture needs it: the
// stream sink that takes AAC packets (channel 10) and the PCM fetch of the
// USB audio source.  The registry itself belongs to the encoder stream code;
// until that code is in the tree, audio_media_callback.cpp provides weak
// stand-ins with the same names and signatures, which the real registry
// replaces at link time.
#pragma once

typedef int (*MEDIA_STREAM_CALLBACK)(int s32Chn, void* pPacket, int s32Len);
typedef int (*MEDIA_PCM_FETCH_CALLBACK)(unsigned char** ppData);
typedef void (*MEDIA_PTZ_REQUEST_CALLBACK)(int s32Cmd, void* pCmd, void* pReply);

int SAMPLE_COMM_SetMediaCallback(MEDIA_STREAM_CALLBACK pfnStream, MEDIA_PCM_FETCH_CALLBACK pfnPcmFetch,
                                 MEDIA_PTZ_REQUEST_CALLBACK pfnPtzRequest);
int SAMPLE_COMM_CallStreamCallback(int s32Chn, void* pPacket, int s32Len);
int SAMPLE_COMM_CallPcmFetchCallback(unsigned char** ppData);
