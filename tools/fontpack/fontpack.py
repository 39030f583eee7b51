#!/usr/bin/env python3
"""Builds the font pack "zsdl-fonts.dat" and the tables compiled with it.

The pack is the font files of a manifest laid end to end, each behind the
8-byte magic "ZSDLFONT", with no header and no index. The runtime knows the
records by a built-in table; this tool writes that table next to the pack:

  fontpack_records.inc  pfont names, entry offsets and font sizes, the pack's
                        size and SHA-1 (the font pack unit)
  fontpack_faces.inc    physical font id, pfont name and face index of each
                        record (the font objects)
  fontpack_samples.inc  the PostScript name and sample code points of each
                        record's face (tests)

A face is taken raw from its source: a single font file as it is; one face of
a larger collection as a font of its own; the faces of a collection record as
a collection of exactly those faces, sharing the tables they share in the
source. Every written face is read back and must have the expected PostScript
name and map its sample code points, or the build fails.

Everything is written under temporary names and renamed at the end, so a
failed run leaves the previous outputs as they were.

With --cache, a pack built once is kept in that folder under a key of
everything it is made from (this script, the manifest, the checks asked for
and each font file's path, size and time), and another build folder that
asks for the same pack links it from there instead of building it again.
"""

import argparse
import hashlib
import io
import os
import re
import shutil
import sys
import tempfile

from fontTools.ttLib import TTCollection, TTFont

MAGIC = b"ZSDLFONT"
NAME_FIELD = 64  # bytes of a record's name field, with the terminating NUL
MAX_SAMPLES = 8
# Offsets are int32 in the runtime, which refuses anything past this.
MAX_PACK_SIZE = 2147483639
NAME_RE = re.compile(r"^(1[0-9][0-9])-([1-9][0-9]*)(c?)-(serif|sans|mono)-(r|b|i|bi)$")


class BuildError(Exception):
    pass


class Row:
    """One line of the manifest: one pfont record."""

    def __init__(self, line_no, name, face, path, ps_name, samples):
        self.line_no = line_no
        self.name = name
        self.face = face
        self.path = path
        self.ps_name = ps_name
        self.samples = samples
        self.id = 0


def fail(message):
    raise BuildError(message)


def read_manifest(path):
    rows = []
    with open(path, encoding="ascii") as f:
        for line_no, line in enumerate(f, 1):
            text = line.split("#", 1)[0].split()
            if not text:
                continue
            if len(text) < 5:
                fail(f"{path}:{line_no}: expected name, face, file, face name and samples")
            name, face, file_name, ps_name = text[:4]
            if len(name) >= NAME_FIELD:
                fail(f"{path}:{line_no}: name longer than {NAME_FIELD - 1} bytes")
            if not face.isdigit() or int(face) > 3:
                fail(f"{path}:{line_no}: face must be 0 to 3")
            if os.path.isabs(file_name) or ".." in file_name.split("/"):
                fail(f"{path}:{line_no}: font file must be a relative path below the font folder")
            samples = []
            for s in text[4:]:
                if not re.fullmatch(r"[0-9A-Fa-f]{1,6}", s) or not 0 < int(s, 16) <= 0x10FFFF:
                    fail(f"{path}:{line_no}: bad sample code point {s!r}")
                samples.append(int(s, 16))
            if len(samples) > MAX_SAMPLES:
                fail(f"{path}:{line_no}: at most {MAX_SAMPLES} samples")
            rows.append(Row(line_no, name, int(face), file_name, ps_name, samples))
    if not rows:
        fail(f"{path}: no records")
    return rows


