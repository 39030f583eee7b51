#!/usr/bin/env python3
"""Tests of the font-pack builder on small packs made in a temporary folder."""

import hashlib
import io
import os
import re
import subprocess
import sys
import tempfile
import unittest

from fontTools.ttLib import TTCollection, TTFont

SCRIPT = os.environ.get("ZPRT_FONTPACK_SCRIPT",
                        os.path.join(os.path.dirname(__file__), "../../tools/fontpack/fontpack.py"))
FONT_DIR = os.environ.get("ZPRT_FONT_DIR", "/usr/share/fonts")
NOTO = "truetype/noto/"

# A single font, a collection of four faces from separate files (listed in id
# order, written in face order), and the family's next record after it.
SMALL = f"""
# comment line
101-1-serif-r  0 {NOTO}NotoSansHebrew-Regular.ttf   NotoSansHebrew-Regular   0020 05D0
102-1c-sans-r  0 {NOTO}NotoSansArmenian-Regular.ttf NotoSansArmenian-Regular 0531
102-1c-sans-r  1 {NOTO}NotoSansArmenian-Bold.ttf    NotoSansArmenian-Bold    0531
102-1c-sans-r  3 {NOTO}NotoSerifLao-Bold.ttf        NotoSerifLao-Bold        0E81
102-1c-sans-r  2 {NOTO}NotoSerifLao-Regular.ttf     NotoSerifLao-Regular     0E81  # trailing comment
102-5-sans-b   0 {NOTO}NotoSansHebrew-Bold.ttf      NotoSansHebrew-Bold      05D0 05E9
"""


def run_builder(folder, manifest_text, *extra):
    manifest = os.path.join(folder, "test.manifest")
    with open(manifest, "w", encoding="ascii") as f:
        f.write(manifest_text)
    return subprocess.run(
        [sys.executable, SCRIPT, "--manifest", manifest, "--font-dir", FONT_DIR,
         "--pack", os.path.join(folder, "pack.dat"), "--gen-dir", os.path.join(folder, "gen"),
         "--depfile", os.path.join(folder, "pack.d"), *extra],
        capture_output=True, text=True)


def read(path, mode="rb"):
    with open(path, mode) as f:
        return f.read()


