"""Published ports with the real program and real clients: a port's pty stays through STOP
and START and through a client's reopen, a client may write without losing its stream, the
port group lets another user in, and a port that cannot be published says so once."""

import ctypes
import grp
import os
import pathlib
import re
import select
import socket
import struct
import subprocess
import sys
import threading
import time
import tty
import unittest

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[3] / "tests/support/harness"))
import forkline_harness as harness  # noqa: E402
import other_user  # noqa: E402
from stream_reader import Check  # noqa: E402

INPUT_PORT = 1
OUTPUTS = (3, 4)
PATIENCE = 30.0


def checksum(body):
    value = 0
    for byte in body.encode():
        value ^= byte
    return f"{value:02X}"


def sentence(body):
    return f"${body}*{checksum(body)}\r\n".encode()


class LineFeeder(threading.Thread):
    """Writes numbered sentences into the input at `per_second`; each carries its number and
    the time it was written, so a reader can tell how old a line is and whether one is
    missing."""

    def __init__(self, device_input, per_second=50):
        super().__init__(daemon=True)
        self.input = device_input
        self.interval = 1.0 / per_second
        self.number = 0
        self.stopping = threading.Event()

    def run(self):
        while not self.stopping.wait(self.interval):
            self.number += 1
            line = sentence(f"GPTXT,01,01,02,{self.number} {time.monotonic():.3f}")
            if not self.input.write(line):
                return

    def stop(self):
        self.stopping.set()
        self.join(timeout=10)


LINE = re.compile(rb"\$GPTXT,01,01,02,(\d+) ([0-9.]+)\*")


def read_line(fd, deadline=PATIENCE):
    """The first whole numbered line read from `fd`: (number, time written)."""
    pending = b""
    end = time.monotonic() + deadline
    while time.monotonic() < end:
        ready, _, _ = select.select([fd], [], [], 0.2)
        if not ready:
            continue
        chunk = os.read(fd, 4096)
        if not chunk:
            raise AssertionError("the line ended")
        pending += chunk
        match = LINE.search(pending)
        if match and pending.find(b"\n", match.end()) >= 0:
            return int(match.group(1)), float(match.group(2))
    raise harness.Timeout("no line arrived")


