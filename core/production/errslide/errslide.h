// Error slides: when a slide cannot be shown for a reason the user can act
// on, the slide task shows two pages built here from the built-in template
// instead: a message page (what went wrong, what to do, try again, maybe go
// back, a switch to the details) and a details page (the precise cause and a
// switch back). Each page is a complete slide document that parses and
// renders like any other.
//
// Every text put into a page (labels, file names, the address, network
// identifiers, messages) is written with "&", "<" and ">" escaped and the
// characters slide documents refuse replaced by U+FFFD, and the template is
// filled in one pass, so inserted text is never read for places again. A
// text is cut to the 768 characters a text run holds, and shorter still when
// the page would otherwise pass 65,536 bytes, so a long or strange message
// never makes a page fail.
//
// The builders keep no state; each call works on strings it frees on every
// path. Callable from any thread on objects that thread owns; the label
// object is only read.
#pragma once

#include <cstdint>

#include "mstring/mstring.h"
#include "ustring/ustring.h"
#include "zpuit/zpuit.h"

ZPRT_UNIT_DECLARE(errslide);

constexpr int32_t errslide_encoding_utf8 = 101;
constexpr int32_t errslide_encoding_utf16 = 102;

// The largest page, in bytes, and the longest text run, in characters.
constexpr int32_t errslide_max_page_bytes = 65536;
constexpr int32_t errslide_max_text_chars = 768;

// What the slide task knows of the request that failed. Strings are read,
// never changed; a file name given as 0 counts as empty.
struct errslide_request_t {
  int32_t encoding;             // 101 UTF-8, 102 UTF-16
  int32_t file_kind;            // not read
  int32_t page_mode;            // 1 or 2
  int32_t address_style;        // 1..10: the fonts for the address's script
  ustring_object_t address;     // non-empty
  ustring_object_t network;     // non-empty
  ustring_object_t site;        // non-empty
  ustring_object_t slide_file;  // shown on details pages
  ustring_object_t auxiliary_file;  // 0 when none
  zpuit_object_t labels;        // a loaded label object
  int32_t go_back;              // 1 adds the go-back button
};

// Components of a resource-path failure.
constexpr int32_t errslide_component_ip = 1;
constexpr int32_t errslide_component_dns = 2;
constexpr int32_t errslide_component_tcp = 3;
constexpr int32_t errslide_component_tls = 4;
constexpr int32_t errslide_component_http = 5;
constexpr int32_t errslide_component_fs = 6;

// A failure of the resource path: the network, the failing component with its
// version, and the issue, counted from 1 within the component. A network
// identifier given as 0 counts as empty.
struct errslide_failure_t {
  ustring_object_t network_id;
  int32_t component;
  uint32_t component_version;
  int32_t issue;
};

// Each builder replaces the content of `message` with the message page and of
// `details` with the details page, encoded as the request says (UTF-8
// without mark, or UTF-16 little-endian after FF FE), and writes its status:
// 1 on success. It returns 1, or 0 with the status of the first failure; 0 at
// once for a null status. Arguments are checked before anything is written;
// after a later failure the pages' content is unspecified. The message page
// is built first.

// The slide task's own findings, codes 1001..1007. Status 100 `message` is
// not a byte string; 101 `details` is not; 102 a code outside 1001..1007;
// 103 no request, an encoding other than 101..102, a page mode other than
// 1..2, an empty address, network or site, or no label object; 350 building
// failed (an address style outside 1..10, a label not found, no memory).
int errslide_build_from_genzsdl(mstring_object_t message, mstring_object_t details, int32_t code,
                                const errslide_request_t* request, int32_t* status);

// The document manager's findings, codes 2001..2009; `text` is the message
// the details page shows for 2005..2009 (read for every code). Status 200,
// 201, 202 (code outside 2001..2009) and 203 as above; 204 `text` is not a
// string; 350 building failed.
int errslide_build_from_manzsdl(mstring_object_t message, mstring_object_t details, int32_t code,
                                const errslide_request_t* request, ustring_object_t text, int32_t* status);

// Failures of the resource path, codes 3001..3007; 3005..3007 show the
// failure record. Status 300, 301, 302 (code outside 3001..3007) and 303 as
// above; 304 no failure record; 351 a working string could not be made; 355
// the template could not be filled; 356 building failed (a component outside
// 1..6 or an issue outside its list, a label not found).
int errslide_build_from_manucsr(mstring_object_t message, mstring_object_t details, int32_t code,
                                const errslide_request_t* request, const errslide_failure_t* failure,
                                int32_t* status);
