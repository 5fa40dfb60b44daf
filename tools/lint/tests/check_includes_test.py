#!/usr/bin/env python3
"""Self-test of the include check on small trees made for the run, against the real contract."""

import argparse
import os
import subprocess
import sys
import tempfile
import unittest

ARGS = None


def run_checker(root, contract=None, allow=None):
    cmd = [sys.executable, ARGS.checker, "--root", root, "--contract", contract or ARGS.contract]
    if allow:
        cmd += ["--allow", allow]
    r = subprocess.run(cmd, capture_output=True, text=True)
    return r.returncode, r.stdout + r.stderr


def write(root, rel, text):
    path = os.path.join(root, rel)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as fh:
        fh.write(text)
    return path


class Tree(unittest.TestCase):
    # (file, content, the finding expected or None for a clean file)
    CASES = [
        ("common/ok/emulated.cpp",
         '#include "platform/sys/sys.h"\n#include "platform/sys/program.h"\n'
         '#include "platform/win16/user.h"\n#include "platform/netware/client/nwipxspx.h"\n'
         '#include "platform/dos/crt/crt.h"\n#include "common/util/fmt.h"\n#include <vector>\n'
         '// the clock is sim::Machine\'s, read through sys::TickCount\n'
         '/* sim::Fiber in a block\n   comment */\nconst char* k = "sim::";\nint n = 1\'000;\n',
         None),
        ("common/bad/machine.cpp", '#include "platform/sim/machine.h"\n',
         "common/bad/machine.cpp:1: includes platform/sim/machine.h"),
        ("pump/dos/tsr.h", '#pragma once\n#  include "platform/win16/internal.h"\n',
         "pump/dos/tsr.h:2: includes platform/win16/internal.h"),
        ("nodeprep/picture.cpp", '#include "platform/gfx/png.h"\n',
         "nodeprep/picture.cpp:1: includes platform/gfx/png.h"),
        ("setup/angle.cpp", '#include <platform/sim/world.h>\n',
         "setup/angle.cpp:1: includes platform/sim/world.h"),
        ("admin/shell/names.cpp", 'int x = 1\'000; sim::Machine* m = nullptr;\n',
         "admin/shell/names.cpp:1: names the simulator"),
        ("tsiface/after_block.cpp", '/* a\n b */ sim::Fiber* f;\n',
         "tsiface/after_block.cpp:2: names the simulator"),
        ("netlib/nl/tests/world_test.cpp", '#include "platform/sim/world.h"\nsim::World w;\n', None),
        ("tools/kvsim/main.cpp", '#include "platform/sim/world.h"\n', None),
        ("setup/kvsim_setup.cpp", '#include "platform/sim/world.h"\n', None),   # allow-listed
        ("common/notes.txt", '#include "platform/sim/world.h"\n', None),        # no source
    ]

    def test_findings_name_each_forbidden_include_and_simulator_name(self):
        with tempfile.TemporaryDirectory() as root:
            for rel, text, _ in self.CASES:
                write(root, rel, text)
            allow = write(root, "allow.txt", "*/kvsim_*.cpp  # a scenario\n")
            rc, out = run_checker(root, allow=allow)
            self.assertEqual(rc, 1, out)
            for rel, _, finding in self.CASES:
                with self.subTest(file=rel):
                    if finding:
                        self.assertIn(finding, out)
                    else:
                        self.assertNotIn(rel + ":", out)
            self.assertEqual(out.count("common/bad/machine.cpp:"), 1, out)

    def test_a_tree_of_emulated_api_includes_only_is_clean(self):
        with tempfile.TemporaryDirectory() as root:
            write(root, self.CASES[0][0], self.CASES[0][1])
            rc, out = run_checker(root)
            self.assertEqual(rc, 0, out)


class SetUp(unittest.TestCase):
    def test_a_contract_without_a_list_is_an_error_not_a_pass(self):
        with tempfile.TemporaryDirectory() as root:
            contract = write(root, "sys.h", "// a contract that names nothing\n")
            rc, out = run_checker(root, contract=contract)
            self.assertEqual(rc, 2, out)

    def test_allow_list_entries_need_a_reason_and_unused_ones_are_noted(self):
        with tempfile.TemporaryDirectory() as root:
            write(root, "common/bad/machine.cpp", '#include "platform/sim/machine.h"\n')
            rc, out = run_checker(root, allow=write(root, "a.txt", "common/bad/*\n"))
            self.assertEqual(rc, 2, out)
            rc, out = run_checker(root, allow=write(root, "b.txt", "common/bad/* # world\n"
                                                                    "gone/*.cpp # old\n"))
            self.assertEqual(rc, 0, out)
            self.assertIn("allow-list line 2 matches nothing", out)


if __name__ == "__main__":
    p = argparse.ArgumentParser()
    for opt in ("--checker", "--contract"):
        p.add_argument(opt, required=True)
    ARGS, rest = p.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)