class PublishedPorts(unittest.TestCase):
    def setUp(self):
        self.device = harness.Device()
        self.addCleanup(self.device.remove)
        self.input = harness.InputPty(self.device.base / "gps")
        self.addCleanup(self.input.close)
        self.ports = f"COM{INPUT_PORT}={self.input.slave_path}"

    def start_program(self, env=None, outputs=OUTPUTS, start=True):
        # The program's environment is this process's with the device's settings.
        saved = dict(os.environ)
        os.environ.update(env or {})
        try:
            program = harness.Program(self.device, self.ports)
        finally:
            os.environ.clear()
            os.environ.update(saved)
        self.addCleanup(program.close)
        program.wait_main_dialog()
        program.pick_input(INPUT_PORT, 4800)
        program.add_outputs(outputs)
        if start:
            program.start(outputs)
        return program

    def feed_lines(self, per_second=50):
        feeder = LineFeeder(self.input, per_second)
        feeder.start()
        self.addCleanup(feeder.stop)
        return feeder

    def group_member(self):
        """The other user as a member of the port group (its own group), and the settings
        that make the program's ports that group's; the device's folder lets it through."""
        user = other_user.find()
        os.chmod(self.device.base, 0o711)
        return user, {"FORKLINE_PORT_GROUP": grp.getgrgid(user.gid).gr_name}

    def run_client(self, script, args, user, timeout=300):
        command = [harness.reader_interpreter(user), "-c", script, *map(str, args)]
        return subprocess.run(command, capture_output=True, text=True, timeout=timeout,
                              **(user.process_options() if user else {}))

    # --- who may open a port -----------------------------------------------------------

    def test_a_member_of_the_port_group_reads_a_port_and_nobody_else_may(self):
        user, group_setting = self.group_member()
        program = self.start_program(env=group_setting)
        self.feed_lines()
        path = self.device.published(OUTPUTS[0])
        result = self.run_client(READ_ONE_LINE_SCRIPT, [path], user)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn("line", result.stdout)

        program.stop()
        self.assertEqual(program.exit(), 1)
        self.start_program()
        result = self.run_client(READ_ONE_LINE_SCRIPT, [path], user)
        self.assertNotEqual(result.returncode, 0, result.stdout)
        self.assertIn("Permission denied", result.stderr)

    # --- a client that closes and opens again at once ----------------------------------

    def test_a_reader_that_reopens_at_once_gets_fresh_data_every_time(self):
        user, group_setting = self.group_member()
        self.start_program(env=group_setting)
        self.feed_lines()
        path = self.device.published(OUTPUTS[0])
        result = self.run_client(REOPEN_SCRIPT, [path, 30], user)
        self.assertEqual(result.returncode, 0, result.stderr)

    # --- the life of a port through STOP and START -------------------------------------

    def test_gpsd_reports_fixes_again_after_stop_and_start_without_reopening(self):
        gpsd, gpspipe = harness.require_programs(self, "gpsd", "gpspipe",
                                                 package="gpsd, gpsd-clients")
        user, group_setting = self.group_member()
        program = self.start_program(env=group_setting)
        fixes = FixFeeder(self.input)
        fixes.start()
        self.addCleanup(fixes.stop)
        gpsd_port = free_tcp_port()
        gpsd_folder = self.device.base / "gpsd"
        gpsd_folder.mkdir()
        os.chown(gpsd_folder, user.uid, user.gid)
        socket_path = gpsd_folder / "gpsd.sock"
        log_path = self.device.work / "gpsd.log"
        log = open(log_path, "wb")
        self.addCleanup(log.close)
        daemon = subprocess.Popen(
            [gpsd, "-N", "-n", "-D", "2", "-S", str(gpsd_port), "-F", str(socket_path),
             str(self.device.published(OUTPUTS[0]))],
            stdout=log, stderr=subprocess.STDOUT, **user.process_options())
        self.addCleanup(lambda: daemon.poll() is None and (daemon.kill(), daemon.wait()))
        watcher = FixWatcher(gpsd_port, gpspipe)
        self.addCleanup(watcher.stop)
        other = SentenceCounter(self.device.published(OUTPUTS[1]))
        self.addCleanup(other.stop)

        try:
            harness.wait_until(lambda: watcher.fixes > 0, "gpsd to report a fix", deadline=60)
        except harness.Timeout:
            raise AssertionError(log_path.read_text(errors="replace")[-3000:])
        opens = OpenCounter(os.path.realpath(self.device.published(OUTPUTS[0])))
        self.addCleanup(opens.close)
        program.stop()
        fixes.pause()
        before = watcher.fixes
        program.start(OUTPUTS)
        # The stream goes on once the other client's line carries data again.
        pings = other.pings
        harness.wait_until(lambda: self.input.write(sentence("GPTXT,01,01,02,PING")) and
                           other.pings > pings, "the other port to carry data again",
                           interval=0.1)
        fixes.resume()
        harness.wait_until(lambda: watcher.fixes > before + 2,
                           "gpsd to report fixes again after START", deadline=60)
        self.assertEqual(opens.count(), 0, "gpsd opened its port again")
        self.assertIsNone(daemon.poll(), "gpsd ended")

        # The other client held its port all along and missed no sentence of either run.
        fixes.stop()
        harness.wait_until(lambda: other.last() == fixes.number, "the other client to catch up")
        self.assertEqual(other.missing(), [], "sentences the other client did not get")

    # --- a client that writes ----------------------------------------------------------

    def writer_keeps_its_stream(self, rate):
        program = self.start_program()
        checker = harness.Reader(self.device.published(OUTPUTS[1]), self.device.work)
        self.addCleanup(checker.kill)
        checker.wait_open()
        writer = WritingReader(self.device.published(OUTPUTS[0]), rate)
        self.addCleanup(writer.stop)

        def both_paired():
            self.input.write(bytes([harness.PING_BYTE]))
            return writer.pings > 0 and int(checker.status().get("pings", 0)) > 0
        harness.wait_until(both_paired, "both readers to receive a ping", interval=0.1)
        payload = 256 * 2000
        feeder = harness.PatternFeeder(self.input, total=payload, rate=20000)
        feeder.start()
        self.addCleanup(feeder.stop)
        harness.wait_until(lambda: checker.received() >= payload, "the plain reader's stream",
                           deadline=120)
        harness.wait_until(lambda: writer.received >= payload, "the writer's stream",
                           deadline=120)
        report = checker.finish()
        self.assertEqual(report["errors"], "0", report)
        self.assertEqual(writer.errors, 0, "bytes the writing client lost or got out of order")
        self.assertGreater(writer.written, 0)
        return writer

    def test_a_client_that_writes_a_lot_keeps_its_stream(self):
        writer = self.writer_keeps_its_stream(rate=0)
        self.assertGreater(writer.written, 1_000_000)

    def test_a_client_that_writes_a_little_all_the_time_keeps_its_stream(self):
        self.writer_keeps_its_stream(rate=51)

    # --- a port that cannot be published -----------------------------------------------

    def test_a_folder_in_the_way_of_a_port_is_reported_once_and_the_run_goes_on(self):
        (self.device.runtime / f"COM{OUTPUTS[1]}").mkdir()
        program = self.start_program(start=False)
        program.tap(1010)
        harness.wait_until(lambda: program.button_text() == "STOP SPLITTER", "the relay to run")
        harness.wait_until(lambda: "cannot be published" in program.output(),
                           "the port to be reported")
        checker = harness.Reader(self.device.published(OUTPUTS[0]), self.device.work)
        self.addCleanup(checker.kill)
        checker.wait_open()
        harness.ping_until_received(self.input, [checker])
        # The bridge tries again every second: three seconds show whether it says so each
        # time.
        time.sleep(3)
        said = program.output().count(f"COM{OUTPUTS[1]} cannot be published")
        self.assertEqual(said, 1, program.output())
        self.assertIn("Is a directory", program.output())
        self.assertIn("The run goes on without this port", program.output())
        (self.device.runtime / f"COM{OUTPUTS[1]}").rmdir()
        harness.wait_until(lambda: self.device.published(OUTPUTS[1]).is_symlink(),
                           "the port to be published once the folder is gone")

