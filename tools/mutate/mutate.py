#!/usr/bin/env python3
"""Puts small faults into a unit's source files, one at a time, and runs its tests.

Each fault is one of: a comparison flipped (< <= > >= == !=), && and ||
swapped, an integer constant moved by one, a statement line dropped. The
faults are drawn with a seed from every place in the files (or in the lines
given) where one fits, so that a run can be repeated: the places are shuffled
with the seed and tried in that order until --count of them build.

The tracked source is never touched. Each worker has its own copy of the
tracked files under the scratch folder (TMPDIR by default), with its own build
folder (through ccache where it is installed), and puts its faults there only.
A copy is brought back in line with the checkout at the start of every run, so
that a run stopped in any way leaves nothing behind that matters.

Outcomes: caught (the build passes and a test fails or crashes), survived (all
pass), timed out (no test failed but one ran past --test-timeout; not counted
as caught), unbuilt (the build fails; not counted). Not run by CI: it takes
minutes per unit.

  tools/mutate/mutate.py --file core/foundation/callnet/callnet.cpp \\
      --target test_callnet --tests '^callnet$' --seed 7 --count 20 --workers 3

A --file may carry a line range, core/x/x.cpp:120-300, to put faults only
where the file handles its input. Code built only with the sanitizers (the
heap's keeper, the fork order's witness) needs --preset asan: in the default
build a fault there changes nothing and survives.
"""

import argparse
import concurrent.futures
import hashlib
import json
import os
import random
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

COMPARISONS = {"<": ["<=", ">"], "<=": ["<", ">"], ">": [">=", "<"], ">=": [">", "<"], "==": ["!="], "!=": ["=="]}
# An operator between spaces: leaves out templates (<T>), streams (<<), arrows
# and includes, which the code writes without spaces.
COMPARISON = re.compile(r"(?<=\s)(<=|>=|==|!=|<|>)(?=\s)")
LOGICAL = re.compile(r"(?<=\s)(&&|\|\|)(?=\s)")
CONSTANT = re.compile(r"(?<![\w.])(\d+)(?![\w.'])")
STRING = re.compile(r'"(?:[^"\\]|\\.)*"|\'(?:[^\'\\]|\\.)*\'')
# ctest's line for a test that ran out of time, and for one that failed.
CTEST_TIMEOUT = re.compile(r"\*\*\*Timeout")
CTEST_FAILED = re.compile(r"Test\s+#\d+: (\S+) \.*\s*(\*\*\*Failed|\*\*\*Exception|Subprocess aborted|Child aborted|"
                          r"\*\*\*Not Run|Exit code)")


def code_part(line):
    """The line with string and character literals blanked and comments cut."""
    masked = STRING.sub(lambda m: " " * len(m.group(0)), line)
    cut = masked.find("//")
    return masked if cut < 0 else masked[:cut] + " " * (len(masked) - cut)


def candidates(lines, first, last):
    """Every fault that fits the lines first..last (1-based): (line, kind, start, end, replacement)."""
    out = []
    in_block_comment = False
    for number in range(1, last + 1):
        line = lines[number - 1]
        stripped = line.strip()
        # Comments are followed from the top, so that a range starting inside one is read right.
        if in_block_comment:
            in_block_comment = "*/" not in stripped
            continue
        if stripped.startswith("/*"):
            in_block_comment = "*/" not in stripped
            continue
        if number < first or not stripped or stripped.startswith(("#", "//", "static_assert", "template")):
            continue
        code = code_part(line)
        for m in COMPARISON.finditer(code):
            for r in COMPARISONS[m.group(1)]:
                out.append((number, "comparison", m.start(1), m.end(1), r))
        for m in LOGICAL.finditer(code):
            out.append((number, "logical", m.start(1), m.end(1), "||" if m.group(1) == "&&" else "&&"))
        for m in CONSTANT.finditer(code):
            value = int(m.group(1))
            for r in sorted({value + 1, value - 1} - {-1}):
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
    return f"{number}:{start + 1}: {kind} {original!r} -> {replacement!r}" if kind != "drop" else f"{number}: drop {original!r}"