class SmallPack(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        # A folder a user might clone into: the builder and its dependency
        # file take every letter of it as it is.
        cls.tmp = tempfile.TemporaryDirectory(prefix="fontpack (copy) José's #1 $x: a&b ")
        cls.folder = cls.tmp.name
        cls.result = run_builder(cls.folder, SMALL, "--expect-records", "6", "--expect-entries", "3")
        cls.pack = read(os.path.join(cls.folder, "pack.dat")) if cls.result.returncode == 0 else b""

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def records(self):
        text = read(os.path.join(self.folder, "gen", "fontpack_records.inc"), "r")
        return [(n, int(o), int(s)) for n, o, s in re.findall(r'\{"([^"]+)", (\d+), (\d+)\}', text)]

    def test_builds(self):
        self.assertEqual(self.result.returncode, 0, self.result.stderr)

    def test_entries_lie_end_to_end_behind_the_magic(self):
        records = self.records()
        self.assertEqual([r[0] for r in records],
                         ["101-1-serif-r"] + ["102-1c-sans-r"] * 4 + ["102-5-sans-b"])
        offset = 0
        for name, start, size in dict.fromkeys(records):  # one per entry, in order
            self.assertEqual(start, offset, name)
            self.assertEqual(self.pack[start:start + 8], b"ZSDLFONT", name)
            offset = start + 8 + size
        self.assertEqual(offset, len(self.pack))
        # A single font goes in byte for byte.
        single = records[0]
        self.assertEqual(self.pack[8:8 + single[2]], read(os.path.join(FONT_DIR, NOTO, "NotoSansHebrew-Regular.ttf")))

    def test_size_and_digest_are_those_of_the_pack(self):
        text = read(os.path.join(self.folder, "gen", "fontpack_records.inc"), "r")
        self.assertIn(f"internal_packfile_file_size = {len(self.pack)};", text)
        digest = ", ".join(f"0x{b:02x}" for b in hashlib.sha1(self.pack).digest())
        self.assertIn(digest, text)

    def test_collection_holds_its_four_faces_in_face_order(self):
        _, start, size = self.records()[1]
        data = io.BytesIO(self.pack[start + 8:start + 8 + size])
        faces = [f["name"].getDebugName(6) for f in TTCollection(data, lazy=True).fonts]
        self.assertEqual(faces, ["NotoSansArmenian-Regular", "NotoSansArmenian-Bold",
                                 "NotoSerifLao-Regular", "NotoSerifLao-Bold"])

    def test_face_table_numbers_ids_by_family(self):
        text = read(os.path.join(self.folder, "gen", "fontpack_faces.inc"), "r")
        rows = re.findall(r'\{(\d+), "([^"]+)", (\d)\}', text)
        self.assertEqual(rows, [("1010001", "101-1-serif-r", "0"),
                                ("1020001", "102-1c-sans-r", "0"), ("1020002", "102-1c-sans-r", "1"),
                                ("1020003", "102-1c-sans-r", "3"), ("1020004", "102-1c-sans-r", "2"),
                                ("1020005", "102-5-sans-b", "0")])
        samples = read(os.path.join(self.folder, "gen", "fontpack_samples.inc"), "r")
        self.assertIn('{1020005, "102-5-sans-b", 0, "NotoSansHebrew-Bold", 2, {0x05D0, 0x05E9}}', samples)

    def test_depfile_names_every_font_read(self):
        # Read back as compilers write the format: a backslash before a space
        # or a hash sign, a dollar doubled; a backslash-newline continues.
        text = read(os.path.join(self.folder, "pack.d")).decode("utf-8").replace("\\\n", " ")
        words = re.findall(r"(?:\\[ #]|\$\$|[^\s\\$])+", text)
        paths = [re.sub(r"\\([ #])|\$(\$)", r"\1\2", w) for w in words]
        self.assertEqual(paths[0], os.path.join(self.folder, "pack.dat") + ":")
        fonts = {os.path.join(FONT_DIR, NOTO, f"{name}.ttf") for name in (
            "NotoSansHebrew-Regular", "NotoSansArmenian-Regular", "NotoSansArmenian-Bold",
            "NotoSerifLao-Bold", "NotoSerifLao-Regular", "NotoSansHebrew-Bold")}
        self.assertEqual(set(paths[1:]), fonts | {os.path.join(self.folder, "test.manifest"),
                                                  os.path.abspath(SCRIPT)})


class Refusals(unittest.TestCase):
    GOOD = f"101-1-serif-r 0 {NOTO}NotoSansHebrew-Regular.ttf NotoSansHebrew-Regular 05D0\n"
    CASES = [
        ("a face that does not map a sample",
         f"101-1-serif-r 0 {NOTO}NotoSansHebrew-Regular.ttf NotoSansHebrew-Regular 05D0 0E01\n", "U+0E01"),
        ("a face the file does not have",
         f"101-1-serif-r 0 {NOTO}NotoSansHebrew-Regular.ttf NotoSansHebrew-Bold 05D0\n", "has no face"),
        ("a missing font file",
         f"101-1-serif-r 0 {NOTO}NoSuchFont.ttf NoSuchFont 0041\n", "not found"),
        ("numbering that skips a record",
         f"101-2-serif-r 0 {NOTO}NotoSansHebrew-Regular.ttf NotoSansHebrew-Regular 05D0\n", "numbered 1"),
        ("a collection of three faces",
         "".join(f"101-1c-serif-r {k} {NOTO}NotoSansHebrew-Regular.ttf NotoSansHebrew-Regular 05D0\n"
                 for k in range(3)), "needs 4"),
        ("a face number used twice",
         "".join(f"101-1c-serif-r {min(k, 2)} {NOTO}NotoSansHebrew-Regular.ttf NotoSansHebrew-Regular 05D0\n"
                 for k in range(4)), "each once"),
        ("a record apart from its other faces",
         f"101-1-serif-r 0 {NOTO}NotoSansHebrew-Regular.ttf NotoSansHebrew-Regular 05D0\n"
         f"101-2-serif-b 0 {NOTO}NotoSansHebrew-Bold.ttf NotoSansHebrew-Bold 05D0\n"
         f"101-1-serif-r 0 {NOTO}NotoSansHebrew-Regular.ttf NotoSansHebrew-Regular 05D0\n", "not next to"),
        ("a name outside the pattern",
         f"101-1-serif-x 0 {NOTO}NotoSansHebrew-Regular.ttf NotoSansHebrew-Regular 05D0\n", "family-n-style-weight"),
        ("a path leaving the font folder",
         "101-1-serif-r 0 ../etc/passwd NotoSansHebrew-Regular 05D0\n", "relative path"),
    ]

    def test_refused_manifests_fail_and_keep_the_previous_pack(self):
        with tempfile.TemporaryDirectory() as folder:
            self.assertEqual(run_builder(folder, self.GOOD).returncode, 0)
            pack = read(os.path.join(folder, "pack.dat"))
            tables = read(os.path.join(folder, "gen", "fontpack_records.inc"))
            for what, manifest, message in self.CASES:
                with self.subTest(what):
                    result = run_builder(folder, manifest)
                    self.assertNotEqual(result.returncode, 0)
                    self.assertIn(message, result.stderr)
                    self.assertEqual(read(os.path.join(folder, "pack.dat")), pack)
                    self.assertEqual(read(os.path.join(folder, "gen", "fontpack_records.inc")), tables)
                    self.assertFalse(os.path.exists(os.path.join(folder, "pack.dat.tmp")))

    def test_expected_counts_are_enforced(self):
        with tempfile.TemporaryDirectory() as folder:
            result = run_builder(folder, self.GOOD, "--expect-records", "91")
            self.assertNotEqual(result.returncode, 0)
            self.assertIn("expected 91", result.stderr)


class FaceOfALargerCollection(unittest.TestCase):
    def test_is_taken_out_as_a_font_of_its_own(self):
        manifest = "101-1-serif-r 0 opentype/noto/NotoSansCJK-Regular.ttc NotoSansCJKkr-Regular AC00\n"
        with tempfile.TemporaryDirectory() as folder:
            result = run_builder(folder, manifest)
            self.assertEqual(result.returncode, 0, result.stderr)
            pack = read(os.path.join(folder, "pack.dat"))
            self.assertEqual(pack[8:12], b"OTTO")
            font = TTFont(io.BytesIO(pack[8:]))
            self.assertEqual(font["name"].getDebugName(6), "NotoSansCJKkr-Regular")
            self.assertIn(0xD55C, font.getBestCmap())


if __name__ == "__main__":
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../tools"))
    import test_report
    test_report.unittest_main()
