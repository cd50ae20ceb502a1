"""forkline-feeder ends on SIGTERM and SIGINT and removes its pty's link, whether it is
blocked writing to a pty nobody reads or writing as fast as a reader takes the bytes."""

import os
import pathlib
import signal
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2] / "tests/support/harness"))
import forkline_harness as harness  # noqa: E402


def feeder_path():
    return harness.binary_dir() / "forkline-feeder"


def written_bytes(pid):
    with open(f"/proc/{pid}/io") as io:
        for line in io:
            if line.startswith("wchar:"):
                return int(line.split()[1])
    return 0


def asleep(pid):
    with open(f"/proc/{pid}/stat") as stat:
        return stat.read().rsplit(")", 1)[1].split()[0] == "S"


class Feeder(unittest.TestCase):
    def setUp(self):
        if not os.access(feeder_path(), os.X_OK):
            self.skipTest(f"not built: {feeder_path()}")
        self.folder = pathlib.Path(tempfile.mkdtemp(prefix="forkline-feeder-"))
        self.addCleanup(lambda: subprocess.run(["rm", "-rf", str(self.folder)]))

    def start(self):
        link = self.folder / "gps"
        feeder = subprocess.Popen([str(feeder_path()), "--pty", str(link), "--binary"],
                                  stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
        self.addCleanup(lambda: feeder.poll() is None and (feeder.kill(), feeder.wait()))
        harness.wait_until(lambda: link.is_symlink(), "the feeder's link")
        return feeder, link

    def wait_blocked(self, feeder):
        """Until the feeder sleeps and has written nothing since the last look: the pty's
        buffer is full."""
        last = [-1]

        def blocked():
            count = written_bytes(feeder.pid)
            stalled = count == last[0] and asleep(feeder.pid)
            last[0] = count
            return stalled
        harness.wait_until(blocked, "the feeder to block on the full pty", interval=0.2)

    def assert_ends(self, feeder, link):
        self.assertEqual(feeder.wait(timeout=harness.DEFAULT_DEADLINE), 0)
        self.assertFalse(link.is_symlink(), "the link is left behind")

    def test_an_end_signal_ends_a_feeder_blocked_on_a_pty_nobody_reads(self):
        # The write restarted after the signal's handler, so the feeder never ended.
        for end in (signal.SIGTERM, signal.SIGINT):
            with self.subTest(signal=end.name):
                feeder, link = self.start()
                self.wait_blocked(feeder)
                feeder.send_signal(end)
                self.assert_ends(feeder, link)

    def test_an_end_signal_ends_a_feeder_whose_reader_keeps_up(self):
        feeder, link = self.start()
        reader = subprocess.Popen(["cat", str(link)], stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL)
        self.addCleanup(lambda: reader.poll() is None and (reader.kill(), reader.wait()))
        start = written_bytes(feeder.pid)
        harness.wait_until(lambda: written_bytes(feeder.pid) > start + (1 << 20),
                           "the reader to take a MiB")
        feeder.send_signal(signal.SIGTERM)
        self.assert_ends(feeder, link)


if __name__ == "__main__":
    unittest.main()
