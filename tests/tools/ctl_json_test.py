"""forkline-ctl status --json and ports --json against the real program: one JSON object in
each state, and the exit status a script reads (0 running, 3 not running, 1 no answer)."""

import json
import os
import pathlib
import socket
import subprocess
import sys
import unittest

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2] / "tests/support/harness"))
import forkline_harness as harness  # noqa: E402
import network_peers as peers  # noqa: E402

NOT_RUNNING = 3
NO_INPUT = "Please, choose a serial port from the list or enter manually one COMx"


class StatusJson(unittest.TestCase):
    def setUp(self):
        self.device = harness.Device()
        self.addCleanup(self.device.remove)
        self.program = harness.Program(self.device, "COM1=sim")
        self.addCleanup(self.program.close)
        self.program.wait_main_dialog()

    def json_of(self, *arguments, pid=None, expected_exit):
        """The one JSON object a command prints, after checking its exit status."""
        command = [str(self.program.installation.ctl)]
        command += ["--pid", str(pid or self.program.pid), *arguments]
        result = subprocess.run(command, env=self.program.env, capture_output=True, text=True,
                                timeout=60)
        self.assertEqual(result.returncode, expected_exit, result.stdout + result.stderr)
        return json.loads(result.stdout)

    def test_status_and_ports_give_one_object_in_each_state(self):
        idle = self.json_of("status", "--json", expected_exit=NOT_RUNNING)
        self.assertEqual((idle["process"], idle["dialog"], idle["running"]),
                         (self.program.pid, "shown", False))
        self.assertEqual((idle["input"], idle["outputs"], idle["message_boxes"]), (None, [], []))
        for service in ("tcp", "udp", "mqtt"):
            self.assertIsInstance(idle[service], list)
        ports = self.json_of("ports", "--json", expected_exit=NOT_RUNNING)
        self.assertEqual(ports["inputs"], ["COM1: NMEA simulator"])
        self.assertIn("COM3:", ports["candidates"])
        self.assertEqual(ports["outputs"], [])

        # A message box open: listed with its text, and left open.
        self.program.choose(1004, "4800")
        self.program.add_outputs([3, 4])
        self.program.tap(1010)
        harness.wait_until(lambda: self.program.message_box(NO_INPUT), "the dialog's question")
        asking = self.json_of("status", "--json", expected_exit=NOT_RUNNING)
        self.assertEqual(asking["message_boxes"], [{"caption": "Forkline", "text": NO_INPUT}])
        self.assertTrue(self.program.message_box(NO_INPUT), "status only reads the screen")
        self.program.dismiss_message_box(NO_INPUT)

        self.program.ctl("run", "--input", "COM1", "--baud", "4800", "--outputs", "COM3:,COM4:",
                         timeout=90)
        running = self.json_of("status", "--json", expected_exit=0)
        self.assertTrue(running["running"])
        self.assertEqual(running["baud"], 4800)
        self.assertEqual((running["input"]["name"], running["input"]["port"]),
                         ("COM1: NMEA simulator", "COM1:"))
        self.assertEqual(running["outputs"],
                         [{"port": f"COM{n}:", "published": str(self.device.published(n))}
                          for n in (3, 4)])
        self.assertEqual(self.json_of("ports", "--json", expected_exit=0)["outputs"],
                         ["COM3:", "COM4:"])

        self.program.ctl("stop", timeout=90)
        stopped = self.json_of("status", "--json", expected_exit=NOT_RUNNING)
        self.assertEqual((stopped["running"], stopped["input"]["state"]), (False, "closed"))

        # A process that no Forkline program answers on.
        for command in ("status", "ports"):
            with self.subTest(command=command):
                unanswered = self.json_of(command, "--json", pid=os.getpid(), expected_exit=1)
                self.assertIn(f"cannot reach process {os.getpid()}", unanswered["error"])

    def test_a_lost_input_and_the_network_services_are_in_the_object(self):
        self.program.close()
        server = peers.TcpFeedServer()
        self.addCleanup(server.close)
        tcp, udp = peers.free_port(), peers.free_port(socket.SOCK_DGRAM)
        self.program = harness.Program(self.device, f"COM2=tcp:{server.address}",
                                       env={"FORKLINE_TCP": f"COM3={tcp}",
                                            "FORKLINE_UDP": f"COM4={udp}"})
        self.addCleanup(self.program.close)
        self.program.wait_main_dialog()
        self.program.ctl("run", "--input", "COM2", "--baud", "4800", "--outputs", "COM3:,COM4:",
                         timeout=90)
        server.accept()
        client = peers.TcpReader(tcp)
        self.addCleanup(client.close)
        harness.wait_until(lambda: self.json_of("status", "--json", expected_exit=0)["tcp"] ==
                           [{"port": "COM3:", "clients": 1, "listen": f"127.0.0.1:{tcp}"}],
                           "the TCP client to be counted")
        running = self.json_of("status", "--json", expected_exit=0)
        self.assertEqual(running["udp"], [{"port": "COM4:", "to": f"127.0.0.1:{udp}"}])
        self.assertEqual(running["input"]["state"], "open")

        server.close()
        harness.wait_until(lambda: "is gone" in self.program.output(), "the loss to be told")
        lost = self.json_of("status", "--json", expected_exit=0)
        self.assertTrue(lost["running"], "a lost input keeps the run")
        self.assertEqual((lost["input"]["state"], lost["input"]["device"]),
                         ("waiting", f"tcp {server.address}"))
        self.assertRegex(lost["input"]["since"], r"^\d\d:\d\d:\d\d$")
        self.assertTrue(lost["input"]["reason"], lost["input"])

    def test_without_a_program_the_failure_is_json_too(self):
        self.program.exit()
        result = subprocess.run([str(self.program.installation.ctl), "status", "--json"],
                                env=self.program.env, capture_output=True, text=True, timeout=60)
        self.assertEqual(result.returncode, 1, result.stdout)
        self.assertIn("no Forkline process is running", json.loads(result.stdout)["error"])
        plain = subprocess.run([str(self.program.installation.ctl), "status"],
                               env=self.program.env, capture_output=True, text=True, timeout=60)
        self.assertEqual(plain.returncode, 1)
        self.assertTrue(plain.stdout.startswith("error: no Forkline process is running"))


if __name__ == "__main__":
    harness.main()
