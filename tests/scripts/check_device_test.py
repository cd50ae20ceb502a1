"""scripts/check-device on a copy of the tree: the tree as it stands builds for the device,
and each way of reaching past a product folder's row, or of leaning on the host, fails,
naming the file and line."""

import shutil
import unittest

from planted_tree import PlantedTreeTest, add_lines, replace_once

SPLITTER_ROW = "start/stop control, the relay thread | `serial/`, `app/state/` |"


def host_call(path, header, call, facility):
    """The planted lines of a host facility with its header, and what the check must say."""
    lines = add_lines(f"#include <{header}>", f"static void Pause() {{ {call}; }}")
    return (f"{facility} from <{header}>", path, lines,
            [f"{path}:1 includes {header}, a host header the device does not have",
             f"{path}:2 uses {facility}, a host facility the device does not have"])


# (what is planted, in which file, the change, what the check must say)
PLANTED = [
    ("a row of the page that no longer allows what its folder includes",
     "docs/architecture.md", replace_once(SPLITTER_ROW, SPLITTER_ROW.replace(", `app/state/`", "")),
     ["splitter/start_stop.cpp:6 includes app_state.h, which lies in app/state/, "
      "a folder splitter/ may not include"]),
    ("a quoted include that climbs out with ..", "splitter/start_stop.cpp",
     add_lines('#include "../app/main_dialog.h"'),
     ["splitter/start_stop.cpp:1 includes ../app/main_dialog.h, which lies in app/, "
      "a folder splitter/ may not include"]),
    ("an angled include that climbs out with ..", "serial/serial_port.cpp",
     add_lines("#include <../splitter/relay_thread.h>"),
     ["serial/serial_port.cpp:1 includes ../splitter/relay_thread.h, which lies in splitter/, "
      "a folder serial/ may not include"]),
    ("an include of the stand-in's own headers", "app/tray_icon.cpp",
     add_lines('#include "../platform/include/host/kernel.h"'),
     ["app/tray_icon.cpp:1 includes ../platform/include/host/kernel.h, which lands on "
      "platform/include/host/kernel.h, outside the product folders"]),
    host_call("serial/serial_port.cpp", "unistd.h", "usleep(1000)", "usleep"),
    host_call("driver/control.cpp", "unistd.h", "getpid()", "getpid"),
    host_call("serial/serial_port.cpp", "pthread.h", "pthread_self()", "pthread_self"),
    host_call("driver/control.cpp", "thread", "std::this_thread::yield()", "std::this_thread"),
    host_call("splitter/start_stop.cpp", "mutex", "std::mutex lock", "std::mutex"),
    host_call("app/tray_icon.cpp", "filesystem", "std::filesystem::path here", "std::filesystem"),
    ("a host header of a system folder", "driver/control.cpp", add_lines("#include <sys/stat.h>"),
     ["driver/control.cpp:1 includes sys/stat.h, a host header the device does not have"]),
    ("a host facility that another header brought in", "driver/control.cpp",
     add_lines("static void Pause() { std::this_thread::yield(); }"),
     ["driver/control.cpp:1 uses std::this_thread, a host facility the device does not have"]),
]


class CheckDevice(PlantedTreeTest):
    check = "check-device"

    def test_the_tree_as_it_stands_builds_for_the_device(self):
        if shutil.which("x86_64-w64-mingw32-g++") is None:
            self.skipTest("no Windows cross compiler; scripts/setup installs it")
        code, errors = self.run_check()
        self.assertEqual(code, 0, errors)

    def test_each_planted_form_fails_naming_its_place(self):
        self.assert_each_planted_fault_fails(PLANTED)


if __name__ == "__main__":
    unittest.main()
