// The request document sent with every slide and image request: which file
// is wanted and why, with the session fields, the target's file fields and
// the entry filled in by the user. Each forge function builds the document as
// nodes, writes it in the request layout and encodes it into `stream`,
// replacing its content: 101 UTF-8 after EF BB BF, 102 UTF-16 little-endian
// after FF FE. The module keeps no state.
//
// Every data-set or entry argument must be a live object of its class; an
// uninitialised set contributes no field and an uninitialised entry no entry
// field. An initialised set must be complete (1..16 pairs). Each function
// returns 1, or 0 for a wrong argument, an incomplete set or an exhausted
// heap; after a 0 the stream is either unchanged (refused arguments) or empty.
//
// An entry's value travels in the body also when it is concealed: the
// working string and the stream's previous bytes are overwritten before they
// are released or replaced.
#pragma once

#include <cstdint>

#include "entry/entry.h"
#include "mstream/mstream.h"
#include "setdata/setdata.h"

ZPRT_UNIT_DECLARE(zsdlreq);

constexpr int32_t zsdlreq_encoding_utf8 = 101;
constexpr int32_t zsdlreq_encoding_utf16 = 102;

// A slide document asked for by opening a site: session fields only.
int zsdlreq_forge_request_document_open(mstream_object_t stream, setdata_object_t session, int32_t encoding);
// A slide document asked for by a button: session fields, the target's file
// fields and the entry.
int zsdlreq_forge_request_document_button(mstream_object_t stream, setdata_object_t session,
                                          setdata_object_t file_fields, entry_object_t entry, int32_t encoding);
// A timed next slide: session and file fields.
int zsdlreq_forge_request_document_next(mstream_object_t stream, setdata_object_t session,
                                        setdata_object_t file_fields, int32_t encoding);
// A redirection: session and file fields.
int zsdlreq_forge_request_document_redirect(mstream_object_t stream, setdata_object_t session,
                                            setdata_object_t file_fields, int32_t encoding);
// An auxiliary image file: session fields and the image file's file fields.
int zsdlreq_forge_request_image_file(mstream_object_t stream, setdata_object_t session,
                                     setdata_object_t file_fields, int32_t encoding);
