"""How the real program ends besides Exit: the end signals SIGTERM, SIGINT and SIGHUP, and a
screen window that goes away under Xvfb (destroyed by another client, or the X server gone).
Each must end it as a close request does: exit code 1, the settings saved, the relay
stopped (its reader sees the line hang up), no port link, no socket, no listed window."""

import os
import pathlib
import shutil
import signal
import subprocess
import sys
import unittest

ROOT = pathlib.Path(__file__).resolve().parents[3]
sys.path.insert(0, str(ROOT / "tests/support/harness"))
sys.path.insert(0, str(ROOT / "tests/platform/display"))
import forkline_harness as harness  # noqa: E402
from xvfb_server import XvfbServer  # noqa: E402

END_SIGNALS = (signal.SIGTERM, signal.SIGINT, signal.SIGHUP)
INPUT_PORT = 1
BAUD = 4800
BAUD_4800_INDEX = 5
OUTPUT = 3
CLOSE_EXIT_CODE = 1

# What SDL, D-Bus and Xlib keep for the process's life is theirs, not a leak of ours.
LEAK_SUPPRESSIONS = "leak:libSDL2-2.0.so\nleak:libdbus-1.so\nleak:libX11.so\n"


class WindowDevice(harness.Device):
    """A device whose program shows its screen in a window on `display`."""

    def __init__(self, display):
        super().__init__()
        self.display = display
        self.suppressions = self.base / "leaks.supp"
        self.suppressions.write_text(LEAK_SUPPRESSIONS)

    def env(self, ports):
        env = super().env(ports)
        env.update({"FORKLINE_DISPLAY": "sdl", "DISPLAY": self.display, "SDL_VIDEODRIVER": "x11",
                    "LSAN_OPTIONS": f"suppressions={self.suppressions}"})
        env.pop("WAYLAND_DISPLAY", None)
        return env


def signal_mask(pid, field):
    """A signal set of the process from /proc (SigBlk, SigIgn, ...); 0 once it is gone."""
    try:
        with open(f"/proc/{pid}/status") as status:
            for line in status:
                if line.startswith(field + ":"):
                    return int(line.split()[1], 16)
    except FileNotFoundError:
        pass
    return 0


def signals_blocked(pid, numbers=END_SIGNALS):
    """Whether the program has taken the end signals over (they are blocked from then on)."""
    mask = signal_mask(pid, "SigBlk")
    return all(mask & (1 << (number - 1)) for number in numbers)


