"""The far ends of Forkline's network ports, on loopback only: a server that feeds a
network source, a UDP sender, TCP and UDP readers of the ports Forkline serves.

Each one has the `write(data) -> bool` of the harness's inputs, so PatternFeeder and
ping_until_received drive them as they drive a pty. Every wait is bounded.
"""

import contextlib
import json
import os
import select
import socket
import subprocess
import sys
import threading
import time

import forkline_harness as harness
from stream_reader import Check

LOOPBACK = "127.0.0.1"


class TcpFeedServer:
    """A server that the program's network source connects to: it accepts the connection
    and writes the stream into it, as a receiver that serves its stream does."""

    def __init__(self):
        self.listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.listener.bind((LOOPBACK, 0))
        self.listener.listen(4)
        self.port = self.listener.getsockname()[1]
        self.connection = None
        self.lock = threading.Lock()

    @property
    def address(self):
        return f"{LOOPBACK}:{self.port}"

    def accept(self, deadline=harness.DEFAULT_DEADLINE):
        ready, _, _ = select.select([self.listener], [], [], deadline)
        if not ready:
            raise harness.Timeout(f"nobody connected to {self.address} within {deadline:.0f} s")
        connection, _ = self.listener.accept()
        with self.lock:
            self.connection = connection

    def write(self, data):
        with self.lock:
            connection = self.connection
        if connection is None:
            return False
        try:
            connection.sendall(data)
            return True
        except OSError:
            return False

    def close_connection(self):
        with self.lock:
            connection, self.connection = self.connection, None
        if connection is not None:
            connection.close()

    def close(self):
        self.close_connection()
        self.listener.close()


class UdpSender:
    """Sends what it is given to a UDP port (on loopback, or a multicast group one hop
    away and looped back to this machine), one datagram per write of at most `largest`
    bytes."""

    def __init__(self, port, largest=1400, host=LOOPBACK):
        self.socket = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.socket.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_TTL, 1)
        self.socket.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_LOOP, 1)
        self.target = (host, port)
        self.largest = largest

    def write(self, data):
        view = memoryview(data)
        while view:
            self.socket.sendto(view[:self.largest], self.target)
            view = view[self.largest:]
        return True

    def close(self):
        self.socket.close()


def multicast_unavailable(group):
    """Why this machine cannot join `group` (no interface takes multicast), or None."""
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as probe:
        request = socket.inet_aton(group) + socket.inet_aton("0.0.0.0")
        try:
            probe.setsockopt(socket.IPPROTO_IP, socket.IP_ADD_MEMBERSHIP, request)
        except OSError as error:
            return f"cannot join a multicast group here: {error.strerror}"
    return None


def free_port(kind=socket.SOCK_STREAM):
    """A loopback port number that nobody uses at the moment."""
    with socket.socket(socket.AF_INET, kind) as probe:
        probe.bind((LOOPBACK, 0))
        return probe.getsockname()[1]


class ClosedTcpPort:
    """A loopback port that is bound but never listened on: connecting to it is refused
    for as long as this object lives, whoever else is testing."""

    def __init__(self):
        self.socket = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.socket.bind((LOOPBACK, 0))
        self.port = self.socket.getsockname()[1]

    @property
    def address(self):
        return f"{LOOPBACK}:{self.port}"

    def close(self):
        self.socket.close()


def wait_for_text(read, text, what, deadline=harness.DEFAULT_DEADLINE):
    """Polls `read()` (a function returning the text so far) until it holds `text`."""
    harness.wait_until(lambda: text in read(), what, deadline)


class TcpReader(threading.Thread):
    """A TCP client of a port Forkline serves: reads everything on its own thread and checks
    the byte cycle as stream_reader.py does for a pty. With `stall` it connects (with a
    small receive buffer) and never reads, as a client that hangs does."""

    def __init__(self, port, stall=False):
        super().__init__(daemon=True)
        self.socket = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        if stall:
            self.socket.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
        self.socket.settimeout(harness.DEFAULT_DEADLINE)
        self.socket.connect((LOOPBACK, port))
        self.socket.settimeout(None)
        self.stall = stall
        self.check = Check()
        self.ended = False
        self.lock = threading.Lock()
        self.stopping = threading.Event()
        if not stall:
            self.start()

    def run(self):
        while not self.stopping.is_set():
            ready, _, _ = select.select([self.socket], [], [], 0.1)
            if not ready:
                continue
            try:
                data = self.socket.recv(1 << 16)
            except OSError:
                data = b""
            if not data:
                with self.lock:
                    self.ended = True
                return
            with self.lock:
                self.check.feed(data)

    def status(self):
        with self.lock:
            return {"bytes": self.check.count, "pings": self.check.pings,
                    "first": -1 if self.check.first is None else self.check.first,
                    "errors": self.check.errors, "ended": self.ended}

    def received(self):
        return self.status()["bytes"]

    def sees_end(self, deadline=harness.DEFAULT_DEADLINE):
        """For a client that did not read: drains what reached it and tells whether the
        server has closed the connection."""
        self.socket.settimeout(deadline)
        try:
            while self.socket.recv(1 << 16):
                pass
        except ConnectionResetError:
            pass
        except socket.timeout:
            return False
        return True

    def close(self):
        self.stopping.set()
        if self.is_alive():
            self.join(timeout=10)
        self.socket.close()


