"""A copy of what the static checks read (the page of rules, the scripts, the platform and
the product folders) in a temporary folder, where a test plants one fault at a time and
runs a check on the copy."""

import pathlib
import shutil
import subprocess
import tempfile
import unittest

REPOSITORY = pathlib.Path(__file__).resolve().parents[2]
COPIED = ("docs", "scripts", "platform", "app", "splitter", "serial", "driver")


class PlantedTree:
    def __init__(self):
        self.root = pathlib.Path(tempfile.mkdtemp(prefix="forkline-checks-"))
        for folder in COPIED:
            shutil.copytree(REPOSITORY / folder, self.root / folder,
                            ignore=shutil.ignore_patterns("__pycache__"))

    def remove(self):
        shutil.rmtree(self.root, ignore_errors=True)

    def run(self, check):
        """The check's exit code and what it wrote to standard error."""
        result = subprocess.run([str(self.root / "scripts" / check)], capture_output=True,
                                text=True, timeout=600)
        return result.returncode, result.stderr

    def plant(self, relative, change):
        """Changes one file of the copy; the returned function puts it back."""
        path = self.root / relative
        original = path.read_text()
        path.write_text(change(original))
        return lambda: path.write_text(original)


def add_lines(*lines):
    """A change that puts `lines` at the top of a file and keeps the rest below them."""
    return lambda text: "\n".join(lines) + "\n" + text


def replace_once(old, new):
    """A change that replaces `old`, which must stand exactly once in the file: a test whose
    text is gone from the tree fails instead of planting nothing."""
    def change(text):
        if text.count(old) != 1:
            raise AssertionError(f"{old!r} should stand exactly once in the planted file")
        return text.replace(old, new)
    return change


class PlantedTreeTest(unittest.TestCase):
    """Tests of one check (`check`, a script of scripts/) on one copy of the tree."""

    check = None

    @classmethod
    def setUpClass(cls):
        cls.tree = PlantedTree()

    @classmethod
    def tearDownClass(cls):
        cls.tree.remove()

    def run_check(self):
        return self.tree.run(self.check)

    def assert_each_planted_fault_fails(self, planted):
        """Plants each (what, file, change, fragments) alone and expects the check to fail
        with every fragment in what it says."""
        for what, path, change, expected in planted:
            with self.subTest(what):
                restore = self.tree.plant(path, change)
                try:
                    code, errors = self.run_check()
                finally:
                    restore()
                self.assertEqual(code, 1, errors)
                for fragment in expected:
                    self.assertIn(fragment, errors)
