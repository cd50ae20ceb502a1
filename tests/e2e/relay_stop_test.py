"""STOP and SIGTERM reach the real program whatever the input's rate: a TCP source that
floods without pause (socat from /dev/zero), a pty input fed flat out, and a client that
reads steadily but slower than the input. Each once kept the relay reading full chunks
without ever looking at its stop request."""

import shutil
import signal
import subprocess
import sys
import pathlib
import time
import unittest

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2] / "tests/support/harness"))
import forkline_harness as harness  # noqa: E402
import network_peers as peers  # noqa: E402

OUTPUT = 3
CLOSE_EXIT_CODE = 1
# A STOP is seen within about a poll interval and the teardown takes moments; the bound
# leaves room for a loaded machine and is far below what the fault took (32 s, or never).
STOP_BOUND = 5.0
END_BOUND = 10.0


class RelayStop(unittest.TestCase):
    def setUp(self):
        self.device = harness.Device()
        self.addCleanup(self.device.remove)

    def start_program(self, ports):
        program = harness.Program(self.device, ports)
        self.addCleanup(program.close)
        program.wait_main_dialog()
        return program

    def run_relay(self, program, input_port, baud):
        program.ctl("run", "--input", input_port, "--baud", baud, "--outputs", f"COM{OUTPUT}:",
                    timeout=60)

    def reader(self, mode="check", rate=0):
        reader = harness.Reader(self.device.published(OUTPUT), self.device.work, mode=mode,
                                rate=rate)
        self.addCleanup(reader.kill)
        reader.wait_open()
        return reader

    def assert_stop_is_prompt(self, program):
        started = time.monotonic()
        result = program.ctl("stop", check=False, timeout=60)
        took = time.monotonic() - started
        self.assertEqual(result.returncode, 0, result.stdout + program.output())
        self.assertLess(took, STOP_BOUND, f"STOP took {took:.1f} s")
        self.assertEqual(program.button_text(), "START SPLITTER")

    def assert_sigterm_ends_it(self, program):
        program.process.send_signal(signal.SIGTERM)
        self.assertEqual(program.wait_exit(END_BOUND), CLOSE_EXIT_CODE, program.output())

    def check_stop_then_sigterm(self, program, input_port, baud, reader):
        harness.wait_until(lambda: reader.received() > 0, "the reader to get the flood")
        self.assert_stop_is_prompt(program)
        self.run_relay(program, input_port, baud)
        seen = reader.received()
        harness.wait_until(lambda: reader.received() > seen, "the flood to flow again")
        self.assert_sigterm_ends_it(program)

    def test_a_tcp_input_that_floods_without_pause(self):
        if shutil.which("socat") is None:
            self.skipTest("no socat")
        port = peers.free_port()
        source = subprocess.Popen(["socat", "-u", "/dev/zero", f"TCP-LISTEN:{port},reuseaddr,fork"],
                                  stdin=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(source.wait, 10)
        self.addCleanup(source.kill)
        program = self.start_program(f"COM2=tcp:127.0.0.1:{port}")
        # socat listens a moment after it starts: the run is tried until it connects.
        harness.wait_until(lambda: program.ctl("run", "--input", "COM2", "--baud", "4800",
                                               "--outputs", f"COM{OUTPUT}:", check=False,
                                               timeout=60).returncode == 0,
                           "the run on the TCP source to start")
        # The stream is zeros: the reader counts bytes, its cycle check does not apply.
        reader = self.reader()
        self.check_stop_then_sigterm(program, "COM2", "4800", reader)

    def start_flooded_pty(self):
        device_input = harness.InputPty(self.device.base / "gps")
        self.addCleanup(device_input.close)
        program = self.start_program(f"COM1={device_input.slave_path}")
        self.run_relay(program, "COM1", "256000")
        feeder = harness.PatternFeeder(device_input)
        feeder.start()
        self.addCleanup(feeder.stop)
        # Unplugged first: a feeder whose pty nobody reads any more then ends at once.
        self.addCleanup(device_input.unplug)
        return program

    def test_a_pty_input_fed_flat_out(self):
        program = self.start_flooded_pty()
        self.check_stop_then_sigterm(program, "COM1", "256000", self.reader())

    def test_a_client_slower_than_the_input_does_not_hold_stop_back(self):
        program = self.start_flooded_pty()
        reader = self.reader(mode="steady", rate=40_000)
        # Once the client's share of the line is full, every write to it waits a little:
        # the relay lets it lag, and says so.
        harness.wait_until(lambda: any("COM3: the client missed" in line
                                       for line in program.debug_lines()),
                           "the relay to let the slow client lag", deadline=60)
        self.check_stop_then_sigterm(program, "COM1", "256000", reader)


if __name__ == "__main__":
    harness.main()
