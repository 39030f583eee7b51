"""What the generators that build tables from the Unicode character database
share: reading its data files, checking the counts a database must give,
folding code points into ranges, writing a digest in C, and the command line
(--ucd <folder> --out <file.cpp>) with its error report.

Imported by tools/manizap-gen/manizap_gen.py and tools/unorm-gen/unorm_gen.py,
which put this folder on their module path.
"""

import argparse
import sys


class GenerationError(Exception):
    pass


def expect(expected, name, value):
    """Stops the generation when the count `name` is not what `expected` says."""
    if expected[name] != value:
        raise GenerationError("%s: %d, expected %d" % (name, value, expected[name]))


def data_lines(path):
    """The fields of every data line of a UCD file, comments removed."""
    with open(path, encoding="utf-8") as f:
        for line in f:
            data = line.split("#", 1)[0].strip()
            if data:
                yield [p.strip() for p in data.split(";")]


def span(text):
    """The first and last code point of "XXXX" or "XXXX..YYYY"."""
    parts = text.split("..")
    return int(parts[0], 16), int(parts[-1], 16)


def read_unicode_data(path):
    """General category, combining class and decomposition of every assigned
    code point (the First/Last pairs expanded)."""
    category, ccc, decomposition = {}, {}, {}
    first = None
    for fields in data_lines(path):
        cp = int(fields[0], 16)
        name = fields[1]
        if name.endswith(", First>"):
            first = cp
            continue
        start = cp
        if name.endswith(", Last>"):
            if first is None:
                raise GenerationError("U+%04X: range end without start" % cp)
            start, first = first, None
        for c in range(start, cp + 1):
            category[c] = fields[2]
            if int(fields[3]) != 0:
                ccc[c] = int(fields[3])
            if fields[5]:
                decomposition[c] = fields[5]
    return category, ccc, decomposition


def read_property(path, values=()):
    """Code points of a UCD list file whose fields after the code points are
    `values` (a property, or a property and its value); every listed one when
    `values` is empty."""
    wanted = list(values)
    result = set()
    for fields in data_lines(path):
        if fields[1:1 + len(wanted)] == wanted:
            first, last = span(fields[0])
            result.update(range(first, last + 1))
    return result


def ranges_of(code_points, value=None):
    """Maximal runs of consecutive code points; with `value`, runs of equal
    value. Rows of (first, last) or (first, last, value)."""
    rows = []
    for cp in sorted(code_points):
        v = value(cp) if value else None
        if rows and rows[-1][1] == cp - 1 and (value is None or rows[-1][2] == v):
            rows[-1][1] = cp
        else:
            rows.append([cp, cp] if value is None else [cp, cp, v])
    return [tuple(r) for r in rows]


def c_digest(d):
    return "{" + ", ".join("0x%02x" % b for b in d) + "}"


def run(name, description, generate):
    """The generators' command line: writes generate(ucd folder) to --out, or
    reports why the database gave no tables and returns 1."""
    parser = argparse.ArgumentParser(description=description)
    parser.add_argument("--ucd", required=True, help="folder of the Unicode 7.0.0 character database")
    parser.add_argument("--out", required=True, help="C++ source to write")
    args = parser.parse_args()
    try:
        text = generate(args.ucd)
    except (GenerationError, OSError, ValueError, KeyError, IndexError) as e:
        print("%s: %s" % (name, e), file=sys.stderr)
        return 1
    with open(args.out, "w", encoding="utf-8") as f:
        f.write(text)
    return 0
