// The audio source of the UAC gadget: a thread that fetches the raw PCM
// frames the audio capture thread leaves in its hand-over slot (through the
// media layer's PCM-fetch callback) and copies each into a node of
// uac_cache's ok_queue, where the UAC device takes them for the host.
// Opened at every stream-on, closed at every stream-off (uac_device.cpp).
#pragma once

// Starts the PCM thread; 0, or -1 when the source is already open.
int uac_source_open();
// Stops the PCM thread and waits for it; 0, or -1 when it is not open.
int uac_source_close();
