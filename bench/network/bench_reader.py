"""One reader of the network bench, in a process of its own so that nine of them read at
once: a published pty (a path) or a TCP port Forkline serves (tcp:PORT).

usage: bench_reader.py SOURCE REPORT SAMPLES

Checks the byte cycle as stream_reader.py does, notes the arrival time of each of the
first SAMPLES bytes after the pings (the latency samples come one byte at a time), and
rewrites REPORT atomically every few milliseconds while bytes come, and a last time at
SIGTERM: `count errors first pings last_arrival` on the first line, the arrival times
after.
"""

import os
import select
import signal
import socket
import sys
import time
import tty

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../tests/support/harness"))
from stream_reader import Check  # noqa: E402

# Often enough for the bench's waits, seldom enough to cost the reader nothing that counts.
REPORT_INTERVAL = 0.02


def open_source(source):
    if source.startswith("tcp:"):
        connection = socket.create_connection(("127.0.0.1", int(source[4:])), timeout=20)
        connection.setblocking(False)
        return connection, connection.fileno()
    fd = os.open(source, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
    tty.setraw(fd)
    return None, fd


def write_report(path, check, last_arrival, arrivals):
    first = -1 if check.first is None else check.first
    lines = [f"{check.count} {check.errors} {first} {check.pings} {last_arrival:.6f}"]
    lines += [f"{arrival:.6f}" for arrival in arrivals]
    temporary = path + ".tmp"
    with open(temporary, "w") as report:
        report.write("\n".join(lines) + "\n")
    os.replace(temporary, path)


def main():
    source, report, samples = sys.argv[1], sys.argv[2], int(sys.argv[3])
    stopping = []
    signal.signal(signal.SIGTERM, lambda *_: stopping.append(True))
    keep, fd = open_source(source)
    check = Check()
    arrivals = []
    last_arrival = 0.0
    last_report = 0.0
    pending = False
    write_report(report, check, last_arrival, arrivals)
    while not stopping:
        ready, _, _ = select.select([fd], [], [], REPORT_INTERVAL if pending else 0.05)
        if ready:
            try:
                data = os.read(fd, 1 << 16)
            except (BlockingIOError, InterruptedError):
                continue
            except OSError:
                break
            if not data:
                break
            now = time.monotonic()
            before = check.count
            check.feed(data)
            if check.count > before or check.pings:
                last_arrival = now
                arrivals += [now] * max(0, min(check.count, samples) - len(arrivals))
                pending = True
        if pending and time.monotonic() - last_report > REPORT_INTERVAL:
            write_report(report, check, last_arrival, arrivals)
            last_report = time.monotonic()
            pending = False
    write_report(report, check, last_arrival, arrivals)
    if keep is not None:
        keep.close()


if __name__ == "__main__":
    main()
