// Whole files read into, and written from, byte strings and byte streams,
// through the path objects and checked names of callfile.
#pragma once

#include <cstdint>

#include "callfile/callfile.h"
#include "mstream/mstream.h"
#include "mstring/mstring.h"

ZPRT_UNIT_DECLARE(callfileext);

// Reads the whole file `name` onto the end of `ms`; without append the string
// is emptied first (also when the file then turns out missing). 1, or 0 for a
// bad argument (nothing changed), a missing file, a total above 4 MiB, or a
// failed read (the string then holds what was read so far). An empty file
// succeeds with nothing added.
int callfileext_read_mstring(mstring_object_t ms, callfile_path_t p, const char* name, int append);

// Tests only: `hook` is called with the name once a string read has sized and
// opened its file, before reading it (null: none).
void callfileext_test_set_opened(void (*hook)(const char* name));

// Sets the size of `st` to its position plus the file's size (content beyond
// that is dropped), then writes the file's bytes at the position, which ends
// at the new end. 1, or 0 for a bad argument, a missing file or a size above
// 16 MiB (stream unchanged), or a failed read (the stream then holds what was
// read so far).
int callfileext_read_mstream(mstream_object_t st, callfile_path_t p, const char* name);

// Writes the whole of `ms` (at least one byte) into `name` on a writable root:
// from the file's start without append, leaving any longer old tail in place,
// or at its end with append. The file is created when missing. 1 when every
// byte was written and the file closed cleanly; 0 otherwise (no file is
// created for a refused argument).
int callfileext_write_mstring(callfile_path_t p, const char* name, mstring_object_t ms, int append);

// The same with the bytes of `st` from its position to its end (at least one
// byte); the stream's position does not move.
int callfileext_write_mstream(callfile_path_t p, const char* name, mstream_object_t st, int append);

// Replaces the file `name` on a writable root as a whole: afterwards it holds
// exactly the bytes of `ms` (an empty string gives an empty file), or, on
// failure, whatever it held before. For files that are rewritten whole, such
// as lists kept between runs. 1/0.
int callfileext_replace_mstring(callfile_path_t p, const char* name, mstring_object_t ms);

// Renames the regular file `from` to `to` in the folder of a writable root,
// never over an existing entry: for keeping a damaged file aside under a new
// name. 1, or 0 (nothing changed) for a read-only or bad root, a refused
// name, the same name twice, a missing `from` or an existing `to`.
int callfileext_rename(callfile_path_t p, const char* from, const char* to);