# Run as its own process, as another user: opens the port, reads one line, stops reading
# for a while so that a backlog builds up, closes and opens again with no pause (an open
# that fails fails the test). The first line of each session must have been written after the last close,
# give or take the relay's own delay: an older one was left over from the session before.
REOPEN_SCRIPT = r"""
import os, re, select, sys, time
path, sessions = sys.argv[1], int(sys.argv[2])
LINE = re.compile(rb"\$GPTXT,01,01,02,(\d+) ([0-9.]+)\*")
closed_at = None
worst = 0.0
for session in range(sessions):
    fd = os.open(path, os.O_RDWR | os.O_NOCTTY)
    pending = b""
    end = time.monotonic() + 30
    while True:
        if time.monotonic() > end:
            print(f"session {session}: no data", file=sys.stderr)
            sys.exit(1)
        ready, _, _ = select.select([fd], [], [], 0.2)
        if ready:
            pending += os.read(fd, 4096)
        match = LINE.search(pending)
        if match and pending.find(b"\n", match.end()) >= 0:
            break
    written = float(match.group(2))
    if closed_at is not None:
        worst = max(worst, closed_at - written)
    time.sleep(1.0)
    closed_at = time.monotonic()
    os.close(fd)
print(f"worst {worst:.3f}")
if worst > 0.5:
    print(f"a line written {worst:.3f} s before the close came after it", file=sys.stderr)
    sys.exit(1)
"""


READ_ONE_LINE_SCRIPT = r"""
import os, re, select, sys, time
fd = os.open(sys.argv[1], os.O_RDWR | os.O_NOCTTY)
pending = b""
end = time.monotonic() + 30
while time.monotonic() < end and not re.search(rb"\$GPTXT[^\n]*\n", pending):
    if select.select([fd], [], [], 0.2)[0]:
        pending += os.read(fd, 4096)
print("line" if re.search(rb"\$GPTXT[^\n]*\n", pending) else "nothing")
"""


def free_tcp_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


class FixFeeder(threading.Thread):
    """Feeds a receiver's sentences with a 3-D fix, five times a second, each set numbered in
    a text sentence; paused, it writes nothing."""

    def __init__(self, device_input):
        super().__init__(daemon=True)
        self.input = device_input
        self.number = 0
        self.running = threading.Event()
        self.running.set()
        self.stopping = threading.Event()

    def run(self):
        while not self.stopping.wait(0.2):
            if not self.running.is_set():
                continue
            stamp = time.strftime("%H%M%S", time.gmtime())
            day = time.strftime("%d%m%y", time.gmtime())
            self.number += 1
            lines = [
                sentence(f"GPGGA,{stamp}.00,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,"),
                sentence(f"GPGSA,A,3,04,05,09,12,24,25,29,31,,,,,1.8,1.0,1.5"),
                sentence(f"GPRMC,{stamp}.00,A,4807.038,N,01131.000,E,000.0,084.4,{day},003.1,W"),
                sentence(f"GPTXT,01,01,02,{self.number} {time.monotonic():.3f}"),
            ]
            if not self.input.write(b"".join(lines)):
                return

    def pause(self):
        self.running.clear()

    def resume(self):
        self.running.set()

    def stop(self):
        self.stopping.set()
        if self.is_alive():
            self.join(timeout=10)


