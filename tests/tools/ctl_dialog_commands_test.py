"""forkline-ctl status, ports, run and stop against the real program: one command each,
through the dialog's own taps, checks and messages."""

import os
import pathlib
import subprocess
import sys
import unittest

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2] / "tests/support/harness"))
import forkline_harness as harness  # noqa: E402


class DialogCommands(unittest.TestCase):
    def setUp(self):
        self.device = harness.Device()
        self.addCleanup(self.device.remove)
        self.input = harness.InputPty(self.device.base / "gps")
        self.addCleanup(self.input.close)
        self.program = harness.Program(self.device, f"COM1=sim,COM2={self.input.link}")
        self.addCleanup(self.program.close)
        self.program.wait_main_dialog()

    def ctl(self, *arguments, timeout=90):
        return self.program.ctl(*arguments, check=False, timeout=timeout)

    def fields(self, output):
        """`name: value` lines; names that repeat collect their values in a list."""
        found = {}
        for line in output.splitlines():
            name, _, value = line.partition(": ")
            found.setdefault(name, []).append(value)
        return found

    def open_boxes(self):
        return [w for w in self.program.windows()
                if w.get("visible") == "1" and w.get("title") != harness.MAIN_TITLE]

    def test_run_starts_in_one_command_and_stop_ends_it_status_and_ports_show_the_dialog(self):
        ports = self.fields(self.ctl("ports").stdout)
        self.assertEqual(ports["input"], self.program.items(1002))
        self.assertEqual(ports["candidate"], self.program.items(1007))
        self.assertNotIn("output", ports)

        run = self.ctl("run", "--input", "COM1", "--baud", "4800", "--outputs", "COM3:,com4")
        self.assertEqual(run.returncode, 0, run.stdout)
        self.assertIn("running: COM1: NMEA simulator at 4800 baud to COM3: COM4:", run.stdout)
        self.assertEqual(self.program.button_text(), "STOP SPLITTER")
        for port in (3, 4):
            self.assertIn(f"published: COM{port}: {self.device.published(port)}", run.stdout)
            self.assertTrue(self.device.published(port).exists())

        status = self.fields(self.ctl("status").stdout)
        self.assertEqual(status["running"], ["yes"])
        self.assertEqual(status["input"], ["COM1: NMEA simulator"])
        self.assertEqual(status["baud"], ["4800"])
        self.assertEqual(status["outputs"], ["COM3: COM4:"])
        self.assertEqual(len(status["published"]), 2)
        self.assertNotIn("message box", status)
        self.assertEqual(self.fields(self.ctl("ports").stdout)["output"], ["COM3:", "COM4:"])

        again = self.ctl("run", "--input", "COM1", "--baud", "4800", "--outputs", "COM3:")
        self.assertEqual(again.returncode, 1)
        self.assertIn("already running", again.stdout)

        stop = self.ctl("stop")
        self.assertEqual((stop.returncode, stop.stdout), (0, "stopped\n"))
        self.assertEqual(self.program.button_text(), "START SPLITTER")
        self.assertEqual(self.fields(self.ctl("status").stdout)["running"], ["no"])
        # A second run changes the output list to the one asked for, with Delete and Add.
        run = self.ctl("run", "--input", "COM1:", "--baud", "9600", "--outputs", "COM5:,COM3:")
        self.assertEqual(run.returncode, 0, run.stdout)
        self.assertEqual(sorted(self.program.items(1006)), ["COM3:", "COM5:"])
        self.assertEqual(self.ctl("stop").returncode, 0)

    def test_run_reports_the_message_and_fails_when_the_input_cannot_be_opened(self):
        refused = [
            (("--input", "COM1", "--baud", "1234", "--outputs", "COM3:"), "no baud rate 1234"),
            (("--input", "COM1", "--baud", "4800", "--outputs", "COM1:"), "no output COM1:"),
            (("--input", "COM1", "--baud", "4800"), "usage: forkline-ctl run"),
        ]
        for arguments, reason in refused:
            with self.subTest(arguments=arguments):
                result = self.ctl("run", *arguments)
                self.assertEqual(result.returncode, 1)
                self.assertIn(reason, result.stdout)
                self.assertNotEqual(self.program.button_text(), "STOP SPLITTER")

        self.input.close()  # the receiver is unplugged after the dialog listed it
        for typed in ("COM2", "COM7"):  # listed and gone, or typed and never there
            with self.subTest(input=typed):
                result = self.ctl("run", "--input", typed, "--baud", "4800", "--outputs", "COM3:")
                self.assertEqual(result.returncode, 1, result.stdout)
                self.assertIn("message: Forkline says: Unable to open input port", result.stdout)
                self.assertIn("error: the splitter did not start", result.stdout)
                # A port the list never had is said to be none of its ports.
                self.assertEqual(f"{typed} is none of the dialog's input ports" in result.stdout,
                                 typed == "COM7", result.stdout)
                # Read out and dismissed: the dialog is idle and ready for the next try.
                self.assertEqual(self.open_boxes(), [])
                self.assertNotEqual(self.program.button_text(), "STOP SPLITTER")
                self.assertEqual(self.program.control(1010)["enabled"], "1")

    def test_a_process_that_does_not_answer_fails_every_dialog_command(self):
        # A --pid that no Forkline program answers on: status said "dialog: none" and exit 0.
        for command in (("status",), ("ports",), ("stop",),
                        ("run", "--input", "COM1", "--baud", "4800", "--outputs", "COM3:")):
            with self.subTest(command=command):
                result = subprocess.run(
                    [str(self.program.installation.ctl), "--pid", str(os.getpid()), *command],
                    env=self.program.env, capture_output=True, text=True, timeout=60,
                    **self.program.as_user)
                self.assertEqual(result.returncode, 1, result.stdout)
                self.assertIn(f"cannot reach process {os.getpid()}", result.stdout)

    def test_a_port_that_cannot_be_published_is_not_said_to_be(self):
        # A folder in the way of COM4: run and status printed it as the published port.
        (self.device.runtime / "COM4").mkdir()
        result = self.ctl("run", "--input", "COM1", "--baud", "4800", "--outputs", "COM3:,COM4:")
        self.assertEqual(result.returncode, 0, result.stdout)
        for output in (result.stdout, self.ctl("status").stdout):
            self.assertIn(f"published: COM3: {self.device.published(3)}", output)
            self.assertNotIn("published: COM4:", output.replace("not published: COM4:", ""))
            self.assertIn("not published: COM4:", output)

    def test_status_reports_an_open_message_box_and_leaves_it(self):
        self.program.choose(1004, "4800")
        self.program.choose(1007, "COM3:")
        self.program.tap(1008)
        self.program.tap(1010)  # no input chosen: the dialog asks for one
        text = "Please, choose a serial port from the list or enter manually one COMx"
        harness.wait_until(lambda: self.program.message_box(text), "the dialog's question")
        status = self.fields(self.ctl("status").stdout)
        self.assertEqual(status["message box"], [f"Forkline says: {text}"])
        self.assertTrue(self.program.message_box(text), "status only reads the screen")
        self.program.dismiss_message_box(text)

    def restart_program(self, env=None):
        """The program of this test instead of the set-up's, started with `env`."""
        self.program.process.terminate()
        self.program.wait_exit()
        self.program = harness.Program(self.device, f"COM1=sim,COM2={self.input.link}", env=env)
        self.addCleanup(self.program.close)

    def test_status_says_a_run_that_failed_is_no_longer_running(self):
        self.restart_program({"FORKLINE_INPUT_WAIT": "0"})
        self.program.wait_main_dialog()
        run = self.ctl("run", "--input", "COM2", "--baud", "4800", "--outputs", "COM3:")
        self.assertEqual(run.returncode, 0, run.stdout)
        self.input.unplug()
        failure = "Error reading data from the input port"
        harness.wait_until(lambda: self.program.message_box(failure), "the relay's failure")
        # The button still reads STOP SPLITTER while the box waits, but nothing flows.
        status = self.fields(self.ctl("status").stdout)
        self.assertEqual(status["running"], [f"failed ({failure})"])
        self.assertEqual(status["message box"], [f"Forkline says: {failure}"])
        self.program.dismiss_message_box(failure)
        harness.wait_until(lambda: self.program.button_text() == "START SPLITTER",
                           "the dialog to return to Idle")
        self.assertEqual(self.fields(self.ctl("status").stdout)["running"], ["no"])

    def test_ports_asked_in_the_first_instant_after_start_answers_rightly(self):
        self.restart_program()
        # Asked again and again from the start: until the program answers at all, and then
        # once, which must be the dialog's lists, not "hidden".
        answer = harness.wait_until(
            lambda: (lambda result: None if "cannot reach" in result.stdout else result)(
                self.ctl("ports")), "the program to answer", interval=0.001)
        self.assertEqual(answer.returncode, 0, answer.stdout)
        self.assertEqual(self.fields(answer.stdout)["input"], self.program.items(1002))


if __name__ == "__main__":
    harness.skip_unless_binaries()
    unittest.main()
