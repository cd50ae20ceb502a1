"""The Debian package, made here by CPack from this build tree as scripts/package makes it:
every file where a Debian user looks for it, its dependencies read from the binaries, no
lintian error, and the programs unpacked from it (dpkg-deb -x) run: a headless run and its
status as JSON, the man pages, the bash completion."""

import gzip
import json
import os
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parents[1] / "tests/support/harness"))
import forkline_harness as harness  # noqa: E402
from interactive_bash import InteractiveBash  # noqa: E402

FILES = [
    "usr/bin/forkline",
    "usr/bin/forkline-ctl",
    "usr/bin/forkline-feeder",
    "usr/lib/forkline/libcoredll.so",
    "usr/lib/forkline/drivers/forkcom.so",
    "usr/lib/forkline/drivers/hostserial.so",
    "usr/lib/forkline/drivers/netsource.so",
    "usr/lib/forkline/drivers/nmeasim.so",
    "usr/lib/forkline/forkline-start-run",
    "usr/lib/systemd/user/forkline.service",
    "usr/share/man/man1/forkline.1.gz",
    "usr/share/man/man1/forkline-ctl.1.gz",
    "usr/share/man/man1/forkline-feeder.1.gz",
    "usr/share/bash-completion/completions/forkline-ctl",
    "usr/share/doc/forkline/README.md",
    "usr/share/doc/forkline/copyright",
    "usr/share/doc/forkline/changelog.gz",
]
PAGES = ["forkline", "forkline-ctl", "forkline-feeder"]


def cpack_command():
    cmake = pathlib.Path(os.environ.get("FORKLINE_CMAKE") or shutil.which("cmake") or "cmake")
    return str(cmake.with_name("cpack")) if cmake.is_absolute() else "cpack"


def run(command, **options):
    return subprocess.run(command, capture_output=True, text=True, timeout=120, **options)


def page_sections(text):
    """The sections of a rendered man page by their headings."""
    sections, name = {}, None
    for line in text.splitlines():
        if re.match(r"^[A-Z][A-Z ]+$", line):
            name = line
            sections[name] = []
        elif name:
            sections[name].append(line)
    return {key: "\n".join(lines) for key, lines in sections.items()}


