"""A real browser for the tests of the screen's web page: Debian's chromium, headless, driven
by chromium-driver through selenium (Debian's python3-selenium, which belongs to the
system's Python). The tests tap and click on the page at screen pixels, type on the
keyboard, and take pictures of the screen as the page shows it."""

import os
import pathlib
import shutil
import signal
import tempfile

import pictures

CHROMIUM = "/usr/bin/chromium"
DRIVER = "/usr/bin/chromedriver"
# Headless, and nothing that reaches beyond this machine or keeps state between runs.
ARGUMENTS = ("--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
             "--disable-background-networking", "--disable-component-update", "--disable-sync",
             "--force-device-scale-factor=1")


def missing():
    """Why no browser can run here, or None."""
    try:
        import selenium  # noqa: F401
    except ImportError:
        return "python3-selenium is not installed for this Python"
    for path in (CHROMIUM, DRIVER):
        if not os.access(path, os.X_OK):
            return f"{path} is not installed (Debian's chromium and chromium-driver)"
    return None


class Browser:
    """One headless chromium with a profile of its own, removed when it closes."""

    def __init__(self, width=800, height=800):
        from selenium import webdriver
        from selenium.webdriver.chrome.service import Service
        self.profile = pathlib.Path(tempfile.mkdtemp(prefix="forkline-browser-"))
        options = webdriver.ChromeOptions()
        options.binary_location = CHROMIUM
        for argument in ARGUMENTS:
            options.add_argument(argument)
        options.add_argument(f"--user-data-dir={self.profile / 'profile'}")
        options.add_argument(f"--window-size={width},{height}")
        if os.geteuid() == 0:
            # Chromium's sandbox refuses to run as root; a user's browser keeps it.
            options.add_argument("--no-sandbox")
        self.driver = webdriver.Chrome(service=Service(DRIVER), options=options)

    def close(self):
        self.signal(signal.SIGCONT)
        try:
            self.driver.quit()
        finally:
            shutil.rmtree(self.profile, ignore_errors=True)

    def processes(self):
        """The browser's own processes: those started with its profile."""
        found = []
        for entry in pathlib.Path("/proc").iterdir():
            try:
                command = (entry / "cmdline").read_bytes()
            except OSError:
                continue
            if entry.name.isdigit() and str(self.profile).encode() in command:
                found.append(int(entry.name))
        return found

    def signal(self, number):
        """Sends `number` to each of the browser's processes: SIGSTOP makes a browser that
        stalls, SIGKILL one that goes away without a word."""
        for pid in self.processes():
            try:
                os.kill(pid, number)
            except ProcessLookupError:
                pass

    def open(self, url):
        self.driver.get(url)

    def script(self, text, *arguments):
        return self.driver.execute_script(text, *arguments)

    def status(self):
        """The page's status line; "" while the screen shows."""
        return self.script("const s = document.getElementById('status');"
                           "return s.hidden ? '' : s.textContent;")

    def connected(self):
        return self.script("return !!document.querySelector('#screen canvas') &&"
                           " document.getElementById('status').hidden;")

    def asks_for_password(self):
        return self.script("return !document.getElementById('password').hidden;")

    def screen_place(self):
        """The screen's canvas on the page, in page pixels: left, top, width, height, and the
        screen's own size."""
        return self.script("const c = document.querySelector('#screen canvas');"
                           "const r = c.getBoundingClientRect();"
                           "return [r.left, r.top, r.width, r.height, c.width, c.height];")

    def resize(self, width, height):
        self.driver.set_window_size(width, height)

    def viewport(self):
        return self.script("return [window.innerWidth, window.innerHeight];")

    def _page_point(self, x, y):
        left, top, width, _, screen_width, _ = self.screen_place()
        scale = width / screen_width
        return int(left + (x + 0.5) * scale), int(top + (y + 0.5) * scale)

    def _pointer(self, kind):
        from selenium.webdriver.common.actions import interaction
        from selenium.webdriver.common.actions.action_builder import ActionBuilder
        from selenium.webdriver.common.actions.pointer_input import PointerInput
        return ActionBuilder(self.driver, mouse=PointerInput(kind, kind))

    def click(self, x, y):
        """A mouse click at screen pixel x, y."""
        from selenium.webdriver.common.actions import interaction
        actions = self._pointer(interaction.POINTER_MOUSE)
        actions.pointer_action.move_to_location(*self._page_point(x, y)).click()
        actions.perform()

    def tap(self, x, y):
        """A finger's tap at screen pixel x, y."""
        from selenium.webdriver.common.actions import interaction
        actions = self._pointer(interaction.POINTER_TOUCH)
        actions.pointer_action.move_to_location(*self._page_point(x, y)).pointer_down() \
            .pointer_up()
        actions.perform()

    def type(self, text):
        from selenium.webdriver.common.action_chains import ActionChains
        ActionChains(self.driver).send_keys(text).perform()

    def page_picture(self, path):
        """The whole page as the browser shows it."""
        pathlib.Path(path).write_bytes(self.driver.get_screenshot_as_png())
        return pictures.read_png(path)

    def screen_picture(self, path):
        """The device screen as the page shows it, one sample per screen pixel (the page
        scales it by a whole number, so every screen pixel is a square of page pixels)."""
        left, top, width, height, screen_width, screen_height = self.screen_place()
        page = self.page_picture(path)
        scale = width / screen_width
        rows = []
        for y in range(screen_height):
            row = page.rows[int(top + (y + 0.5) * scale)]
            columns = (int(left + (x + 0.5) * scale) for x in range(screen_width))
            rows.append(bytes(channel for x in columns for channel in row[x * 3:x * 3 + 3]))
        return pictures.Picture(screen_width, screen_height, rows)
