"""The real forkline binary serving its screen over VNC to real viewers: vncsnapshot takes
pictures, TigerVNC's viewer on a private X server is driven with xdotool, vncpasswd writes
the viewers' password files."""

import os
import pathlib
import shutil
import socket
import subprocess
import sys
import tempfile
import unittest

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parents[2] / "tests/support/harness"))
import forkline_harness as harness  # noqa: E402
import pictures  # noqa: E402

VIEWER_TOOLS = ("vncsnapshot", "vncviewer", "vncpasswd", "xdotool", "xwd", "djpeg", "Xvfb")
SERVING = "serving the screen to VNC viewers on"
# vncsnapshot's pictures are JPEG files at quality 100: a channel may be off by rounding.
JPEG_ROUNDING = 2
START_BUTTON = 1010


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


class VncDevice(harness.Device):
    """A device whose program serves its screen over VNC."""

    def __init__(self, address, password_file=None):
        super().__init__()
        self.address, self.password_file = address, password_file

    def env(self, ports):
        env = super().env(ports)
        env.update({"FORKLINE_DISPLAY": "vnc", "FORKLINE_VNC": self.address})
        env.pop("FORKLINE_VNC_PASSWORD_FILE", None)
        if self.password_file:
            env["FORKLINE_VNC_PASSWORD_FILE"] = str(self.password_file)
        return env


