#!/usr/bin/env python3
"""Builds the address character tables of the runtime from the Unicode
character database.

Reads UnicodeData.txt, DerivedCoreProperties.txt, DerivedNormalizationProps.txt,
ArabicShaping.txt, extracted/DerivedBidiClass.txt and CaseFolding.txt of one
UCD folder and writes one C++ source holding the seven tables of the address
pattern (character set, combining marks, joining types, eligible characters,
bidi classes, decimal digits, case folding) and the SHA-1 digest of each in the
text serialisation that the takeoff check feeds to SHA-1. Every count the
runtime relies on is checked here; a database that does not give them stops
the generation.

Usage: manizap_gen.py --ucd <folder> --out <file.cpp>
"""

import hashlib
import os
import sys

sys.dont_write_bytecode = True  # no cache files left in the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "ucd-common"))
from ucd_common import (  # noqa: E402
    GenerationError, c_digest, data_lines, expect, ranges_of, read_property, read_unicode_data, run, span)

# Joining types and bidi classes, numbered as the runtime numbers them.
JOINING_TYPES = ["", "C", "D", "L", "R", "T", "U"]
BIDI_CLASSES = ["UNDEFINED", "L", "R", "AL", "EN", "ES", "ET", "AN", "CS", "NSM", "BN", "B", "S", "WS",
                "ON", "LRE", "LRO", "RLE", "RLO", "PDF", "LRI", "RLI", "FSI", "PDI"]

EXCLUDED_CATEGORIES = {"Cc", "Cf", "Cs", "Co", "Zl", "Zp"}
MARK_CATEGORIES = {"Mn", "Mc", "Me"}
ELIGIBLE_CATEGORIES = {"Lu", "Ll", "Lt", "Lm", "Lo", "Mn", "Mc", "Nd"}
JOINERS = {0x200C, 0x200D}
# Eligible whatever their category says.
ALWAYS_ELIGIBLE = {0x002A, 0x002D, 0x00B7, 0x0375, 0x05F3, 0x05F4, 0x06FD, 0x06FE, 0x0F0B, 0x200C, 0x200D,
                   0x3007, 0x30FB}
# Combining symbols, musical symbols, ancient Greek musical notation; old
# Hangul jamo.
EXCLUDED_BLOCKS = [(0x20D0, 0x20FF), (0x1D100, 0x1D1FF), (0x1D200, 0x1D24F),
                   (0x1100, 0x11FF), (0xA960, 0xA97F), (0xD7B0, 0xD7FF)]
EXCLUDED_CODE_POINTS = {0x0640, 0x07FA, 0x302E, 0x302F, 0x3031, 0x3032, 0x3033, 0x3034, 0x3035, 0x303B}
# Kept in the eligible table as rows with flag 0.
INELIGIBLE_RANGES = [(0x018D, 0x018D), (0x01AA, 0x01AB), (0x01BA, 0x01BB), (0x01BE, 0x01BE), (0x025F, 0x025F),
                     (0x0277, 0x0277), (0x027C, 0x027C), (0x0673, 0x0673), (0x17A3, 0x17A4), (0x17D1, 0x17D1),
                     (0x17D3, 0x17D3), (0x17DD, 0x17DD), (0x2E2F, 0x2E2F)]

# What the Unicode 7.0 database must give.
EXPECTED = {
    "character set ranges": 603,
    "character set code points": 112806,
    "combining mark ranges": 240,
    "combining mark code points": 1813,
    "joining type ranges": 374,
    "joining C": 4,
    "joining D": 423,
    "joining L": 3,
    "joining R": 108,
    "joining T": 1414,
    "eligible ranges": 581,
    "eligible ranges with flag 1": 568,
    "eligible ranges with flag 0": 13,
    "eligible code points": 100918,
    "bidi ranges": 319,
    "bidi R": 876,
    "bidi AL": 290,
    "bidi NSM": 1083,
    "bidi EN": 20,
    "bidi AN": 10,
    "bidi ES": 1,
    "bidi BN": 2,
    "bidi ON": 28,
    "bidi other classes": 0,
    "decimal digit ranges": 48,
    "decimal digit code points": 480,
    "case folding rows": 1043,
    "case folding rows with one replacement": 975,
    "case folding rows with two replacements": 66,
    "case folding rows with none": 2,
    "all rows": 3208,
}