def group_entries(rows, manifest):
    """Groups the rows into pack entries and gives each row its physical font id."""
    entries = []
    seen = set()
    for row in rows:
        if entries and entries[-1][0].name == row.name:
            entries[-1].append(row)
            continue
        if row.name in seen:
            fail(f"{manifest}:{row.line_no}: {row.name} is not next to its other faces")
        seen.add(row.name)
        entries.append([row])

    per_family = {}
    for entry in entries:
        first = entry[0]
        m = NAME_RE.match(first.name)
        if not m:
            fail(f"{manifest}:{first.line_no}: {first.name!r} is not family-n-style-weight")
        family, number, collection = int(m.group(1)), int(m.group(2)), m.group(3) == "c"
        if not 101 <= family <= 128:
            fail(f"{manifest}:{first.line_no}: family {family} outside 101 to 128")
        expected = per_family.get(family, 0) + 1
        if number != expected:
            fail(f"{manifest}:{first.line_no}: {first.name} should be numbered {expected} in its family")
        count = 4 if collection else 1
        if len(entry) != count:
            fail(f"{manifest}:{first.line_no}: {first.name} needs {count} line(s), has {len(entry)}")
        if sorted(r.face for r in entry) != list(range(count)):
            fail(f"{manifest}:{first.line_no}: faces of {first.name} must be 0 to {count - 1}, each once")
        for k, row in enumerate(entry):
            row.id = family * 10000 + expected + k
        per_family[family] = expected + count - 1
    return entries


def source_face(font_dir, row, inputs):
    """Opens the face of a row in its source file, checking its PostScript name."""
    path = os.path.join(font_dir, row.path)
    if not os.path.isfile(path):
        fail(f"line {row.line_no}: {path} not found")
    inputs.add(os.path.abspath(path))
    with open(path, "rb") as f:
        tag = f.read(4)
    faces = 1
    if tag == b"ttcf":
        faces = len(TTCollection(path, lazy=True).fonts)
    for number in range(faces):
        font = TTFont(path, fontNumber=number if tag == b"ttcf" else -1, lazy=True,
                      recalcTimestamp=False, recalcBBoxes=False)
        if font["name"].getDebugName(6) == row.ps_name:
            return path, tag == b"ttcf", font
    fail(f"line {row.line_no}: {path} has no face {row.ps_name}")


def entry_bytes(font_dir, entry, inputs):
    """The font file of one pack entry."""
    if len(entry) == 1:
        path, in_collection, font = source_face(font_dir, entry[0], inputs)
        if not in_collection:
            with open(path, "rb") as f:
                return f.read()
        out = io.BytesIO()
        font.save(out, reorderTables=False)
        return out.getvalue()
    collection = TTCollection()
    collection.fonts = [source_face(font_dir, row, inputs)[2] for row in sorted(entry, key=lambda r: r.face)]
    out = io.BytesIO()
    collection.save(out, shareTables=True)
    return out.getvalue()


def check_entry(data, entry):
    """Reads the written faces back: name, face count and samples."""
    is_collection = data[:4] == b"ttcf"
    if data[:4] not in (b"\x00\x01\x00\x00", b"OTTO", b"true", b"ttcf"):
        fail(f"line {entry[0].line_no}: not a TrueType or OpenType font")
    if is_collection != (len(entry) == 4):
        fail(f"line {entry[0].line_no}: a collection record needs a collection and only it")
    if is_collection and len(TTCollection(io.BytesIO(data), lazy=True).fonts) != 4:
        fail(f"line {entry[0].line_no}: the collection must hold exactly four faces")
    for row in entry:
        font = TTFont(io.BytesIO(data), fontNumber=row.face if is_collection else -1, lazy=True)
        if font["name"].getDebugName(6) != row.ps_name:
            fail(f"line {row.line_no}: face {row.face} of {row.name} is not {row.ps_name}")
        cmap = font.getBestCmap() or {}
        missing = [f"U+{c:04X}" for c in row.samples if c not in cmap]
        if missing:
            fail(f"line {row.line_no}: {row.ps_name} ({row.name}) does not map {', '.join(missing)}")


def c_string(text):
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


def write_if_changed(path, text):
    """Writes through a temporary file; leaves an identical file untouched.
    Paths in the text are the system's bytes, given back as they came."""
    data = os.fsencode(text)
    try:
        with open(path, "rb") as f:
            if f.read() == data:
                return
    except OSError:
        pass
    tmp = path + ".tmp"
    with open(tmp, "wb") as f:
        f.write(data)
    os.replace(tmp, path)


