"""Reads a published port and checks that it carries the byte cycle 0..255 in order.

usage: stream_reader.py PORT REPORT MODE RATE
  MODE check: read as fast as possible; slow: read RATE bytes per second in tenths of a
  second; steady: read RATE bytes per second in small reads every few milliseconds, so room
  comes back smoothly; stall: never read.

Leading ping bytes (0xFF) are counted apart; the byte after them fixes where in the cycle
the stream stands, and every later byte must follow it. The report file is rewritten
atomically a few times a second as `state=.. bytes=.. pings=.. first=.. errors=..`, and a
last time at the end (SIGTERM, or the port hung up).
"""

import os
import select
import signal
import sys
import time
import tty

CYCLE = bytes(range(256)) * 260
PING = 0xFF
# Reads a second of the paced modes.
READS = {"slow": 10, "steady": 200}


class Check:
    def __init__(self):
        self.pings = 0
        self.count = 0
        self.first = None
        self.position = None
        self.errors = 0
        self.first_error_at = None

    def feed(self, data):
        if self.position is None:
            index = 0
            while index < len(data) and data[index] == PING:
                index += 1
            self.pings += index
            data = data[index:]
            if not data:
                return
            self.first = data[0]
            self.position = data[0]
        view = memoryview(data)
        while view:
            piece = view[:65536]
            expected = CYCLE[self.position:self.position + len(piece)]
            if piece != expected:
                self.errors += 1
                if self.first_error_at is None:
                    self.first_error_at = self.count + next(
                        i for i in range(len(piece)) if piece[i] != expected[i])
            self.count += len(piece)
            self.position = (piece[-1] + 1) % 256
            view = view[len(piece):]


def write_report(path, state, check):
    text = (f"state={state} bytes={check.count} pings={check.pings} "
            f"first={-1 if check.first is None else check.first} errors={check.errors} "
            f"first_error_at={-1 if check.first_error_at is None else check.first_error_at}\n")
    temporary = path + ".tmp"
    with open(temporary, "w") as report:
        report.write(text)
    os.replace(temporary, path)


def main():
    port, report, mode, rate = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
    stopping = []
    signal.signal(signal.SIGTERM, lambda *_: stopping.append(True))
    check = Check()
    try:
        fd = os.open(port, os.O_RDWR | os.O_NOCTTY)
        tty.setraw(fd)
    except OSError as error:
        write_report(report, "error", check)
        print(f"stream_reader: {port}: {error}", file=sys.stderr)
        return 1
    write_report(report, "open", check)
    last_report = time.monotonic()
    state = "open"
    while not stopping:
        if mode == "stall":
            time.sleep(0.1)
            continue
        ready, _, _ = select.select([fd], [], [], 0.1)
        if ready:
            try:
                data = os.read(fd, 65536 if mode == "check" else max(1, rate // READS[mode]))
            except OSError:
                data = b""
            if not data:
                state = "hangup"
                break
            check.feed(data)
            if mode in READS:
                time.sleep(1 / READS[mode])
        if time.monotonic() - last_report > 0.2:
            write_report(report, state, check)
            last_report = time.monotonic()
    write_report(report, state if state == "hangup" else "done", check)
    os.close(fd)
    return 0


if __name__ == "__main__":
    sys.exit(main())
