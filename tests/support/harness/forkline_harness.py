"""Runs the real Forkline binaries out of process: a device of its own, a pty-backed input
port fed from here, the program driven through forkline-ctl, readers on published ports.

Every wait is a bounded poll of a condition; everything started is stopped by its owner.
"""

import os
import pathlib
import pty
import re
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import tty
import unittest

import other_user

HERE = pathlib.Path(__file__).resolve().parent
READER_SCRIPT = HERE / "stream_reader.py"

# Exit code that CTest reads as "skipped" (SKIP_RETURN_CODE).
SKIP_EXIT_CODE = 77

MAIN_TITLE = "Forkline V1.30"
DEFAULT_DEADLINE = 20.0

# The binary test stream: every byte value, zeros included, in a fixed order, so a reader
# can tell a lost or reordered byte from where it stands in the cycle.
PING_BYTE = 0xFF


def pattern(offset, length):
    """`length` bytes of the cycle 0, 1, ..., 255 starting at stream position `offset`."""
    start = offset % 256
    cycles = (start + length) // 256 + 1
    return (bytes(range(256)) * cycles)[start:start + length]


class Timeout(AssertionError):
    pass


def wait_until(condition, what, deadline=DEFAULT_DEADLINE, interval=0.05):
    """Polls `condition` until it returns a true value and returns that value."""
    end = time.monotonic() + deadline
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > end:
            raise Timeout(f"timed out after {deadline:.0f} s waiting for {what}")
        time.sleep(interval)


# Where Debian installs programs: a plain user's PATH lacks the sbin folders, where system
# programs such as gpsd and mosquitto are.
PROGRAM_FOLDERS = ("/usr/local/sbin", "/usr/local/bin", "/usr/sbin", "/usr/bin", "/sbin", "/bin")


def system_program(name):
    """The path of the installed program `name`, looked up on PATH and then where Debian puts
    programs; None when it is not installed."""
    return shutil.which(name) or shutil.which(name, path=os.pathsep.join(PROGRAM_FOLDERS))


def require_programs(test, *names, package):
    """The paths of the programs `names`, or skips `test` naming the Debian package(s) that
    bring the missing ones."""
    paths = [system_program(name) for name in names]
    missing = [name for name, path in zip(names, paths) if path is None]
    if missing:
        test.skipTest(f"{', '.join(missing)} not installed (Debian's {package})")
    return paths


def binary_dir():
    return pathlib.Path(os.environ.get("FORKLINE_BIN_DIR", HERE.parents[1] / "build/default/bin"))


def build_dir():
    """The build tree whose `bin` folder holds the binaries."""
    return binary_dir().parent


def program_path():
    return binary_dir() / "forkline"


def ctl_path():
    return binary_dir() / "forkline-ctl"


def missing_binaries():
    return [str(p) for p in (program_path(), ctl_path()) if not os.access(p, os.X_OK)]


def skip_unless_binaries():
    """Ends the test run as skipped when the program or its automation client is not built."""
    missing = missing_binaries()
    if missing:
        print("skipped: not built: " + ", ".join(missing))
        sys.exit(SKIP_EXIT_CODE)


def main():
    """Runs the test case named on the command line; exits with SKIP_EXIT_CODE when every
    case that ran was skipped, so CTest reports it as skipped, not as passed."""
    skip_unless_binaries()
    result = unittest.main(exit=False).result
    if result.wasSuccessful() and result.testsRun and len(result.skipped) == result.testsRun:
        sys.exit(SKIP_EXIT_CODE)
    sys.exit(0 if result.wasSuccessful() else 1)


class Installation:
    """The program, its automation client and the reader script a test runs."""

    def __init__(self, bin_dir, reader_script):
        self.program = pathlib.Path(bin_dir) / "forkline"
        self.ctl = pathlib.Path(bin_dir) / "forkline-ctl"
        self.reader_script = pathlib.Path(reader_script)


