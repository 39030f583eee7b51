// Regions 1, 3 and 5: the slide document parsed, followed or rendered by the
// slide manager, and error slides built, parsed and rendered in its place.
#include <initializer_list>

#include "errslide/errslide.h"
#include "genzsdl/genzsdl_internal.h"
#include "xbutton/xbutton.h"

namespace {

// The handles in the request are lent from the record, among them the file name of the slide
// context. A request is therefore made before state 101 runs, which clears that context.
errslide_request_t internal_request(const genzsdl_record* r, ustring_object_t auxiliary) {
  return {r->encoding,
          r->in_file.kind,
          1,
          r->style,
          r->address,
          r->network_name,
          r->site_name,
          r->ctx_file.name,
          auxiliary,
          r->labels,
          r->navigation == genzsdl_navigation_button ? 1 : 0};
}

// What the first error slide said, kept for label 901's message should a
// second one follow: its code and whatever detail it showed.
void internal_note_slide_error(genzsdl_record* r, int32_t code, ustring_object_t detail,
                               const manucsr_fetch_error_t* error) {
  // The flag is set by state 101 and not here, so the slide built just before the first entry to
  // region 1 is noted, and one built after that leaves the first note alone.
  if (r->error_slide_built) return;
  r->error_slide_code = code;
  const ustring_object_t s = r->first_slide_error;
  // The string is started by the first call and extended by the later ones. Code 1004 with the
  // detail "a.x" gives "GENZSDL-1004: a.x", and an empty or zero detail leaves just
  // "GENZSDL-1004".
  int ok = ustring_from_string(s, "GENZSDL-", 0) == 1 && ustring_from_int32(s, code, 1) == 1;
  if (ok && detail != 0 && ustring_is_empty(detail) == 0) {
    ok = ustring_from_string(s, ": ", 1) == 1 && ustring_concat(s, detail) == 1;
  }
  // A path failure adds the network name and three numbers, so a component of 2, version of 1 and
  // detail of 7 end the note with ": <network> 2 1 7".
  if (ok && error != nullptr) {
    ok = ustring_from_string(s, ": ", 1) == 1 && ustring_concat(s, r->network) == 1;
    for (int32_t value : {error->component, error->version, error->detail}) {
      ok = ok && ustring_from_string(s, " ", 1) == 1 && ustring_from_int32(s, value, 1) == 1;
    }
  }
  // Without the note label 901 still says what happened, only less.
  if (!ok) ustring_clear(s);
}

// A failed parse or render whose status the user can act on becomes an error
// slide: 1 when built, 0 when the status has none or the build failed.
int internal_raise_zsdl_slide_error(genzsdl_record* r, manzsdl_object_t manager, int32_t status) {
  // A row ties a manager status to the error slide's code and to the query that yields its detail
  // text. Status 101011, for example, becomes code 2006 with the validation text, while 101005
  // becomes 2001 with an empty text.
  struct row {
    int32_t status, code, message;  // message: 0 none, 1 XML, 2 validation, 3 memory, 4 images, 5 usability
  };
  static constexpr row rows[] = {{101005, 2001, 0}, {101006, 2002, 0}, {101008, 2003, 0},
                                 {101009, 2004, 0}, {101010, 2005, 1}, {101011, 2006, 2},
                                 {101012, 2007, 3}, {103007, 2008, 4}, {103008, 2009, 5}};
  const row* found = nullptr;
  for (const row& w : rows) {
    if (w.status == status) found = &w;
  }
  // A status without a row is no user error. The 0 makes the caller raise a technical error with
  // that status as its suffix.
  if (found == nullptr) return 0;
  const ustring_object_t text = ustring_object_create();
  if (text == 0) return 0;
  // The status of the detail query is not reported. If the query fails, the caller falls back to
  // the technical error for the original parse or render status.
  int32_t query = 0;
  int ok = 1;
  switch (found->message) {
    case 1:
      ok = manzsdl_parse_get_xml_error_info(manager, text, &query);
      break;
    case 2:
      ok = manzsdl_parse_get_validation_error_info(manager, text, &query);
      break;
    case 3:
      ok = manzsdl_parse_get_memory_usage_rules_error_info(manager, text, nullptr, &query);
      break;
    case 4:
      ok = manzsdl_render_get_pre_authored_images_error_info(manager, text, nullptr, &query);
      break;
    case 5: {
      // The record needs button storage supplied by the caller, but the slide uses just the text,
      // so both can live on the stack and be dropped here.
      manzsdl_button_result_t buttons[manzsdl_max_buttons];
      manzsdl_usability_record_t record{};
      record.buttons = buttons;
      ok = manzsdl_render_get_on_screen_usability_rules_error_info(manager, text, &record, &query);
      break;
    }
    default:
      break;
  }
  int32_t built = 0;
  const errslide_request_t request = internal_request(r, 0);
  // The details were read from the manager above, while it still held the failed document. The
  // build then writes both document fields, which state 102 parses later.
  ok = ok == 1 &&
       errslide_build_from_manzsdl(r->document, r->details_document, found->code, &request, text, &built) == 1;
  // The note has to be taken before the text is destroyed, as it appends the text's content.
  if (ok) internal_note_slide_error(r, found->code, text, nullptr);
  ustring_object_destroy(text);
  return ok;
}

// Carries the manager's status into the message as the zsdl suffix, so the number tells which step
// failed and the suffix tells why.
int internal_zsdl_fail(genzsdl_record* r, int32_t code, int32_t status) {
  return internal_genzsdl_fail(r, code, internal_suffix_zsdl, status);
}

// Appends one empty button record per button of the document, then has the
// manager fill them; on a failure every record made is destroyed.
int internal_make_buttons(genzsdl_record* r, int32_t create_code, int32_t fill_code) {
  // The count comes from r->info, so the document info must have been read for the current
  // document first. With zero buttons the loop is skipped and the manager is still asked to fill
  // the list.
  for (int32_t i = 0; i < r->info.buttons; ++i) {
    const xbutton_object_t button = xbutton_object_create();
    if (button == 0 || list_add_object(r->buttons, button) < 0) {
      // This button never reached the list, so the loop below would miss it. The listed ones are
      // destroyed before the purge, since their handles can be read only through the list.
      xbutton_object_destroy(button);
      for (int32_t k = list_get_count(r->buttons) - 1; k >= 0; --k) {
        xbutton_object_destroy(list_get_item_object_by_ref(r->buttons, static_cast<uint32_t>(k)));
      }
      list_purge(r->buttons);
      // A recorded failure returns 1 like success does, because the step itself ran. Callers must
      // look for region 7 to tell the two apart.
      return internal_genzsdl_fail(r, create_code);
    }
  }
  int32_t status = 0;
  if (manzsdl_helper_get_button_list(r->slide, r->buttons, &status) != 1)
    return internal_zsdl_fail(r, fill_code, status);
  return 1;
}

// The abort check of the document states: region 8 at the end of the step.
int internal_then_abort(genzsdl_record* r, int ok) {
  // An abort overrides whichever region the state has just entered, except region 7, so an error
  // already recorded still gets reported. A step that failed outright is passed on untouched.
  if (ok && r->abort && r->region != 7) internal_genzsdl_enter(r, 8, 0);
  return ok;
}

// --- region 1 ------------------------------------------------------------------

// A second error slide in one task: label 901 followed by what the first one
// said, in the quotation the label opens.
int internal_second_error_slide(genzsdl_record* r) {
  // The message is put together in a temporary string, and the task's global error is replaced
  // only once the whole text is ready. A note such as "GENZSDL-1003" is inserted after the label
  // text and closed with the quote mark.
  const ustring_object_t message = ustring_object_create();
  if (message == 0) return internal_genzsdl_fail(r, 10002);
  int32_t code = 0;
  if (zpuit_get_label_text_value(r->labels, 901, message) != 1) {
    code = 10003;
  } else if (ustring_concat(message, r->first_slide_error) != 1 || ustring_from_string(message, "'", 1) != 1) {
    code = 10004;
  } else if (ustring_full_copy(r->global_error, message) != 1) {
    code = 10005;
  }
  ustring_object_destroy(message);
  if (code != 0) return internal_genzsdl_fail(r, code);
  // The flag is set before region 7 is entered, marking the message as present for the end of the
  // task.
  r->global_error_set = 1;
  internal_genzsdl_enter(r, 7, 0);
  return 1;
}

// Runs one state per step: 101 prepares, 102 parses the two documents that the raiser built, 103
// reads the info and buttons, then rendering follows. A state that finds itself running twice in a
// row did not move on, and is treated as a technical error.
int internal_error_state(genzsdl_record* r) {
  internal_region& g = r->r[1];
  int32_t status = 0;
  switch (g.current) {
    case 101:
      if (internal_genzsdl_rerun(r)) return internal_genzsdl_fail(r, 10001);
      // This test must precede the assignment below, or the first error slide would be taken for a
      // second one. It also ends the loop that would arise if an error slide itself failed to
      // render.
      if (r->error_slide_built) return internal_second_error_slide(r);
      r->error_slide_built = 1;
      if (!internal_genzsdl_clear_slide_context(r)) return internal_genzsdl_fail(r, 10007);
      g.progress = 10;
      internal_genzsdl_next(r, 102);
      return 1;
    case 102:
      if (internal_genzsdl_rerun(r)) return internal_genzsdl_fail(r, 10008);
      // Clearing the context in state 101 has already emptied the slide manager, while the details
      // manager is emptied here before it parses.
      if (manzsdl_clear(r->details) != 1) return internal_genzsdl_fail(r, 10010);
      if (manzsdl_parse_perform(r->slide, r->encoding, r->version, 1, r->document, &status) != 1) {
        return internal_zsdl_fail(r, 10009, status);
      }
      if (manzsdl_parse_perform(r->details, r->encoding, r->version, 1, r->details_document, &status) != 1) {
        return internal_zsdl_fail(r, 10010, status);
      }
      g.progress = 90;
      internal_genzsdl_next(r, 103);
      return 1;
    case 103:
      if (internal_genzsdl_rerun(r)) return internal_genzsdl_fail(r, 10011);
      if (manzsdl_helper_get_document_info(r->slide, &r->info, &status) != 1) {
        return internal_zsdl_fail(r, 10012, status);
      }
      if (!internal_make_buttons(r, 10013, 10014)) return 0;
      // Region 7 here means the button helper recorded a failure. Going on would overwrite that
      // region with region 5.
      if (r->region == 7) return 1;
      // This makes region 5 render the details manager as well. Region 4 is skipped, so an error
      // slide is rendered without fetching auxiliary files.
      r->error_slide = 1;
      g.progress = 100;
      internal_genzsdl_enter(r, 5, 501);
      return 1;
    default:
      return internal_genzsdl_fail(r, 10015);
  }
}

// --- region 3 ------------------------------------------------------------------

int internal_parse_state(genzsdl_record* r);

int internal_follow_redirection(genzsdl_record* r) {
  // One redirection is followed per task. If the target is itself a redirection, error slide 1003
  // is built instead, which also stops two documents that point at each other from looping.
  if (r->redirect_followed) {
    if (!internal_genzsdl_raise_task_slide_error(r, 1003, 0)) return internal_genzsdl_fail(r, 10123);
    internal_genzsdl_enter(r, 1, 101);
    return 1;
  }
  r->redirect_followed = 1;
  int32_t status = 0;
  manzsdl_file_info_t target{};
  if (manzsdl_helper_get_redirect_info(r->slide, &target, &status) != 1) return internal_zsdl_fail(r, 10124, status);
  // The target and the session are lent by the manager, which the context's
  // clearing empties: copies are taken first.
  const ustring_object_t name = ustring_object_create();
  const setdata_object_t fields = setdata_object_create();
  const setdata_object_t session = setdata_object_create();
  // The chain below stops at its first failure and keeps that step's code, so the three
  // temporaries are released in one place whatever happened.
  int32_t code = 0;
  manzsdl_session_info_t info{};
  if (name == 0) {
    code = 10129;
  } else if (fields == 0 || session == 0) {
    code = fields == 0 ? 10130 : 10125;
  } else if (ustring_full_copy(name, target.name) != 1) {
    code = 10131;
  } else if (target.fields != 0 && setdata_full_copy(fields, target.fields) != 1) {
    code = 10132;
  } else if (manzsdl_helper_get_session_info(r->slide, &info, &status) != 1) {
    code = 10126;
  } else if (info.flag && info.data != 0 && setdata_full_copy(session, info.data) != 1) {
    code = 10127;
  } else if (!internal_genzsdl_clear_slide_context(r)) {
    code = 10134;
  } else {
    // The file info just lends the temporary name and fields, which are destroyed below, so the
    // context needs copies of its own. A redirection passes no entry, hence the 0.
    const internal_file_info file{name, target.kind, target.cache, fields};
    if (!internal_genzsdl_set_slide_context(r, genzsdl_navigation_redirect, &file, session, 0)) code = 10135;
  }
  ustring_object_destroy(name);
  setdata_object_destroy(fields);
  setdata_object_destroy(session);
  // Of the codes set in the chain, this is the one whose failure came with a manager status, so it
  // alone gets the suffix.
  if (code == 10126) return internal_zsdl_fail(r, code, status);
  if (code != 0) return internal_genzsdl_fail(r, code);
  r->r[3].progress = 100;
  // Region 2 starts over from its first state to fetch the target, whose document then comes back
  // through region 3.
  internal_genzsdl_enter(r, 2, 201);
  return 1;
}

// A slide goes through states 301 to 305 and on to region 4; a redirection leaves 302 for 306 and
// returns to region 2. Each step records its progress and names its successor before returning.
int internal_parse_state(genzsdl_record* r) {
  internal_region& g = r->r[3];
  int32_t status = 0;
  switch (g.current) {
    case 301:
      if (internal_genzsdl_rerun(r)) return internal_genzsdl_fail(r, 10103);
      g.progress = 80;
      if (manzsdl_parse_perform(r->slide, r->encoding, r->version, 1, r->document, &status) != 1) {
        // A status with a row in the table, such as 101009, becomes an error slide (2004) and the
        // task goes on in region 1. Other statuses end in region 7.
        if (!internal_raise_zsdl_slide_error(r, r->slide, status)) return internal_zsdl_fail(r, 10104, status);
        internal_genzsdl_enter(r, 1, 101);
        return 1;
      }
      internal_genzsdl_next(r, 302);
      return 1;
    case 302:
      if (internal_genzsdl_rerun(r)) return internal_genzsdl_fail(r, 10105);
      if (manzsdl_helper_get_document_info(r->slide, &r->info, &status) != 1) {
        return internal_zsdl_fail(r, 10106, status);
      }
      g.progress = 85;
      if (r->info.kind == manzsdl_kind_slide) {
        internal_genzsdl_next(r, 303);
      } else if (r->info.kind == manzsdl_kind_redirection) {
        internal_genzsdl_next(r, 306);
      } else {
        return internal_genzsdl_fail(r, 10107);
      }
      return 1;
    case 303: {
      if (internal_genzsdl_rerun(r)) return internal_genzsdl_fail(r, 10109);
      manzsdl_session_info_t info{};
      if (manzsdl_helper_get_session_info(r->slide, &info, &status) != 1) {
        return internal_zsdl_fail(r, 10110, status);
      }
      // The session data is lent by the manager, so it is copied. Without a session the field is
      // cleared, so that no earlier content passes for this slide's.
      if (info.flag) {
        if (setdata_full_copy(r->actual_session, info.data) != 1) return internal_genzsdl_fail(r, 10111);
      } else if (setdata_clear(r->actual_session) != 1) {
        return internal_genzsdl_fail(r, 10112);
      }
      g.progress = 90;
      internal_genzsdl_next(r, 304);
      return 1;
    }
    case 304:
      if (internal_genzsdl_rerun(r)) return internal_genzsdl_fail(r, 10113);
      if (!internal_make_buttons(r, 10114, 10115)) return 0;
      if (r->region == 7) return 1;
      g.progress = 95;
      internal_genzsdl_next(r, 305);
      return 1;
    case 305: {
      if (internal_genzsdl_rerun(r)) return internal_genzsdl_fail(r, 10116);
      manzsdl_next_info_t next{};
      if (manzsdl_helper_get_next_info(r->slide, &next, &status) != 1) return internal_zsdl_fail(r, 10117, status);
      if (next.flag) {
        r->next_flag = 1, r->next_delay = next.delay;
        r->next_file.kind = next.kind, r->next_file.cache = next.cache;
        if (ustring_full_copy(r->next_file.name, next.name) != 1) return internal_genzsdl_fail(r, 10118);
        if (next.fields != 0 && setdata_full_copy(r->next_file.fields, next.fields) != 1) {
          return internal_genzsdl_fail(r, 10119);
        }
      } else {
        // Without a next slide the fields are set back explicitly, so the result does not depend
        // on what they held before.
        r->next_flag = 0, r->next_delay = 0;
        r->next_file.kind = genzsdl_kind_none, r->next_file.cache = 0;
        if (ustring_clear(r->next_file.name) != 1) return internal_genzsdl_fail(r, 10120);
        if (setdata_clear(r->next_file.fields) != 1) return internal_genzsdl_fail(r, 10121);
      }
      g.progress = 100;
      internal_genzsdl_enter(r, 4, 401);
      return 1;
    }
    case 306:
      if (internal_genzsdl_rerun(r)) return internal_genzsdl_fail(r, 10122);
      g.progress = 100;
      return internal_follow_redirection(r);
    default:
      return internal_genzsdl_fail(r, 10136);
  }
}

// --- region 5 ------------------------------------------------------------------

int internal_render_state(genzsdl_record* r) {
  internal_region& g = r->r[5];
  int32_t status = 0;
  switch (g.current) {
    case 501:
      if (internal_genzsdl_rerun(r)) return internal_genzsdl_fail(r, 10137);
      g.progress = 90;
      // The slide is rendered first, and the details only for an error slide. On failure the
      // manager that failed is the one asked for the error text.
      for (const manzsdl_object_t manager : {r->slide, r->details}) {
        if (manager == r->details && !r->error_slide) break;
        if (manzsdl_render_perform(manager, 1, &status) != 1) {
          if (!internal_raise_zsdl_slide_error(r, manager, status)) {
            return internal_zsdl_fail(r, manager == r->slide ? 10138 : 10139, status);
          }
          // For a normal slide this leads to an error slide. If an error slide was already being
          // rendered, state 101 finds the flag set and ends with label 901.
          internal_genzsdl_enter(r, 1, 101);
          return 1;
        }
      }
      internal_genzsdl_next(r, 502);
      return 1;
    case 502: {
      if (internal_genzsdl_rerun(r)) return internal_genzsdl_fail(r, 10140);
      if (manzsdl_render_get_rendered_slide(r->slide, &r->lead, &r->vignette, &status) != 1) {
        return internal_zsdl_fail(r, 10141, status);
      }
      // The first call has filled the vignette from the slide. For an error slide it is emptied
      // and taken from the details, while the two leads stay separate.
      if (r->error_slide) {
        if (xrepresentation_clear(r->vignette) != 1) return internal_genzsdl_fail(r, 10142);
        if (manzsdl_render_get_rendered_slide(r->details, &r->details_lead, &r->vignette, &status) != 1) {
          return internal_zsdl_fail(r, 10143, status);
        }
      }
      g.progress = 100;
      internal_genzsdl_enter(r, 6, 0);
      return 1;
    }
    default:
      return internal_genzsdl_fail(r, 10144);
  }
}

}  // namespace

