"""Faults done to the real program from outside while it runs: the input unplugged, a
reader killed, the driver missing, a root that cannot take the settings, a corrupt
registry file, FIFOs planted at its files, the program itself killed."""

import os
import pathlib
import resource
import signal
import stat
import subprocess
import sys
import unittest

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2] / "tests/support/harness"))
import forkline_harness as harness  # noqa: E402
import other_user  # noqa: E402

INPUT_PORT = 1
OUTPUTS = (3, 4)
PAYLOAD = 256 * 200


class Faults(unittest.TestCase):
    def setUp(self, owner=None):
        self.device = harness.Device(owner)
        self.addCleanup(self.device.remove)
        self.input = harness.InputPty(self.device.base / "gps")
        self.addCleanup(self.input.close)
        # The link, not the pty behind it, so a replugged device comes back under its name.
        self.ports = f"COM{INPUT_PORT}={self.device.base / 'gps'}"

    def start_program(self, **options):
        program = harness.Program(self.device, self.ports, **options)
        self.addCleanup(program.close)
        program.wait_main_dialog()
        return program

    def start_run(self, program, outputs=OUTPUTS):
        program.pick_input(INPUT_PORT, 115200)
        program.add_outputs(outputs)
        program.start(outputs)

    def reader(self, port, **options):
        reader = harness.Reader(self.device.published(port), self.device.base, **options)
        self.addCleanup(reader.kill)
        reader.wait_open()
        return reader

    def feed_and_check(self, readers, total=PAYLOAD):
        harness.ping_until_received(self.input, readers)
        feeder = harness.PatternFeeder(self.input, total=total)
        feeder.start()
        self.addCleanup(feeder.stop)
        for reader in readers:
            harness.wait_until(lambda: reader.received() >= total, "a reader to get the stream",
                               deadline=60)
        feeder.stop()
        for reader in readers:
            report = reader.finish()
            self.assertEqual((report["first"], report["errors"], int(report["bytes"])),
                             ("0", "0", total), report)

    def assert_idle(self, program):
        controls = program.controls(harness.MAIN_TITLE)
        self.assertEqual(controls[1010]["text"], "START SPLITTER")
        for control_id in (1004, 1002, 1007, 1008, 1009, 1006, 2):
            self.assertEqual(controls[control_id]["enabled"], "1", f"control {control_id}")

    def test_input_unplugged_and_plugged_again_during_a_run(self):
        program = self.start_program()
        self.start_run(program)
        self.feed_and_check([self.reader(OUTPUTS[0])])

        self.input.unplug()
        program.dismiss_message_box("Error reading data from the input port")
        harness.wait_until(lambda: program.button_text() == "START SPLITTER",
                           "the dialog to come back to Idle after the read failure")
        self.assert_idle(program)

        self.input.plug()
        program.start(OUTPUTS)
        self.feed_and_check([self.reader(OUTPUTS[0]), self.reader(OUTPUTS[1])])
        program.stop()
        self.assertEqual(program.exit(), 1)

    def test_reader_killed_with_sigkill_leaves_the_others_served_and_the_port_reusable(self):
        program = self.start_program()
        self.start_run(program)
        victim, survivor = self.reader(OUTPUTS[0]), self.reader(OUTPUTS[1])
        harness.ping_until_received(self.input, [victim, survivor])
        feeder = harness.PatternFeeder(self.input, total=PAYLOAD * 4, rate=200_000)
        feeder.start()
        self.addCleanup(feeder.stop)
        harness.wait_until(lambda: victim.received() > 0, "the victim to read")
        victim.process.send_signal(signal.SIGKILL)
        victim.process.wait(timeout=10)
        harness.wait_until(lambda: survivor.received() >= PAYLOAD * 4, "the survivor's stream",
                           deadline=60)
        report = survivor.finish()
        self.assertEqual((report["first"], report["errors"]), ("0", "0"), report)

        # The killed reader's place is free again for the next host program.
        self.feed_and_check([self.reader(OUTPUTS[0])])
        program.stop()
        self.assertEqual(program.exit(), 1)

    def test_forkcom_missing_before_start_reports_each_port_and_runs_on(self):
        program = self.start_program()
        program.pick_input(INPUT_PORT, 115200)
        program.add_outputs(OUTPUTS)
        (self.device.root / "forkcom.dll").unlink()

        program.tap(1010)
        for port in OUTPUTS:
            program.dismiss_message_box(f"Unable to create COM{port}:")
        harness.wait_until(lambda: program.button_text() == "STOP SPLITTER",
                           "the run to go on with no output")
        for port in OUTPUTS:
            self.assertFalse(self.device.published(port).exists())
        self.assertTrue(self.input.write(harness.pattern(0, 4096)))
        program.stop()
        self.assertEqual(program.exit(), 1)

    def old_settings(self):
        old = bytes.fromhex("02000000" "05000000" "00000000")
        (self.device.root / "Settings.dat").write_bytes(old)
        self.device.give_to_owner(self.device.root / "Settings.dat")
        return old

    def choose_new_settings(self, program):
        program.pick_input(INPUT_PORT, 115200)
        program.add_outputs(OUTPUTS)
        program.start(OUTPUTS)
        program.stop()

    def test_read_only_root_keeps_the_old_settings(self):
        # Root ignores folder modes, so root runs the program as an ordinary user here.
        user = other_user.find() if os.geteuid() == 0 else None
        self.setUp(owner=user)
        old = self.old_settings()
        program = self.start_program(user=user)
        self.choose_new_settings(program)
        os.chmod(self.device.root / "Settings.dat", 0o444)
        os.chmod(self.device.root, 0o555)
        self.addCleanup(os.chmod, self.device.root, 0o755)
        self.assertEqual(program.exit(), 1)
        self.assertEqual(self.device.settings_bytes(), old)
        self.assert_said_once(program, "cannot be written: Permission denied")

    def assert_said_once(self, program, complaint):
        """A save that failed left the old file in silence; one line says so now."""
        lines = [line for line in program.output().splitlines() if complaint in line]
        self.assertEqual(len(lines), 1, program.output())
        self.assertIn(str(self.device.root / "Settings.dat"), lines[0])

    def test_full_disk_keeps_the_old_settings(self):
        old = self.old_settings()
        program = self.start_program(ignore_file_size_signal=True)
        self.choose_new_settings(program)
        # A file size limit below 12 bytes makes the settings write fail part way, as a full
        # disk does; the limit is set on the running program, so only its late writes meet it.
        limit = 8
        resource.prlimit(program.pid, resource.RLIMIT_FSIZE, (limit, limit))
        self.assertEqual(program.exit(), 1)
        self.assertEqual(self.device.settings_bytes(), old)
        self.assert_said_once(program, "cannot be written: File too large")

    def test_corrupt_registry_file_at_start(self):
        (self.device.root / "registry.reg").write_bytes(b"\x00\xffnot a registry[\n\\\\\x01" * 50)
        program = self.start_program()
        self.assertEqual(program.items(1007), [f"COM{n}:" for n in range(10) if n != INPUT_PORT])
        self.start_run(program)
        self.feed_and_check([self.reader(OUTPUTS[0])])
        program.stop()
        self.assertEqual(program.exit(), 1)

    def test_fifo_at_a_file_the_program_reads_neither_hangs_nor_silences_it(self):
        # Each FIFO held the program in open() for ever, before any window, with the
        # single-instance mutex held, so later starts ended at once and said nothing. A link
        # out of the root as Settings.dat was passed over in silence, and the settings lost.
        cases = (
            ("Settings.dat", os.mkfifo, "is a FIFO, not a regular file; not opened", None),
            ("registry.reg", os.mkfifo, "is a FIFO, not a regular file; moved aside to",
             "registry.reg.corrupt-1"),
            ("Settings.dat", lambda path: os.symlink("/etc/hostname", path),
             "is a symbolic link that leads out of the device's root folder; not opened", None),
        )
        for name, plant, complaint, aside in cases:
            with self.subTest(file=name, complaint=complaint):
                device = harness.Device()
                self.addCleanup(device.remove)
                plant(device.root / name)
                program = harness.Program(device, "COM1=sim")
                self.addCleanup(program.close)
                program.wait_main_dialog()
                lines = [line for line in program.output().splitlines() if complaint in line]
                self.assertEqual(len(lines), 1, program.output())
                self.assertIn(str(device.root / name), lines[0])
                self.assertEqual(program.exit(), 1)
                self.assertTrue((device.root / name).is_file()
                                and not (device.root / name).is_symlink(),
                                f"{name} is a file again")
                if aside:
                    self.assertTrue(stat.S_ISFIFO(os.stat(device.root / aside).st_mode))

    def test_program_killed_during_a_run_starts_again(self):
        program = self.start_program()
        self.start_run(program)
        reader = self.reader(OUTPUTS[0])
        self.feed_and_check([reader])
        program.process.send_signal(signal.SIGKILL)
        program.process.wait(timeout=10)
        # A killed program cannot give up its exclusive claim on the input (TIOCEXCL). A
        # real device's tty goes with its last opener and comes back free; a pty's lives on
        # while this side holds the master and turns away every opener but root. So the
        # input is plugged in again, free as a real device is after the kill.
        self.input.unplug()
        self.input.plug()

        again = self.start_program()
        for port in OUTPUTS:
            self.assertFalse(self.device.published(port).exists(), f"stale COM{port}")
        # What the killed process left must not get in the way: the automation client finds
        # the one live process on its own, and the window table lists no dead window.
        listing = subprocess.run([str(again.installation.ctl), "windows"], env=again.env,
                                 capture_output=True, text=True, timeout=15)
        self.assertEqual(listing.returncode, 0, listing.stdout + listing.stderr)
        pids = {harness.parse_fields(line).get("pid") for line in listing.stdout.splitlines()}
        self.assertEqual(pids, {str(again.pid)}, listing.stdout)
        self.start_run(again)
        self.feed_and_check([self.reader(OUTPUTS[0]), self.reader(OUTPUTS[1])])
        again.stop()
        self.assertEqual(again.exit(), 1)


if __name__ == "__main__":
    harness.main()