def generated_header(manifest):
    return f"// Generated by tools/fontpack/fontpack.py from {os.path.basename(manifest)}. Do not edit.\n"


def write_tables(gen_dir, manifest, rows, records, size, digest):
    head = generated_header(manifest)
    lines = [head,
             f"constexpr uint32_t internal_packfile_record_count = {len(records)};",
             "constexpr internal_packfile_record internal_packfile_pfont_table[internal_packfile_record_count] = {"]
    for name, offset, length in records:
        lines.append(f"    {{{c_string(name)}, {offset}, {length}}},")
    lines.append("};")
    lines.append(f"constexpr int32_t internal_packfile_file_size = {size};")
    lines.append("constexpr uint8_t internal_packfile_file_digest[20] = {")
    lines.append("    " + ", ".join(f"0x{b:02x}" for b in digest) + "};")
    write_if_changed(os.path.join(gen_dir, "fontpack_records.inc"), "\n".join(lines) + "\n")

    lines = [head,
             f"constexpr uint32_t internal_libftext_pfont_count = {len(rows)};",
             "constexpr internal_libftext_pfont_record internal_libftext_pfont_table[internal_libftext_pfont_count] = {"]
    for row in rows:
        lines.append(f"    {{{row.id}, {c_string(row.name)}, {row.face}}},")
    lines.append("};")
    write_if_changed(os.path.join(gen_dir, "fontpack_faces.inc"), "\n".join(lines) + "\n")

    lines = [head,
             f"constexpr uint32_t fontpack_sample_count = {len(rows)};",
             "constexpr fontpack_sample_record fontpack_samples[fontpack_sample_count] = {"]
    for row in rows:
        codes = ", ".join(f"0x{c:04X}" for c in row.samples)
        lines.append(f"    {{{row.id}, {c_string(row.name)}, {row.face}, {c_string(row.ps_name)}, {len(row.samples)}, "
                     f"{{{codes}}}}},")
    lines.append("};")
    write_if_changed(os.path.join(gen_dir, "fontpack_samples.inc"), "\n".join(lines) + "\n")


TABLES = ("fontpack_records.inc", "fontpack_faces.inc", "fontpack_samples.inc")


def cache_key(args, rows):
    """A digest of everything the pack and its tables are made from."""
    key = hashlib.sha1()
    for path in (os.path.abspath(__file__), args.manifest):
        with open(path, "rb") as f:
            key.update(f.read())
    key.update(repr((args.expect_records, args.expect_entries, os.path.basename(args.manifest))).encode())
    for path in sorted({os.path.abspath(os.path.join(args.font_dir, row.path)) for row in rows}):
        st = os.stat(path)
        key.update(repr((path, st.st_size, st.st_mtime_ns)).encode())
    return key.hexdigest()


def place(source, target):
    """Puts a copy of source at target through a temporary name: a hard link where it can."""
    tmp = target + ".tmp"
    if os.path.exists(tmp):
        os.remove(tmp)
    try:
        os.link(source, tmp)
    except OSError:
        shutil.copyfile(source, tmp)
    os.replace(tmp, target)


def depfile_escape(path):
    """A path as a make-style dependency file spells it, as compilers write
    them: a backslash before a space or a hash sign, a dollar doubled."""
    return path.replace("$", "$$").replace("#", "\\#").replace(" ", "\\ ")


def write_depfile(args, inputs):
    if args.depfile:
        deps = " \\\n  ".join(sorted(depfile_escape(p) for p in inputs))
        write_if_changed(args.depfile, f"{depfile_escape(os.path.abspath(args.pack))}: \\\n  {deps}\n")


def from_cache(args, rows, key):
    """Takes the pack and its tables from the cache; False when it does not hold them."""
    folder = os.path.join(args.cache, key)
    if not all(os.path.isfile(os.path.join(folder, name)) for name in TABLES + ("pack",)):
        return False
    os.makedirs(os.path.dirname(os.path.abspath(args.pack)), exist_ok=True)
    os.makedirs(args.gen_dir, exist_ok=True)
    for name in TABLES:
        with open(os.path.join(folder, name), encoding="ascii") as f:
            write_if_changed(os.path.join(args.gen_dir, name), f.read())
    place(os.path.join(folder, "pack"), args.pack)
    inputs = {os.path.abspath(args.manifest), os.path.abspath(__file__)}
    inputs.update(os.path.abspath(os.path.join(args.font_dir, row.path)) for row in rows)
    write_depfile(args, inputs)
    print(f"fontpack: {os.path.basename(args.pack)}: from the cache ({key[:12]})")
    return True


