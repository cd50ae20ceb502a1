"""The systemd user unit as `cmake --install` installs it: systemd accepts it, and its helper
starts the run the user wrote down on the program the unit started."""

import os
import pathlib
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2] / "tests/support/harness"))
import forkline_harness as harness  # noqa: E402

RUN_LINE = '--input "COM1: NMEA simulator" --baud 4800 --outputs COM3:,COM4:\n'


class BootUnit(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.prefix = pathlib.Path(tempfile.mkdtemp(prefix="forkline-install-"))
        subprocess.run(["cmake", "--install", str(harness.binary_dir().parent), "--prefix",
                        str(cls.prefix)], check=True, capture_output=True)
        cls.unit = cls.prefix / "share/systemd/user/forkline.service"
        cls.helper = cls.prefix / "lib/forkline/forkline-start-run"

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.prefix, ignore_errors=True)

    def test_the_installed_unit_passes_systemd_analyze_verify(self):
        if shutil.which("systemd-analyze") is None:
            self.skipTest("systemd-analyze is not installed")
        text = self.unit.read_text()
        self.assertIn(f"ExecStart={self.prefix}/bin/forkline\n", text)
        self.assertIn(f"ExecStartPost=-{self.helper}\n", text)
        # A close ends the program with 1: a clean stop, not a failed unit.
        self.assertIn("SuccessExitStatus=1\n", text)
        with tempfile.TemporaryDirectory() as runtime:
            os.chmod(runtime, 0o700)
            result = subprocess.run(["systemd-analyze", "--user", "verify", str(self.unit)],
                                    env=dict(os.environ, XDG_RUNTIME_DIR=runtime),
                                    capture_output=True, text=True, timeout=60)
        # verify reports a setting it does not understand without failing: no word at all.
        self.assertEqual((result.returncode, result.stdout + result.stderr), (0, ""))

    def test_the_helper_starts_the_written_run_on_the_units_program(self):
        device = harness.Device()
        self.addCleanup(device.remove)
        program = harness.Program(device, "COM1=sim")
        self.addCleanup(program.close)
        config = device.base / "config"
        env = dict(program.env, MAINPID=str(program.pid), XDG_CONFIG_HOME=str(config))

        nothing = subprocess.run([str(self.helper)], env=env, capture_output=True, text=True,
                                 timeout=60)
        self.assertEqual((nothing.returncode, nothing.stdout), (0, ""))

        (config / "forkline").mkdir(parents=True)
        (config / "forkline/run").write_text(RUN_LINE)
        started = subprocess.run([str(self.helper)], env=env, capture_output=True, text=True,
                                 timeout=120)
        self.assertEqual(started.returncode, 0, started.stdout + started.stderr)
        self.assertIn("running: COM1: NMEA simulator at 4800 baud to COM3: COM4:", started.stdout)
        self.assertEqual(program.button_text(), "STOP SPLITTER")
        self.assertTrue(device.published(3).exists() and device.published(4).exists())

    def start_helper_for_a_missing_input(self, name):
        """The unit's program with COM1 at `name` in the device's folder, which is not there
        yet, and the helper started on it with a run from COM1 written down."""
        device = harness.Device()
        self.addCleanup(device.remove)
        program = harness.Program(device, f"COM1={device.base / name}")
        self.addCleanup(program.close)
        config = device.base / "config"
        (config / "forkline").mkdir(parents=True)
        (config / "forkline/run").write_text("--input COM1 --baud 4800 --outputs COM3:\n")
        env = dict(program.env, MAINPID=str(program.pid), XDG_CONFIG_HOME=str(config))
        helper = subprocess.Popen([str(self.helper)], env=env, stdout=subprocess.PIPE,
                                  stderr=subprocess.PIPE, text=True)
        self.addCleanup(helper.kill)
        return device, program, helper

    def test_the_helper_tries_the_run_again_until_a_late_input_appears(self):
        device, program, helper = self.start_helper_for_a_missing_input("late-receiver")
        link = device.base / "late-receiver"
        # The receiver is plugged in only once a try has failed for want of it.
        first = helper.stderr.readline()
        self.assertIn("forkline-start-run: the run did not start (message: Forkline says: "
                      "Unable to open input port; the splitter did not start", first)
        self.assertIn("trying again in 3 s", first)
        late = harness.InputPty(link)
        self.addCleanup(late.close)
        out, err = helper.communicate(timeout=120)
        self.assertEqual(helper.returncode, 0, out + err)
        self.assertIn("running: COM1: ", out)
        self.assertEqual(program.button_text(), "STOP SPLITTER")
        self.assertTrue(device.published(3).exists())

    def test_the_helper_gives_up_when_the_program_ends(self):
        _, program, helper = self.start_helper_for_a_missing_input("never")
        self.assertIn("the run did not start", helper.stderr.readline())
        program.process.terminate()
        program.wait_exit()
        out, err = helper.communicate(timeout=60)
        self.assertIn(f"forkline (process {program.pid}) ended before its run started", err)


if __name__ == "__main__":
    harness.skip_unless_binaries()
    unittest.main()