def check(name, value):
    expect(EXPECTED, name, value)


class Normaliser:
    """The canonical decomposition and composition the rules need, from
    UnicodeData and the composition exclusions."""

    def __init__(self, ccc, decomposition, exclusions):
        self.ccc = ccc
        self.canonical = {}
        for cp, field in decomposition.items():
            if not field.startswith("<"):
                self.canonical[cp] = [int(x, 16) for x in field.split()]
        self.composites = {}
        for cp, m in self.canonical.items():
            if len(m) == 2 and cp not in exclusions:
                self.composites[tuple(m)] = cp

    def nfd(self, cps):
        out = []
        for c in cps:
            out.extend(self._decompose(c))
        # Canonical order: stable sort of each run of non-starters.
        i = 0
        while i < len(out):
            if self.ccc.get(out[i], 0) == 0:
                i += 1
                continue
            j = i
            while j < len(out) and self.ccc.get(out[j], 0) != 0:
                j += 1
            out[i:j] = sorted(out[i:j], key=lambda c: self.ccc.get(c, 0))
            i = j
        return out

    def _decompose(self, c):
        if 0xAC00 <= c <= 0xD7A3:
            raise GenerationError("U+%04X: Hangul syllable in a folding" % c)
        if c not in self.canonical:
            return [c]
        out = []
        for m in self.canonical[c]:
            out.extend(self._decompose(m))
        return out

    def nfc(self, cps):
        d = self.nfd(cps)
        if not d:
            return d
        out = [d[0]]
        starter = 0 if self.ccc.get(d[0], 0) == 0 else None
        last = self.ccc.get(d[0], 0)
        for c in d[1:]:
            k = self.ccc.get(c, 0)
            if starter is not None and (last == 0 and len(out) - 1 == starter or last < k):
                composite = self.composites.get((out[starter], c))
                if composite is not None:
                    out[starter] = composite
                    continue
            if k == 0:
                starter = len(out)
            last = k
            out.append(c)
        return out


def size(rows):
    return sum(r[1] - r[0] + 1 for r in rows)


