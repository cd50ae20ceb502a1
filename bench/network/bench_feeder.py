"""The network bench's feeder, in a process of its own so that nothing of the bench itself
(its readers' reports, its other threads) holds it up: writes the byte cycle into a pty
master it inherited, flat out, from a stream position on, for a while.

usage: bench_feeder.py FD POSITION SECONDS REPORT

Writes `total` (the position after the last byte written) into REPORT at the end.
"""

import os
import sys
import time

CHUNK = 16384
CYCLE = bytes(range(256)) * (CHUNK // 256 + 2)


def main():
    fd, position, seconds, report = int(sys.argv[1]), int(sys.argv[2]), float(sys.argv[3]), \
        sys.argv[4]
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        start = position % 256
        view = memoryview(CYCLE)[start:start + CHUNK]
        while view:
            written = os.write(fd, view)
            view = view[written:]
            position += written
    with open(report + ".tmp", "w") as out:
        out.write(f"{position}\n")
    os.replace(report + ".tmp", report)


if __name__ == "__main__":
    main()
