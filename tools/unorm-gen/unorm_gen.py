#!/usr/bin/env python3
"""Builds the normalisation tables of the runtime from the Unicode character
database.

Reads UnicodeData.txt, CompositionExclusions.txt and
DerivedNormalizationProps.txt of one UCD folder and writes one C++ source
holding the canonical mapping table, the compatibility mapping table, the
combining class ranges, the order of the primary composites by their pair with
the smallest second code point of those pairs, and the SHA-1 digest of each of the three tables in the serialisation that the
takeoff check feeds to SHA-1. Every count the runtime relies on is checked
here; a database that does not give them stops the generation.

Usage: unorm_gen.py --ucd <folder> --out <file.cpp>
"""

import hashlib
import os
import sys

sys.dont_write_bytecode = True  # no cache files left in the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "ucd-common"))
from ucd_common import (  # noqa: E402
    GenerationError, c_digest, expect, ranges_of, read_property, read_unicode_data, run)

COMPAT_SLOTS = 18

# Hangul syllable arithmetic (Unicode chapter 3.12), used once here so that
# the runtime finds every syllable in its canonical table.
S_BASE, L_BASE, V_BASE, T_BASE = 0xAC00, 0x1100, 0x1161, 0x11A7
L_COUNT, V_COUNT, T_COUNT = 19, 21, 28
N_COUNT = V_COUNT * T_COUNT
S_COUNT = L_COUNT * N_COUNT

# What the Unicode 7.0 database must give.
EXPECTED = {
    "canonical rows": 13232,
    "hangul rows": 11172,
    "excluded rows": 1120,
    "singleton rows": 1035,
    "non-starter rows": 4,
    "exclusion list entries": 81,
    "primary composites": 12112,
    "compatibility rows": 3661,
    "longest compatibility mapping": 18,
    "class ranges": 317,
    "class ranges below U+10000": 270,
}


def check(name, value):
    expect(EXPECTED, name, value)