def to_cache(args, key):
    """Keeps the pack just built; a folder appears whole or not at all."""
    os.makedirs(args.cache, exist_ok=True)
    folder = os.path.join(args.cache, key)
    if os.path.isdir(folder):
        return
    tmp = tempfile.mkdtemp(dir=args.cache)
    os.chmod(tmp, 0o755)
    try:
        for name in TABLES:
            shutil.copyfile(os.path.join(args.gen_dir, name), os.path.join(tmp, name))
        place(args.pack, os.path.join(tmp, "pack"))
        os.rename(tmp, folder)
    except OSError:
        shutil.rmtree(tmp, ignore_errors=True)  # another build stored it first, or no room: no cache


def build(args):
    rows = read_manifest(args.manifest)
    entries = group_entries(rows, args.manifest)
    if args.expect_records is not None and len(rows) != args.expect_records:
        fail(f"{args.manifest}: {len(rows)} records, expected {args.expect_records}")
    if args.expect_entries is not None and len(entries) != args.expect_entries:
        fail(f"{args.manifest}: {len(entries)} entries, expected {args.expect_entries}")
    key = None
    if args.cache:
        for row in rows:
            if not os.path.isfile(os.path.join(args.font_dir, row.path)):
                fail(f"line {row.line_no}: {os.path.join(args.font_dir, row.path)} not found")
        key = cache_key(args, rows)
        if from_cache(args, rows, key):
            return

    inputs = {os.path.abspath(args.manifest), os.path.abspath(__file__)}
    os.makedirs(os.path.dirname(os.path.abspath(args.pack)), exist_ok=True)
    os.makedirs(args.gen_dir, exist_ok=True)
    tmp_pack = args.pack + ".tmp"
    sha1 = hashlib.sha1()
    records = []
    offset = 0
    try:
        with open(tmp_pack, "wb") as out:
            for entry in entries:
                data = entry_bytes(args.font_dir, entry, inputs)
                check_entry(data, entry)
                if offset + len(MAGIC) + len(data) > MAX_PACK_SIZE:
                    fail("the pack would pass 2 GiB")
                for row in entry:
                    records.append((row.name, offset, len(data)))
                out.write(MAGIC)
                out.write(data)
                sha1.update(MAGIC)
                sha1.update(data)
                offset += len(MAGIC) + len(data)
    except BaseException:
        if os.path.exists(tmp_pack):
            os.remove(tmp_pack)
        raise

    write_tables(args.gen_dir, args.manifest, rows, records, offset, sha1.digest())
    os.replace(tmp_pack, args.pack)
    write_depfile(args, inputs)
    if key:
        to_cache(args, key)
    print(f"fontpack: {os.path.basename(args.pack)}: {len(rows)} records in {len(entries)} entries, "
          f"{offset} bytes, SHA-1 {sha1.hexdigest()}")


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--manifest", required=True, help="the manifest of pfont records")
    parser.add_argument("--font-dir", required=True, help="folder the manifest's font files are relative to")
    parser.add_argument("--pack", required=True, help="the pack file to write")
    parser.add_argument("--gen-dir", required=True, help="folder for the generated tables")
    parser.add_argument("--depfile", help="a make-style file listing the inputs read")
    parser.add_argument("--expect-records", type=int, help="fail unless the manifest has this many records")
    parser.add_argument("--expect-entries", type=int, help="fail unless the pack has this many entries")
    parser.add_argument("--cache", help="a folder of packs already built, shared by build folders")
    args = parser.parse_args(argv)
    try:
        build(args)
    except BuildError as e:
        print(f"fontpack: error: {e}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