class Package(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.base = pathlib.Path(tempfile.mkdtemp(prefix="forkline-package-"))
        made = run([cpack_command(), "--config", str(harness.build_dir() / "CPackConfig.cmake"),
                    "-B", str(cls.base / "made")])
        if made.returncode != 0:
            shutil.rmtree(cls.base, ignore_errors=True)
            raise AssertionError("cpack failed:\n" + made.stdout + made.stderr)
        architecture = run(["dpkg", "--print-architecture"], check=True).stdout.strip()
        cls.deb = cls.base / "made" / f"forkline_1.30_{architecture}.deb"
        cls.root = cls.base / "root"
        subprocess.run(["dpkg-deb", "-x", str(cls.deb), str(cls.root)], check=True)
        cls.bin = cls.root / "usr/bin"

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.base, ignore_errors=True)

    def field(self, name):
        return run(["dpkg-deb", "-f", str(self.deb), name], check=True).stdout.strip()

    def test_the_package_holds_every_file_where_debian_looks_and_names_its_dependencies(self):
        listing = run(["dpkg-deb", "-c", str(self.deb)], check=True).stdout.splitlines()
        entries = {line.split()[-1].removeprefix("./"): line.split()[:2] for line in listing}
        for path in FILES:
            with self.subTest(path=path):
                self.assertIn(path, entries)
                self.assertEqual(entries[path][1], "root/root")
        self.assertTrue(all(path in ("", "usr/") or path.startswith("usr/") for path in entries),
                        sorted(entries))
        version = run([str(self.bin / "forkline"), "--version"], check=True).stdout.split()[-1]
        self.assertEqual(self.field("Version"), version)
        depends = self.field("Depends")
        # Read from the binaries: the C and C++ runtimes come from no list of ours.
        for package in ("libc6 (>= ", "libstdc++6 (>= ", "fonts-dejavu-core"):
            self.assertIn(package, depends)
        # Nothing to run at install or removal, so apt remove leaves no trace.
        info = run(["dpkg-deb", "-I", str(self.deb)], check=True).stdout
        self.assertNotRegex(info, r"\b(preinst|postinst|prerm|postrm)\b")
        unit = (self.root / "usr/lib/systemd/user/forkline.service").read_text()
        self.assertIn("ExecStart=/usr/bin/forkline\n", unit)
        self.assertIn("ExecStartPost=-/usr/lib/forkline/forkline-start-run\n", unit)

    def test_lintian_finds_no_error(self):
        if shutil.which("lintian") is None:
            self.skipTest("lintian is not installed (Debian's package lintian)")
        checked = run(["lintian", "--fail-on", "error", str(self.deb)])
        self.assertEqual(checked.returncode, 0, checked.stdout + checked.stderr)
        self.assertNotRegex(checked.stdout, r"(?m)^E: ", checked.stdout)

    def test_the_unpacked_program_runs_headless_and_says_its_status_as_json(self):
        device = harness.Device()
        self.addCleanup(device.remove)
        device.installation = harness.Installation(self.bin, harness.READER_SCRIPT)
        program = harness.Program(device, "COM1=sim")
        self.addCleanup(program.close)
        program.wait_main_dialog()
        started = program.ctl("run", "--input", "COM1", "--baud", "4800", "--outputs",
                              "COM3:,COM4:", timeout=90)
        self.assertIn("running: COM1: NMEA simulator at 4800 baud to COM3: COM4:", started.stdout)
        with open(device.published(3), "rb") as port:
            self.assertTrue(port.readline().startswith(b"$GP"))
        status = program.ctl("status", "--json")
        self.assertEqual(status.returncode, 0)
        state = json.loads(status.stdout)
        self.assertEqual((state["running"], state["baud"]), (True, 4800))
        self.assertEqual([output["published"] for output in state["outputs"]],
                         [str(device.published(3)), str(device.published(4))])
        program.ctl("stop", timeout=90)
        self.assertEqual(program.exit(), 1)

    def test_man_renders_every_page_without_a_warning_and_lists_every_host_setting(self):
        if shutil.which("man") is None or shutil.which("groff") is None:
            self.skipTest("man or groff is not installed (Debian's man-db and groff)")
        rendered = {}
        for page in PAGES:
            with self.subTest(page=page):
                path = self.root / f"usr/share/man/man1/{page}.1.gz"
                source = gzip.decompress(path.read_bytes()).decode()
                checked = run(["groff", "-ww", "-z", "-man", "-Tutf8"], input=source)
                self.assertEqual((checked.returncode, checked.stderr), (0, ""))
                shown = run(["man", "--warnings=w", "-l", str(path)],
                            env=dict(os.environ, MANWIDTH="80", MANPAGER="cat", LC_ALL="C.UTF-8"))
                self.assertEqual((shown.returncode, shown.stderr), (0, ""))
                rendered[page] = page_sections(shown.stdout)

        help_text = run([str(self.bin / "forkline"), "--help"], check=True).stdout
        settings = set(re.findall(r"(?m)^  (FORKLINE_[A-Z0-9_]+)$", help_text))
        self.assertTrue(settings)
        self.assertEqual(set(re.findall(r"(?m)^       (FORKLINE_[A-Z0-9_]+)$",
                                        rendered["forkline"]["ENVIRONMENT"])), settings)
        ctl_help = run([str(self.bin / "forkline-ctl"), "--help"], check=True).stdout
        commands = set(re.findall(r"(?m)^  ([a-z][a-z-]*)\b", ctl_help))
        documented = set(re.findall(r"(?m)^       ([a-z][a-z-]*)\b",
                                    rendered["forkline-ctl"]["COMMANDS"]))
        self.assertTrue(commands)
        self.assertEqual(commands - documented, set())

    def test_bash_completes_the_commands_and_the_running_programs_ports(self):
        if not pathlib.Path("/usr/share/bash-completion/bash_completion").exists():
            self.skipTest("bash-completion is not installed (Debian's package bash-completion)")
        device = harness.Device()
        self.addCleanup(device.remove)
        device.installation = harness.Installation(self.bin, harness.READER_SCRIPT)
        program = harness.Program(device, "COM1=sim,COM5=sim")
        self.addCleanup(program.close)
        program.wait_main_dialog()
        home = device.base / "home"
        home.mkdir()
        # bash-completion finds the package's completion by the command's name, as it would
        # under /usr.
        env = dict(program.env, HOME=str(home), PATH=f"{self.bin}:{os.environ['PATH']}",
                   XDG_DATA_DIRS=f"{self.root / 'usr/share'}:/usr/share")
        env.pop("BASH_COMPLETION_USER_DIR", None)
        bash = InteractiveBash(env)
        self.addCleanup(bash.close)

        ctl_help = run([str(self.bin / "forkline-ctl"), "--help"], check=True).stdout
        commands = sorted(set(re.findall(r"(?m)^  ([a-z][a-z-]*)\b", ctl_help)))
        self.assertEqual(sorted(bash.complete("forkline-ctl ").matches), commands)
        cases = [
            ("forkline-ctl sta", "forkline-ctl stat", ["state", "status"]),
            ("forkline-ctl --p", "forkline-ctl --pid ", []),
            (f"forkline-ctl --pid {program.pid} status --", f"forkline-ctl --pid {program.pid} "
             "status --json ", []),
            ("forkline-ctl run --in", "forkline-ctl run --input ", []),
            ("forkline-ctl run --input ", "forkline-ctl run --input COM", ["COM1", "COM5"]),
            ("forkline-ctl run --input COM1 --baud 48", "forkline-ctl run --input COM1 --baud "
             "4800 ", []),
            ("forkline-ctl run --outputs COM3:,COM", "forkline-ctl run --outputs COM3:,COM",
             [f",COM{n}:" for n in (0, 2, 4, 6, 7, 8, 9)]),
            ("forkline-ctl run --outputs COM3:,COM0", "forkline-ctl run --outputs COM3:,COM0: ",
             []),
            ("forkline-ctl key Ba", "forkline-ctl key Backspace ", []),
        ]
        for typed, line, matches in cases:
            with self.subTest(typed=typed):
                completion = bash.complete(typed)
                self.assertEqual((completion.line, sorted(completion.matches)), (line, matches))


if __name__ == "__main__":
    harness.main()