class Device:
    """A device root and runtime folder of its own, removed at the end.

    A device whose owner is another user (an other_user.OtherUser) lies where that user can
    reach it, with an installation of the program of its own there; any other runs the build
    tree's."""

    def __init__(self, owner=None):
        self.owner = owner
        if owner is None:
            self.base = pathlib.Path(tempfile.mkdtemp(prefix="forkline-test-"))
            self.installation = Installation(binary_dir(), READER_SCRIPT)
        else:
            self.base = other_user.shared_temp_folder("forkline-test-")
            try:
                prefix = other_user.install_build(build_dir(), self.base / "install",
                                                  [READER_SCRIPT])
            except BaseException:
                self.remove()
                raise
            self.installation = Installation(prefix / "bin",
                                             prefix / "helpers" / READER_SCRIPT.name)
        self.root = self.base / "root"
        self.runtime = self.base / "runtime"
        # Reports of readers that may run as the device's owner.
        self.work = self.base / "work"
        self.root.mkdir()
        self.runtime.mkdir(mode=0o700)
        self.work.mkdir()
        if owner is not None:
            for folder in (self.root, self.runtime, self.work):
                os.chown(folder, owner.uid, owner.gid)

    def give_to_owner(self, path):
        """Makes a file the test wrote the owner's, as if the owner had written it."""
        if self.owner is not None:
            os.chown(path, self.owner.uid, self.owner.gid)

    def env(self, ports):
        env = dict(os.environ)
        env.update({
            "FORKLINE_ROOT": str(self.root),
            "FORKLINE_RUNTIME": str(self.runtime),
            "FORKLINE_PORTS": ports,
            "FORKLINE_DISPLAY": "headless",
            "FORKLINE_SCREEN": env.get("FORKLINE_SCREEN", "240x320"),
        })
        return env

    def published(self, port):
        return self.runtime / f"COM{port}"

    def settings_bytes(self):
        path = self.root / "Settings.dat"
        return path.read_bytes() if path.exists() else None

    def remove(self):
        shutil.rmtree(self.base, ignore_errors=True)


class InputPty:
    """A host serial device made of a pty: the program opens the slave through a stable
    link, this side writes into the master. Unplugging closes the master; plugging in again
    makes a new pty behind the same link, as a USB receiver comes back under its name."""

    def __init__(self, link):
        self.link = pathlib.Path(link)
        self.master = None
        self.slave_path = None
        self.lock = threading.Lock()
        self.plug()

    def plug(self):
        master, slave = pty.openpty()
        os.set_blocking(master, False)
        tty.setraw(slave)
        self.slave_path = os.ttyname(slave)
        os.close(slave)
        os.chmod(self.slave_path, 0o666)
        tmp = self.link.with_name(self.link.name + ".new")
        if tmp.is_symlink():
            tmp.unlink()
        tmp.symlink_to(self.slave_path)
        os.replace(tmp, self.link)
        with self.lock:
            self.master = master

    def unplug(self):
        """The link goes first, as udev removes a device's links when it goes: a link left
        to a freed pty name would lead a program that waits for its device to whatever pty
        gets that name next."""
        if self.link.is_symlink():
            self.link.unlink()
        with self.lock:
            master, self.master = self.master, None
        if master is not None:
            os.close(master)

    def write(self, data):
        """Writes all of `data`; False when the device was unplugged meanwhile. The master
        is non-blocking, so a device nobody reads never holds the lock that unplug takes."""
        view = memoryview(data)
        while view:
            with self.lock:
                master = self.master
                if master is None:
                    return False
                try:
                    written = os.write(master, view)
                except BlockingIOError:
                    written = 0
                except OSError:
                    return False
            if written == 0:
                try:
                    select.select([], [master], [], 0.05)
                except (OSError, ValueError):
                    pass  # unplugged meanwhile: the next round says so
            view = view[written:]
        return True

    def close(self):
        self.unplug()
        if self.link.is_symlink():
            self.link.unlink()