int internal_genzsdl_raise_task_slide_error(genzsdl_record* r, int32_t code, ustring_object_t auxiliary) {
  const errslide_request_t request = internal_request(r, auxiliary);
  int32_t status = 0;
  // The note follows a successful build, so a failed one leaves no trace in the first slide's
  // text. The caller decides on the technical error.
  if (errslide_build_from_genzsdl(r->document, r->details_document, code, &request, &status) != 1) {
    return 0;
  }
  internal_note_slide_error(r, code, auxiliary, nullptr);
  return 1;
}

// The error must not be null, as its fields are read unconditionally. It feeds both the slide's
// failure block and the numbers in the note.
int internal_genzsdl_raise_path_slide_error(genzsdl_record* r, int32_t code, ustring_object_t auxiliary,
                                            const manucsr_fetch_error_t* error) {
  const errslide_request_t request = internal_request(r, auxiliary);
  const errslide_failure_t failure{r->network, error->component, static_cast<uint32_t>(error->version), error->detail};
  int32_t status = 0;
  if (errslide_build_from_manucsr(r->document, r->details_document, code, &request, &failure, &status) != 1) {
    return 0;
  }
  internal_note_slide_error(r, code, auxiliary, error);
  return 1;
}

int internal_genzsdl_region_error(genzsdl_record* r) { return internal_then_abort(r, internal_error_state(r)); }
int internal_genzsdl_region_parse(genzsdl_record* r) { return internal_then_abort(r, internal_parse_state(r)); }
int internal_genzsdl_region_render(genzsdl_record* r) { return internal_then_abort(r, internal_render_state(r)); }