def run(command, cwd, timeout, env=None):
    """(exit code or None on a time-out, output). A time-out ends the command's whole process group."""
    with subprocess.Popen(command, cwd=cwd, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                          start_new_session=True) as process:
        try:
            output, _ = process.communicate(timeout=timeout)
            return process.returncode, output.decode(errors="replace")
        except subprocess.TimeoutExpired:
            os.killpg(process.pid, signal.SIGKILL)
            output, _ = process.communicate()
            return None, output.decode(errors="replace") + "\n(timed out)"
        except BaseException:
            os.killpg(process.pid, signal.SIGKILL)
            raise


def tracked_files(repo):
    listing = subprocess.run(["git", "ls-files", "-z"], cwd=repo, check=True, stdout=subprocess.PIPE).stdout
    return [name for name in listing.decode().split("\0") if name]


class Copy:
    """One worker's copy of the tracked source, with its own build folder."""

    def __init__(self, repo, folder, args):
        self.repo, self.folder, self.args = repo, folder, args
        self.build_dir = folder / "build" / args.preset
        self.env = dict(os.environ, CCACHE_BASEDIR=str(folder), CCACHE_NOHASHDIR="1")

    def sync(self, names):
        """Copies every tracked file whose bytes differ: also undoes a fault left by a run that was killed."""
        for name in names:
            source, target = self.repo / name, self.folder / name
            if not source.is_file():
                continue
            data = source.read_bytes()
            if target.is_file() and target.read_bytes() == data:
                continue
            target.parent.mkdir(parents=True, exist_ok=True)
            target.write_bytes(data)
            target.chmod(source.stat().st_mode & 0o777)

    def configure(self):
        if (self.build_dir / "build.ninja").is_file():
            return 0, ""
        command = ["cmake", "--preset", self.args.preset, "-DCMAKE_COMPILE_WARNING_AS_ERROR=ON",
                   "-DZPRT_BUILD_FRONTEND=OFF", "-DZPRT_BUILD_BENCH=OFF"]
        # ccache spares a worker most of each rebuild; without it every
        # fault rebuilds only what it touched, slower but the same.
        if shutil.which("ccache"):
            command += ["-DCMAKE_CXX_COMPILER_LAUNCHER=ccache", "-DCMAKE_C_COMPILER_LAUNCHER=ccache"]
        return run(command, self.folder, 600, self.env)

    def build(self, jobs=None):
        command = ["cmake", "--build", str(self.build_dir), "-j", str(jobs or self.args.jobs)]
        for t in self.args.target:
            command += ["--target", t]
        return run(command, self.folder, 1800, self.env)

    def test(self):
        # Each test has its own limit, so that one hung by the fault does not
        # hide a later test's failure.
        command = ["ctest", "--test-dir", str(self.build_dir), "-R", self.args.tests, "--output-on-failure",
                   "--timeout", str(self.args.per_test_timeout)]
        code, output = run(command, self.folder, self.args.test_timeout, self.env)
        failed = [m.group(1) for m in CTEST_FAILED.finditer(output)]
        if code == 0:
            return "survived", output, failed
        if failed:
            return "caught", output, failed
        if code is None or CTEST_TIMEOUT.search(output):
            return "timed out", output, failed
        return "caught", output, failed


