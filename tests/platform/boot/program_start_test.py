"""The real program refuses to start in a runtime folder or a device root that is not its
user's alone, with a port group that does not exist, and with other settings it cannot run
with: a line on standard error, exit code 2, and nothing published (no port link, no
socket). Another user's files are made as root, which may give files away; without root
these cases are skipped."""

import grp
import os
import pathlib
import pwd
import stat
import subprocess
import sys
import tempfile
import unittest

ROOT = pathlib.Path(__file__).resolve().parents[3]
sys.path.insert(0, str(ROOT / "tests/support/harness"))
import forkline_harness as harness  # noqa: E402
import other_user  # noqa: E402

REFUSED_EXIT_CODE = 2
NOBODY = pwd.getpwnam("nobody").pw_uid if os.geteuid() == 0 else None


def run_program(env, program=None, user=None):
    """Runs the program to its end (a refused one ends at once) and returns it."""
    return subprocess.run([str(program or harness.program_path())], env=env,
                          stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=60,
                          **(user.process_options() if user else {}))


def give_to_nobody(path, mode):
    os.lchown(path, NOBODY, NOBODY)
    if not os.path.islink(path):
        os.chmod(path, mode)


class ProgramStart(unittest.TestCase):
    def setUp(self):
        self.device = harness.Device()
        self.addCleanup(self.device.remove)

    def assert_refused(self, result, runtime, *phrases):
        self.assertEqual(result.returncode, REFUSED_EXIT_CODE, result.stdout + result.stderr)
        for phrase in phrases:
            self.assertIn(phrase, result.stderr)
        self.assertEqual(len(result.stderr.splitlines()), 1, result.stderr)
        if runtime.is_dir() and not runtime.is_symlink():
            published = [entry.name for entry in runtime.iterdir()
                         if entry.name.startswith(("COM", "ctl-"))]
            self.assertEqual([name for name in published if name not in self.planted], [])

    def test_a_runtime_folder_or_an_entry_of_another_user_is_refused(self):
        if NOBODY is None:
            self.skipTest("making another user's files needs root")
        cases = [
            ("the folder, mode 0777", lambda runtime: give_to_nobody(runtime, 0o777),
             "the runtime folder {runtime} belongs to nobody"),
            ("a lock file, mode 0666",
             lambda runtime: self.plant(runtime / "mutex-41.lock", 0o666),
             "holds mutex-41.lock, which belongs to nobody"),
            ("a port link", lambda runtime: self.plant(runtime / "COM3", None),
             "holds COM3, which belongs to nobody"),
        ]
        for what, plant, phrase in cases:
            with self.subTest(planted=what):
                self.device = harness.Device()
                self.addCleanup(self.device.remove)
                runtime = self.device.runtime
                self.planted = []
                plant(runtime)
                result = run_program(self.device.env("COM1=sim"))
                self.assert_refused(result, runtime, phrase.format(runtime=runtime),
                                    "refusing to use it")

    def plant(self, path, mode):
        if mode is None:
            os.symlink("/dev/pts/0", path)
        else:
            path.write_bytes(b"")
        give_to_nobody(path, mode)
        self.planted.append(path.name)

    def test_a_plain_user_refuses_a_folder_that_anyone_may_write(self):
        user = other_user.find()
        device = harness.Device(owner=user)
        self.addCleanup(device.remove)
        os.chown(device.runtime, 0, 0)
        os.chmod(device.runtime, 0o777)
        self.planted = []
        result = run_program(device.env("COM1=sim"), device.installation.program, user)
        self.assert_refused(result, device.runtime, "belongs to root")

    def fallback_env(self, temporary):
        env = self.device.env("COM1=sim")
        for name in ("FORKLINE_RUNTIME", "XDG_RUNTIME_DIR"):
            env.pop(name, None)
        env["TMPDIR"] = str(temporary)
        return env

    def test_without_a_runtime_setting_the_folder_in_the_temporary_folder_must_be_new_or_ours(self):
        temporary = self.device.base / "tmp"
        temporary.mkdir()
        os.chmod(temporary, 0o1777)
        fallback = temporary / f"forkline-{os.getuid()}"

        # Made by the program: private, and used.
        program = subprocess.Popen([str(harness.program_path())], env=self.fallback_env(temporary),
                                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
        self.addCleanup(lambda: program.poll() is None and (program.kill(), program.wait()))
        harness.wait_until(lambda: any(fallback.glob("ctl-*.sock")), "the program's socket")
        self.assertEqual(stat.S_IMODE(os.lstat(fallback).st_mode), 0o700)
        program.terminate()
        self.assertEqual(program.wait(timeout=30), 1)

        if NOBODY is None:
            return
        # Made first by another user, or a link in its place: refused, never adopted.
        for what, plant, phrase in (
                ("a folder of nobody", lambda: (fallback.mkdir(), give_to_nobody(fallback, 0o777)),
                 "belongs to nobody"),
                ("a link of nobody", lambda: (os.symlink(tempfile.gettempdir(), fallback),
                                              give_to_nobody(fallback, None)),
                 "is not a folder")):
            with self.subTest(planted=what):
                subprocess.run(["rm", "-rf", str(fallback)], check=True)
                plant()
                self.planted = []
                result = run_program(self.fallback_env(temporary))
                self.assert_refused(result, fallback, phrase)
                self.assertEqual(os.lstat(fallback).st_uid, NOBODY)

    def test_every_refused_start_exits_with_2_and_says_why_in_one_line(self):
        # A refused VNC configuration ended with 1, the code of a close; COM0=sim and a
        # device root of another user were taken in silence; a FIFO as the VNC password file
        # held the start for ever.
        other_machines = "0.0.0.0:5900"
        cases = [
            ("COM0 as a built-in port", {"FORKLINE_PORTS": "COM1=sim,COM0=sim"}, None,
             'FORKLINE_PORTS entry "COM0=sim" names COM0, which is never a built-in port'),
            ("a device root anyone may write", {}, lambda device: os.chmod(device.root, 0o777),
             "the device root {root} may be written by other users; refusing to use it"),
            ("a device root of another user", {},
             lambda device: give_to_nobody(device.root, 0o755),
             "the device root {root} belongs to nobody; refusing to use it"),
            ("VNC on another address without a password",
             {"FORKLINE_DISPLAY": "vnc", "FORKLINE_VNC": other_machines}, None,
             "can be reached from other machines"),
            ("a FIFO as the VNC password file",
             {"FORKLINE_DISPLAY": "vnc", "FORKLINE_VNC": other_machines,
              "FORKLINE_VNC_PASSWORD_FILE": "{base}/password"},
             lambda device: os.mkfifo(device.base / "password", 0o600),
             "the VNC password file {base}/password is not a plain file"),
        ]
        for what, settings, plant, phrase in cases:
            with self.subTest(refused=what):
                if "another user" in what and NOBODY is None:
                    continue  # only root may give a folder away
                device = harness.Device()
                self.addCleanup(device.remove)
                if plant:
                    plant(device)
                env = device.env("COM1=sim")
                env.update({name: value.format(base=device.base)
                            for name, value in settings.items()})
                self.planted = []
                result = run_program(env)
                self.assert_refused(result, device.runtime,
                                    phrase.format(root=device.root, base=device.base))

    def test_an_unknown_port_group_is_refused(self):
        self.planted = []
        env = dict(self.device.env("COM1=sim"), FORKLINE_PORT_GROUP="no-such-group-here")
        result = run_program(env)
        self.assert_refused(result, self.device.runtime,
                            "FORKLINE_PORT_GROUP=no-such-group-here names no group")

    def test_a_port_group_may_reach_the_runtime_folder_but_not_list_it(self):
        # Root may give the folder to any group; a plain user to one of its own.
        group = os.getgroups()[-1] if os.geteuid() != 0 else grp.getgrnam("dialout").gr_gid
        env = dict(self.device.env("COM1=sim"), FORKLINE_PORT_GROUP=str(group))
        program = subprocess.Popen([str(harness.program_path())], env=env,
                                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
        self.addCleanup(lambda: program.poll() is None and (program.kill(), program.wait()))
        harness.wait_until(lambda: any(self.device.runtime.glob("ctl-*.sock")),
                           "the program's socket")
        status = os.lstat(self.device.runtime)
        self.assertEqual(stat.S_IMODE(status.st_mode), 0o710)
        self.assertEqual(status.st_gid, group)
        # Its sockets stay the user's alone.
        for socket in self.device.runtime.glob("ctl-*.sock"):
            self.assertEqual(stat.S_IMODE(os.lstat(socket).st_mode), 0o600)
        program.terminate()
        self.assertEqual(program.wait(timeout=30), 1)


if __name__ == "__main__":
    harness.main()
