"""The running camera's audio road: the capture thread hands every input
frame to the output (loop-through), which the audio stand-in dumps as WAV;
the dump must carry the input's 1 kHz tone."""
import array
import os
import wave

from ptzbox import CameraTest, wait_until

TONE_HZ = 1000


def tone_hz(path):
    """Frequency of the first channel, from its rising zero crossings."""
    with wave.open(path) as w:
        channels, rate = w.getnchannels(), w.getframerate()
        samples = array.array("h", w.readframes(w.getnframes()))[::channels]
    rising = sum(1 for a, b in zip(samples, samples[1:]) if a < 0 <= b)
    return rising * rate / len(samples)


class AudioRoadTest(CameraTest):
    def test_running_camera_plays_the_input_tone_through(self):
        dump = self.root.file("/sim/ao0.wav")
        open(dump, "wb").close()  # the stand-in dumps while the file exists
        cam = self.start_ptzd("ca_qne")
        # Two seconds at the default 16000 Hz, 16-bit mono.
        wait_until(lambda: os.path.getsize(dump) > 44 + 2 * 2 * 16000, 40, "two seconds of played audio")
        cam.stop()
        self.assertAlmostEqual(TONE_HZ, tone_hz(dump), delta=TONE_HZ * 0.02)