def build_tables(ucd):
    _, classes, decompositions = read_unicode_data(os.path.join(ucd, "UnicodeData.txt"))
    exclusion_list = read_property(os.path.join(ucd, "CompositionExclusions.txt"))
    full_exclusion = read_property(
        os.path.join(ucd, "DerivedNormalizationProps.txt"), ["Full_Composition_Exclusion"])
    check("exclusion list entries", len(exclusion_list))

    canonical = {}  # code point -> [first, second or -1]
    compatibility = {}  # code point -> mapping list
    for cp, field in decompositions.items():
        items = field.split()
        if items[0].startswith("<"):
            mapping = [int(x, 16) for x in items[1:]]
            compatibility[cp] = mapping
        else:
            mapping = [int(x, 16) for x in items]
            if not 1 <= len(mapping) <= 2:
                raise GenerationError("U+%04X: canonical mapping of %d code points" % (cp, len(mapping)))
            canonical[cp] = mapping + [-1] * (2 - len(mapping))

    hangul = 0
    for s in range(S_COUNT):
        cp = S_BASE + s
        if cp in canonical or cp in compatibility:
            raise GenerationError("U+%04X: Hangul syllable listed with a mapping" % cp)
        t = s % T_COUNT
        if t == 0:
            canonical[cp] = [L_BASE + s // N_COUNT, V_BASE + (s % N_COUNT) // T_COUNT]
        else:
            canonical[cp] = [cp - t, T_BASE + t]
        hangul += 1
    check("hangul rows", hangul)
    check("canonical rows", len(canonical))

    singletons = {cp for cp, m in canonical.items() if m[1] == -1}
    non_starters = {cp for cp, m in canonical.items()
                    if m[1] != -1 and (classes.get(cp, 0) != 0 or classes.get(m[0], 0) != 0)}
    excluded = singletons | non_starters | (exclusion_list & set(canonical))
    check("singleton rows", len(singletons))
    check("non-starter rows", len(non_starters))
    check("excluded rows", len(excluded))
    if excluded != full_exclusion:
        raise GenerationError("excluded rows differ from Full_Composition_Exclusion")
    check("primary composites", len(canonical) - len(excluded))

    # The runtime decomposes only the first mapping code point further and
    # takes the second as it is: make sure that holds for this database.
    for cp, (first, second) in canonical.items():
        if second in canonical or second in compatibility:
            raise GenerationError("U+%04X: second mapping code point U+%04X decomposes" % (cp, second))

    longest = max(len(m) for m in compatibility.values())
    check("longest compatibility mapping", longest)
    if len(compatibility[0xFDFA]) != COMPAT_SLOTS:
        raise GenerationError("U+FDFA does not map to %d code points" % COMPAT_SLOTS)
    check("compatibility rows", len(compatibility))

    ranges = ranges_of(classes, classes.get)
    check("class ranges", len(ranges))
    check("class ranges below U+10000", sum(1 for r in ranges if r[1] < 0x10000))

    canonical_rows = [(cp, m[0], m[1], 1 if cp in excluded else 0) for cp, m in sorted(canonical.items())]
    compat_rows = [(cp, m + [-1] * (COMPAT_SLOTS - len(m))) for cp, m in sorted(compatibility.items())]
    composition_order = sorted((i for i, row in enumerate(canonical_rows) if row[3] == 0),
                               key=lambda i: (canonical_rows[i][1], canonical_rows[i][2]))
    return canonical_rows, compat_rows, ranges, composition_order


def serial_int(value):
    """Big-endian in the fewest bytes that hold the value, but at least two."""
    length = max(2, (value.bit_length() + 7) // 8)
    return value.to_bytes(length, "big")


def digest_canonical(rows):
    h = hashlib.sha1()
    for cp, first, second, flag in rows:
        h.update(serial_int(cp) + serial_int(first) + (serial_int(second) if second != -1 else b"") + bytes([flag]))
    return h.digest()


def digest_compatibility(rows):
    h = hashlib.sha1()
    for cp, mapping in rows:
        h.update(serial_int(cp) + b"".join(serial_int(m) for m in mapping if m != -1))
    return h.digest()


def digest_classes(ranges):
    h = hashlib.sha1()
    for first, last, ccc in ranges:
        h.update(serial_int(first) + (serial_int(last) if last != first else b"") + bytes([ccc]))
    return h.digest()


def render(canonical_rows, compat_rows, ranges, composition_order):
    out = []
    w = out.append
    w("// Generated by tools/unorm-gen/unorm_gen.py from the Unicode 7.0.0 character")
    w("// database. Do not edit: run the generator again.")
    w("// clang-format off")
    w("#include \"unorm/unorm_tables.h\"")
    w("")
    w("namespace {")
    w("")
    w("constexpr unorm_canonical_row internal_unorm_ilt02_canonical_mapping_table[%d] = {" % len(canonical_rows))
    for cp, first, second, flag in canonical_rows:
        w("    {0x%04X, 0x%04X, %s, %d}," % (cp, first, "-1" if second == -1 else "0x%04X" % second, flag))
    w("};")
    w("")
    w("constexpr unorm_compatibility_row internal_unorm_ilt03_compatibility_mapping_table[%d] = {" % len(compat_rows))
    for cp, mapping in compat_rows:
        w("    {0x%04X, {%s}}," % (cp, ", ".join("-1" if m == -1 else "0x%04X" % m for m in mapping)))
    w("};")
    w("")
    w("constexpr unorm_class_range internal_unorm_ilt04_combining_class_table[%d] = {" % len(ranges))
    for first, last, ccc in ranges:
        w("    {0x%04X, 0x%04X, %d}," % (first, last, ccc))
    w("};")
    w("")
    w("// Rows of the canonical table that are primary composites, by (first, second).")
    w("constexpr uint16_t internal_unorm_composition_order[%d] = {" % len(composition_order))
    for i in range(0, len(composition_order), 12):
        w("    " + ", ".join(str(x) for x in composition_order[i:i + 12]) + ",")
    w("};")
    w("")
    w("}  // namespace")
    w("")
    w("const unorm_tables_t unorm_builtin_tables = {")
    w("    internal_unorm_ilt02_canonical_mapping_table, %d," % len(canonical_rows))
    w("    internal_unorm_ilt03_compatibility_mapping_table, %d," % len(compat_rows))
    w("    internal_unorm_ilt04_combining_class_table, %d," % len(ranges))
    w("    internal_unorm_composition_order, %d," % len(composition_order))
    w("    0x%04X," % min(canonical_rows[i][2] for i in composition_order))
    w("};")
    w("")
    w("const unorm_table_digests_t unorm_builtin_digests = {")
    w("    %s," % c_digest(digest_canonical(canonical_rows)))
    w("    %s," % c_digest(digest_compatibility(compat_rows)))
    w("    %s," % c_digest(digest_classes(ranges)))
    w("};")
    return "\n".join(out) + "\n"


def main():
    return run("unorm_gen", __doc__.split("\n\n")[0], lambda ucd: render(*build_tables(ucd)))


if __name__ == "__main__":
    sys.exit(main())
