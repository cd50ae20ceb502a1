"""A bench that builds the program's target must get a program that runs: the drivers it
loads by name at run time (the virtual port driver, the built-in port drivers) are built
with it, though nothing links them. A fresh clone's bench once built forkline and
forkline-ctl only, and the program found no virtual ports."""

import pathlib
import shutil
import subprocess
import sys
import unittest

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2] / "tests/support/harness"))
import forkline_harness as harness  # noqa: E402


class ProgramTarget(unittest.TestCase):
    def test_building_the_program_builds_every_driver_it_loads(self):
        build = harness.build_dir()
        if not (build / "build.ninja").exists() or not shutil.which("ninja"):
            self.skipTest("the build tree is not a Ninja one")
        drivers = sorted(path.relative_to(build).as_posix()
                         for path in (build / "lib/forkline/drivers").glob("*.so"))
        self.assertIn("lib/forkline/drivers/forkcom.so", drivers)
        inputs = subprocess.run(["ninja", "-C", str(build), "-t", "inputs", "forkline"],
                                capture_output=True, text=True, check=True).stdout.split()
        self.assertEqual([driver for driver in drivers if driver not in inputs], [],
                         "drivers that building forkline leaves out")


if __name__ == "__main__":
    unittest.main()
