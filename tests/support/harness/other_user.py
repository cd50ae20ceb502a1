"""Running part of a test as another, ordinary user.

Root ignores file modes, so a test of what an ordinary user may do runs the program as
`nobody`. That user reaches nothing of the checkout, which may well lie in a private home
folder, so what it runs is first installed into a fresh folder that every user can reach,
in the layout `cmake --install` gives, and removed with that folder at the end.
"""

import os
import pathlib
import pwd
import shutil
import stat
import subprocess
import tempfile
import unittest

NAME = "nobody"


class OtherUser:
    """An ordinary user with its own group and no supplementary groups, so nothing that
    only root's groups may reach counts as reachable."""

    def __init__(self, entry):
        self.name = entry.pw_name
        self.uid = entry.pw_uid
        self.gid = entry.pw_gid

    def process_options(self):
        """Keyword arguments that make a subprocess run as this user."""
        return {"user": self.uid, "group": self.gid, "extra_groups": []}


def find(name=NAME):
    """The user to run as; raises unittest.SkipTest saying why when there is none."""
    if os.geteuid() != 0:
        raise unittest.SkipTest(f"needs root: only root can run the program as user {name}")
    try:
        user = OtherUser(pwd.getpwnam(name))
    except KeyError:
        raise unittest.SkipTest(f"there is no user {name} to run the program as")
    # Root in a container may lack the right to change its identity.
    try:
        subprocess.run(["true"], check=True, **user.process_options())
    except (OSError, subprocess.CalledProcessError) as error:
        raise unittest.SkipTest(f"cannot start a process as user {name}: {error}")
    return user


def reachable_by_everyone(path):
    """True when every folder from the file system's root down to `path` lets any user in."""
    path = pathlib.Path(path).resolve()
    return all(os.stat(folder).st_mode & stat.S_IXOTH for folder in (path, *path.parents))


def shared_temp_folder(prefix):
    """A fresh folder of mode 0755 that every user can reach: in the temporary folder when
    that is open to everyone (TMPDIR may name a private one), else in /tmp."""
    base = tempfile.gettempdir()
    if not reachable_by_everyone(base):
        base = "/tmp"
    folder = pathlib.Path(tempfile.mkdtemp(prefix=prefix, dir=base))
    folder.chmod(0o755)
    return folder


def cmake_command():
    return os.environ.get("FORKLINE_CMAKE") or shutil.which("cmake") or "cmake"


def install_build(build_dir, prefix, helpers=()):
    """Installs the build in `build_dir` into `prefix` with `cmake --install`, so
    `prefix/bin/forkline` finds its platform library and drivers in `prefix/lib/forkline`,
    and copies the helper scripts into `prefix/helpers`. Everything is readable by every
    user, whatever the checkout's modes and this process's umask."""
    # The install creates its folders through the umask; its files get fixed modes.
    result = subprocess.run([cmake_command(), "--install", str(build_dir), "--prefix", str(prefix)],
                            capture_output=True, text=True, umask=0o022)
    if result.returncode != 0:
        raise AssertionError(f"cannot install {build_dir} into {prefix}:\n"
                             f"{result.stdout}{result.stderr}")
    helper_dir = pathlib.Path(prefix) / "helpers"
    helper_dir.mkdir(mode=0o755)
    helper_dir.chmod(0o755)
    for helper in helpers:
        target = helper_dir / pathlib.Path(helper).name
        shutil.copyfile(helper, target)
        target.chmod(0o755)
    return pathlib.Path(prefix)
