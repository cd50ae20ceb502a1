"""The far ends of Forkline's network ports, on loopback only: a server that feeds a
network source, a UDP sender, TCP and UDP readers of the ports Forkline serves.

Each one has the `write(data) -> bool` of the harness's inputs, so PatternFeeder and
ping_until_received drive them as they drive a pty. Every wait is bounded.
"""

import select
import socket
import threading

import forkline_harness as harness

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
    """Sends what it is given to a UDP port on loopback, one datagram per write of at most
    `largest` bytes."""

    def __init__(self, port, largest=1400):
        self.socket = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.target = (LOOPBACK, port)
        self.largest = largest

    def write(self, data):
        view = memoryview(data)
        while view:
            self.socket.sendto(view[:self.largest], self.target)
            view = view[self.largest:]
        return True

    def close(self):
        self.socket.close()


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
