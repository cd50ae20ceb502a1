"""The README's quick start, word for word, on a machine where a host serial device is
discovered: the program runs with its default settings (no FORKLINE_PORTS, ROOT or RUNTIME)
in a mount namespace whose /dev holds one receiver, a pty behind a serial/by-id link, and
the README's forkline-ctl block runs as it stands. The simulator must be there beside the
receiver. Making that /dev needs root, and a system that gives a private mount namespace
(a chroot or an unprivileged container does not: the tests skip there, saying why)."""

import os
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

REPOSITORY = pathlib.Path(__file__).resolve().parents[3]
sys.path.insert(0, str(REPOSITORY / "tests/support/harness"))
import forkline_harness as harness  # noqa: E402

RECEIVER_LINK = "usb-Forkline_Test_Receiver-if00"

# A /dev with the nodes a program needs and one serial device, then the program.
MAKE_DEV_AND_RUN = r"""
set -e
old="$1"; receiver="$2"; link="$3"; program="$4"
mount --rbind /dev "$old"
mount -t tmpfs -o mode=755 forkline-test-dev /dev
for node in null zero full random urandom tty; do
    touch "/dev/$node"
    mount --bind "$old/$node" "/dev/$node"
done
mkdir /dev/pts /dev/shm
mount --bind "$old/pts" /dev/pts
ln -s pts/ptmx /dev/ptmx
mount --bind "$old/shm" /dev/shm
mkdir -p /dev/serial/by-id
ln -s "$receiver" "/dev/serial/by-id/$link"
exec "$program"
"""


def quick_start_block():
    """The README's first shell block of "Using it", as it stands."""
    text = (REPOSITORY / "README.md").read_text()
    section = text.split("## Using it", 1)[1].split("\n## ", 1)[0]
    return re.search(r"```sh\n(.*?)```", section, re.DOTALL).group(1)


def mount_namespace_refusal(unshare, folder):
    """Why the system gives this process no private mount namespace in which it may mount,
    or None. A chroot refuses the namespace's private propagation, an unprivileged container
    the mounts."""
    probe = subprocess.run([unshare, "--mount", "--propagation", "private", "mount", "-t",
                            "tmpfs", "forkline-probe", str(folder)],
                           capture_output=True, text=True, timeout=60)
    if probe.returncode != 0:
        return "the system refuses a private mount namespace here: " + probe.stderr.strip()
    return None


class QuickStart(unittest.TestCase):
    def setUp(self):
        unshare = harness.system_program("unshare")
        if os.geteuid() != 0 or unshare is None:
            self.skipTest("a /dev of the test's own needs root and unshare")
        self.base = pathlib.Path(tempfile.mkdtemp(prefix="forkline-quick-start-"))
        self.addCleanup(shutil.rmtree, self.base, ignore_errors=True)
        (self.base / "probe").mkdir()
        refusal = mount_namespace_refusal(unshare, self.base / "probe")
        if refusal:
            self.skipTest(refusal)
        self.unshare = unshare
        self.receiver = harness.InputPty(self.base / "receiver")
        self.addCleanup(self.receiver.close)
        runtime = self.base / "xdg-runtime"
        runtime.mkdir(mode=0o700)
        (self.base / "old-dev").mkdir()
        # The block's relative path to forkline-ctl, from a folder of the test's own.
        checkout = self.base / "checkout"
        (checkout / "build/default").mkdir(parents=True)
        (checkout / "build/default/bin").symlink_to(harness.binary_dir())
        self.checkout = checkout
        self.env = {name: value for name, value in os.environ.items()
                    if not name.startswith("FORKLINE_")
                    and name not in ("DISPLAY", "WAYLAND_DISPLAY")}
        self.env.update(XDG_RUNTIME_DIR=str(runtime), XDG_DATA_HOME=str(self.base / "data"))

    def start_program(self):
        log = open(self.base / "forkline.log", "wb")
        self.addCleanup(log.close)
        program = subprocess.Popen(
            [self.unshare, "--mount", "--propagation", "private", "sh", "-c", MAKE_DEV_AND_RUN,
             "sh", str(self.base / "old-dev"), self.receiver.slave_path, RECEIVER_LINK,
             str(harness.program_path())],
            env=self.env, stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT)
        self.addCleanup(lambda: program.poll() is None and (program.kill(), program.wait()))
        return program

    def output(self):
        return (self.base / "forkline.log").read_text(errors="replace")

    def test_the_readme_quick_start_runs_word_for_word_beside_a_discovered_receiver(self):
        self.run_quick_start()

    def test_the_readme_quick_start_runs_word_for_word_without_xdg_runtime_dir(self):
        # A root shell or a service has no XDG_RUNTIME_DIR: the ports are then in the
        # temporary folder, and the block must find them there.
        del self.env["XDG_RUNTIME_DIR"]
        temporary = self.base / "tmp"
        temporary.mkdir(mode=0o700)
        self.env["TMPDIR"] = str(temporary)
        self.run_quick_start()

    def run_quick_start(self):
        program = self.start_program()
        ctl = [str(harness.ctl_path())]

        def input_ports():
            if program.poll() is not None:
                raise AssertionError(f"forkline ended with {program.returncode}: "
                                     + self.output())
            controls = subprocess.run(ctl + ["controls", harness.MAIN_TITLE], env=self.env,
                                      capture_output=True, text=True, timeout=15).stdout
            for line in controls.splitlines():
                if line.startswith("id=1002 "):
                    return harness.parse_fields(line).get("items", "").split("|")
            return None
        self.assertEqual(harness.wait_until(input_ports, "the main dialog's input ports"),
                         [f"COM1: /dev/serial/by-id/{RECEIVER_LINK}", "COM9: NMEA simulator"])

        block = subprocess.run(["bash", "-e", "-c", quick_start_block()], cwd=self.checkout,
                               env=self.env, capture_output=True, text=True, timeout=120)
        self.assertEqual(block.returncode, 0, block.stdout + block.stderr + self.output())
        sentences = [line for line in block.stdout.splitlines() if line.startswith("$GP")]
        self.assertEqual(len(sentences), 4, block.stdout)
        self.assertEqual(program.wait(timeout=30), 1, self.output())


if __name__ == "__main__":
    harness.main()
