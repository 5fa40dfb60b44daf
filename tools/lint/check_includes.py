#!/usr/bin/env python3
"""Checks that system code reaches the platform only through its emulated APIs and the contract.

System code (the folders in SYSTEM, outside tests/ folders) may include a platform header
only when the contract header lists it: the contract's comment names each allowed header on
a line of its own that starts with the path ("//   platform/win16/user.h  USER ..."). The
check also refuses code that names the simulator ("sim::" outside comments and strings),
whatever it includes.

Files that build worlds from outside every machine (scenarios, helpers that install
programs for tests) are no system code; the allow-list names them, one a line:
"path-pattern # reason" (shell wildcards, relative to the root; the reason is required).

Exit status: 0 clean, 1 findings, 2 usage or set-up error (no contract, an empty list, a
malformed allow-list).
"""

import argparse
import fnmatch
import os
import re
import sys

# Folders of system code, relative to the root.
SYSTEM = ("common/", "netlib/", "tsiface/", "pump/", "admin/", "setup/", "nodeprep/")
SOURCE_SUFFIXES = (".h", ".hpp", ".inc", ".cpp", ".cc", ".cxx", ".c")

INCLUDE = re.compile(r'^\s*#\s*include\s*[<"](platform/[^">]+)[">]')
LIST_ENTRY = re.compile(r"^//\s+(platform/\S+)")
SIM_NAME = re.compile(r"\bsim::")


def setup_error(message):
    print(message, file=sys.stderr)
    sys.exit(2)


def read_contract(path):
    """The allowed header patterns the contract's comment lists."""
    try:
        with open(path) as fh:
            lines = fh.read().splitlines()
    except OSError as e:
        setup_error(f"check_includes: cannot read the contract {path}: {e.strerror}")
    allowed = [m.group(1) for m in map(LIST_ENTRY.match, lines) if m]
    if not allowed:
        setup_error(f"check_includes: the contract {path} lists no header")
    return allowed


def read_allow_list(path):
    entries = []
    if path is None:
        return entries
    try:
        fh = open(path)
    except OSError as e:
        setup_error(f"check_includes: cannot read {path}: {e.strerror}")
    with fh:
        for n, raw in enumerate(fh, 1):
            line = raw.strip()
            if not line or line.startswith("#"):
                continue
            body, sep, reason = line.partition("#")
            parts = body.split()
            if len(parts) != 1 or not sep or not reason.strip():
                setup_error(f"{path}:{n}: expected 'path-pattern # reason'")
            entries.append({"pattern": parts[0], "line": n, "used": False})
    return entries


def exempt(entries, rel):
    for e in entries:
        if fnmatch.fnmatchcase(rel, e["pattern"]):
            e["used"] = True
            return True
    return False


def system_files(root):
    for top in SYSTEM:
        base = os.path.join(root, top)
        if not os.path.isdir(base):
            continue
        for dirpath, dirnames, filenames in os.walk(base):
            dirnames[:] = sorted(d for d in dirnames if d != "tests")
            for name in sorted(filenames):
                if name.endswith(SOURCE_SUFFIXES):
                    path = os.path.join(dirpath, name)
                    yield os.path.relpath(path, root).replace(os.sep, "/"), path


def code_only(text):
    """The text with comments and string and character literals blanked, lines kept."""
    out = []
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            j = text.find("\n", i)
            i = n if j < 0 else j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            out.append("\n" * text.count("\n", i, j))
            i = j
        elif c == "'" and i > 0 and text[i - 1].isalnum():
            out.append(c)   # a digit separator (1'000), not a character literal
            i += 1
        elif c in "\"'":
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            out.append(c + c)
            i = j + 1
        else:
            out.append(c)
            i += 1
    return "".join(out)


def check_file(rel, path, allowed):
    findings = []
    with open(path, errors="replace") as fh:
        text = fh.read()
    for n, line in enumerate(text.splitlines(), 1):
        m = INCLUDE.match(line)
        if m and not any(fnmatch.fnmatchcase(m.group(1), p) for p in allowed):
            findings.append(f"{rel}:{n}: includes {m.group(1)}, which is neither an emulated API "
                            "nor the contract")
    for n, line in enumerate(code_only(text).splitlines(), 1):
        if SIM_NAME.search(line):
            findings.append(f"{rel}:{n}: names the simulator (sim::)")
    return findings


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    p.add_argument("--root", required=True, help="the tree to check")
    p.add_argument("--contract", required=True, help="the contract header that lists the headers")
    p.add_argument("--allow", help="the allow-list of files that are no system code")
    a = p.parse_args()

    allowed = read_contract(a.contract)
    entries = read_allow_list(a.allow)
    findings = []
    checked = 0
    for rel, path in system_files(a.root):
        if exempt(entries, rel):
            continue
        checked += 1
        findings += check_file(rel, path, allowed)

    if os.path.isdir(os.path.join(a.root, "platform")):
        for pattern in allowed:
            if not any(True for _ in _glob_under(a.root, pattern)):
                print(f"check_includes: note: the contract lists {pattern}, which matches no file")
    for e in entries:
        if not e["used"]:
            print(f"check_includes: note: allow-list line {e['line']} matches nothing: "
                  f"{e['pattern']}")
    for f in findings:
        print(f)
    if findings:
        print(f"check_includes: {len(findings)} finding(s) in {checked} file(s) of system code; "
              f"system code reaches the platform through the headers {a.contract} lists")
        return 1
    print(f"check_includes: {checked} file(s) of system code clean")
    return 0


def _glob_under(root, pattern):
    base = os.path.join(root, os.path.dirname(pattern))
    if not os.path.isdir(base):
        return
    for name in os.listdir(base):
        if fnmatch.fnmatchcase(os.path.dirname(pattern) + "/" + name, pattern):
            yield name


if __name__ == "__main__":
    sys.exit(main())
