"""The real forkline binary, headless, driven through forkline-ctl: a pty-backed input port
fed from this process, two published output ports read by separate processes."""

import os
import pathlib
import subprocess
import sys
import tty
import unittest

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2] / "tests/support/harness"))
import forkline_harness as harness  # noqa: E402
import other_user  # noqa: E402

INPUT_PORT = 1
BAUD_115200_INDEX = 12
OUTPUTS = (3, 4)
PAYLOAD = 256 * 400


class ProgramRun(unittest.TestCase):
    def setUp(self, owner=None):
        self.device = harness.Device(owner)
        self.addCleanup(self.device.remove)
        self.input = harness.InputPty(self.device.base / "gps")
        self.addCleanup(self.input.close)
        self.ports = f"COM{INPUT_PORT}={self.input.slave_path}"

    def start_program(self, user=None):
        program = harness.Program(self.device, self.ports, user=user)
        self.addCleanup(program.close)
        program.wait_main_dialog()
        return program

    def test_two_readers_get_the_fed_stream_in_order_zeros_included(self):
        self.relay_to_two_readers()

    def test_runs_as_an_ordinary_user(self):
        # Run by an ordinary user, the test above already is this one.
        user = other_user.find()
        self.setUp(owner=user)
        self.relay_to_two_readers(user=user)

    def relay_to_two_readers(self, user=None):
        program = self.start_program(user)
        program.pick_input(INPUT_PORT, 115200)
        program.add_outputs(OUTPUTS)
        program.start(OUTPUTS)

        # One reader is plain cat, the way a person reads a published port by hand.
        cat_output = self.device.base / "cat.out"
        port = os.open(self.device.published(OUTPUTS[0]), os.O_RDONLY | os.O_NOCTTY)
        tty.setraw(port)
        with open(cat_output, "wb") as sink:
            cat = subprocess.Popen(["cat"], stdin=port, stdout=sink)
        os.close(port)
        self.addCleanup(lambda: cat.poll() is None and (cat.kill(), cat.wait()))
        checker = harness.Reader(self.device.published(OUTPUTS[1]), self.device.work, user=user,
                                 script=self.device.installation.reader_script)
        self.addCleanup(checker.kill)
        checker.wait_open()

        def both_paired():
            self.input.write(bytes([harness.PING_BYTE]))
            return cat_output.stat().st_size > 0 and int(checker.status().get("pings", 0)) > 0
        harness.wait_until(both_paired, "both readers to receive a ping", interval=0.1)

        feeder = harness.PatternFeeder(self.input, total=PAYLOAD)
        feeder.start()
        self.addCleanup(feeder.stop)
        harness.wait_until(lambda: checker.received() >= PAYLOAD, "the checker to get the stream",
                           deadline=60)
        harness.wait_until(lambda: len(cat_output.read_bytes().lstrip(b"\xff")) >= PAYLOAD,
                           "cat to get the stream", deadline=60)

        report = checker.finish()
        self.assertEqual(report["errors"], "0", report)
        self.assertEqual(report["first"], "0", report)
        self.assertEqual(int(report["bytes"]), PAYLOAD, report)
        self.assertEqual(cat_output.read_bytes().lstrip(b"\xff"), harness.pattern(0, PAYLOAD))

        program.stop()
        # A port stays through STOP for the programs that hold it, and goes with the program.
        self.assertTrue(self.device.published(OUTPUTS[0]).exists())
        self.assertEqual(program.exit(), 1)
        harness.wait_until(lambda: not self.device.published(OUTPUTS[0]).exists(),
                           "the published ports to go with the program")
        # Input port 1, baud position 12, ports 3 and 4 as bits 4 and 5 of the mask.
        self.assertEqual(self.device.settings_bytes(),
                         bytes.fromhex("01000000" "0c000000" "30000000"))

    def test_second_start_while_hidden_brings_the_dialog_back_and_exits_0(self):
        program = self.start_program()
        program.tap(1)
        program.wait_main_dialog(visible=False)

        # Its only word is a debug line, which ends with it: standard error shows it.
        second = harness.Program(self.device, self.ports, env={"FORKLINE_DEBUG": "1"})
        self.addCleanup(second.close)
        self.assertEqual(second.wait_exit(), 0, second.output())
        program.wait_main_dialog(visible=True)
        self.assertEqual([w for w in program.windows() if w.get("pid") == str(second.pid)], [])
        self.assertIn("Forkline is already running...", second.output())

        self.assertEqual(program.exit(), 1)


    def test_standard_error_holds_only_what_the_user_must_read(self):
        # A service's journal was full of debug chatter: "Add", "Start\\Stop", "MessageBox:
        # ...", an empty line after each input port. The debug lines are in forkline-ctl's
        # ring; on standard error only with FORKLINE_DEBUG.
        missing = self.device.base / "unplugged"
        ports = f"COM1=sim,COM2={missing}"
        chatter = ("Add", "Start\\Stop", "RelayThreadMain started",
                   "MessageBox: Forkline: Unable to open input port")
        for debug in (None, "1"):
            with self.subTest(FORKLINE_DEBUG=debug):
                program = harness.Program(self.device, ports,
                                          env={"FORKLINE_DEBUG": debug} if debug else None)
                self.addCleanup(program.close)
                program.wait_main_dialog()
                program.pick_input(1, 4800)
                program.add_outputs(OUTPUTS[:1])
                program.start(OUTPUTS[:1])
                program.stop()
                program.choose_containing(1002, "COM2")
                program.tap(1010)
                program.dismiss_message_box("Unable to open input port")
                ring = program.debug_lines()
                self.assertEqual(program.exit(), 1)
                for line in chatter:
                    self.assertIn(line, ring)
                lines = program.output().splitlines()
                if debug:
                    for line in chatter:
                        self.assertIn(line, lines)
                else:
                    self.assertEqual([line for line in lines if not line.startswith("forkline: ")],
                                     [], program.output())
                    # The reason beside the message box is the user's to read.
                    self.assertIn(f"forkline: cannot open the serial device {missing}",
                                  program.output())
                self.assertNotIn("", lines, program.output())


if __name__ == "__main__":
    harness.main()
