#!/usr/bin/env python3
"""Finds mutable variables of static storage duration that are not thread_local.

Every variable of static storage duration that is written after start-up must be
thread_local in system and platform code (one machine per OS thread, so thread_local state
is machine state). The check reads the compiled objects rather than the sources: a symbol
of type OBJECT (not TLS) in a writable data section (.data*, .bss*, but not the
.data.rel.ro* sections that become read-only after relocation) is a mutable global, at
namespace scope or function-local. Constants land in .rodata or .data.rel.ro; thread_local
variables are TLS symbols.

Two ways to name the objects:
  --compile-commands FILE --root DIR   every object whose source lies under a checked folder
                                       (see CHECKED), not under a tests/ folder, not EXEMPT
  --object SOURCE=OBJECT ...           the given objects, named by their source (self-test)

The allow-list holds one entry a line, "source-path symbol # reason": source-path is
relative to the root and may use shell wildcards, symbol is the demangled name, the reason
is required. It is for const objects with dynamic initialisation (written once, before
main) and nothing else.

Exit status: 0 clean, 1 findings, 2 usage or set-up error (an object not built, a tool
missing, a malformed allow-list).
"""

import argparse
import fnmatch
import json
import os
import re
import shlex
import subprocess
import sys

# Folders of system and platform code, relative to the root.
CHECKED = ("platform/", "common/", "netlib/", "tsiface/", "pump/", "admin/", "setup/",
           "nodeprep/", "peers/")

# The simulator's own scheduler is process-wide by design.
EXEMPT = ("platform/sim/world.cpp",)

# Symbols the compiler or the standard library put into every object that uses them.
IGNORED_PREFIXES = (
    "_ZGV",          # guard variables of dynamic initialisation
    "DW.ref.",       # the personality routine's address for unwinding
    "__asan", "___asan", "__odr_asan", "__ubsan", "__sanitizer", "__tsan", "__msan",
    "__gcov", "__llvm_gcov", "__llvm_prf", "__profc_", "__profd_",
    ".L",            # assembler-local labels
)
IGNORED_NAMES = (
    "_ZStL8__ioinit",   # <iostream>'s initialiser object (libstdc++ before GCC 13)
)
# The standard library's own internals (for instance the waiter pool of std::atomic::wait),
# shared on purpose and synchronised by the library: names in std, __gnu_cxx or __cxxabiv1,
# or function-local statics of their functions. Matched on the mangled name, since a
# demangled name may start with a return type from std.
IGNORED_NAMESPACES = re.compile(r"^_ZZ?(N[rVK]*)?(St|9__gnu_cxx|10__cxxabiv1)")


def setup_error(message):
    print(message, file=sys.stderr)
    sys.exit(2)


def is_writable_data(section):
    if section.startswith(".data.rel.ro"):
        return False
    return section in (".data", ".bss", "COM") or section.startswith((".data.", ".bss."))


def ignored(mangled):
    if mangled.startswith(IGNORED_PREFIXES) or mangled in IGNORED_NAMES:
        return True
    return IGNORED_NAMESPACES.match(mangled) is not None


def run_tool(argv):
    try:
        out = subprocess.run(argv, check=True, capture_output=True, text=True)
    except FileNotFoundError:
        setup_error(f"check_statics: {argv[0]} not found (install binutils)")
    except subprocess.CalledProcessError as e:
        setup_error(f"check_statics: {' '.join(argv)} failed: {e.stderr.strip()}")
    return out.stdout


def sections_of(readelf, obj):
    """Section index -> name, from readelf -SW."""
    names = {}
    for line in run_tool([readelf, "-SW", obj]).splitlines():
        line = line.strip()
        if not line.startswith("[") or "]" not in line:
            continue
        idx, rest = line[1:].split("]", 1)
        fields = rest.split()
        if idx.strip().isdigit() and fields:
            names[idx.strip()] = fields[0]
    return names


def mutable_symbols(readelf, obj):
    """Mangled names of the writable OBJECT symbols defined in obj."""
    sections = sections_of(readelf, obj)
    found = []
    for line in run_tool([readelf, "-sW", obj]).splitlines():
        # Num: Value Size Type Bind Vis Ndx Name
        f = line.split()
        if len(f) < 8 or not f[0].endswith(":") or f[3] != "OBJECT":
            continue
        ndx, name = f[6], f[7]
        if ndx == "UND":
            continue
        section = "COM" if ndx == "COM" else sections.get(ndx, "")
        if is_writable_data(section):
            found.append(name)
    return found