def build_tables(ucd):
    category, ccc, decomposition = read_unicode_data(os.path.join(ucd, "UnicodeData.txt"))
    ignorable = read_property(os.path.join(ucd, "DerivedCoreProperties.txt"), ["Default_Ignorable_Code_Point"])
    normalisation = os.path.join(ucd, "DerivedNormalizationProps.txt")
    nfkc_changes = read_property(normalisation, ["NFKC_QC", "N"])
    exclusions = read_property(normalisation, ["Full_Composition_Exclusion"])
    normaliser = Normaliser(ccc, decomposition, exclusions)

    charset = {cp for cp, gc in category.items() if gc not in EXCLUDED_CATEGORIES} | JOINERS
    charset_rows = ranges_of(charset)
    check("character set ranges", len(charset_rows))
    check("character set code points", len(charset))

    marks = {cp for cp in charset if category[cp] in MARK_CATEGORIES and cp not in nfkc_changes}
    mark_rows = ranges_of(marks)
    check("combining mark ranges", len(mark_rows))
    check("combining mark code points", len(marks))

    joining = {}
    for fields in data_lines(os.path.join(ucd, "ArabicShaping.txt")):
        cp = int(fields[0], 16)
        if fields[2] in ("C", "D", "L", "R") and cp not in nfkc_changes:
            joining[cp] = JOINING_TYPES.index(fields[2])
    for cp in marks:
        if category[cp] in ("Mn", "Me"):
            if cp in joining:
                raise GenerationError("U+%04X: mark with a joining type" % cp)
            joining[cp] = JOINING_TYPES.index("T")
    joining_rows = ranges_of(joining, joining.get)
    check("joining type ranges", len(joining_rows))
    for name in ("C", "D", "L", "R", "T"):
        check("joining " + name, sum(1 for v in joining.values() if JOINING_TYPES[v] == name))

    ineligible = set()
    for first, last in INELIGIBLE_RANGES:
        ineligible.update(range(first, last + 1))

    def eligible_by_rule(cp):
        if cp in ALWAYS_ELIGIBLE:
            return True
        if category[cp] not in ELIGIBLE_CATEGORIES or cp in nfkc_changes or cp in ignorable:
            return False
        if cp in EXCLUDED_CODE_POINTS or cp in ineligible:
            return False
        return not any(first <= cp <= last for first, last in EXCLUDED_BLOCKS)

    eligible = {cp for cp in charset if eligible_by_rule(cp)}
    eligible_rows = sorted([r + (1,) for r in ranges_of(eligible)] + [r + (0,) for r in INELIGIBLE_RANGES])
    for a, b in zip(eligible_rows, eligible_rows[1:]):
        if a[1] >= b[0]:
            raise GenerationError("eligible rows U+%04X and U+%04X overlap" % (a[0], b[0]))
    check("eligible ranges", len(eligible_rows))
    check("eligible ranges with flag 1", sum(1 for r in eligible_rows if r[2] == 1))
    check("eligible ranges with flag 0", sum(1 for r in eligible_rows if r[2] == 0))
    check("eligible code points", len(eligible))

    bidi = {}
    for fields in data_lines(os.path.join(ucd, "extracted", "DerivedBidiClass.txt")):
        first, last = span(fields[0])
        for cp in range(first, last + 1):
            if cp in eligible and fields[1] != "L":
                bidi[cp] = BIDI_CLASSES.index(fields[1])
    bidi_rows = ranges_of(bidi, bidi.get)
    check("bidi ranges", len(bidi_rows))
    named = ("R", "AL", "NSM", "EN", "AN", "ES", "BN", "ON")
    for name in named:
        check("bidi " + name, sum(1 for v in bidi.values() if BIDI_CLASSES[v] == name))
    check("bidi other classes", sum(1 for v in bidi.values() if BIDI_CLASSES[v] not in named))

    digits = {cp for cp in eligible if category[cp] == "Nd"}
    digit_rows = ranges_of(digits)
    check("decimal digit ranges", len(digit_rows))
    check("decimal digit code points", len(digits))
    if any(r[1] - r[0] != 9 for r in digit_rows):
        raise GenerationError("a run of decimal digits is not ten long")

    folding = {cp: [-1, -1] for cp in JOINERS}
    for fields in data_lines(os.path.join(ucd, "CaseFolding.txt")):
        cp = int(fields[0], 16)
        if fields[1] not in ("C", "F") or cp not in eligible:
            continue
        mapping = [int(x, 16) for x in fields[2].split()]
        if mapping == normaliser.nfd([cp]):
            continue
        if len(mapping) > 2:
            mapping = normaliser.nfc(mapping)
        if not 1 <= len(mapping) <= 2:
            raise GenerationError("U+%04X: folding of %d code points" % (cp, len(mapping)))
        folding[cp] = mapping + [-1] * (2 - len(mapping))
    folding_rows = [(cp, m[0], m[1]) for cp, m in sorted(folding.items())]
    check("case folding rows", len(folding_rows))
    check("case folding rows with one replacement", sum(1 for r in folding_rows if r[1] != -1 and r[2] == -1))
    check("case folding rows with two replacements", sum(1 for r in folding_rows if r[2] != -1))
    check("case folding rows with none", sum(1 for r in folding_rows if r[1] == -1))

    tables = [charset_rows, mark_rows, joining_rows, eligible_rows, bidi_rows, digit_rows, folding_rows]
    check("all rows", sum(len(t) for t in tables))
    return tables


