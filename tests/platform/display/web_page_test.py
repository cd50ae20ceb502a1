"""The real forkline binary's screen as a web page (FORKLINE_WEB), in real browsers: the page
connects by itself and shows the screen pixel for pixel as `forkline-ctl screenshot` does,
clicks and a finger work the dialog, several browsers and a VNC viewer watch at once, and
the settings that would serve the screen unsafely or not at all are refused."""

import os
import pathlib
import socket
import subprocess
import sys

# Debian's selenium belongs to the system's Python, which need not be the first on PATH.
SYSTEM_PYTHON = "/usr/bin/python3"
try:
    import selenium  # noqa: F401
except ImportError:
    if (os.access(SYSTEM_PYTHON, os.X_OK)
            and os.path.realpath(sys.executable) != os.path.realpath(SYSTEM_PYTHON)):
        os.execv(SYSTEM_PYTHON, [SYSTEM_PYTHON, *sys.argv])

import shutil  # noqa: E402
import signal  # noqa: E402
import tempfile  # noqa: E402
import unittest  # noqa: E402

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parents[2] / "tests/support/harness"))
import browser as browsers  # noqa: E402
import forkline_harness as harness  # noqa: E402
import network_peers  # noqa: E402
import pictures  # noqa: E402

SERVING_PAGE = "serving the screen as a web page on"
CLIENT = pathlib.Path("/usr/share/novnc/core/rfb.js")
PORT_BOX, BAUD_BOX, CANDIDATES, ADD, START = 1002, 1004, 1007, 1008, 1010
SCREEN_WIDTH, SCREEN_HEIGHT = 240, 320
# The input panel's top row: the ten digits, side by side, 80 pixels above the bottom.
PANEL_HEIGHT, PANEL_ROW = 80, 20
# vncsnapshot writes JPEG files at quality 100: a channel may be off by rounding.
JPEG_ROUNDING = 2


class WebDevice(harness.Device):
    """A device whose program serves its screen to VNC viewers and as a web page."""

    def __init__(self, web, password_file=None, display="vnc"):
        super().__init__()
        self.vnc_port = network_peers.free_port()
        self.web, self.password_file, self.display = web, password_file, display

    def env(self, ports):
        env = super().env(ports)
        env.update({"FORKLINE_DISPLAY": self.display,
                    "FORKLINE_VNC": f"127.0.0.1:{self.vnc_port}", "FORKLINE_WEB": self.web})
        env.pop("FORKLINE_VNC_PASSWORD_FILE", None)
        if self.password_file:
            env["FORKLINE_VNC_PASSWORD_FILE"] = str(self.password_file)
        return env


def centre(rect):
    x, y, width, height = map(int, rect.split(","))
    return x + width // 2, y + height // 2


