"""`forkline --help` and `--version` print and end before the device starts, and the help's
table of host settings is the one the code reads and the README lists."""

import os
import pathlib
import re
import subprocess
import sys
import tempfile
import unittest

REPOSITORY = pathlib.Path(__file__).resolve().parents[3]
sys.path.insert(0, str(REPOSITORY / "tests/support/harness"))
import forkline_harness as harness  # noqa: E402

# Where the host's settings are read: the platform and the tools that find its folders.
SOURCE_FOLDERS = ("platform", "tools/forkline-ctl")
SETTING = re.compile(r'"(FORKLINE_[A-Z0-9_]+)"')


def settings_read_by_the_code():
    names = set()
    for folder in SOURCE_FOLDERS:
        for path in (REPOSITORY / folder).rglob("*"):
            if path.suffix in (".cpp", ".h") and path.name != "host_settings_help.cpp":
                names.update(SETTING.findall(path.read_text(errors="replace")))
    return names


def settings_in_the_readme():
    text = (REPOSITORY / "README.md").read_text()
    section = text.split("## Host settings", 1)[1].split("\n## ", 1)[0]
    return set(re.findall(r"^\| `(FORKLINE_[A-Z0-9_]+)` \|", section, re.MULTILINE))


class Help(unittest.TestCase):
    def run_program(self, *arguments):
        with tempfile.TemporaryDirectory(prefix="forkline-help-") as base:
            env = dict(os.environ, FORKLINE_ROOT=f"{base}/root", FORKLINE_RUNTIME=f"{base}/run",
                       FORKLINE_DISPLAY="headless")
            result = subprocess.run([str(harness.program_path()), *arguments], env=env,
                                    stdin=subprocess.DEVNULL, capture_output=True, text=True,
                                    timeout=60)
            # Nothing of the device started: no root, no runtime folder.
            self.assertEqual(os.listdir(base), [], result.stdout + result.stderr)
        return result

    def test_version_and_help_print_and_end_before_the_device_starts(self):
        version = self.run_program("--version")
        self.assertEqual(version.returncode, 0)
        self.assertRegex(version.stdout, r"^forkline \d+\.\d+\n$")
        for flag in ("--help", "-h"):
            shown = self.run_program(flag)
            self.assertEqual(shown.returncode, 0)
            self.assertIn("usage: forkline", shown.stdout)
            self.assertIn("default: 127.0.0.1:5900", shown.stdout)

    def test_an_unknown_option_is_refused_and_any_other_argument_passed_over(self):
        # `forkline --verison` started a headless device in the default folders.
        for arguments in (["--bogus"], ["--verison"], ["COM1", "--help=me"]):
            with self.subTest(arguments=arguments):
                refused = self.run_program(*arguments)
                self.assertEqual(refused.returncode, 2, refused.stdout + refused.stderr)
                option = next(a for a in arguments if a.startswith("--"))
                self.assertEqual(refused.stderr, f"forkline: unknown option {option}; usage: "
                                 "forkline [--help | --version]\n")
                self.assertEqual(refused.stdout, "")
        # The device program takes no arguments: they are passed over, as is what follows
        # "--".
        device = harness.Device()
        self.addCleanup(device.remove)
        program = subprocess.Popen([str(harness.program_path()), "COM1", "-x", "--", "--bogus"],
                                   env=device.env("COM1=sim"), stdin=subprocess.DEVNULL,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(lambda: program.poll() is None and (program.kill(), program.wait()))
        harness.wait_until(lambda: program.poll() is not None or any(
            device.runtime.glob("ctl-*.sock")), "the program's socket")
        program.terminate()
        self.assertEqual(program.wait(timeout=30), 1)

    def test_help_lists_every_setting_the_code_reads_and_the_readme_lists_the_same(self):
        listed = set(re.findall(r"^  (FORKLINE_[A-Z0-9_]+)$", self.run_program("--help").stdout,
                                re.MULTILINE))
        self.assertEqual(listed, settings_read_by_the_code())
        self.assertEqual(listed, settings_in_the_readme())


if __name__ == "__main__":
    harness.skip_unless_binaries()
    unittest.main()
