"""An interactive bash on a pty, completing command lines as a person's Tab does: the
completion a package installs is loaded by bash-completion itself, and what bash offers is
read from the screen."""

import os
import pathlib
import pty
import re
import select
import struct
import subprocess
import termios
import fcntl
import time

PROMPT = "forkline-test$ "
# Ctrl-T prints the line being edited between these marks; Ctrl-U then empties it.
SHOW_LINE = "\x14"
KILL_LINE = "\x15"
LINE_SHOWN = re.compile(r"<<(.*?)>>\r?\n")
ESCAPES = re.compile(r"\x1b\[[0-9;?]*[A-Za-z]|\x1b[=>]|\x07")

SETUP = [
    f"PS1='{PROMPT}'",
    "bind 'set enable-bracketed-paste off'",
    "source /usr/share/bash-completion/bash_completion",
    # One Tab lists every match, one per line, without asking or paging.
    "bind 'set show-all-if-ambiguous on'",
    "bind 'set completion-display-width 0'",
    "bind 'set completion-query-items 0'",
    "bind 'set page-completions off'",
    "bind 'set bell-style none'",
    "bind -x '\"\\C-t\": printf \"\\n<<%s>>\\n\" \"$READLINE_LINE\"'",
]


class Completion:
    def __init__(self, line, matches):
        self.line = line        # the command line after the Tab
        self.matches = matches  # what bash listed, when the Tab had several to offer


class InteractiveBash:
    def __init__(self, env, deadline=20.0):
        self.deadline = deadline
        master, slave = pty.openpty()
        # Wide enough that no line wraps.
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 50, 400, 0, 0))
        self.master = master
        self.process = subprocess.Popen(["bash", "--norc", "--noprofile", "-i"], stdin=slave,
                                        stdout=slave, stderr=slave, env=dict(env, TERM="dumb"),
                                        start_new_session=True)
        os.close(slave)
        self.output = ""
        for command in SETUP:
            self.type(command + "\n")
        self.line_now()

    def type(self, text):
        os.write(self.master, text.encode())

    def read_until(self, pattern):
        end = time.monotonic() + self.deadline
        while True:
            found = pattern.search(self.output)
            if found:
                before, self.output = self.output[:found.start()], self.output[found.end():]
                return before, found
            left = end - time.monotonic()
            if left <= 0 or self.process.poll() is not None:
                raise AssertionError(f"bash showed no {pattern.pattern!r}; it showed:\n"
                                     + self.output)
            ready, _, _ = select.select([self.master], [], [], left)
            if ready:
                try:
                    chunk = os.read(self.master, 65536)
                except OSError:
                    chunk = b""
                self.output += ESCAPES.sub("", chunk.decode(errors="replace"))

    def line_now(self):
        """The line being edited, emptied afterwards."""
        self.type(SHOW_LINE)
        _, found = self.read_until(LINE_SHOWN)
        self.type(KILL_LINE)
        return found.group(1)

    def complete(self, line):
        """Types `line`, presses Tab, and reads what bash did."""
        self.line_now()
        self.type(line + "\t" + SHOW_LINE)
        before, found = self.read_until(LINE_SHOWN)
        self.type(KILL_LINE)
        listed = [text.strip() for text in before.replace("\r", "").split("\n")]
        matches = [text for text in listed if text and PROMPT not in text]
        return Completion(found.group(1), matches)

    def close(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait(timeout=10)
        os.close(self.master)
