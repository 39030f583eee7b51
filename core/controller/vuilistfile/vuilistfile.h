// What the recents and the favourites share about their files in the config
// folder: reading one into a tree (a damaged file is kept aside, never lost),
// checking its entries, and writing a list back whole in the tree view with
// an atomic replace.
#pragma once

#include <cstdint>

#include "callfile/callfile.h"
#include "mstring/mstring.h"
#include "ustring/ustring.h"
#include "xmlnode/xmlnode.h"
#include "xmltree/xmltree.h"

// A list's side of its file.
struct vuilistfile_state_t {
  callfile_path_t folder;  // writable root on the config folder; null until the first load
  int32_t keep_aside;      // the file on disk must be copied aside before it is replaced
  int32_t blocked;         // a damaged file could not be set aside: never written over until the next load
  int32_t unread;          // the last read failed for a cause not its content: read again before a save
  int32_t beyond_cap;      // the last read skipped entries beyond the list's cap (kept aside with the file)
  int32_t set_aside;       // those were copied aside to aside name 1..9 and the user not told yet; else 0
  int32_t aside_kept;      // the aside name 1..9 this state last copied bytes to; 0 for none
  uint64_t aside_digest;   // and a digest of those bytes, so that a read of them again copies nothing
  // Set by the list: the file's bytes last parsed (`parsed`, until the list
  // takes their entries) and those whose entries are the list's base
  // (`known`, as read or written), so that a read of the same bytes again
  // parses nothing. 0 for none.
  int32_t remember;
  mstring_object_t parsed;
  mstring_object_t known;
};

// Results of vuilistfile_read.
constexpr int32_t vuilistfile_none = 0;     // no file, or an empty one
constexpr int32_t vuilistfile_damaged = 1;  // its bytes kept aside (or blocked)
constexpr int32_t vuilistfile_parsed = 2;   // the tree holds the document
constexpr int32_t vuilistfile_failed = 3;   // no folder, or no file read (unread)
constexpr int32_t vuilistfile_same = 4;     // the file holds the known bytes: nothing parsed

// Makes the folder's root from the config folder of the root paths unless one
// is already made. 1/0.
int vuilistfile_open_folder(vuilistfile_state_t* s);
// Frees the root and zeroes the state.
void vuilistfile_close(vuilistfile_state_t* s);

// Reads `name` and parses it into `tree` (initialised here) with the file
// limits (or, when the file holds the state's known bytes, answers same
// with nothing parsed; remembering, the bytes parsed go to `parsed`):
// UTF-8, a declaration, 32,768 nodes, 32 levels, 262,144 characters,
// white space of texts collapsed and blank texts dropped, root `root`. The
// file opened is read to its end, whatever its size when the name was last
// seen (another process may rename its own save over the name meanwhile). A
// non-empty file that fails any of these is damaged: the bytes read are
// written to the first free name of name.bad, name.bad2 ... name.bad9,
// created exclusively (unless this state copied the same bytes aside
// before), and the name itself is never moved (the list's next save
// replaces it); no free name, a failed copy or a file too long to read
// blocks the state. An open or read that fails for any cause but the
// content, a refusal of the heap anywhere in the read or the parse included,
// sets nothing aside and is failed, with the state unread. One of the
// results above. The scratch files of `name` that a write cut short left
// beside it are removed first (callfile_remove_scratch).
int32_t vuilistfile_read(vuilistfile_state_t* s, const char* name, const char* root, xmltree_object_t tree);

// The text of an element `za` whose only child is a text node; false otherwise.
bool vuilistfile_entry_text(xmlnode_object_t child, xmlsource_span_t* text);
// Loads `reference` with the reference form of the address `text`; 0 when the
// text is no valid address (or the heap refuses).
int vuilistfile_reference(const xmlsource_span_t& text, ustring_object_t reference);
// `span` as a string's borrowed code points.
xmlsource_span_t vuilistfile_span(ustring_object_t string);

// One entry as written: its display text and its attributes in order.
struct vuilistfile_item_t {
  ustring_object_t display;
  int32_t count;
  const char* names[4];
  uint32_t values[4];
};
using vuilistfile_item_fn = bool (*)(const void* list, uint32_t index, vuilistfile_item_t* out);

// Writes `count` entries given by `item` as the document of root `root` into
// `name`, replacing the file whole (a failure leaves the old file as it
// was). A file whose load skipped entries is first copied aside as a damaged
// one is (noted in set_aside when they were beyond the cap). 1 when the
// file was replaced (*written 1); 0 otherwise: a blocked or unread state
// writes nothing and fails. The replace removes the scratch files of `name`
// that a write cut short left, as the read does. Remembering, the bytes
// written become the known ones.
int vuilistfile_write(vuilistfile_state_t* s, const char* name, const char* root, uint32_t count,
                      vuilistfile_item_fn item, const void* list, int32_t* written);

// When a write copied aside a file whose entries beyond the cap were
// skipped (beyond_cap), and that is not told yet: loads `out` with the aside
// file's name (name.bad, name.bad2 ...) and answers 1, the note taken. 0
// otherwise, or with the note kept when the heap refuses.
int vuilistfile_take_set_aside(vuilistfile_state_t* s, const char* name, ustring_object_t out);

// A digest of a reference form, so that a search compares whole strings only
// for the one that most likely matches.
uint32_t vuilistfile_key(ustring_object_t reference);

// A new copy of `source`; 0 on failure.
ustring_object_t vuilistfile_copy(ustring_object_t source);
// New strings for an entry read from the file: the reference form of the
// address `text` and the text itself. false (nothing made) when the text is
// no valid address or the heap refuses.
bool vuilistfile_entry_strings(const xmlsource_span_t& text, ustring_object_t* reference, ustring_object_t* display);
