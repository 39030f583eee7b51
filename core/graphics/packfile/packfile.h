// The font pack "zsdl-fonts.dat" in the resource root: font files laid end to
// end, each behind the magic "ZSDLFONT", known only by the built-in record
// table of pfont names, offsets and sizes. A window opens one font of the pack
// as a file of its own, with the shapes and results of the C file functions,
// so that the font library reads it as a stream. The integrity check tells the
// controller at start-up whether the pack is the one the table was made from.
//
// Windows read the pack from one read-only shared mapping per resource root,
// made by the first window or check that needs it and shared by every window
// and thread; where the pack cannot be mapped, a window reads it through a
// file of its own. Any number of threads may read fonts at once; one window
// belongs to one thread at a time. The pack is read-only: one cut short on
// disk is seen by the windows opened after, but a window open across the cut
// would fault reading past the new end.
#pragma once

#include <cstddef>
#include <cstdint>

#include "callfile/callfile.h"
#include "platform/platform.h"

ZPRT_UNIT_DECLARE(packfile);

// The pack's file name in the resource root.
constexpr const char* packfile_file_name = "zsdl-fonts.dat";
// The magic before each font file.
constexpr uint32_t packfile_magic_size = 8;
// Bytes of a record's name field, with its terminating NUL.
constexpr uint32_t packfile_name_size = 64;

// Result codes of packfile_check_font_file_integrity.
constexpr int32_t packfile_integrity_sound = 1;
constexpr int32_t packfile_integrity_no_root = 2;
constexpr int32_t packfile_integrity_cannot_open = 3;
constexpr int32_t packfile_integrity_damaged = 4;
constexpr int32_t packfile_integrity_no_size = 11;
constexpr int32_t packfile_integrity_no_buffer = 12;
constexpr int32_t packfile_integrity_digest_start = 13;
constexpr int32_t packfile_integrity_read = 14;
constexpr int32_t packfile_integrity_digest_step = 15;
constexpr int32_t packfile_integrity_digest_stop = 16;

struct packfile_block_cache;
struct packfile_pack_map;

// One open font of the pack. `start` is the pack offset of the font's first
// byte, `size` its length, `position` the current position inside the font.
// A mapped window copies from the pack's mapping. Otherwise small reads go
// through a few cached blocks of the font, since the font library reads many
// small pieces at scattered places, and the pack file itself is positioned
// only when bytes must come from it.
struct packfile_window_t {
  callfile_t file;  // the pack, opened read-only for this window alone; null when mapped
  int32_t start;
  int32_t size;
  int32_t position;
  int32_t file_position;         // where the pack file stands, from start; -1 unknown
  packfile_block_cache* blocks;  // null until the first small read (or without memory)
  const uint8_t* bytes;          // the font's first byte in the mapping; null when read through `file`
  int32_t mapped;                // bytes of the font the mapping holds: `size`, or less in a pack cut short
  packfile_pack_map* map;        // the mapping this window holds, or null
};

// Opens the font of the first record named `name` (exact bytes). `mode` is not
// used. The window reads the pack in the resource root as the root paths give
// it now (a pack replaced, grown or cut on disk since it was mapped is mapped
// afresh), and succeeds only when the record's bytes in the pack start with the
// magic. A new window at position 0, owned by the caller (close it with
// packfile_fclose); null for an unknown name, a record out of range, a missing
// or short pack, a wrong magic or exhaustion, with nothing left open.
packfile_window_t* packfile_fopen(const char* name, const char* mode);

// Closes the pack file (or lets go of the mapping) and frees the window: 0.
// -1 for null, or when the file cannot be closed (the window then stays
// allocated, and a later call may free it).
int packfile_fclose(packfile_window_t* window);

// Moves the position: whence 0 to `offset`, 1 by `offset` from the position,
// 2 by `offset` from the font's end. A position past the end is allowed (reads
// there return nothing); a negative one is not. 0, or -1 with the position
// unchanged for null, a bad whence or offset, or a position that the pack
// offset cannot hold.
int packfile_fseek(packfile_window_t* window, long offset, int whence);

// The position; -1 for null.
long packfile_ftell(packfile_window_t* window);

// Reads up to `count` elements of `size` bytes from the position into
// `buffer`, which must hold size × count bytes. A request for more than the
// font has left shrinks to the whole elements that fit. Returns the elements
// read (the position moves by the bytes read); 0 for a null or zero argument,
// a product of more than 32 bits, a position at or past the font's end, or
// when the pack cannot be read there.
size_t packfile_fread(void* buffer, size_t size, size_t count, packfile_window_t* window);

// The font's bytes in memory: when `window` reads from the pack's mapping and
// the mapping holds the whole font, its first byte, valid until the window is
// closed, with the font's size in *size (may be null). Null otherwise: read
// the font through packfile_fread. The bytes are read-only.
const uint8_t* packfile_fview(const packfile_window_t* window, size_t* size);

// Checks the pack in the resource root: its size every time, and its SHA-1
// when the resource root is new to the unit or the pack has not yet been found
// sound under it. The SHA-1 is spared for a pack file found sound before and
// unchanged since (same path, device, inode, size, modification and status
// times): in this process, or in an earlier one that left a stamp saying so in
// the config folder (root path slot 3), which the first sound check of a
// settled pack writes there. Writes a result code (packfile_integrity_*) to
// `*result` and returns 1 for packfile_integrity_sound, else 0; a null
// `result` gets 0 and nothing checked.
int packfile_check_font_file_integrity(int32_t* result);

// The built-in record table: its number of records, and record `index`'s name
// (the table's own NUL-terminated text), pack offset of its magic and font
// size. 1, or 0 (nothing written) for an index past the table or a null
// output.
uint32_t packfile_get_record_count();
int packfile_get_record(uint32_t index, const char** name, int32_t* offset, uint32_t* size);

// Test hook: with 1, windows and checks from now on read the pack through its
// file, as when it cannot be mapped; with 0 they map it again. Windows already
// open keep reading as they did.
void packfile_test_refuse_mapping(int refuse);

// Test hooks: the digests of the pack computed so far in this process; and
// forgetting the pack last found sound in this process, as a new process
// would start (the stamp in the config folder stays).
uint32_t packfile_test_digest_count();
void packfile_test_forget_sound_pack();