class UdpReceiver(threading.Thread):
    """Collects the datagrams sent to a loopback port."""

    def __init__(self):
        super().__init__(daemon=True)
        self.socket = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.socket.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 1 << 20)
        self.socket.bind((LOOPBACK, 0))
        self.port = self.socket.getsockname()[1]
        self.datagrams = []
        self.lock = threading.Lock()
        self.stopping = threading.Event()
        self.start()

    def run(self):
        while not self.stopping.is_set():
            ready, _, _ = select.select([self.socket], [], [], 0.1)
            if ready:
                datagram = self.socket.recv(1 << 16)
                with self.lock:
                    self.datagrams.append(datagram)

    def received(self):
        with self.lock:
            return list(self.datagrams)

    def close(self):
        self.stopping.set()
        self.join(timeout=10)
        self.socket.close()


def nmea_sentence(body):
    """`$body*CS\\r\\n` with the body's checksum."""
    checksum = 0
    for byte in body.encode():
        checksum ^= byte
    return f"${body}*{checksum:02X}\r\n".encode()


@contextlib.contextmanager
def host_settings(**settings):
    """The harness builds a program's environment from this process's: the network
    settings are set here for the program started inside the block."""
    saved = {name: os.environ.get(name) for name in settings}
    os.environ.update(settings)
    try:
        yield
    finally:
        for name, value in saved.items():
            if value is None:
                os.environ.pop(name, None)
            else:
                os.environ[name] = value


class Gpsd:
    """gpsd reading a TCP source, with its own client port and control socket, and a
    watcher of its reports."""

    def __init__(self, source_port, work_dir, program):
        """`program`: the path of gpsd (harness.require_programs finds it)."""
        self.port = free_port()
        self.process = subprocess.Popen(
            [program, "-N", "-n", "-S", str(self.port), "-F", str(work_dir / "gpsd.sock"),
             f"tcp://{LOOPBACK}:{source_port}"],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def fixes(self, count, deadline=60.0):
        """Position reports with a fix (mode 2 or 3), until `count` came."""
        end = time.monotonic() + deadline
        connection = None
        while connection is None:
            try:
                connection = socket.create_connection((LOOPBACK, self.port), timeout=5)
            except OSError:
                if time.monotonic() > end:
                    raise harness.Timeout("gpsd did not take clients")
                time.sleep(0.1)
        fixes = []
        with connection:
            connection.sendall(b'?WATCH={"enable":true,"json":true};\n')
            pending = b""
            while len(fixes) < count:
                left = end - time.monotonic()
                if left <= 0:
                    raise harness.Timeout(f"gpsd reported {len(fixes)} fixes of {count}")
                connection.settimeout(left)
                data = connection.recv(1 << 16)
                if not data:
                    raise AssertionError("gpsd closed its client")
                pending += data
                *lines, pending = pending.split(b"\n")
                for line in lines:
                    report = json.loads(line) if line.strip() else {}
                    if report.get("class") == "TPV" and report.get("mode", 0) >= 2:
                        fixes.append(report)
        return fixes

    def close(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()


FLOOD_SCRIPT = """
import select, socket, sys
connection = socket.create_connection(("127.0.0.1", int(sys.argv[1])), timeout=20)
connection.setblocking(False)
print("connected", flush=True)
junk = b"$GPGGA,flood*00\\r\\n" * 4096
while True:
    readable, writable, _ = select.select([connection], [connection], [], 1.0)
    try:
        if readable and not connection.recv(1 << 16):
            break
        if writable:
            connection.send(junk)
    except BlockingIOError:
        pass
    except OSError:
        break
"""


class Flooder:
    """A TCP client in a process of its own that sends as fast as the port takes and reads
    what it is sent, until it is stopped or let go."""

    def __init__(self, port):
        self.process = subprocess.Popen([sys.executable, "-c", FLOOD_SCRIPT, str(port)],
                                        stdin=subprocess.DEVNULL, stdout=subprocess.PIPE)
        ready, _, _ = select.select([self.process.stdout], [], [], harness.DEFAULT_DEADLINE)
        if not ready or self.process.stdout.readline() != b"connected\n":
            self.close()
            raise harness.Timeout("the flooder did not connect")

    def close(self):
        if self.process.poll() is None:
            self.process.kill()
        self.process.wait(timeout=10)
        self.process.stdout.close()