def parse_file(given, repo):
    match = re.fullmatch(r"(.+?)(?::(\d+)-(\d+))?", given)
    name = match.group(1)
    lines = (repo / name).read_bytes().decode().splitlines(keepends=True)
    first, last = (int(match.group(2)), int(match.group(3))) if match.group(2) else (1, len(lines))
    return name, lines, first, min(last, len(lines))


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--file", action="append", required=True,
                        help="a unit's source file, optionally with :first-last lines (repeatable)")
    parser.add_argument("--target", action="append", required=True, help="build target (repeatable)")
    parser.add_argument("--tests", required=True, help="ctest -R regular expression")
    parser.add_argument("--preset", default="default", help="CMake configure preset for the copies")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--count", type=int, default=20, help="faults that build to put in")
    parser.add_argument("--workers", type=int, default=1, help="copies faulted in parallel")
    parser.add_argument("--jobs", type=int, default=1, help="build jobs for each worker")
    parser.add_argument("--test-timeout", type=int, default=300, help="seconds for the tests of one fault")
    parser.add_argument("--per-test-timeout", type=int, default=120, help="seconds for each test of one fault")
    parser.add_argument("--scratch", help="folder for the copies (kept between runs; default: under TMPDIR)")
    parser.add_argument("--report", help="JSON file for the results")
    parser.add_argument("--list", action="store_true", help="only list the faults drawn, in the order tried")
    args = parser.parse_args()

    repo = Path(subprocess.run(["git", "rev-parse", "--show-toplevel"], check=True, stdout=subprocess.PIPE)
                .stdout.decode().strip())
    units = [parse_file(given, repo) for given in args.file]
    pool = [(name, fault) for name, lines, first, last in units for fault in candidates(lines, first, last)]
    texts = {name: lines for name, lines, _, _ in units}
    order = list(pool)
    random.Random(args.seed).shuffle(order)
    print(f"{', '.join(args.file)}: {len(pool)} places for a fault, seed {args.seed}", flush=True)
    if args.list:
        for name, fault in order[:args.count]:
            print(f"{name}:{describe(texts[name], fault)}")
        return 0

    # One scratch folder for each checkout, so that two checkouts never share a copy.
    tag = hashlib.sha256(str(repo).encode()).hexdigest()[:12]
    scratch = Path(args.scratch) if args.scratch else Path(tempfile.gettempdir()) / f"zprt-mutate-{tag}"
    names = tracked_files(repo)
    copies = [Copy(repo, scratch / f"copy{k}", args) for k in range(args.workers)]

    def prepare(copy):
        copy.sync(names)
        # The first copy fills the compiler cache with all the cores the run may use; the others then hit it.
        for step in (copy.configure, lambda: copy.build(args.workers * args.jobs)):
            code, output = step()
            if code != 0:
                return f"{copy.folder}: the unchanged source does not build:\n{output[-4000:]}"
        outcome, output, _ = copy.test()
        return None if outcome == "survived" else f"{copy.folder}: the tests fail without a fault:\n{output[-4000:]}"

    started = time.monotonic()
    for copy in copies:
        if problem := prepare(copy):
            print(problem)
            return 2
    print(f"{args.workers} copies ready in {time.monotonic() - started:.0f} s under {scratch}", flush=True)

    lock = threading.Lock()
    results = {}  # index in order -> result
    state = {"next": 0, "built": 0, "running": 0}

    def take():
        """The next fault to try, or None once enough faults built or are building."""
        with lock:
            if state["next"] >= len(order) or state["built"] + state["running"] >= args.count:
                return None
            index = state["next"]
            state["next"] += 1
            state["running"] += 1
            return index

    def work(copy):
        while (index := take()) is not None:
            name, fault = order[index]
            lines = texts[name]
            target = copy.folder / name
            began = time.monotonic()
            target.write_text("".join(apply(lines, fault)))
            try:
                code, output = copy.build()
                if code != 0:
                    outcome, failed = "unbuilt", []
                else:
                    outcome, output, failed = copy.test()
            finally:
                target.write_text("".join(lines))
            result = {"file": name, "fault": describe(lines, fault), "outcome": outcome, "failed": failed,
                      "seconds": round(time.monotonic() - began)}
            with lock:
                state["running"] -= 1
                state["built"] += outcome != "unbuilt"
                results[index] = result
                print(f"[{state['built']}/{args.count}] {outcome:9} {name}:{result['fault']} "
                      f"({result['seconds']} s){' ' + ','.join(failed) if failed else ''}", flush=True)

    with concurrent.futures.ThreadPoolExecutor(args.workers) as executor:
        for future in [executor.submit(work, copy) for copy in copies]:
            future.result()

    # The first --count faults that built, in the seed's order: the same set whatever the workers' timing.
    tried = [results[i] for i in sorted(results)]
    kept, skipped = [], 0
    for r in tried:
        if r["outcome"] == "unbuilt":
            skipped += len(kept) < args.count
        elif len(kept) < args.count:
            kept.append(r)
    counts = {k: sum(r["outcome"] == k for r in kept) for k in ("caught", "survived", "timed out")}
    print(f"put in {len(kept)} (and {skipped} that did not build), caught {counts['caught']}, "
          f"timed out {counts['timed out']}, survived {counts['survived']}")
    for r in kept:
        if r["outcome"] != "caught":
            print(f"  {r['outcome']:9} {r['file']}:{r['fault']}")
    if args.report:
        Path(args.report).write_text(json.dumps({"files": args.file, "seed": args.seed, "faults": kept,
                                                 "unbuilt": skipped, **counts}, indent=1) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
