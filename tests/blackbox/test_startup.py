import signal

from ptzbox import CameraTest


class StartupTest(CameraTest):
    def test_ptzd_starts_in_a_fresh_root_and_ends(self):
        cam = self.start_ptzd("ca_qne")
        cam.wait_line("Now Running QNE Start !")
        cam.stop(signal.SIGTERM)
        self.assertIsNotNone(cam.proc.returncode)


if __name__ == "__main__":
    import unittest
    unittest.main()
