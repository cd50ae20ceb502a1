"""forkline-ctl's taps against the real program: a tap that cannot reach its control fails."""

import pathlib
import sys
import unittest

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2] / "tests/support/harness"))
import forkline_harness as harness  # noqa: E402


class Taps(unittest.TestCase):
    # Exit is disabled during a run: the tap did nothing, and forkline-ctl said it succeeded.
    def test_exit_during_a_run_fails_and_the_run_goes_on(self):
        device = harness.Device()
        self.addCleanup(device.remove)
        program = harness.Program(device, "COM1=sim")
        self.addCleanup(program.close)
        program.wait_main_dialog()
        program.ctl("run", "--input", "COM1", "--baud", "4800", "--outputs", "COM3:", timeout=90)
        self.assertEqual(program.control(2)["enabled"], "0")
        for command in (("tap-control", "2"), ("choose", "1004", "9600")):
            with self.subTest(command=command):
                refused = program.ctl(*command, check=False)
                self.assertEqual(refused.returncode, 1, refused.stdout)
                self.assertEqual(refused.stdout,
                                 f"error: control {command[1]} is disabled: a tap would do "
                                 "nothing\n")
        self.assertEqual(program.button_text(), "STOP SPLITTER")
        self.assertIsNone(program.process.poll())
        program.stop()
        self.assertEqual(program.exit(), 1)


if __name__ == "__main__":
    harness.main()
