// The media pipeline's entry points that the application core calls: the
// bring-up steps, the encoder configuration and the audio layer.  All are
// built; this header gathers their declarations for the core.
#pragma once

#include "media/audio.h"
#include "media/media_bringup.h"
#include "media/media_sys.h"
#include "media/media_vi.h"
#include "media/venc_config.h"
