// What one slide button does: go to a slide file of the same site (101), go
// to another site (102), or leave to a URI (103). The record owns deep copies
// of the strings, data set, entry and address put into it; readers get the
// record's own handles, valid until the record is cleared, and must not
// destroy them. Set once after a clear; used by one thread at a time.
#pragma once

#include <cstdint>

#include "entry/entry.h"
#include "manizap/manizap.h"
#include "rootclass/rootclass.h"
#include "setdata/setdata.h"
#include "ustring/ustring.h"

ZPRT_UNIT_DECLARE(xbutton);

using xbutton_object_t = rootclass_object_t;

constexpr uint32_t xbutton_max_instances = 1024;

constexpr int32_t xbutton_kind_none = 100;
constexpr int32_t xbutton_kind_slide = 101;
constexpr int32_t xbutton_kind_site = 102;
constexpr int32_t xbutton_kind_uri = 103;

constexpr int32_t xbutton_nature_none = 200;
constexpr int32_t xbutton_nature_static = 201;
constexpr int32_t xbutton_nature_dynamic = 202;
constexpr int32_t xbutton_nature_embedded = 203;

constexpr int32_t xbutton_uri_none = 300;
constexpr int32_t xbutton_uri_http = 301;
constexpr int32_t xbutton_uri_https = 302;
constexpr int32_t xbutton_uri_mailto = 303;

// The nine words, in this order; an empty record holds kind 100, nature 200,
// URI kind 300 and zeros.
struct xbutton_data_t {
  int32_t kind;
  ustring_object_t file_name;     // kind 101
  int32_t file_nature;            // 201..203 for kind 101
  int32_t file_cache;             // as the slide gives it
  setdata_object_t file_fields;   // kind 101, optional
  entry_object_t entry;           // kind 101, optional
  manizap_zivaron_address_object_t address;  // kind 102
  ustring_object_t uri;           // kind 103
  int32_t uri_kind;               // 301..303 for kind 103
};

// A new empty record; 0 on failure.
xbutton_object_t xbutton_object_create();
// Releases the owned objects and the record. 1/0.
int xbutton_object_destroy(xbutton_object_t button);
// 1 when `handle` is a live record.
int xbutton_object_is(rootclass_object_t handle);
// Releases the owned objects; back to the empty values. 1/0.
int xbutton_clear(xbutton_object_t button);

// On an empty record only, takes the words of one kind:
//   101: nature 201..203, a file-name string, optional file fields (a data
//        set) and entry; no address, no URI, URI kind 300;
//   102: a live address; nature 200; nothing of 101 or 103;
//   103: a URI string and a URI kind 301..303; nature 200; nothing of 101 or 102.
// The cache word is taken as it is. Stores deep copies. 1; 0 with the record
// unchanged when refused, or left empty when a copy fails (an incomplete file
// fields set among them).
int xbutton_set_data(xbutton_object_t button, const xbutton_data_t* data);
// The nine words (handles borrowed). 1/0.
int xbutton_get_data(xbutton_object_t button, xbutton_data_t* out);
// Clears `target`, then deep-copies the source's words into it. 1 (at once
// for the same handle); 0 for a bad handle, or with the target empty when a
// copy fails.
int xbutton_full_copy(xbutton_object_t target, xbutton_object_t source);