class PatternFeeder(threading.Thread):
    """Writes the byte cycle into the input at `rate` bytes per second (0: as fast as the
    pty takes it) until `total` bytes are written or it is stopped."""

    CHUNK = 4096

    def __init__(self, device_input, total=None, rate=0):
        super().__init__(daemon=True)
        self.input = device_input
        self.total = total
        self.rate = rate
        self.sent = 0
        self.failed = False
        self.stopping = threading.Event()

    def set_rate(self, rate):
        self.rate = rate

    def run(self):
        started = time.monotonic()
        base = 0
        while not self.stopping.is_set() and (self.total is None or self.sent < self.total):
            rate = self.rate
            chunk = self.CHUNK if rate == 0 else max(1, min(self.CHUNK, rate // 20))
            if self.total is not None:
                chunk = min(chunk, self.total - self.sent)
            if rate:
                due = started + (self.sent - base) / rate
                delay = due - time.monotonic()
                if delay > 0:
                    self.stopping.wait(delay)
                    continue
            else:
                started, base = time.monotonic(), self.sent
            if not self.input.write(pattern(self.sent, chunk)):
                self.failed = True
                return
            self.sent += chunk

    def stop(self):
        self.stopping.set()
        self.join(timeout=10)


FEED_SCRIPT = """
import os, select, sys, time
fd, position, seconds = int(sys.argv[1]), int(sys.argv[2]), float(sys.argv[3])
chunk = 16384
cycle = bytes(range(256)) * (chunk // 256 + 2)
end = time.monotonic() + seconds
while time.monotonic() < end:
    view = memoryview(cycle)[position % 256:position % 256 + chunk]
    while view:
        try:
            written = os.write(fd, view)
        except BlockingIOError:
            # The master is non-blocking (see InputPty): wait until the line takes more.
            select.select([], [fd], [], 0.05)
            continue
        view = view[written:]
        position += written
print(position)
"""


def feed_flat_out(device_input, position, seconds):
    """Writes the byte cycle into the input as fast as it takes it for `seconds`, from stream
    position `position` on, from a process of its own, so that nothing of the caller (its
    other threads, its readers) holds the writer up; returns the position after the last
    byte written."""
    master = device_input.master
    result = subprocess.run([sys.executable, "-c", FEED_SCRIPT, str(master), str(position),
                             str(seconds)], check=True, pass_fds=[master],
                            stdin=subprocess.DEVNULL, capture_output=True, text=True,
                            timeout=seconds + 60)
    return int(result.stdout)


def parse_fields(line):
    """Parses `key=value key="quoted value"` into a dict."""
    fields = {}
    for match in re.finditer(r'(\w+)=("((?:[^"\\]|\\.)*)"|\S+)', line):
        key, raw, quoted = match.group(1), match.group(2), match.group(3)
        fields[key] = quoted.replace('\\"', '"').replace("\\\\", "\\") if quoted is not None else raw
    return fields


class Program:
    """One `forkline` process and the forkline-ctl calls that drive it."""

    def __init__(self, device, ports, user=None, ignore_file_size_signal=False, env=None,
                 ignored_signals=()):
        """`user`: an other_user.OtherUser to run as (the device's owner), or None; `env`:
        host settings beside the device's; `ignored_signals`: signals the program is started
        to ignore, as nohup or a shell's background job starts it. A program that may be
        given a file size limit writes its output through a pipe, which the limit leaves
        alone, not to the log."""
        self.device = device
        self.env = dict(device.env(ports), **(env or {}))
        self.installation = device.installation
        self.as_user = user.process_options() if user else {}
        self.log_path = device.base / f"forkline-{time.monotonic_ns()}.log"
        self.log = open(self.log_path, "wb")
        # SIGXFSZ ignored: a write past the file size limit then fails with EFBIG, as one on
        # a full disk fails with ENOSPC, instead of ending the process.
        ignored = tuple(ignored_signals) + ((signal.SIGXFSZ,) if ignore_file_size_signal else ())

        def ignore_signals():
            for number in ignored:
                signal.signal(number, signal.SIG_IGN)
        self.process = subprocess.Popen([str(self.installation.program)], env=self.env,
                                        stdin=subprocess.DEVNULL,
                                        stdout=subprocess.PIPE if ignore_file_size_signal
                                        else self.log,
                                        stderr=subprocess.STDOUT,
                                        preexec_fn=ignore_signals if ignored else None,
                                        **self.as_user)
        self.pid = self.process.pid
        self.copier = None
        if ignore_file_size_signal:
            self.copier = threading.Thread(target=self.copy_output, daemon=True)
            self.copier.start()

    def copy_output(self):
        for chunk in iter(lambda: self.process.stdout.read1(65536), b""):
            self.log.write(chunk)
            self.log.flush()

    # --- automation --------------------------------------------------------------------

    def ctl(self, *args, check=True, timeout=15):
        command = [str(self.installation.ctl), "--pid", str(self.pid), *map(str, args)]
        result = subprocess.run(command, env=self.env, capture_output=True, text=True,
                                timeout=timeout, **self.as_user)
        if check and result.returncode != 0:
            raise AssertionError(f"forkline-ctl {' '.join(map(str, args))} failed: "
                                 f"{result.stdout}{result.stderr}")
        return result

    def windows(self):
        result = self.ctl("windows", check=False)
        if result.returncode != 0:
            return []
        return [parse_fields(line) for line in result.stdout.splitlines() if line.strip()]

    def controls(self, title=None):
        args = ["controls"] + ([title] if title else [])
        result = self.ctl(*args)
        controls = {}
        for line in result.stdout.splitlines():
            fields = parse_fields(line)
            if "id" in fields:
                controls.setdefault(int(fields["id"]), fields)
        return controls

    def control(self, control_id, title=MAIN_TITLE):
        return self.controls(title)[control_id]

    def items(self, control_id, title=MAIN_TITLE):
        text = self.control(control_id, title).get("items", "")
        return text.split("|") if text else []

    def main_window(self):
        for window in self.windows():
            if window.get("title") == MAIN_TITLE:
                return window
        return None

    def wait_main_dialog(self, visible=True, deadline=DEFAULT_DEADLINE):
        def shown():
            if self.process.poll() is not None:
                raise AssertionError(f"forkline ended early with {self.process.returncode}:\n"
                                     + self.output())
            window = self.main_window()
            return window is not None and window.get("visible") == ("1" if visible else "0")
        wait_until(shown, f"the main dialog to be {'visible' if visible else 'hidden'}",
                   deadline)

    def tap(self, control_id, title=MAIN_TITLE):
        self.ctl("tap-control", control_id, title)

    def choose(self, control_id, text, title=MAIN_TITLE):
        self.ctl("choose", control_id, text, title)

    def choose_containing(self, control_id, fragment):
        entries = self.items(control_id)
        matching = [entry for entry in entries if fragment in entry]
        if not matching:
            raise AssertionError(f"no entry with {fragment!r} in control {control_id}: {entries}")
        self.choose(control_id, matching[0])

    def message_box(self, text_fragment, caption="Forkline"):
        """The visible window titled exactly `caption`, when the foreground window (where a
        message box shows) holds the text."""
        boxes = [w for w in self.windows() if w.get("title") == caption and w.get("visible") == "1"]
        if not boxes:
            return None
        result = self.ctl("controls", check=False)
        return boxes[0] if text_fragment in result.stdout.replace("\\n", "\n") else None

    def dismiss_message_box(self, text_fragment, caption="Forkline", deadline=DEFAULT_DEADLINE):
        wait_until(lambda: self.message_box(text_fragment, caption),
                   f"a message box {caption!r} saying {text_fragment!r}", deadline)
        # Its OK button is control 1 of the foreground window.
        self.ctl("tap-control", 1)
        wait_until(lambda: not self.message_box(text_fragment, caption),
                   f"the message box {text_fragment!r} to close", deadline)

    def debug_lines(self, count=500):
        result = self.ctl("debug", count, check=False)
        return result.stdout.splitlines() if result.returncode == 0 else []

    # --- the dialog's steps ------------------------------------------------------------

    def pick_input(self, port, baud):
        self.choose_containing(1002, f"COM{port}")
        self.choose(1004, str(baud))

    def add_outputs(self, ports):
        for port in ports:
            self.choose(1007, f"COM{port}:")
            self.tap(1008)
        wait_until(lambda: self.items(1006) == [f"COM{p}:" for p in ports],
                   f"the output list to read {ports}")

    def button_text(self):
        return self.control(1010).get("text")

    def start(self, outputs):
        self.tap(1010)
        wait_until(lambda: self.button_text() == "STOP SPLITTER", "the relay to run")
        for port in outputs:
            wait_until(lambda: self.device.published(port).exists(),
                       f"COM{port} to be published")

    def stop(self):
        self.tap(1010)
        wait_until(lambda: self.button_text() == "START SPLITTER", "the relay to stop")

    def exit(self, deadline=DEFAULT_DEADLINE):
        self.tap(2)
        return self.wait_exit(deadline)

    def wait_exit(self, deadline=DEFAULT_DEADLINE):
        try:
            return self.process.wait(timeout=deadline)
        except subprocess.TimeoutExpired:
            raise Timeout(f"forkline did not end within {deadline:.0f} s")

    # --- the process -------------------------------------------------------------------

    def resident_kib(self):
        with open(f"/proc/{self.pid}/status") as status:
            for line in status:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
        return 0

    def open_descriptors(self):
        return len(os.listdir(f"/proc/{self.pid}/fd"))

    def kill(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait(timeout=10)

    def output(self):
        if self.copier is not None and self.process.poll() is not None:
            self.copier.join(timeout=DEFAULT_DEADLINE)
        self.log.flush()
        return self.log_path.read_text(errors="replace")

    def close(self):
        self.kill()
        if self.copier is not None:
            self.copier.join(timeout=DEFAULT_DEADLINE)
            self.process.stdout.close()
        self.log.close()


def reader_interpreter(user):
    """This interpreter, or for another user the system's, when this one is private."""
    if user is None or not shutil.which("python3", path="/usr/bin"):
        return sys.executable
    return "/usr/bin/python3"


class Reader:
    """A separate process that reads one published port and checks the byte cycle.

    mode: "check" reads as fast as it can, "slow" reads `rate` bytes per second in tenths of
    a second, "steady" the same in small reads every 5 ms, "stall" opens the port and never
    reads. `user` (an other_user.OtherUser) runs it as that user,
    from `script`, a copy of the reader that user can reach."""

    def __init__(self, path, report_dir, mode="check", rate=0, user=None, script=READER_SCRIPT):
        self.report = pathlib.Path(report_dir) / f"reader-{time.monotonic_ns()}.txt"
        command = [reader_interpreter(user), str(script), str(path), str(self.report),
                   mode, str(rate)]
        self.process = subprocess.Popen(command, stdin=subprocess.DEVNULL,
                                        **(user.process_options() if user else {}))

    def status(self):
        try:
            return parse_fields(self.report.read_text())
        except (FileNotFoundError, ValueError):
            return {}

    def state(self):
        return self.status().get("state")

    def received(self):
        return int(self.status().get("bytes", 0))

    def wait_open(self, deadline=DEFAULT_DEADLINE):
        wait_until(lambda: self.state() in ("open", "done") or self.process.poll() is not None,
                   "the reader to open its port", deadline)
        if self.process.poll() is not None and self.state() != "open":
            raise AssertionError(f"reader ended early: {self.status()}")

    def wait_settled(self, expected, quiet=10.0, deadline=300.0):
        """Waits until the reader has `expected` bytes or has got nothing new for `quiet`
        seconds (what it lacks then was lost), and returns its count."""
        last = [self.received(), time.monotonic()]

        def settled():
            count = self.received()
            if count != last[0]:
                last[0], last[1] = count, time.monotonic()
            return count >= expected or time.monotonic() - last[1] > quiet
        wait_until(settled, "a reader to settle", deadline, interval=0.2)
        return self.received()

    def finish(self, deadline=DEFAULT_DEADLINE):
        """Stops the reader and returns its final report."""
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
        try:
            self.process.wait(timeout=deadline)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        return self.status()

    def kill(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait(timeout=10)


def ping_until_received(device_input, readers, deadline=DEFAULT_DEADLINE):
    """Writes single ping bytes until every reader has seen one, so each of them is paired
    with its port before the measured stream begins."""
    def all_received():
        device_input.write(bytes([PING_BYTE]))
        return all(int(reader.status().get("pings", 0)) > 0 for reader in readers)
    wait_until(all_received, "every reader to receive a ping", deadline, interval=0.1)