class WebPage(unittest.TestCase):
    def setUp(self):
        why = browsers.missing() or (None if CLIENT.exists() else f"{CLIENT} is missing "
                                     "(Debian's package novnc)")
        if why:
            self.skipTest(why)

    def start(self, web=None, password=None):
        self.web_port = network_peers.free_port()
        password_file = None
        if password is not None:
            password_file = pathlib.Path(tempfile.mkdtemp(prefix="forkline-web-")) / "password"
            self.addCleanup(shutil.rmtree, password_file.parent, True)
            password_file.write_text(password + "\n")
            password_file.chmod(0o600)
        self.device = WebDevice(web or f"127.0.0.1:{self.web_port}", password_file)
        self.addCleanup(self.device.remove)
        self.program = harness.Program(self.device, "COM1=sim")
        self.addCleanup(self.program.close)
        self.addCleanup(lambda: self.assertNotIn("Sanitizer", self.program.output()))
        self.program.wait_main_dialog()
        harness.wait_until(lambda: SERVING_PAGE in self.program.output(), "the page to be served")
        self.url = f"http://127.0.0.1:{self.web_port}/"

    def browser(self, width=800, height=800):
        opened = browsers.Browser(width, height)
        self.addCleanup(opened.close)
        opened.open(self.url)
        return opened

    def connected_browser(self, width=800, height=800):
        opened = self.browser(width, height)
        harness.wait_until(opened.connected, "the page to connect by itself", deadline=10)
        return opened

    def screenshot(self):
        path = self.device.base / "headless.png"
        self.program.ctl("screenshot", path)
        return pictures.read_png(path)

    def picture_path(self):
        return self.device.base / f"page-{len(os.listdir(self.device.base))}.png"

    def assert_shows_the_screen(self, opened):
        """The page shows what the headless screenshot shows, pixel for pixel, once the last
        change has reached it."""
        harness.wait_until(
            lambda: opened.screen_picture(self.picture_path()).largest_difference(
                self.screenshot()) == 0,
            "the page to show the screen as the screenshot does")

    def vnc_snapshot(self, timeout=60):
        target = self.device.base / f"snapshot-{len(os.listdir(self.device.base))}"
        subprocess.run(["vncsnapshot", "-quiet", f"127.0.0.1::{self.device.vnc_port}",
                        f"{target}.jpg"], stdin=subprocess.DEVNULL, capture_output=True,
                       timeout=timeout, check=True)
        with open(f"{target}.ppm", "wb") as ppm:
            subprocess.run(["djpeg", "-pnm", f"{target}.jpg"], stdout=ppm, check=True)
        return pictures.read_ppm(f"{target}.ppm")

    def click_control(self, opened, control_id):
        opened.click(*centre(self.program.control(control_id)["rect"]))

    def click_item(self, opened, control_id, text):
        """Opens a combo box with a click on its arrow and clicks its item `text`."""
        x, y, width, height = map(int, self.program.control(control_id)["rect"].split(","))
        opened.click(x + width - 4, y + height // 2)
        shown = harness.wait_until(lambda: self.program.control(control_id).get("list"),
                                   f"the list of control {control_id} to open")
        control = self.program.control(control_id)
        row = control["items"].split("|").index(text) - int(control["top"])
        left, top, list_width, _ = map(int, shown.split(","))
        item_height = int(control["row"])
        opened.click(left + list_width // 3, top + 1 + row * item_height + item_height // 2)
        harness.wait_until(lambda: self.program.control(control_id).get("text") == text,
                           f"{text!r} to be chosen in control {control_id}")

    def status(self):
        return self.program.ctl("status", check=False).stdout

    def test_the_page_connects_by_itself_and_shows_the_screen_pixel_for_pixel(self):
        self.start()
        opened = self.connected_browser()
        self.assert_shows_the_screen(opened)
        # The whole screen fits the window at the largest scale that does: a whole number of
        # page pixels per screen pixel where one fits, less than one where none does.
        for width, height in ((800, 800), (300, 700), (1000, 1000), (200, 200)):
            with self.subTest(window=f"{width}x{height}"):
                opened.resize(width, height)
                room_width, room_height = opened.viewport()
                fit = min(room_width / SCREEN_WIDTH, room_height / SCREEN_HEIGHT)
                scale = int(fit) if fit >= 1 else None
                expected = scale or fit
                harness.wait_until(
                    lambda: abs(opened.screen_place()[2] - SCREEN_WIDTH * expected) < 1,
                    f"the screen to be scaled {expected:.2f} times")
                _, _, shown_width, shown_height, _, _ = opened.screen_place()
                self.assertAlmostEqual(shown_height / shown_width, SCREEN_HEIGHT / SCREEN_WIDTH,
                                       places=2)
                if scale:
                    self.assert_shows_the_screen(opened)

    def test_clicks_start_and_stop_a_run_while_another_browser_and_a_vnc_viewer_watch(self):
        self.start()
        clicking = self.connected_browser()
        watching = self.connected_browser(600, 700)
        self.click_item(clicking, PORT_BOX, "COM1: NMEA simulator")
        self.click_item(clicking, BAUD_BOX, "4800")
        self.click_item(clicking, CANDIDATES, "COM3:")
        self.click_control(clicking, ADD)
        harness.wait_until(lambda: self.program.items(1006) == ["COM3:"], "COM3: to be added")
        self.click_control(clicking, START)
        harness.wait_until(lambda: "running: yes" in self.status(), "the run to start")
        for opened in (clicking, watching):
            self.assert_shows_the_screen(opened)
        self.assertLessEqual(self.vnc_snapshot().largest_difference(self.screenshot()),
                             JPEG_ROUNDING)
        self.click_control(watching, START)
        harness.wait_until(lambda: "running: no" in self.status(), "the run to stop")
        self.assert_shows_the_screen(clicking)
        output = self.program.output()
        self.assertEqual(output.count("forkline: a browser connected from 127.0.0.1"), 2, output)

    def test_the_keyboard_types_and_a_finger_works_the_input_panel(self):
        self.start()
        opened = self.connected_browser()
        x, y, _, height = map(int, self.program.control(PORT_BOX)["rect"].split(","))
        opened.tap(x + 6, y + height // 2)  # a finger on the edit field raises the panel
        opened.type("COM")
        harness.wait_until(lambda: self.program.control(PORT_BOX)["text"] == "COM",
                           "the keyboard to type into the port field")
        key_width = SCREEN_WIDTH / 10
        for digit in "42":
            column = (int(digit) + 9) % 10  # "1" is the first key, "0" the last
            opened.tap(int((column + 0.5) * key_width),
                       SCREEN_HEIGHT - PANEL_HEIGHT + PANEL_ROW // 2)
        harness.wait_until(lambda: self.program.control(PORT_BOX)["text"] == "COM42",
                           "the panel's keys to type under a finger")

    def test_with_a_password_the_page_asks_for_it_and_refuses_a_wrong_one(self):
        self.start(password="right-pw")
        opened = self.browser()
        harness.wait_until(opened.asks_for_password, "the page to ask for the password")
        opened.type("wrong-pw\n")
        harness.wait_until(lambda: "refused" in opened.status(), "the page to say it was refused")
        self.assertFalse(opened.connected())
        harness.wait_until(lambda: "refused a browser from 127.0.0.1: wrong password"
                           in self.program.output(), "the refusal's line")
        harness.wait_until(opened.asks_for_password, "the page to ask again")
        opened.type("right-pw\n")
        harness.wait_until(opened.connected, "the page to connect with the right password")
        self.assert_shows_the_screen(opened)
        self.assertNotIn("right-pw", self.program.output())

    def stalled_requests(self):
        """Browsers' connections that stop halfway: twenty requests for the page cut short, and
        twenty WebSockets that stop in the screen's handshake."""
        host = f"Host: 127.0.0.1:{self.web_port}\r\n"
        heads = [b"GET / HTTP/1.1\r\n" + host.encode()] * 20 + [
            ("GET /websockify HTTP/1.1\r\n" + host + f"Origin: {self.url[:-1]}\r\n"
             "Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Version: 13\r\n"
             "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n").encode()] * 20
        for head in heads:
            stalled = socket.create_connection(("127.0.0.1", self.web_port), timeout=10)
            self.addCleanup(stalled.close)
            stalled.sendall(head)

    def test_browsers_that_stall_or_go_away_hold_nothing_up(self):
        self.start()
        stalling = self.connected_browser()
        leaving = self.connected_browser()
        self.stalled_requests()
        stalling.signal(signal.SIGSTOP)
        leaving.signal(signal.SIGKILL)
        harness.wait_until(lambda: "forkline: a browser from 127.0.0.1 left" in
                           self.program.output(), "the browser that went to be seen to go")
        # The dialog, a new browser and a VNC viewer are served as if nothing stalled.
        self.program.choose(BAUD_BOX, "4800")
        self.assert_shows_the_screen(self.connected_browser())
        self.assertLessEqual(self.vnc_snapshot(timeout=5).largest_difference(self.screenshot()),
                             JPEG_ROUNDING)

    def test_a_page_of_another_site_cannot_open_the_screen(self):
        self.start()
        # Another site's page, from another port of this machine: its origin is not ours.
        other_site = tempfile.mkdtemp(prefix="forkline-site-")
        self.addCleanup(shutil.rmtree, other_site, True)
        site_port = network_peers.free_port()
        pathlib.Path(other_site, "index.html").write_text(
            "<script>window.outcome = {};"
            "for (const port of [%d, %d]) {"
            " const socket = new WebSocket('ws://127.0.0.1:' + port + '/websockify');"
            " socket.onopen = () => { window.outcome[port] = 'open'; };"
            " socket.onclose = () => { window.outcome[port] ??= 'closed'; }; }</script>"
            % (self.web_port, self.device.vnc_port))
        server = subprocess.Popen([sys.executable, "-m", "http.server", "--bind", "127.0.0.1",
                                   "--directory", other_site, str(site_port)],
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(lambda: (server.kill(), server.wait()))
        harness.wait_until(lambda: socket.socket().connect_ex(("127.0.0.1", site_port)) == 0,
                           "the other site to be served")
        opened = browsers.Browser()
        self.addCleanup(opened.close)
        opened.open(f"http://127.0.0.1:{site_port}/")
        outcome = harness.wait_until(
            lambda: (lambda seen: seen if len(seen) == 2 else None)(
                opened.script("return window.outcome;")), "both sockets to settle")
        self.assertEqual(outcome, {str(self.web_port): "closed",
                                   str(self.device.vnc_port): "closed"})
        output = self.program.output()
        self.assertIn(f"refused a browser from 127.0.0.1: a page from http://127.0.0.1:"
                      f"{site_port} tried to open the screen", output)
        self.assertIn("turned away a browser's request from 127.0.0.1 on the VNC port", output)
        self.assertNotIn("a browser connected", output)


class WebSettings(unittest.TestCase):
    def test_start_is_refused_with_a_line_and_code_2_for_unsafe_or_unusable_settings(self):
        busy = socket.socket()
        busy.bind(("127.0.0.1", 0))
        busy.listen()
        self.addCleanup(busy.close)
        busy_port = busy.getsockname()[1]
        cases = [
            ("0.0.0.0:5800", "vnc", "FORKLINE_WEB=0.0.0.0:5800 can be reached from other machines"),
            ("*:5800", "vnc", "can be reached from other machines"),
            ("[::]:5800", "vnc", "can be reached from other machines"),
            ("example.org:5800", "vnc", "the host must be an IP address"),
            ("127.0.0.1:0", "vnc", "the port must be a number from 1 to 65535"),
            (f"127.0.0.1:{busy_port}", "vnc", "cannot listen for web browsers on 127.0.0.1:"),
            ("1", "headless", "FORKLINE_WEB=1 serves the screen of the VNC display"),
            ("1", "sdl", "set FORKLINE_DISPLAY=vnc too"),
        ]
        for web, display, reason in cases:
            with self.subTest(web=web, display=display):
                device = WebDevice(web, display=display)
                self.addCleanup(device.remove)
                program = harness.Program(device, "COM1=sim")
                self.addCleanup(program.close)
                self.assertEqual(program.wait_exit(), 2, program.output())
                self.assertIn(reason, program.output())
                self.assertNotIn(SERVING_PAGE, program.output())


if __name__ == "__main__":
    harness.main()