class FixWatcher(threading.Thread):
    """Counts the fixes (TPV reports of mode 2 or 3) gpsd sends a watching client."""

    def __init__(self, port, program):
        super().__init__(daemon=True)
        self.port = port
        self.program = program
        self.fixes = 0
        self.process = None
        self.stopping = False
        self.start()

    def run(self):
        while not self.stopping:
            self.process = subprocess.Popen(
                [self.program, "-w", f"127.0.0.1:{self.port}"], stdout=subprocess.PIPE,
                stderr=subprocess.DEVNULL, text=True)
            for line in self.process.stdout:
                if '"class":"TPV"' in line and re.search(r'"mode":[23]', line):
                    self.fixes += 1
            self.process.wait()
            time.sleep(0.2)

    def stop(self):
        self.stopping = True
        if self.process and self.process.poll() is None:
            self.process.kill()
        self.join(timeout=10)


class SentenceCounter(threading.Thread):
    """Holds a port open for the whole test and notes every numbered sentence it gets."""

    def __init__(self, path):
        super().__init__(daemon=True)
        self.fd = os.open(path, os.O_RDWR | os.O_NOCTTY)
        tty.setraw(self.fd)
        self.numbers = []
        self.pings = 0
        self.stopping = False
        self.start()

    def run(self):
        pending = b""
        while not self.stopping:
            if not select.select([self.fd], [], [], 0.2)[0]:
                continue
            chunk = os.read(self.fd, 4096)
            if not chunk:
                return
            pending += chunk
            *lines, pending = pending.split(b"\n")
            for line in lines:
                match = LINE.search(line)
                if match:
                    self.numbers.append(int(match.group(1)))
                elif b"PING" in line:
                    self.pings += 1

    def last(self):
        return self.numbers[-1] if self.numbers else 0

    def missing(self):
        if not self.numbers:
            return ["all"]
        seen = set(self.numbers)
        return [n for n in range(self.numbers[0], self.numbers[-1] + 1) if n not in seen]

    def stop(self):
        self.stopping = True
        self.join(timeout=10)
        os.close(self.fd)


class OpenCounter:
    """Counts the opens of a pty's slave (inotify IN_OPEN) from now on."""

    IN_OPEN = 0x20

    def __init__(self, path):
        self.libc = ctypes.CDLL(None, use_errno=True)
        self.fd = self.libc.inotify_init1(os.O_NONBLOCK)
        if self.fd < 0 or self.libc.inotify_add_watch(self.fd, os.fsencode(path),
                                                      self.IN_OPEN) < 0:
            raise OSError(ctypes.get_errno(), "inotify")

    def count(self):
        events = 0
        while True:
            try:
                data = os.read(self.fd, 4096)
            except BlockingIOError:
                return events
            at = 0
            while at < len(data):
                length = struct.unpack_from("iIII", data, at)[3]
                events += 1
                at += 16 + length

    def close(self):
        os.close(self.fd)


class WritingReader:
    """Reads a port and checks the byte cycle, while writing into it: as fast as the port
    takes it (rate 0) or `rate` bytes a second."""

    def __init__(self, path, rate):
        self.fd = os.open(path, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
        tty.setraw(self.fd)
        self.rate = rate
        self.check = Check()
        self.written = 0
        self.stopping = False
        self.threads = [threading.Thread(target=self.read, daemon=True),
                        threading.Thread(target=self.write, daemon=True)]
        for thread in self.threads:
            thread.start()

    def read(self):
        while not self.stopping:
            if not select.select([self.fd], [], [], 0.2)[0]:
                continue
            try:
                self.check.feed(os.read(self.fd, 65536))
            except BlockingIOError:
                continue

    @property
    def pings(self):
        return self.check.pings

    @property
    def received(self):
        return self.check.count

    @property
    def errors(self):
        return self.check.errors + (self.check.first not in (None, 0))

    def write(self):
        chatter = sentence("PMTK314,0,1,0,1,1,5,0,0,0,0,0,0,0,0,0,0,0,0,0") * 40
        while not self.stopping:
            if self.rate:
                time.sleep(1.0)
                data = chatter[:self.rate]
            else:
                data = chatter
                if not select.select([], [self.fd], [], 0.2)[1]:
                    continue
            try:
                self.written += os.write(self.fd, data)
            except BlockingIOError:
                pass

    def stop(self):
        self.stopping = True
        for thread in self.threads:
            thread.join(timeout=10)
        os.close(self.fd)


if __name__ == "__main__":
    harness.main()
