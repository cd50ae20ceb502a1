"""scripts/check-layers on a copy of the tree: the tree as it stands passes, and each way
of reaching past a folder's row fails, naming the file and line of the include."""

import unittest

from planted_tree import PlantedTreeTest, add_lines, replace_once

USER_ROW = "the dialog font (its faces are what the renderer draws with) | `kernel/` |"

# (what is planted, in which file, the change, what the check must say)
PLANTED = [
    ("an angled include of a folder the row does not allow", "platform/kernel/event.cpp",
     add_lines("#include <user/window_system.h>"),
     ["platform/kernel/event.cpp:1 includes user/window_system.h, which lies in user/",
      "a folder kernel/ may not include"]),
    ("a quoted include that climbs out with ..", "platform/kernel/entry_guard.h",
     add_lines('#include "../user/window_system.h"'),
     ["platform/kernel/entry_guard.h:1 includes ../user/window_system.h, which lies in user/",
      "a folder kernel/ may not include"]),
    ("a public header that includes a platform folder", "platform/include/host/kernel.h",
     add_lines('#include "boot/boot.h"'),
     ["platform/include/host/kernel.h:1 includes boot/boot.h, which lies in boot/",
      "a folder include/ may not include"]),
    ("a platform folder that reaches into the product", "platform/user/edit.cpp",
     add_lines('#include "../../app/state/app_state.h"'),
     ["platform/user/edit.cpp:1 includes ../../app/state/app_state.h, which lands on "
      "app/state/app_state.h, outside platform/"]),
    ("a row of the page that no longer allows what its folder includes",
     "docs/architecture.md",
     replace_once(USER_ROW, USER_ROW.replace("`kernel/`", "nothing of the platform")),
     ["which lies in kernel/", "a folder user/ may not include"]),
]


class CheckLayers(PlantedTreeTest):
    check = "check-layers"

    def test_the_tree_as_it_stands_passes(self):
        code, errors = self.run_check()
        self.assertEqual(code, 0, errors)

    def test_each_planted_include_fails_naming_its_place(self):
        self.assert_each_planted_fault_fails(PLANTED)


if __name__ == "__main__":
    unittest.main()
