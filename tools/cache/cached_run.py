#!/usr/bin/env python3
"""Runs a generator once for every build folder of a checkout.

  cached_run.py --cache DIR [--input FILE ...] --output FILE [--output FILE ...] -- COMMAND ...

The outputs of COMMAND are kept in DIR under a key of its words (each output
named by its place, not its path) and the contents of its input files; a
later run with the same key, from any build folder, copies them from there
instead of running COMMAND. A command that fails stores nothing.
"""

import argparse
import hashlib
import os
import shutil
import subprocess
import sys
import tempfile


def key_of(args):
    key = hashlib.sha1()
    outputs = [os.path.abspath(p) for p in args.output]
    for word in args.command:
        absolute = os.path.abspath(word)
        key.update((f"<output {outputs.index(absolute)}>" if absolute in outputs else word).encode() + b"\0")
    for path in args.input:
        with open(path, "rb") as f:
            key.update(hashlib.sha1(f.read()).digest())
    return key.hexdigest()


def copy(source, target):
    """Copies through a temporary name, so a reader never sees half a file."""
    os.makedirs(os.path.dirname(os.path.abspath(target)), exist_ok=True)
    tmp = target + ".tmp"
    shutil.copyfile(source, tmp)
    os.replace(tmp, target)


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--cache", required=True)
    parser.add_argument("--input", action="append", default=[])
    parser.add_argument("--output", action="append", required=True)
    parser.add_argument("command", nargs=argparse.REMAINDER)
    args = parser.parse_args(argv)
    if args.command[:1] == ["--"]:
        args.command = args.command[1:]
    if not args.command:
        parser.error("no command")

    folder = os.path.join(args.cache, key_of(args))
    stored = [os.path.join(folder, str(i)) for i in range(len(args.output))]
    if all(os.path.isfile(p) for p in stored):
        for source, target in zip(stored, args.output):
            copy(source, target)
        return 0

    result = subprocess.run(args.command)
    if result.returncode != 0:
        return result.returncode
    os.makedirs(args.cache, exist_ok=True)
    if not os.path.isdir(folder):
        tmp = tempfile.mkdtemp(dir=args.cache)
        os.chmod(tmp, 0o755)
        try:
            for i, output in enumerate(args.output):
                shutil.copyfile(output, os.path.join(tmp, str(i)))
            os.rename(tmp, folder)
        except OSError:
            shutil.rmtree(tmp, ignore_errors=True)  # stored meanwhile by another build, or no room
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
