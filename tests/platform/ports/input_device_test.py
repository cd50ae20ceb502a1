"""A host serial device as the real program's input: one program's at a time, and every
failure to open or read it says on standard error which device failed and why, beside the
dialog's own message."""

import errno
import fcntl
import os
import pathlib
import subprocess
import sys
import unittest

REPOSITORY = pathlib.Path(__file__).resolve().parents[3]
sys.path.insert(0, str(REPOSITORY / "tests/support/harness"))
import forkline_harness as harness  # noqa: E402
import other_user  # noqa: E402

INPUT_PORT = 1
BAUD = 4800
OUTPUT = 3
UNABLE_TO_OPEN = "Unable to open input port"
READ_FAILED = "Error reading data from the input port"

# Holds the device's advisory lock as a terminal program does, until its input closes.
LOCK_HOLDER = """
import fcntl, os, sys
fd = os.open(sys.argv[1], os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
fcntl.flock(fd, fcntl.LOCK_EX)
print("held", flush=True)
sys.stdin.read()
"""


def lock_is_free(path):
    """Whether another program could take the device now: open it (the exclusive mode refuses
    every user but root) and take its advisory lock."""
    try:
        fd = os.open(path, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
    except OSError as error:
        if error.errno == errno.EBUSY:
            return False
        raise
    try:
        fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
        return True
    except BlockingIOError:
        return False
    finally:
        os.close(fd)


class InputDevice(unittest.TestCase):
    def setUp(self):
        self.input = harness.InputPty(pathlib.Path(self.new_device().base) / "receiver")
        self.addCleanup(self.input.close)

    def new_device(self, owner=None):
        device = harness.Device(owner)
        self.addCleanup(device.remove)
        return device

    def start_program(self, device, path, user=None, env=None):
        program = harness.Program(device, f"COM{INPUT_PORT}={path}", user=user, env=env)
        self.addCleanup(program.close)
        program.wait_main_dialog()
        program.pick_input(INPUT_PORT, BAUD)
        program.add_outputs((OUTPUT,))
        return program

    def assert_start_refused(self, program, *phrases):
        program.tap(1010)
        program.dismiss_message_box(UNABLE_TO_OPEN)
        self.assertNotEqual(program.button_text(), "STOP SPLITTER")
        lines = [line for line in program.output().splitlines()
                 if line.startswith("forkline: cannot open the serial device")]
        self.assertEqual(len(lines), 1, program.output())
        for phrase in phrases:
            self.assertIn(phrase, lines[0])

    def test_an_input_in_use_refuses_a_second_program(self):
        path = self.input.slave_path
        in_use = f"cannot open the serial device {path}: "
        for who in ("root", "a plain user"):
            with self.subTest(running_as=who):
                user = None
                if who != "root":
                    try:
                        user = other_user.find()
                    except unittest.SkipTest as reason:
                        self.skipTest(str(reason))
                first = self.start_program(self.new_device(user), path, user)
                first.start((OUTPUT,))
                self.assertFalse(lock_is_free(path), "a terminal program would get the device")
                second = self.start_program(self.new_device(user), path, user)
                # As root the lock refuses it; as a plain user TIOCEXCL already does.
                self.assert_start_refused(second, in_use, "in use by another program")
                first.stop()
                self.assertTrue(lock_is_free(path), "STOP gives the device back")
                self.assertEqual(first.exit(), 1)
                self.assertEqual(second.exit(), 1)

    def test_a_terminal_program_holding_the_input_refuses_the_run(self):
        holder = subprocess.Popen([sys.executable, "-c", LOCK_HOLDER, self.input.slave_path],
                                  stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self.addCleanup(lambda: holder.poll() is None and (holder.kill(), holder.wait()))
        self.assertEqual(holder.stdout.readline().strip(), "held")
        program = self.start_program(self.new_device(), self.input.slave_path)
        self.assert_start_refused(program, self.input.slave_path,
                                  "in use by another program, which holds its lock")
        holder.stdin.close()
        holder.wait(timeout=30)
        holder.stdout.close()
        # Once the other program let go, the same device runs.
        program.start((OUTPUT,))
        program.stop()
        self.assertEqual(program.exit(), 1)

    def test_an_input_that_cannot_be_opened_names_the_device_and_the_reason(self):
        # Gone between the start (which checks the ports) and START.
        program = self.start_program(self.new_device(), self.input.link)
        self.input.close()
        self.assert_start_refused(program, f"serial device {self.input.link}: ",
                                  "No such file or directory", "missing")
        self.assertEqual(program.exit(), 1)

        # Another user's device: refused to a plain user.
        try:
            user = other_user.find()
        except unittest.SkipTest:
            return
        self.input.plug()
        program = self.start_program(self.new_device(user), self.input.slave_path, user)
        os.chmod(self.input.slave_path, 0o600)
        self.assert_start_refused(program, self.input.slave_path, "Permission denied",
                                  "not this user's")
        self.assertEqual(program.exit(), 1)

    def test_a_receiver_plugged_in_after_the_start_runs_at_start(self):
        # Named in FORKLINE_PORTS but not there yet, as a USB receiver at boot: it was left
        # out of the list for the program's whole life.
        device = self.new_device()
        link = device.base / "late-receiver"
        program = self.start_program(device, link)
        self.assertIn(f"{link} does not exist now", program.output())
        self.assert_start_refused(program, f"serial device {link}: ", "No such file or directory")
        late = harness.InputPty(link)
        self.addCleanup(late.close)
        program.start((OUTPUT,))
        program.stop()
        self.assertEqual(program.exit(), 1)

    def test_an_input_unplugged_twenty_times_comes_back_every_time_without_a_new_start(self):
        link = self.input.link
        program = self.start_program(self.new_device(), link)
        program.start((OUTPUT,))
        reader = harness.Reader(program.device.published(OUTPUT),
                                program.device.work)
        self.addCleanup(reader.kill)
        reader.wait_open()
        gone = f"forkline: COM{INPUT_PORT}: {link} is gone (unplugged); waiting for it"
        back = f"forkline: COM{INPUT_PORT}: {link} is back"
        block = 2000
        sent = 0
        for round in range(1, 21):
            # A whole block reaches the client before the plug is pulled: nothing is in
            # flight to lose, so the client's stream stays whole across every return.
            self.assertTrue(self.input.write(harness.pattern(sent, block)))
            sent += block
            harness.wait_until(lambda: reader.received() >= sent,
                               f"the client to get block {round}")
            self.input.unplug()
            harness.wait_until(lambda: program.output().count(gone) == round,
                               f"loss {round} to be told")
            if round == 1:
                status = program.ctl("status").stdout
                self.assertRegex(status, rf"input: COM{INPUT_PORT}: .*, waiting for it since "
                                         r"\d\d:\d\d:\d\d \(unplugged\)\n")
                self.assertIn("running: yes\n", status)
            self.input.plug()
            harness.wait_until(lambda: program.output().count(back) == round,
                               f"return {round} to be told")
        self.assertTrue(self.input.write(harness.pattern(sent, block)))
        sent += block
        harness.wait_until(lambda: reader.received() >= sent, "the client to get the last block")
        report = reader.finish()
        self.assertEqual((report["state"], report["errors"], int(report["bytes"])),
                         ("done", "0", sent), report)
        self.assertEqual(program.button_text(), "STOP SPLITTER")
        self.assertIsNone(program.message_box(READ_FAILED))
        self.assertNotIn("Error reading", "\n".join(program.debug_lines()))
        program.stop()
        self.assertEqual(program.exit(), 1)

    def test_an_unplugged_input_names_the_device_while_the_message_shows(self):
        program = self.start_program(self.new_device(), self.input.slave_path,
                                     env={"FORKLINE_INPUT_WAIT": "0"})
        program.start((OUTPUT,))
        self.input.unplug()
        harness.wait_until(lambda: program.message_box(READ_FAILED),
                           f"the message {READ_FAILED!r}")
        lines = [line for line in program.output().splitlines()
                 if line.startswith(f"forkline: the serial device {self.input.slave_path} ")]
        self.assertEqual(lines, [f"forkline: the serial device {self.input.slave_path} hung up "
                                 "(unplugged, or the other end of its line closed)"])
        program.dismiss_message_box(READ_FAILED)
        self.assertEqual(program.exit(), 1)


if __name__ == "__main__":
    harness.main()