def demangle(cxxfilt, names):
    if not names:
        return {}
    out = subprocess.run([cxxfilt], input="\n".join(names) + "\n", check=True,
                         capture_output=True, text=True).stdout.splitlines()
    return dict(zip(names, out)) if len(out) == len(names) else {n: n for n in names}


def object_of(entry):
    """The object file a compile_commands entry produces."""
    directory = entry["directory"]
    if "output" in entry:
        return os.path.join(directory, entry["output"])
    args = entry["arguments"] if "arguments" in entry else shlex.split(entry["command"])
    for i, a in enumerate(args):
        if a == "-o" and i + 1 < len(args):
            return os.path.join(directory, args[i + 1])
        if a.startswith("-o") and len(a) > 2:
            return os.path.join(directory, a[2:])
    return None


def checked_source(rel):
    if not rel.startswith(CHECKED) or rel in EXEMPT:
        return False
    return "tests" not in rel.split("/")[:-1]


def objects_from_compile_commands(path, root):
    with open(path) as fh:
        entries = json.load(fh)
    root = os.path.realpath(root)
    pairs = []
    for e in entries:
        src = os.path.realpath(os.path.join(e["directory"], e["file"]))
        rel = os.path.relpath(src, root)
        if rel.startswith("..") or not checked_source(rel):
            continue
        if not rel.endswith((".cpp", ".cc", ".cxx", ".c")):
            continue
        obj = object_of(e)
        if obj is None:
            setup_error(f"check_statics: no object file named for {rel}")
        pairs.append((rel, obj))
    return pairs


def read_allow_list(path):
    entries = []
    if path is None or not os.path.exists(path):
        return entries
    with open(path) as fh:
        for n, raw in enumerate(fh, 1):
            line = raw.strip()
            if not line or line.startswith("#"):
                continue
            body, sep, reason = line.partition("#")
            parts = body.strip().split(None, 1)
            if len(parts) != 2 or not sep or not reason.strip():
                setup_error(f"{path}:{n}: expected 'source-path symbol # reason'")
            entries.append({"source": parts[0], "symbol": parts[1].strip(), "line": n,
                            "used": False})
    return entries


def allowed(entries, rel, mangled, demangled):
    for e in entries:
        if fnmatch.fnmatchcase(rel, e["source"]) and e["symbol"] in (demangled, mangled):
            e["used"] = True
            return True
    return False


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    p.add_argument("--compile-commands")
    p.add_argument("--root", default=".")
    p.add_argument("--object", action="append", default=[], metavar="SOURCE=OBJECT")
    p.add_argument("--allow")
    p.add_argument("--readelf", default="readelf")
    p.add_argument("--cxxfilt", default="c++filt")
    a = p.parse_args()

    pairs = []
    if a.compile_commands:
        pairs += objects_from_compile_commands(a.compile_commands, a.root)
    for spec in a.object:
        src, sep, obj = spec.partition("=")
        if not sep:
            p.error(f"--object wants SOURCE=OBJECT, got {spec}")
        pairs.append((src, obj))
    if not pairs:
        p.error("no objects to check")

    missing = [rel for rel, obj in pairs if not os.path.exists(obj)]
    if missing:
        print("check_statics: objects not built (build the whole tree first):", file=sys.stderr)
        for rel in missing:
            print(f"  {rel}", file=sys.stderr)
        return 2

    allow = read_allow_list(a.allow)
    findings = []
    for rel, obj in sorted(pairs):
        names = mutable_symbols(a.readelf, obj)
        plain = demangle(a.cxxfilt, names)
        for mangled in names:
            demangled = plain.get(mangled, mangled)
            if ignored(mangled) or allowed(allow, rel, mangled, demangled):
                continue
            findings.append((rel, demangled, mangled))

    for e in allow:
        if not e["used"]:
            print(f"check_statics: note: allow-list line {e['line']} matches nothing: "
                  f"{e['source']} {e['symbol']}")
    for rel, demangled, mangled in findings:
        print(f"{rel}: mutable static storage, not thread_local: {demangled}  [{mangled}]")
    if findings:
        print(f"check_statics: {len(findings)} mutable global(s) in {len(pairs)} object(s); "
              "make them thread_local (machine state) or constexpr/const")
        return 1
    print(f"check_statics: {len(pairs)} object(s) clean")
    return 0


if __name__ == "__main__":
    sys.exit(main())
