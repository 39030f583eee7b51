// Whole files read into, and written from, byte strings and byte streams,
// through the path objects and checked names of callfile.
#pragma once

#include <cstdint>

#include "callfile/callfile.h"
#include "mstream/mstream.h"
#include "mstring/mstring.h"

ZPRT_UNIT_DECLARE(callfileext);

// How callfileext_read_file ended.
constexpr int32_t callfileext_read_failed = 0;    // a refused argument, the heap, an open or a read that failed
constexpr int32_t callfileext_read_whole = 1;     // the file opened was read to its end
constexpr int32_t callfileext_read_no_file = 2;   // no regular file of exactly that name
constexpr int32_t callfileext_read_too_long = 3;  // the file opened holds more than fits (nothing added)

// Reads the file `name` opens onto the end of `ms`, to the file's end: its
// size is taken from the open file, and bytes it gains while read are read
// too, so a file another process renames over the name is read whole, old or
// new, never a mix of the two's sizes. The open never waits (a FIFO put under
// the name is no file) and only a regular file is read, and only when the
// folder lists it with exactly the given case (as callfile_names_file
// tells of the file opened), also on file systems that ignore case; an
// open, status or read that answers ESTALE (a file renamed over the name on a network or
// FUSE mount) opens the name again, a few times. Without append the string is emptied
// first (also when no file turns out there). One of the results above; with
// a failed read the string holds what was read so far.
int32_t callfileext_read_file(mstring_object_t ms, callfile_path_t p, const char* name, int append);

// The same as 1 for a whole file, or 0 (a bad argument changes nothing; a
// missing file, a total above 4 MiB, a failed read). An empty file succeeds
// with nothing added.
int callfileext_read_mstring(mstring_object_t ms, callfile_path_t p, const char* name, int append);

// Tests only: `hook` is called with the name just before a read opens its
// file (opened 0), once it is open and its size taken, before reading it
// (opened 1), and just before callfileext_create_mstring creates its file
// (opened 2); null: none.
void callfileext_test_set_open_hook(void (*hook)(const char* name, int opened));

// The calls of a read that the fault hook below may fail.
constexpr int callfileext_fault_open = 0;
constexpr int callfileext_fault_status = 1;
constexpr int callfileext_fault_read = 2;
// Tests only: `fault` is asked with the name before each of those calls; an
// answer other than 0 is the errno the call fails with, unmade. Null: none.
void callfileext_test_set_fault_hook(int (*fault)(const char* name, int call));

// Sets the size of `st` to its position plus the size of the file `name`
// opens (content beyond that is dropped), then writes the file's bytes at the
// position, to the file's end, as callfileext_read_file reads them. 1, or 0
// for a bad argument, a missing file or a size above 16 MiB (stream
// unchanged), or a failed read (the stream then holds what was read so far).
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

// Creates the file `name` on a writable root with exactly the bytes of `ms`
// (an empty string gives an empty file), flushed to disk, never over an
// existing entry (exclusive create): for keeping a damaged file's bytes aside
// without moving the name. 1; 0 with *exists (may be null) 1 when an entry of
// that name was there (nothing changed), else 0 (no file left behind).
int callfileext_create_mstring(callfile_path_t p, const char* name, mstring_object_t ms, int* exists);
