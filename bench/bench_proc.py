"""What the benchmark scripts share: ending a program they started."""
import subprocess


def stop_process(proc, timeout=10):
    """SIGTERM, then SIGKILL if the program has not ended within timeout seconds."""
    proc.terminate()
    try:
        proc.wait(timeout)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()
