#!/usr/bin/env python3
"""Self-test of the static-storage check on fixture objects built with the project's compiler.

The mutable fixture holds a plain global (g_counter) and function-local statics
(BumpLocal()::n, and Cached<int>()::s whose mangled name holds std types); the clean fixture holds only thread_local, constexpr and const data.
"""

import argparse
import json
import os
import subprocess
import sys
import tempfile
import unittest

ARGS = None


def run_checker(*extra):
    cmd = [sys.executable, ARGS.checker, "--readelf", ARGS.readelf, "--cxxfilt", ARGS.cxxfilt]
    r = subprocess.run(cmd + list(extra), capture_output=True, text=True)
    return r.returncode, r.stdout + r.stderr


class Objects(unittest.TestCase):
    def test_flags_both_mutable_symbols(self):
        rc, out = run_checker("--object", f"platform/x/bad.cpp={ARGS.mutable}")
        self.assertEqual(rc, 1, out)
        self.assertIn("platform/x/bad.cpp: mutable static storage, not thread_local: g_counter", out)
        self.assertIn("BumpLocal()::n", out)
        self.assertIn("Cached<int>()::s", out)   # std in its mangled name, yet ours

    def test_passes_thread_local_and_constant_data(self):
        rc, out = run_checker("--object", f"platform/x/good.cpp={ARGS.clean}")
        self.assertEqual(rc, 0, out)

    def test_missing_object_is_an_error_not_a_pass(self):
        rc, out = run_checker("--object", "platform/x/gone.cpp=/nonexistent/gone.o")
        self.assertEqual(rc, 2, out)
        self.assertIn("platform/x/gone.cpp", out)


class CompileCommands(unittest.TestCase):
    """Which sources the check covers, with the mutable object posing as each source."""

    CASES = [
        # (source relative to the root, reported?)
        ("platform/net/link.cpp", True),
        ("common/rpc/call.cpp", True),
        ("pump/dos/kernel.cpp", True),
        ("peers/tapeserver/jobs.cpp", True),
        ("platform/sim/machine.cpp", True),
        ("platform/sim/world.cpp", False),        # the scheduler itself
        ("platform/net/tests/link_test.cpp", False),
        ("common/tests/util_test.cpp", False),
        ("tools/kvsim/main.cpp", False),
        ("bench/sim_bench.cpp", False),
        ("platformx/foo.cpp", False),
    ]

    def test_source_selection(self):
        with tempfile.TemporaryDirectory() as root:
            build = os.path.join(root, "build")
            os.mkdir(build)
            obj = os.path.abspath(ARGS.mutable)
            entries = [{"directory": build, "file": os.path.join(root, src),
                        "command": f"c++ -O2 -o {obj} -c {os.path.join(root, src)}"}
                       for src, _ in self.CASES]
            cc = os.path.join(build, "compile_commands.json")
            with open(cc, "w") as fh:
                json.dump(entries, fh)
            rc, out = run_checker("--compile-commands", cc, "--root", root)
            self.assertEqual(rc, 1, out)
            for src, reported in self.CASES:
                with self.subTest(src=src):
                    self.assertEqual(f"{src}: mutable" in out, reported, out)


class AllowList(unittest.TestCase):
    def check_with(self, text):
        with tempfile.NamedTemporaryFile("w", suffix=".txt", delete=False) as fh:
            fh.write(text)
        try:
            return run_checker("--object", f"platform/x/bad.cpp={ARGS.mutable}",
                               "--allow", fh.name)
        finally:
            os.unlink(fh.name)

    def test_entries_with_reasons_let_symbols_through(self):
        rc, out = self.check_with(
            "platform/x/*.cpp g_counter # set once before main\n"
            "platform/x/bad.cpp BumpLocal()::n # ditto\n"
            "platform/x/bad.cpp Cached<int>()::s[abi:cxx11] # ditto\n")
        self.assertEqual(rc, 0, out)

    def test_entry_for_another_file_does_not_apply(self):
        rc, out = self.check_with("platform/y/bad.cpp g_counter # elsewhere\n")
        self.assertEqual(rc, 1, out)
        self.assertIn("g_counter", out)

    def test_entry_without_reason_is_rejected(self):
        rc, out = self.check_with("platform/x/bad.cpp g_counter\n")
        self.assertEqual(rc, 2, out)


if __name__ == "__main__":
    p = argparse.ArgumentParser()
    for opt in ("--checker", "--readelf", "--cxxfilt", "--mutable", "--clean"):
        p.add_argument(opt, required=True)
    ARGS, rest = p.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)
