#!/usr/bin/env python3
"""Puts small faults into one source file, one at a time, and runs its tests.

Each fault is one of: a comparison flipped (< <= > >= == !=), && and ||
swapped, an integer constant moved by one, a statement line dropped. The
faults are drawn with a seed from every place in the file (or in the lines
given) where one fits, so that a run can be repeated. For each: the file is
changed, the target built, the tests run; the fault is caught when the build
passes and a test fails (or times out), survives when all pass, and is not
counted when the build fails. The file is put back byte for byte after each
fault, also on an interrupt. Not run by CI: it takes minutes per fault set.

  tools/mutate/mutate.py --file core/foundation/callnet/callnet.cpp \\
      --target test_callnet --tests '^callnet$' --seed 1 --count 30
"""

import argparse
import json
import random
import re
import signal
import subprocess
import sys
import time
from pathlib import Path

COMPARISONS = {"<": ["<=", ">"], "<=": ["<", ">"], ">": [">=", "<"], ">=": [">", "<"], "==": ["!="], "!=": ["=="]}
# An operator between spaces: leaves out templates (<T>), streams (<<), arrows
# and includes, which the code writes without spaces.
COMPARISON = re.compile(r"(?<=\s)(<=|>=|==|!=|<|>)(?=\s)")
LOGICAL = re.compile(r"(?<=\s)(&&|\|\|)(?=\s)")
CONSTANT = re.compile(r"(?<![\w.])(\d+)(?![\w.'])")
STRING = re.compile(r'"(?:[^"\\]|\\.)*"|\'(?:[^\'\\]|\\.)*\'')


def code_part(line):
    """The line with string and character literals blanked and comments cut."""
    masked = STRING.sub(lambda m: " " * len(m.group(0)), line)
    cut = masked.find("//")
    return masked if cut < 0 else masked[:cut] + " " * (len(masked) - cut)


def candidates(lines, first, last):
    """Every fault that fits the lines first..last (1-based): (line, kind, start, end, replacement)."""
    out = []
    in_block_comment = False
    for number in range(first, last + 1):
        line = lines[number - 1]
        stripped = line.strip()
        if in_block_comment:
            in_block_comment = "*/" not in stripped
            continue
        if stripped.startswith("/*"):
            in_block_comment = "*/" not in stripped
            continue
        if not stripped or stripped.startswith(("#", "//", "static_assert", "template")):
            continue
        code = code_part(line)
        for m in COMPARISON.finditer(code):
            for r in COMPARISONS[m.group(1)]:
                out.append((number, "comparison", m.start(1), m.end(1), r))
        for m in LOGICAL.finditer(code):
            out.append((number, "logical", m.start(1), m.end(1), "||" if m.group(1) == "&&" else "&&"))
        for m in CONSTANT.finditer(code):
            value = int(m.group(1))
            for r in {value + 1, value - 1} - {-1}:
                out.append((number, "constant", m.start(1), m.end(1), str(r)))
        # A whole statement on one line, not a declaration or a block's end.
        previous = code_part(lines[number - 2]).rstrip() if number > 1 else ""
        if (code.rstrip().endswith(";") and (previous == "" or previous.endswith((";", "{", "}", ":"))) and not code.lstrip().startswith(("return", "}", "case", "default", "using"))
                and re.match(r"\s*(\w+(::\w+)*(\[.*\])?\s*(\(|=|\+=|-=|\+\+|--|->|\.)|\+\+|--|\*)", code)):
            out.append((number, "drop", 0, len(line.rstrip("\n")), ""))
    return out


def apply(lines, fault):
    number, kind, start, end, replacement = fault
    changed = list(lines)
    line = changed[number - 1]
    if kind == "drop":
        changed[number - 1] = "\n" if line.endswith("\n") else ""
    else:
        changed[number - 1] = line[:start] + replacement + line[end:]
    return changed


def describe(lines, fault):
    number, kind, start, end, replacement = fault
    original = lines[number - 1][start:end] if kind != "drop" else lines[number - 1].strip()
    return f"{number}: {kind} {original!r} -> {replacement!r}" if kind != "drop" else f"{number}: drop {original!r}"


def run(command, cwd, timeout):
    try:
        result = subprocess.run(command, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=timeout)
        return result.returncode, result.stdout.decode(errors="replace")
    except subprocess.TimeoutExpired:
        return None, "timed out"


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--file", required=True, help="the unit's source file")
    parser.add_argument("--target", action="append", required=True, help="build target (repeatable)")
    parser.add_argument("--tests", required=True, help="ctest -R regular expression")
    parser.add_argument("--build-dir", default="build/default")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--count", type=int, default=30)
    parser.add_argument("--lines", help="first-last: only faults in these lines")
    parser.add_argument("--jobs", type=int, default=3)
    parser.add_argument("--test-timeout", type=int, default=300, help="seconds for the tests of one fault")
    parser.add_argument("--report", help="JSON file for the results")
    parser.add_argument("--list", action="store_true", help="only list the faults drawn")
    args = parser.parse_args()

    path = Path(args.file)
    original = path.read_bytes()
    lines = original.decode().splitlines(keepends=True)
    first, last = (1, len(lines)) if not args.lines else map(int, args.lines.split("-"))
    pool = candidates(lines, first, last)
    faults = random.Random(args.seed).sample(pool, min(args.count, len(pool)))
    faults.sort()
    print(f"{path}: {len(pool)} places for a fault, {len(faults)} drawn with seed {args.seed}", flush=True)
    if args.list:
        for f in faults:
            print(describe(lines, f))
        return 0

    def restore(*_):
        path.write_bytes(original)
        sys.exit(130)

    signal.signal(signal.SIGINT, restore)
    signal.signal(signal.SIGTERM, restore)
    build = ["cmake", "--build", args.build_dir, "-j", str(args.jobs)]
    for t in args.target:
        build += ["--target", t]
    test = ["ctest", "--test-dir", args.build_dir, "-R", args.tests, "--timeout", str(args.test_timeout)]
    results = []
    try:
        code, output = run(build, None, 1800)
        if code != 0:
            print("the unchanged file does not build:\n" + output)
            return 2
        code, output = run(test, None, args.test_timeout + 60)
        if code != 0:
            print("the tests fail without a fault:\n" + output)
            return 2
        for i, fault in enumerate(faults, 1):
            path.write_text("".join(apply(lines, fault)))
            started = time.monotonic()
            code, output = run(build, None, 1800)
            if code != 0:
                outcome = "unbuilt"
            else:
                code, output = run(test, None, args.test_timeout + 60)
                outcome = "survived" if code == 0 else "caught"
            path.write_bytes(original)
            results.append({"fault": describe(lines, fault), "outcome": outcome})
            print(f"[{i}/{len(faults)}] {outcome:8} {describe(lines, fault)} ({time.monotonic() - started:.0f} s)",
                  flush=True)
    finally:
        path.write_bytes(original)
        # The unchanged file built again, so that the tree is left as found.
        run(build, None, 1800)
    counted = [r for r in results if r["outcome"] != "unbuilt"]
    caught = sum(r["outcome"] == "caught" for r in counted)
    print(f"put in {len(counted)} (and {len(results) - len(counted)} that did not build), caught {caught}, "
          f"survived {len(counted) - caught}")
    for r in counted:
        if r["outcome"] == "survived":
            print("  survived " + r["fault"])
    if args.report:
        Path(args.report).write_text(json.dumps(results, indent=1) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
