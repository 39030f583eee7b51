// Files and folders reached only through path objects rooted at an existing
// folder. Every name is checked against one character set and must exist
// with exactly the given case, also on file systems that ignore case.
//
// Path objects and open files are plain heap records, not registry objects;
// each belongs to one thread at a time.
#pragma once

#include <cstdint>
#include <cstdio>

#include "platform/platform.h"

ZPRT_UNIT_DECLARE(callfile);

constexpr uint32_t callfile_text_capacity = 1026;      // a path object's text buffer
constexpr uint32_t callfile_file_path_capacity = 1282;  // a file's full path
constexpr uint32_t callfile_max_root_length = 511;      // a given root path, in bytes
constexpr uint32_t callfile_max_file_name = 128;
constexpr uint32_t callfile_max_dir_name = 512;

constexpr int32_t callfile_kind_read_only = 1;
constexpr int32_t callfile_kind_writable = 2;

// A folder to work in: a root and the levels entered below it.
struct callfile_path_record {
  uint32_t capacity;   // always callfile_text_capacity
  char* text;          // the folder as a C string, zero-filled buffer
  int32_t kind;        // callfile_kind_read_only or callfile_kind_writable
  int32_t open_files;  // files open through this object
  int32_t depth;       // levels entered with callfile_path_change_dir
};
using callfile_path_t = callfile_path_record*;

// A replace under way: its scratch and target paths, and whether a call on it failed (callfile.cpp).
struct callfile_replace_state;

// A file opened through a path object.
struct callfile_record {
  callfile_path_t path;
  FILE* stream;  // null once a failed close has released it
  int32_t last_op;                  // none, read or write: an update stream needs a seek between the two
  callfile_replace_state* replace;  // set for a replace's scratch file only
};
using callfile_t = callfile_record*;

// --- names ---------------------------------------------------------------------

// 1 when `name` is a valid file name: 1 to 128 bytes of A-Z a-z 0-9 ( ) , [ ] ^,
// plus - . _ ~ anywhere but first and last. 0 otherwise, and for null.
int callfile_validate_filename(const char* name);

// --- roots and levels ------------------------------------------------------------

// A root on the folder `path` (len bytes, below 512, no NUL among them), which
// must be an existing directory; read-only when read_only is 1, writable when
// 0. The text keeps the path as given. The caller owns the result (destroy it
// with callfile_path_destroy); null on failure.
callfile_path_t callfile_path_create_root_dir(uint32_t len, const char* path, int read_only);

// A read-only root on the resource-root override when one is set, else on
// ZIVARON_RESDIR ('/' appended); null unless it names an existing directory.
callfile_path_t callfile_path_create_root_resdir();

// A writable root on ZIVARON_OUTDIR ('/' appended); null unless it names an
// existing directory.
callfile_path_t callfile_path_create_root_outdir();

// Sets the resource-root override to the folder `path` (len bytes). 1, or 0
// when an override is already set, len is 0 or 512 and more, the path holds a
// NUL, or it is not an existing directory.
int callfile_path_setup_root_resdir(uint32_t len, const char* path);

// Forgets the resource-root override; always 1.
int callfile_path_reset_root_resdir();

// A new path object with the text and kind of `p`, no open files and depth 0;
// null for null, a bad kind or exhaustion. The caller owns it.
callfile_path_t callfile_path_create_full_copy(callfile_path_t p);

// Frees `p`. 1, or 0 for null or while files opened through it are open.
int callfile_path_destroy(callfile_path_t p);

// 1 when `name` (directory rule: up to 512 bytes, no "..") is an entry of the
// folder with exactly that case and is a directory, else 0.
int callfile_path_is_dir(callfile_path_t p, const char* name);

// The same test, then enters the folder: appends '/' (unless the text ends in
// one) and the name to the text and raises the depth. 1/0 (p unchanged on 0).
int callfile_path_change_dir(callfile_path_t p, const char* name);

// Writable roots only: creates the sub-folder `name` (directory rule), mode
// 0777 before the process's file mask. 1/0.
int callfile_path_make_dir(callfile_path_t p, const char* name);

// Writable roots at depth above 0 only: removes the (empty) folder `p` points
// at and steps back to its parent (the text is cut after its last '/'). 1/0.
int callfile_path_remove_dir(callfile_path_t p);

// --- files -------------------------------------------------------------------------
// Every name below follows the file rule and must exist with exactly its case.

// 1 when p's folder lists an entry spelled exactly `name`, byte for byte, as
// every call here requires: on a file system that ignores case an open of
// "A" finds "a", which this does not. For a file opened by its name, to
// tell whether the name is the entry's own. 0 when it does not or the name
// is refused; -1 when the folder could not be listed (errno tells why).
// The folder is listed only where the name in another case reaches the
// same entry (a folder that ignores case, a second link); elsewhere one
// lookup tells, whatever the folder holds.
int callfile_lists_file(callfile_path_t p, const char* name);

// The same answer for `name`, whose lookup in p's folder reached the file
// `device`/`inode` (through any link): for a file opened by its name, from
// the open file's own status, so that the answer is about the file read.
int callfile_names_file(callfile_path_t p, const char* name, uint64_t device, uint64_t inode);