class ProgramEnd(unittest.TestCase):
    def new_device(self, device=None):
        self.device = device or harness.Device()
        self.addCleanup(self.device.remove)
        self.input = harness.InputPty(self.device.base / "gps")
        self.addCleanup(self.input.close)
        return self.device

    def start_program(self, **options):
        program = harness.Program(self.device, f"COM{INPUT_PORT}={self.input.slave_path}",
                                  **options)
        self.addCleanup(program.close)
        return program

    def start_relaying(self, **options):
        program = self.start_program(**options)
        program.wait_main_dialog()
        program.pick_input(INPUT_PORT, BAUD)
        program.add_outputs((OUTPUT,))
        program.start((OUTPUT,))
        reader = harness.Reader(self.device.published(OUTPUT), self.device.work)
        self.addCleanup(reader.kill)
        reader.wait_open()
        harness.ping_until_received(self.input, [reader])
        return program, reader

    def assert_ended_as_a_close(self, program, reader=None, started=True):
        self.assertEqual(program.wait_exit(), CLOSE_EXIT_CODE, program.output())
        output = program.output()
        self.assertNotIn("terminate called", output)
        self.assertNotIn("AddressSanitizer", output)
        self.assertNotIn("ThreadSanitizer", output)
        # The lock files of named mutexes may stay: a stale one blocks nobody.
        left = sorted(entry.name for entry in self.device.runtime.iterdir()
                      if not entry.name.startswith("mutex-"))
        self.assertEqual(left, [], "no port link and no socket may stay")
        listed = subprocess.run([str(harness.ctl_path()), "windows"],
                                env=self.device.env(""), capture_output=True, text=True,
                                timeout=15)
        self.assertNotIn(f"pid={program.pid} ", listed.stdout)
        # WinMain returned through its end: the settings were saved (START chose them).
        settings = self.device.settings_bytes()
        self.assertIsNotNone(settings, "the settings are saved after the dialog ends")
        if started:
            self.assertEqual(settings[:8],
                             bytes([INPUT_PORT, 0, 0, 0, BAUD_4800_INDEX, 0, 0, 0]))
        if reader is not None:
            harness.wait_until(lambda: reader.state() == "hangup",
                               "the reader to see its port hang up")

    def test_each_end_signal_ends_a_run_as_a_close(self):
        for number in END_SIGNALS:
            with self.subTest(signal=signal.Signals(number).name):
                self.new_device()
                program, reader = self.start_relaying()
                program.process.send_signal(number)
                self.assert_ended_as_a_close(program, reader)

    def test_an_end_signal_ends_a_program_that_lives_as_a_notification_icon(self):
        self.new_device()
        program = self.start_program()
        program.wait_main_dialog()
        program.pick_input(INPUT_PORT, BAUD)
        program.tap(1)
        program.wait_main_dialog(visible=False)
        program.process.send_signal(signal.SIGHUP)
        self.assert_ended_as_a_close(program, started=False)

    def test_an_end_signal_before_the_first_window_is_kept_until_there_is_one(self):
        self.new_device()
        program = self.start_program()
        harness.wait_until(lambda: signals_blocked(program.pid) or program.process.poll(),
                           "the program to take the end signals over", interval=0.001)
        program.process.send_signal(signal.SIGTERM)
        self.assert_ended_as_a_close(program, started=False)

    def test_an_end_signal_ends_a_hidden_program_whose_failure_message_is_open(self):
        # The message box is the relay thread's, and the dialog is hidden: the close
        # request must reach the dialog and dismiss the box, at the first signal.
        self.new_device()
        program, reader = self.start_relaying(env={"FORKLINE_INPUT_WAIT": "0"})
        program.tap(1)
        program.wait_main_dialog(visible=False)
        self.input.unplug()
        harness.wait_until(lambda: program.message_box("Error reading data from the input port"),
                           "the relay's failure message")
        program.process.send_signal(signal.SIGTERM)
        self.assertEqual(program.wait_exit(10), CLOSE_EXIT_CODE, program.output())
        self.assert_ended_as_a_close(program, reader)

    def test_a_signal_ignored_at_start_stays_ignored(self):
        # As nohup starts a program for a logout (SIGHUP), and a shell a background job of a
        # script (SIGINT).
        for ignored in (signal.SIGHUP, signal.SIGINT):
            with self.subTest(signal=signal.Signals(ignored).name):
                self.new_device()
                program = self.start_program(ignored_signals=(ignored,))
                taken = tuple(number for number in END_SIGNALS if number != ignored)
                harness.wait_until(lambda: signals_blocked(program.pid, taken),
                                   "the program to take the other end signals over")
                bit = 1 << (ignored - 1)
                self.assertEqual(signal_mask(program.pid, "SigBlk") & bit, 0, "blocked")
                self.assertNotEqual(signal_mask(program.pid, "SigIgn") & bit, 0, "not ignored")
                program.process.send_signal(ignored)
                # A whole run after it: a signal that was taken would have ended the program.
                program.wait_main_dialog()
                program.pick_input(INPUT_PORT, BAUD)
                program.add_outputs((OUTPUT,))
                program.start((OUTPUT,))
                self.assertIsNone(program.process.poll())
                self.assertNotEqual(signal_mask(program.pid, "SigIgn") & bit, 0)
                program.process.send_signal(signal.SIGTERM)
                self.assert_ended_as_a_close(program)

    def test_nohup_leaves_the_program_running_through_a_hangup(self):
        if shutil.which("nohup") is None:
            self.skipTest("no nohup")
        self.new_device()
        env = self.device.env(f"COM{INPUT_PORT}={self.input.slave_path}")
        log = open(self.device.base / "nohup.log", "wb")
        self.addCleanup(log.close)
        process = subprocess.Popen(["nohup", str(harness.program_path())], env=env,
                                   stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT)
        self.addCleanup(process.wait, 10)
        self.addCleanup(process.kill)
        # nohup execs the program: the process is the program's own.
        harness.wait_until(lambda: signals_blocked(process.pid, (signal.SIGTERM, signal.SIGINT)),
                           "the program to take SIGTERM and SIGINT over")
        process.send_signal(signal.SIGHUP)
        listed = subprocess.run([str(harness.ctl_path()), "--pid", str(process.pid), "ports"],
                                env=env, capture_output=True, text=True, timeout=30)
        self.assertEqual(listed.returncode, 0, listed.stdout)
        self.assertIsNone(process.poll())
        process.send_signal(signal.SIGTERM)
        self.assertEqual(process.wait(timeout=20), CLOSE_EXIT_CODE)

    def start_relaying_in_a_window(self):
        server = XvfbServer()
        if not server.running():
            self.skipTest("no Xvfb")
        self.addCleanup(server.stop)
        self.new_device(WindowDevice(server.display))
        program, reader = self.start_relaying()
        return server, program, reader

    def test_a_destroyed_screen_window_ends_the_program_as_a_close(self):
        if shutil.which("xdotool") is None:
            self.skipTest("no xdotool")
        server, program, reader = self.start_relaying_in_a_window()
        env = dict(os.environ, DISPLAY=server.display)

        def screen_window():
            found = subprocess.run(["xdotool", "search", "--name", "Device screen"], env=env,
                                   capture_output=True, text=True, timeout=15)
            return found.stdout.split()
        window = harness.wait_until(screen_window, "the screen window")[0]
        subprocess.run(["xdotool", "windowclose", window], env=env, check=True, timeout=15)
        self.assert_ended_as_a_close(program, reader)
        self.assertIn("BadWindow", program.output())

    def test_a_lost_x_connection_ends_the_program_as_a_close(self):
        server, program, reader = self.start_relaying_in_a_window()
        server.kill()
        self.assert_ended_as_a_close(program, reader)
        self.assertIn("connection to the X server was lost", program.output())


if __name__ == "__main__":
    harness.main()