class XServer:
    """A private X server for the viewer; its number comes from -displayfd."""

    def __init__(self):
        reader, writer = os.pipe()
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(writer), "-screen", "0", "640x480x24", "-nolisten", "tcp"],
            pass_fds=(writer,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(writer)
        with os.fdopen(reader) as answer:
            number = answer.readline().strip()
        if not number:
            self.close()
            raise unittest.SkipTest("Xvfb did not start")
        self.display = ":" + number

    def close(self):
        if self.process.poll() is None:
            self.process.terminate()
            self.process.wait(timeout=10)


class VncDisplay(unittest.TestCase):
    def start(self, password=None, address=None):
        self.port = free_port()
        password_file = None
        if password is not None:
            password_file = pathlib.Path(tempfile.mkdtemp(prefix="forkline-vnc-")) / "password"
            self.addCleanup(shutil.rmtree, password_file.parent, True)
            password_file.write_text(password + "\n")
            password_file.chmod(0o600)
        self.device = VncDevice(address or f"127.0.0.1:{self.port}", password_file)
        self.addCleanup(self.device.remove)
        self.program = harness.Program(self.device, "COM1=sim")
        self.addCleanup(self.program.close)
        program = self.program
        self.addCleanup(lambda: self.assertNotIn("Sanitizer", program.output()))
        self.program.wait_main_dialog()
        harness.wait_until(lambda: SERVING in self.program.output(), "the VNC display to listen")

    def stalled_clients(self, count, stop_before_password):
        """`count` VNC connections that stop halfway through their handshake: after half their
        protocol version, or (with a password) where a person would type it."""
        clients = [socket.create_connection(("127.0.0.1", self.port), timeout=10)
                   for _ in range(count)]
        for client in clients:
            self.addCleanup(client.close)
            self.assertEqual(client.recv(12), b"RFB 003.008\n")
            if not stop_before_password:
                client.sendall(b"RFB 003.0")
            else:
                client.sendall(b"RFB 003.008\n")
                self.assertIn(2, client.recv(16)[1:])  # VNC authentication is offered
                client.sendall(b"\x02")
                self.assertEqual(len(client.recv(16)), 16)  # the challenge; no answer comes
        return clients

    def snapshot(self, password=None, timeout=60):
        """vncsnapshot's picture of the served screen; None when it was refused."""
        target = self.device.base / f"snapshot-{len(os.listdir(self.device.base))}"
        command = ["vncsnapshot", "-quiet"]
        if password is not None:
            password_file = self.device.base / "viewer-password"
            password_file.write_bytes(subprocess.run(["vncpasswd", "-f"], input=password.encode(),
                                                     capture_output=True, check=True).stdout)
            command += ["-passwd", str(password_file)]
        try:
            result = subprocess.run(command + [f"127.0.0.1::{self.port}", f"{target}.jpg"],
                                    stdin=subprocess.DEVNULL, capture_output=True,
                                    timeout=timeout)
        except subprocess.TimeoutExpired:
            return None
        if result.returncode != 0:
            return None
        with open(f"{target}.ppm", "wb") as ppm:
            subprocess.run(["djpeg", "-pnm", f"{target}.jpg"], stdout=ppm, check=True)
        return pictures.read_ppm(f"{target}.ppm")

    def screenshot(self):
        path = self.device.base / "headless.png"
        self.program.ctl("screenshot", path)
        return pictures.read_png(path)

    def assert_snapshot_shows_the_screen(self):
        snapshot = self.snapshot()
        self.assertIsNotNone(snapshot, "vncsnapshot could not take a picture")
        self.assertLessEqual(snapshot.largest_difference(self.screenshot()), JPEG_ROUNDING)

    def test_a_snapshot_equals_the_headless_screenshot_of_the_same_moment(self):
        self.start()
        self.assert_snapshot_shows_the_screen()
        self.program.choose(1004, "4800")
        self.program.choose(1007, "COM3:")
        self.program.tap(1008)
        self.assert_snapshot_shows_the_screen()

    def test_a_real_viewer_taps_start_and_the_run_starts_while_another_watches(self):
        self.start()
        x_server = XServer()
        self.addCleanup(x_server.close)
        env = dict(os.environ, DISPLAY=x_server.display)
        # Lossless updates (no JPEG), so the viewer's window can match the screen exactly.
        viewer_log = self.device.base / "viewer.log"
        with open(viewer_log, "wb") as log:
            viewer = subprocess.Popen(["vncviewer", "-Shared=1", "-AutoSelect=0", "-NoJPEG=1",
                                       "-PreferredEncoding=ZRLE", f"127.0.0.1::{self.port}"],
                                      env=env, stdin=subprocess.DEVNULL, stdout=log,
                                      stderr=subprocess.STDOUT)
        self.addCleanup(lambda: viewer.poll() is None and (viewer.kill(), viewer.wait()))

        def viewer_window():
            found = subprocess.run(["xdotool", "search", "--name", "Device screen"], env=env,
                                   capture_output=True, text=True)
            return found.stdout.split()[0] if found.returncode == 0 and found.stdout else None
        try:
            window = harness.wait_until(viewer_window, "the viewer's window")
        except harness.Timeout as timeout:
            # Once, on a loaded machine, the window never came: say what the viewer said.
            state = "ended" if viewer.poll() is not None else "runs"
            raise AssertionError(f"{timeout}; the viewer {state} and said: "
                                 f"{viewer_log.read_text(errors='replace')}; "
                                 f"the program said: {self.program.output()}") from None

        def shown_by_viewer():
            dump = self.device.base / "viewer.xwd"
            subprocess.run(["xwd", "-silent", "-id", window, "-out", str(dump)], env=env,
                           check=True)
            return pictures.read_xwd(dump)

        self.program.pick_input(1, 4800)
        self.program.add_outputs([3])
        start = self.program.control(START_BUTTON)["rect"].split(",")
        x, y = int(start[0]) + int(start[2]) // 2, int(start[1]) + int(start[3]) // 2
        subprocess.run(["xdotool", "mousemove", "--window", window, str(x), str(y), "click", "1"],
                       env=env, check=True)
        harness.wait_until(lambda: self.program.button_text() == "STOP SPLITTER",
                           "the run to start")
        # The viewer was sent what changed; what it shows now is the screen, pixel for pixel
        # (once its own hint about the F8 menu has faded).
        harness.wait_until(lambda: shown_by_viewer().largest_difference(self.screenshot()) == 0,
                           "the viewer to show the running dialog")
        self.assert_snapshot_shows_the_screen()

    def test_only_the_right_password_lets_a_viewer_in(self):
        self.start(password="right-pw")
        self.assertIsNone(self.snapshot(password="wrong-pw"))
        self.assertIsNone(self.snapshot())
        picture = self.snapshot(password="right-pw")
        self.assertIsNotNone(picture)
        self.assertLessEqual(picture.largest_difference(self.screenshot()), JPEG_ROUNDING)
        self.assertNotIn("right-pw", self.program.output())

    # Once, a viewer that sent half its protocol version held every other viewer's handshake
    # for 5 s, and twenty of them kept a viewer out for good, before the password too.
    def test_stalled_handshakes_hold_only_themselves(self):
        for password in (None, "right-pw"):
            with self.subTest(password=password):
                self.start(password=password)
                self.stalled_clients(20, stop_before_password=False)
                if password:
                    self.stalled_clients(20, stop_before_password=True)
                for _ in range(2):
                    picture = self.snapshot(password=password, timeout=5)
                    self.assertIsNotNone(picture, "a viewer with a 5 s time-out was kept out")
                    self.assertLessEqual(picture.largest_difference(self.screenshot()),
                                         JPEG_ROUNDING)

    def test_the_librarys_messages_reach_the_debug_output_and_a_refusal_is_one_line(self):
        self.start(password="right-pw")
        self.assertIsNone(self.snapshot(password="wrong-pw"))
        harness.wait_until(lambda: "forkline: refused a VNC viewer from 127.0.0.1: wrong password"
                           in self.program.output(), "the refusal's line")
        self.assertTrue(any("vnc: rfbAuthProcessClientMessage: password check failed" in line
                            for line in self.program.debug_lines()))
        self.assertNotIn("rfbAuthProcessClientMessage", self.program.output())

    def test_start_is_refused_with_a_clear_line_for_unsafe_or_unusable_settings(self):
        port = free_port()
        busy = socket.socket()
        busy.bind(("127.0.0.1", port))
        busy.listen()
        self.addCleanup(busy.close)
        cases = [
            ("*:5900", None, "can be reached from other machines"),
            ("0.0.0.0:5900", None, "can be reached from other machines"),
            ("[::]:5900", None, "can be reached from other machines"),
            ("example.org:5900", None, "the host must be an IP address"),
            (f"127.0.0.1:{port}", None, "cannot listen for VNC viewers"),
            ("127.0.0.1:5900", 0o644, "can be read or changed by other users"),
        ]
        for address, mode, reason in cases:
            with self.subTest(address=address, mode=mode):
                device = VncDevice(address)
                self.addCleanup(device.remove)
                if mode is not None:
                    device.password_file = device.base / "password"
                    device.password_file.write_text("secret\n")
                    device.password_file.chmod(mode)
                program = harness.Program(device, "COM1=sim")
                self.addCleanup(program.close)
                self.assertEqual(program.wait_exit(), 2, program.output())
                self.assertIn(reason, program.output())
                self.assertNotIn(SERVING, program.output())
                self.assertNotIn("secret", program.output())


if __name__ == "__main__":
    harness.skip_unless_binaries()
    missing = [tool for tool in VIEWER_TOOLS if shutil.which(tool) is None]
    if missing:
        print("skipped: not installed: " + ", ".join(missing))
        sys.exit(harness.SKIP_EXIT_CODE)
    unittest.main()