// The size in bytes of the regular file `name`; -1 when the name is refused,
// the file is missing or not a regular file, or it is 2 GiB or more.
int32_t callfile_get_size(callfile_path_t p, const char* name);

// Writable roots only: deletes the file `name`. 1/0.
int callfile_remove(callfile_path_t p, const char* name);

// Opens `name`: for reading on a read-only root; on a writable root for update,
// without truncating an existing file (a shorter write leaves the old tail),
// creating a missing one. Raises p's open_files. The caller closes the result
// with callfile_close; null on failure.
callfile_t callfile_open(callfile_path_t p, const char* name);

// Opens the existing regular file `name` for reading only, on either kind of
// root: nothing is created and no write permission is needed. Raises p's
// open_files; the caller closes the result with callfile_close. Null on failure.
callfile_t callfile_open_read(callfile_path_t p, const char* name);

// The path object `f` was opened through; null for null.
callfile_path_t callfile_get_path(callfile_t f);

// Closes `f`: 1, with p's open_files lowered and the record freed. 0 for null,
// and 0 when the close reports an error (data may be lost): the record and
// the count are then kept, its stream is released, and a later close frees it.
int callfile_close(callfile_t f);

// Moves the position: whence 1 from the start, 2 from the current position, 3
// from the end (offset 0 or negative). 1/0.
int callfile_seek(callfile_t f, int32_t offset, int whence);

// The current position; -1 for null, on failure, and for a position past
// 2^31 - 1, which the result cannot carry (the call then counts as failed).
int32_t callfile_tell(callfile_t f);

// Reads up to len bytes (1..capacity) into buffer; *count gets the count read.
// 1, or 0 when nothing could be read (so at the end of the file) or an
// argument is refused.
int callfile_read(uint32_t capacity, void* buffer, uint32_t len, callfile_t f, uint32_t* count);

// Writable roots only: writes len bytes of data at the position. 1 when all
// were written (len 0 writes nothing and succeeds), else 0.
int callfile_write(callfile_t f, uint32_t len, const void* data);

// Reads the whole regular file `name` into the caller's buffer, the file
// opened to its end; *count gets the count. 0 when the file is missing, empty
// or larger than capacity, or when a read fails. Never creates or changes a
// file.
int callfile_read_buffer(uint32_t capacity, void* buffer, callfile_path_t p, const char* name, uint32_t* count);

// Opens `name` as callfile_open does (appending when append is 1), writes len
// bytes, closes. len 0 must come with null data and null data with len 0 (the
// file is then only created). 1 when all was written and the close succeeded.
int callfile_write_buffer(callfile_path_t p, const char* name, uint32_t len, const void* data, int append);

// Writable roots only: replaces the file `name` as a whole, so that it holds
// exactly the len bytes of data, or is left as it was. The bytes go to a new
// file in the same folder, which is flushed to disk and then renamed over
// `name`. len 0 and null data must go together (an empty file). Runs
// callfile_remove_scratch for `name` first. 1/0.
int callfile_replace_buffer(callfile_path_t p, const char* name, uint32_t len, const void* data);

// The same replace in steps, for bytes written a part at a time: the scratch
// file of `name` (callfile_remove_scratch run first), open for callfile_write,
// callfile_seek and callfile_tell (not for reading: callfile_read fails on
// it). callfile_replace_commit ends it; callfile_close abandons it, removing
// the scratch file and leaving `name` as it was. Raises p's open_files; null
// on failure.
callfile_t callfile_replace_begin(callfile_path_t p, const char* name);

// Ends the replace `f`: the scratch file is flushed to disk and renamed over
// its name, or removed when that fails, when a call on `f` failed (0 from
// callfile_write, callfile_seek or callfile_read, -1 from callfile_tell) or
// when its stream recorded an error (the file is then left as it was). Frees
// `f` and lowers its path's open_files whatever the outcome. 1/0; 0 and
// nothing done for null or a file callfile_replace_begin did not open.
int callfile_replace_commit(callfile_t f);

// Removes the scratch files a replace of `name` (file rule) left in p's
// folder when its process ended between making one and renaming it: entries
// named "." name "." eight lower-case hex digits ".tmp" that are regular files
// (a link is neither followed nor removed) and that no replace under way
// holds, in this process or another. A replace keeps its scratch file locked
// (an open file description's write lock) from its making to its rename or
// removal; a copy of its descriptor in a forked child keeps the lock too. On a
// file system that refuses locks the replace goes on unlocked and this removes
// nothing. No other entry is touched. Writable roots only. The count removed
// (0 for a folder that cannot be listed); -1 when refused.
int32_t callfile_remove_scratch(callfile_path_t p, const char* name);

// --- test hooks ------------------------------------------------------------------

// Replaces the call that locks a scratch file (null restores it): given a
// descriptor open for writing, 0 with the lock taken, or -1 with errno set.
void callfile_test_set_lock(int (*lock)(int fd));
// Called with the name once callfile_read_buffer has sized `name`, just
// before it opens it (null: none).
void callfile_test_set_read_buffer_opening(void (*hook)(const char* name));

// Called with the folder's text just before an exact-case check lists the
// folder (null: none).
void callfile_test_set_listing(void (*hook)(const char* folder));

// Benchmarks only: 1 makes every exact-case check list the folder, as each
// check did before a lookup in another case could spare it; 0 undoes it.
void callfile_test_set_list_always(int on);
