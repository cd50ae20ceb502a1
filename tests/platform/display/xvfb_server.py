"""A private X server for tests that run the real program with its screen window: Xvfb on
a display number it picks itself (-displayfd), so tests running at the same time never
meet."""

import os
import select
import shutil
import subprocess
import time

START_DEADLINE = 20.0


class XvfbServer:
    def __init__(self):
        self.display = None
        self.process = None
        if shutil.which("Xvfb") is None:
            return
        read_end, write_end = os.pipe()
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1024x768x24",
             "-nolisten", "tcp"],
            pass_fds=(write_end,), stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL)
        os.close(write_end)
        number = b""
        end = time.monotonic() + START_DEADLINE
        while time.monotonic() < end and not number.endswith(b"\n"):
            ready, _, _ = select.select([read_end], [], [], 0.1)
            if ready:
                chunk = os.read(read_end, 16)
                if not chunk:
                    break
                number += chunk
        os.close(read_end)
        if number.endswith(b"\n"):
            self.display = ":" + number.decode().strip()
        else:
            self.stop()

    def running(self):
        return self.display is not None

    def kill(self):
        """Ends the server at once, as a crash would: its clients lose the connection."""
        if self.process is not None and self.process.poll() is None:
            self.process.kill()
            self.process.wait(timeout=10)

    def stop(self):
        if self.process is not None and self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.kill()
