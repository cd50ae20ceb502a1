"""Soak: the real program relays to every free virtual port (nine) for a set time while readers come
and go, one reads slowly and one stops reading; the input runs at the fastest listed rate,
then as fast as the pty takes it.

CI runs it for 2 minutes. By hand, for 30 minutes:
    FORKLINE_SOAK_SECONDS=1800 python3 tests/soak/soak_test.py -v
FORKLINE_SOAK_FLAT_OUT=0 keeps the input at the fastest listed rate to the end; tests/soak/under_load
runs it so beside a CPU load of twice the machine's cores.
(FORKLINE_BIN_DIR names the folder of forkline and forkline-ctl; build/default/bin by default).
"""

import os
import pathlib
import random
import sys
import threading
import time
import unittest

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2] / "tests/support/harness"))
import forkline_harness as harness  # noqa: E402

# Built-in and virtual ports share the numbers 0 to 9 and the input takes one of them, so
# nine outputs are the most a run can have.
INPUT_PORT = 1
OUTPUTS = (0, 2, 3, 4, 5, 6, 7, 8, 9)
STEADY = (0, 2)            # read everything from before the stream starts to its end
SLOW, STALLED = 3, 4       # one reads 2000 bytes a second, one never reads
CHURNING = (5, 6, 7, 8, 9)
FASTEST_LISTED_RATE = 256000 // 10   # 256000 bit/s as bytes per second (8N1)
SLOW_RATE = 2000
# Resident memory may settle after warm-up; beyond this it counts as growth.
RESIDENT_SLACK_KIB = 8 * 1024


def soak_seconds():
    return float(os.environ.get("FORKLINE_SOAK_SECONDS", "120"))


def flat_out_half():
    """Whether the second half feeds as fast as the pty takes it."""
    return os.environ.get("FORKLINE_SOAK_FLAT_OUT", "1") != "0"


class Churn(threading.Thread):
    """Connects a reader to one port, lets it read for a random while, disconnects it,
    waits a random while, and again, until stopped; keeps every session's report."""

    def __init__(self, device, port, seed):
        super().__init__(daemon=True)
        self.device, self.port = device, port
        self.random = random.Random(seed)
        self.reports = []
        self.stopping = threading.Event()

    def run(self):
        while not self.stopping.is_set():
            reader = harness.Reader(self.device.published(self.port), self.device.base)
            try:
                reader.wait_open()
                self.stopping.wait(self.random.uniform(0.3, 4.0))
            finally:
                self.reports.append(reader.finish())
            self.stopping.wait(self.random.uniform(0.0, 1.5))

    def stop(self):
        self.stopping.set()
        self.join(timeout=30)


class Soak(unittest.TestCase):
    def test_soak_of_nine_outputs_with_readers_coming_and_going(self):
        duration = soak_seconds()
        device = harness.Device()
        self.addCleanup(device.remove)
        device_input = harness.InputPty(device.base / "gps")
        self.addCleanup(device_input.close)
        program = harness.Program(device, f"COM{INPUT_PORT}={device_input.slave_path}")
        self.addCleanup(program.close)
        program.wait_main_dialog()
        program.pick_input(INPUT_PORT, 256000)
        program.add_outputs(OUTPUTS)
        program.start(OUTPUTS)

        steady = [harness.Reader(device.published(p), device.base) for p in STEADY]
        slow = harness.Reader(device.published(SLOW), device.base, mode="slow", rate=SLOW_RATE)
        stalled = harness.Reader(device.published(STALLED), device.base, mode="stall")
        for reader in steady + [slow, stalled]:
            self.addCleanup(reader.kill)
            reader.wait_open()
        harness.ping_until_received(device_input, steady + [slow])
        baseline_fds = program.open_descriptors()

        feeder = harness.PatternFeeder(device_input, rate=FASTEST_LISTED_RATE)
        feeder.start()
        self.addCleanup(feeder.stop)
        churns = [Churn(device, port, seed=port) for port in CHURNING]
        for churn in churns:
            churn.start()
            self.addCleanup(churn.stop)

        samples = []
        started = time.monotonic()
        while time.monotonic() - started < duration:
            elapsed = time.monotonic() - started
            if elapsed > duration / 2 and feeder.rate and flat_out_half():
                feeder.set_rate(0)
            samples.append((elapsed, program.resident_kib(), program.open_descriptors()))
            self.assertIsNone(program.process.poll(), "forkline ended during the soak")
            time.sleep(min(5.0, duration / 20))
        feeder.stop()
        self.assertFalse(feeder.failed, "the input stopped taking bytes")
        for churn in churns:
            churn.stop()

        for reader in steady:
            reader.wait_settled(feeder.sent)
        reports = [reader.finish() for reader in steady]
        slow_report, stalled_report = slow.finish(), stalled.finish()
        final_fds = program.open_descriptors()

        warm = [kib for elapsed, kib, _ in samples if elapsed >= duration / 4]
        churn_sessions = [r for churn in churns for r in churn.reports]
        print(f"\nsoak {duration:.0f} s: fed {feeder.sent} bytes "
              f"({feeder.sent / duration / 1e6:.2f} MB/s on average)")
        print(f"resident KiB: first {samples[0][1]}, after warm-up {warm[0]}, "
              f"peak {max(warm)}, last {warm[-1]}")
        print(f"descriptors: before {baseline_fds}, peak {max(s[2] for s in samples)}, "
              f"after {final_fds}")
        print(f"churn sessions {len(churn_sessions)}, with gaps "
              f"{sum(1 for r in churn_sessions if r.get('errors') != '0')}; "
              f"slow reader got {slow_report.get('bytes')} bytes, "
              f"stalled reader's report {stalled_report.get('state')}")
        for report in reports:
            self.assertEqual((report["first"], report["errors"], int(report["bytes"])),
                             ("0", "0", feeder.sent), report)
        self.assertLessEqual(warm[-1], warm[0] + RESIDENT_SLACK_KIB, samples)
        self.assertLessEqual(final_fds, baseline_fds, samples)
        self.assertTrue(churn_sessions and all(r.get("state") in ("done", "hangup")
                                               for r in churn_sessions), churn_sessions)

        program.stop()
        self.assertEqual(program.exit(), 1)


if __name__ == "__main__":
    harness.skip_unless_binaries()
    unittest.main()