# --- the check serialisation: one text line per row -----------------------------------


def hex_field(value):
    return "-%04X" % -value if value < 0 else "%04X" % value


def serialise(rows, last_field=None):
    """FIRST;LAST[;third]\n per row; `last_field` names the third field."""
    text = []
    for r in rows:
        fields = [hex_field(r[0]), hex_field(r[1])]
        if len(r) > 2:
            fields.append(last_field(r[2]))
        text.append(";".join(fields) + "\n")
    return "".join(text).encode("ascii")


def digests(tables):
    charset, marks, joining, eligible, bidi, digits, folding = tables
    forms = [
        serialise(charset),
        serialise(marks),
        serialise(joining, lambda v: JOINING_TYPES[v]),
        serialise(eligible, str),
        serialise(bidi, lambda v: BIDI_CLASSES[v]),
        serialise(digits),
        serialise(folding, hex_field),
    ]
    return [hashlib.sha1(f).digest() for f in forms]


def c_code(value):
    return "-1" if value < 0 else "0x%04X" % value


def render(tables):
    charset, marks, joining, eligible, bidi, digits, folding = tables
    out = []
    w = out.append
    w("// Generated by tools/manizap-gen/manizap_gen.py from the Unicode 7.0.0")
    w("// character database. Do not edit: run the generator again.")
    w("// clang-format off")
    w("#include \"manizap/manizap_tables.h\"")
    w("")
    w("namespace {")

    def plain(name, rows):
        w("")
        w("constexpr manizap_range %s[%d] = {" % (name, len(rows)))
        for first, last in rows:
            w("    {0x%04X, 0x%04X}," % (first, last))
        w("};")

    def valued(name, rows, names):
        w("")
        w("constexpr manizap_valued_range %s[%d] = {" % (name, len(rows)))
        for first, last, v in rows:
            w("    {0x%04X, 0x%04X, %d},  // %s" % (first, last, v, names[v]))
        w("};")

    plain("internal_manizap_ilt01_character_set_table", charset)
    plain("internal_manizap_ilt06_combining_marks_table", marks)
    valued("internal_manizap_ilt07_joining_type_table", joining, JOINING_TYPES)
    valued("internal_manizap_ilt08_eligible_characters_table", eligible, ["ineligible", "eligible"])
    valued("internal_manizap_ilt09_bidi_class_table", bidi, BIDI_CLASSES)
    plain("internal_manizap_ilt10_decimal_numbers_table", digits)
    w("")
    w("constexpr manizap_folding_row internal_manizap_ilt11_nfkc_case_folding_table[%d] = {" % len(folding))
    for cp, first, second in folding:
        w("    {0x%04X, %s, %s}," % (cp, c_code(first), c_code(second)))
    w("};")
    w("")
    w("}  // namespace")
    w("")
    w("const manizap_tables_t manizap_builtin_tables = {")
    w("    internal_manizap_ilt01_character_set_table, %d," % len(charset))
    w("    internal_manizap_ilt06_combining_marks_table, %d," % len(marks))
    w("    internal_manizap_ilt07_joining_type_table, %d," % len(joining))
    w("    internal_manizap_ilt08_eligible_characters_table, %d," % len(eligible))
    w("    internal_manizap_ilt09_bidi_class_table, %d," % len(bidi))
    w("    internal_manizap_ilt10_decimal_numbers_table, %d," % len(digits))
    w("    internal_manizap_ilt11_nfkc_case_folding_table, %d," % len(folding))
    w("};")
    w("")
    w("const manizap_table_digests_t manizap_builtin_digests = {")
    for d in digests(tables):
        w("    %s," % c_digest(d))
    w("};")
    return "\n".join(out) + "\n"


def main():
    return run("manizap_gen", __doc__.split("\n\n")[0], lambda ucd: render(build_tables(ucd)))


if __name__ == "__main__":
    sys.exit(main())
