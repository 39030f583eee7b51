// Every event report and command pop, made from the interface table: one
// shape for all reports, one for all pops, and one marshaller per record
// type that moves the record's fields to or from the manager.
#include <type_traits>

#include "ctxlib/ctxlib.h"
#include "nlist/nlist.h"
#include "stringconv/stringconv.h"
#include "ustring/ustring.h"
#include "zprt_interface.h"

namespace {

// The table row of one event, built at compile time by ZPRT_EVENT. The last three fields are
// three-digit results that internal_report appends to `aaabnn` to form the public status.
struct internal_event_info {
  int32_t public_number;
  int32_t library;
  int32_t aaabnn;
  manzprt_area area;
  // Given when the manager is gone for an area other than the controller's, and passed to
  // internal_zprt_result as its fallback.
  int32_t catchall;
  // Result when a library object for a decoded text cannot be created; the entry-submit event also
  // uses the number after it, for the user's value.
  int32_t made;
  // Result when a text's bytes cannot be decoded; as with `made`, the entry-submit event uses the
  // next number for the value.
  int32_t decoded;
};

// The table row of one command, shared by the steps of internal_pop and by the fillers that turn
// the manager's command into a public record.
struct internal_command_info {
  int32_t public_number;
  int32_t library;
  int32_t aaabnn;
  manzprt_area area;
  // Whether the record may point into an argument pool. A pooled pop refuses a null pool id
  // pointer, since the client could not free the pool without the id.
  bool pooled;
  int32_t catchall;
  int32_t pool;
  // First of a run of results for failures while the record is filled. The fillers add offsets to
  // it, or subtract 1 where the array's own failure is numbered just before its items'.
  int32_t expose;
};

// The library objects an event's texts are decoded into, freed on every way out.
struct internal_event_scratch {
  // Zeroed, so the destructor can tell by a non-zero handle which objects were made, however early
  // a take gave up.
  manzprt_event_t event{};
  // Storage that event.gui points at for the GUI events, so the scratch must stay in place until
  // the handler has returned.
  manzprt_gui_t gui{};
  ~internal_event_scratch() {
    if (event.text != 0) nlist_int32_object_destroy(event.text);
    if (event.key != 0) ustring_object_destroy(event.key);
    if (event.input != 0) ustring_object_destroy(event.input);
  }
};

// --- event records -> the handler's event (0, or the public result of a refusal)

int32_t internal_take(const internal_event_info&, manzprt_object_t, const message_record*, internal_event_scratch&) {
  // Only the kind matters for these events; internal_report has checked it and sets the library's
  // number itself.
  return 0;
}

// The list is stored in the scratch before decoding starts, so a failed decoding still frees it.
int32_t internal_take(const internal_event_info& info, manzprt_object_t manager, const address_text_record* r,
                      internal_event_scratch& s) {
  s.event.text = nlist_int32_object_create();
  if (s.event.text == 0) return info.made;
  if (!internal_zprt_convert_nlist_int32(manager, s.event.text, r->text.length, r->text.data)) return info.decoded;
  return 0;
}

int32_t internal_take(const internal_event_info&, manzprt_object_t, const button_activation_record* r,
                      internal_event_scratch& s) {
  s.event.values[0] = r->site_id;
  s.event.values[1] = r->button_index;
  return 0;
}

// Negative screen or desktop numbers are refused here, while x and y may have either sign. The
// handler reads the values by position: site, screen, desktop, x, y.
int32_t internal_take(const internal_event_info&, manzprt_object_t, const site_place_record* r,
                      internal_event_scratch& s) {
  if (r->screen_id < 0) return 11;
  if (r->desktop_id < 0) return 12;
  const int32_t values[] = {r->site_id, r->screen_id, r->desktop_id, r->x, r->y};
  for (int i = 0; i < 5; ++i) s.event.values[i] = values[i];
  return 0;
}

// The limits are inclusive: 250 and 1000 pass, 249 and 1001 give result 11.
int32_t internal_take(const internal_event_info&, manzprt_object_t, const site_size_record* r,
                      internal_event_scratch& s) {
  if (r->user_size < 250 || r->user_size > 1000) return 11;
  s.event.values[0] = r->site_id;
  s.event.values[1] = r->user_size;
  return 0;
}

int32_t internal_take(const internal_event_info&, manzprt_object_t, const site_ref_record* r,
                      internal_event_scratch& s) {
  s.event.values[0] = r->site_id;
  return 0;
}

int32_t internal_take(const internal_event_info&, manzprt_object_t, const site_confirmation_record* r,
                      internal_event_scratch& s) {
  s.event.values[0] = r->site_id;
  s.event.values[1] = r->answer;
  return 0;
}

// The site placement without a site: the values start at the screen, and the two refusals are
// numbered one lower.
int32_t internal_take(const internal_event_info&, manzprt_object_t, const pastille_place_record* r,
                      internal_event_scratch& s) {
  if (r->screen_id < 0) return 10;
  if (r->desktop_id < 0) return 11;
  const int32_t values[] = {r->screen_id, r->desktop_id, r->x, r->y};
  for (int i = 0; i < 4; ++i) s.event.values[i] = values[i];
  return 0;
}

// Takes exactly one item: its key as a string, its value both as a string and as code points.
// Objects go straight into the scratch, so each early return leaves the freeing to its destructor.
int32_t internal_take(const internal_event_info& info, manzprt_object_t manager, const entry_submit_record* r,
                      internal_event_scratch& s) {
  if (r->item_count != 1) return 11;
  s.event.values[0] = r->site_id;
  s.event.key = ustring_object_create();
  if (s.event.key == 0) return info.made;
  s.event.input = ustring_object_create();
  if (s.event.input == 0) return info.made + 1;
  // A null item array is reported like an undecodable key, before items[0] is touched.
  if (r->items == nullptr || !internal_zprt_convert_ustring(manager, s.event.key, &r->items[0].key)) {
    return info.decoded;
  }
  // The value is the user's own text. One holding what is no character (a
  // pasted control character) is the handler's to tell the user of: it gets
  // the code points beside the string, which then stops short of them.
  s.event.text = nlist_int32_object_create();
  if (s.event.text == 0) return info.made + 1;
  const upil_buffer& value = r->items[0].input_text;
  if (!internal_zprt_convert_nlist_int32(manager, s.event.text, value.length, value.data)) return info.decoded + 1;
  // The conversion appends characters until it meets a code point it cannot take, so the string's
  // length afterwards is the index of the code point that stopped it.
  if (!stringconv_ustring_from_nlist(s.event.input, s.event.text)) {
    // Not stopped at what is no character: the string could not be made.
    uint32_t count = 0;
    const int32_t* items = nlist_int32_get_data(s.event.text, &count);
    const auto taken = static_cast<uint32_t>(ustring_length(s.event.input));
    // With four code points of which the third is no character, `taken` is 2 and items[2] fails
    // the character test, so the event goes on with a two-character string and all four code
    // points. If items[2] were a proper character, or nothing were left, the failure had another
    // cause and is refused. Negative code points are tested first because the cast would turn them
    // into large unsigned numbers.
    if (taken >= count || (items[taken] >= 0 && ustring_is_unicode_char(static_cast<uint32_t>(items[taken])))) {
      return info.decoded + 1;
    }
  }
  return 0;
}

// The GUI information: the interface's own checks (results of the run event;
// the change event's are one lower), then the record in library numbers.
int32_t internal_take(const internal_event_info& info, manzprt_object_t, const gui_information_record* r,
                      internal_event_scratch& s) {
  // The checks below are written with the run event's results; a scale factor refused as 14 there
  // becomes 13 for the change event.
  const int32_t shift = info.public_number == 1101001 ? 0 : 1;
  auto refuse = [&](int32_t result) { return result - shift; };
  constexpr int32_t scales[] = {500, 625, 750, 1000, 1250, 1500, 2000};
  auto bitmap_ok = [](int32_t f) { return f >= 3003001 && f <= 3003010; };
  if (r->gui_kind != 3001000 && r->gui_kind != 3001001) return refuse(11);
  // More displays or languages than the record can hold are refused before
  // anything is copied, with the display-count and repeated-language results.
  if (r->display_count > static_cast<int32_t>(manzprt_max_displays) ||
      (r->display_count > 0 && r->displays == nullptr)) {
    return refuse(13);
  }
  // The factor must equal one of the listed steps; a value between two of them, such as 1100, is
  // refused rather than rounded.
  for (int32_t i = 0; i < r->display_count; ++i) {
    bool known = false;
    for (int32_t sf : scales) known |= r->displays[i].scale_factor == sf;
    if (!known) return refuse(14);
  }
  if (!bitmap_ok(r->bitmap_format)) return refuse(15);
  if (!bitmap_ok(r->slide_bitmap_format)) return refuse(16);
  if (r->string_encoding < 3002000 || r->string_encoding > 3002002) return refuse(18);
  if (r->setting != 3005000 && r->setting != 3005001) return refuse(19);
  if (r->language_count < 1 || r->languages == nullptr) return refuse(20);
  // Checked before the entries are read or copied, because g.languages has room for
  // manzprt_max_languages only.
  if (r->language_count > static_cast<int32_t>(manzprt_max_languages)) return refuse(22);
  for (int32_t i = 0; i < r->language_count; ++i) {
    if (r->languages[i] < 3006000 || r->languages[i] > 3006002) return refuse(21);
  }
  if (r->current_language < 3006000 || r->current_language > 3006002) return refuse(23);

  // The public and library numbers differ only at the start of the range: 3003001 becomes 3003000,
  // 3003002 becomes 3003001, and 3003003 to 3003010 stay as they are.
  auto bitmap = [](int32_t f) { return f == 3003001 ? 3003000 : f == 3003002 ? 3003001 : f; };
  // Filled only after the checks above have passed, so the copying loops stay within the arrays of
  // the scratch's record.
  manzprt_gui_t& g = s.gui;
  g.kind = info.library;
  g.gui_kind = r->gui_kind;
  g.desktop_count = r->desktop_count;
  g.display_count = r->display_count;
  for (int32_t i = 0; i < r->display_count; ++i) {
    g.displays[i] = {r->displays[i].work_width, r->displays[i].work_height, r->displays[i].third,
                     r->displays[i].scale_factor};
  }
  g.bitmap_format = bitmap(r->bitmap_format);
  g.slide_bitmap_format = bitmap(r->slide_bitmap_format);
  // An unlisted mask format is not refused at this point but handed on as 0.
  g.mask_format = r->mask_format == 3004001 ? 3004000 : r->mask_format == 3004002 ? 3004001 : 0;
  // The encoding, setting and language numbers keep their order in both numberings, so a fixed
  // offset translates them: 3002001 becomes 3005001. This relies on the range checks above.
  g.string_encoding = r->string_encoding + 3000;
  g.setting = r->setting + 1000;
  g.language_count = r->language_count;
  for (int32_t i = 0; i < r->language_count; ++i) g.languages[i] = r->languages[i] + 1000;
  g.current_language = r->current_language + 1000;
  g.last_field = r->last_field;
  // The pointer leads into the same scratch object, which internal_report keeps alive across the
  // manager's call.
  s.event.gui = &s.gui;
  return 0;
}

// The shape of every event report: check the arguments, hold the controller, let the internal_take
// overload for the record type check and convert the fields, then run the manager's handler.
// Returns 1 with status 200, or 0 with the reason in `status`; a null `status` gives 0 alone.
template <class Record>
int internal_report(const internal_event_info& info, int32_t handle, const Record* record, int32_t* status) {
  if (status == nullptr) return 0;
  *status = 100;
  // The three-digit result is appended to the operation's number by the multiplication, so results
  // must stay below 1000.
  auto fail = [&](int32_t result) {
    *status = info.aaabnn * 1000 + result;
    return 0;
  };
  if (record == nullptr) return fail(1);
  // Declared before the scratch, so it is destroyed after it: the decoded texts are freed while
  // the controller's context is still held.
  internal_zprt_hold hold(handle);
  if (!hold.held()) return fail(5);
  // Checked after the hold, so a bad handle is reported as 5 even when the kind is wrong as well.
  if (record->kind != info.public_number) return fail(2);
  const manzprt_object_t manager = hold.manager();
  // The handle could be held but no live manager stands behind it. Controller operations have a
  // result of their own for this, the other areas use their catch-all.
  if (manager == 0) return fail(info.area == manzprt_area_controller ? 101 : info.catchall);
  internal_event_scratch scratch;
  const int32_t refused = internal_take(info, manager, record, scratch);
  if (refused != 0) return fail(refused);
  // The handler knows events by the library's number, not by the public one the client sent.
  scratch.event.kind = info.library;
  int32_t code = 100;
  // The scratch still owns the texts after this call, whether it succeeds or fails.
  if (!manzprt_event_report(manager, &scratch.event, info.aaabnn, &code)) {
    // Only the GUI information events go through the map for run and GUI-change refusals; the
    // record type is enough to recognise them.
    const bool gui = std::is_same_v<Record, gui_information_record>;
    return fail(internal_zprt_result({info.area, info.aaabnn, info.catchall, false, gui, false}, manager, code));
  }
  *status = 200;
  return 1;
}

// --- the manager's command -> command records (0, or the public result) ------

struct internal_exposer {
  // What the fillers need to move texts and pictures into the pool, bundled for one call of
  // internal_fill.
  manzprt_object_t manager;
  // A reference to the local command of internal_pop, so an exposer must not outlive that call.
  const manzprt_command_t& command;
  // 0 when the pop made no pool; a filler must then return without allocating.
  int32_t pool;
  // Exposes the command's text `index`.
  bool text(uint32_t index, upil_buffer* out) const {
    // The index is tested first, so a text the manager did not supply fails like one that cannot
    // be encoded, and the array is not read past its count.
    return index < command.text_count &&
           internal_zprt_expose_ustring(manager, out, command.texts[index], pool);
  }
  // Exposes the command's picture `index` in the bitmap format.
  bool image(uint32_t index, bitmap_record* out, bool slide) const {
    return index < command.image_count &&
           internal_zprt_expose_image_from_bmp_rgba(manager, out, command.images[index], slide ? 1 : 0, pool);
  }
};

int32_t internal_fill(const internal_command_info&, const internal_exposer& x, site_ref_record* out) {
  out->site_id = x.command.argument;
  return 0;
}

// Mode 302 becomes 3007001, 303 becomes 3007002 and anything else 3007000. Coordinates are passed
// on for 303 only; otherwise x and y keep what the fresh record holds.
int32_t internal_fill(const internal_command_info&, const internal_exposer& x, pastille_open_record* out) {
  const int32_t* v = x.command.values;
  out->position_mode = v[0] == 302 ? 3007001 : v[0] == 303 ? 3007002 : 3007000;
  out->screen_id = v[1];
  out->desktop_id = v[2];
  if (v[0] == 303) {
    out->x = v[3];
    out->y = v[4];
  }
  return 0;
}

// Any non-zero value becomes 1, so the client sees only 0 or 1.
int32_t internal_fill(const internal_command_info&, const internal_exposer& x, menu_state_record* out) {
  out->non_empty = x.command.values[0] != 0 ? 1 : 0;
  return 0;
}

// The open-address dialog's labels skip one result.
constexpr int32_t internal_access_label_results[] = {103, 104, 106, 107, 108, 109};

// N comes from the record's label array, so one body serves the records of all sizes. The failing
// label's index picks the result: label 2 gives expose + 2, but 106 for operation 403201. That
// operation's record must not have more labels than the result table has entries.
template <size_t N>
int32_t internal_fill_labels(const internal_command_info& info, const internal_exposer& x, upil_buffer (&labels)[N]) {
  for (uint32_t i = 0; i < N; ++i) {
    if (!x.text(i, &labels[i])) {
      return info.aaabnn == 403201 ? internal_access_label_results[i] : info.expose + static_cast<int32_t>(i);
    }
  }
  return 0;
}
int32_t internal_fill(const internal_command_info& i, const internal_exposer& x, labels3_record* out) {
  return internal_fill_labels(i, x, out->labels);
}
int32_t internal_fill(const internal_command_info& i, const internal_exposer& x, labels4_record* out) {
  return internal_fill_labels(i, x, out->labels);
}
int32_t internal_fill(const internal_command_info& i, const internal_exposer& x, labels6_record* out) {
  return internal_fill_labels(i, x, out->labels);
}
int32_t internal_fill(const internal_command_info& i, const internal_exposer& x, labels9_record* out) {
  return internal_fill_labels(i, x, out->labels);
}
int32_t internal_fill(const internal_command_info& i, const internal_exposer& x, labels16_record* out) {
  return internal_fill_labels(i, x, out->labels);
}

int32_t internal_fill(const internal_command_info& info, const internal_exposer& x, text_record* out) {
  return x.text(0, &out->text) ? 0 : info.expose;
}

// The two texts fail with consecutive results, so the client can tell which one could not be
// exposed.
int32_t internal_fill(const internal_command_info& info, const internal_exposer& x, error_raise_record* out) {
  if (!x.text(0, &out->error_text)) return info.expose;
  return x.text(1, &out->link_text) ? 0 : info.expose + 1;
}

constexpr int32_t internal_way_out_scheme(int32_t uri_kind) {
  return uri_kind == 301 ? 4001 : uri_kind == 302 ? 4002 : uri_kind == 303 ? 4003 : 4000;
}

// The URI's kind arrives in values[0]; kinds other than 301 to 303 map to 4000 instead of failing
// the pop.
int32_t internal_fill(const internal_command_info& info, const internal_exposer& x, way_out_record* out) {
  if (!x.text(0, &out->uri)) return info.expose;
  out->way_out_scheme = internal_way_out_scheme(x.command.values[0]);
  return 0;
}

// A list: 103 negative count, 104 array not allocated, 105 an item's text.
int32_t internal_fill(const internal_command_info& info, const internal_exposer& x, text_list_record* out) {
  const uint32_t count = x.command.text_count;
  // An empty list is a success: the record keeps its cleared count and no array is allocated.
  if (count == 0) return 0;
  auto* items = static_cast<upil_buffer*>(ctxlib_mempool_allocate(x.pool, count * sizeof(upil_buffer)));
  if (items == nullptr) return info.expose - 1;
  for (uint32_t i = 0; i < count; ++i) {
    // Nothing is released here on failure: internal_pop destroys the whole pool, and with it the
    // array and the texts already exposed.
    if (!x.text(i, &items[i])) return info.expose;
  }
  // Count and array are published together, after the last text has succeeded.
  out->count = static_cast<int32_t>(count);
  out->items = items;
  return 0;
}

// The array fixes which text index belongs to which field. All four share one result, so a failure
// does not tell which text it was.
int32_t internal_fill(const internal_command_info& info, const internal_exposer& x, viewsource_record* out) {
  upil_buffer* texts[] = {&out->address, &out->source_file_name, &out->source_content, &out->status_message};
  for (uint32_t i = 0; i < 4; ++i) {
    if (!x.text(i, texts[i])) return info.expose;
  }
  out->status_code = x.command.values[0];
  out->line = x.command.values[1];
  out->column = x.command.values[2];
  return 0;
}

int32_t internal_fill(const internal_command_info& info, const internal_exposer& x, site_properties_record* out) {
  const int32_t* v = x.command.values;
  out->site_id = x.command.argument;
  out->favourite = v[0];
  out->secure = v[1];
  out->adult = v[2];
  out->country = v[3];
  // Categories 101 to 110 become 4001 to 4010; a number outside that range becomes 4000.
  out->linguistic_category = v[4] >= 101 && v[4] <= 110 ? v[4] - 101 + 4001 : 4000;
  if (!x.text(0, &out->notification)) return info.expose;
  return x.text(1, &out->description) ? 0 : info.expose + 1;
}

// The progress list: values[0] pairs follow in values[1...].
int32_t internal_fill(const internal_command_info& info, const internal_exposer& x, progress_list_record* out) {
  const int32_t count = x.command.values[0];
  // Must come before the allocation: internal_wants_pool makes no pool for this case, so x.pool is
  // 0.
  if (count <= 0) return 0;
  // values[0] holds the count, which leaves room for (maximum - 1) / 2 pairs; a larger count would
  // read past the array.
  if (count > static_cast<int32_t>((manzprt_max_command_values - 1) / 2)) return info.catchall;
  auto* items = static_cast<progress_item_record*>(
      ctxlib_mempool_allocate(x.pool, static_cast<uint32_t>(count) * sizeof(progress_item_record)));
  if (items == nullptr) return info.expose;
  // Pair i starts at index 1 + 2 * i: pair 0 is values[1] and values[2], pair 1 is values[3] and
  // values[4].
  for (int32_t i = 0; i < count; ++i) items[i] = {x.command.values[1 + 2 * i], x.command.values[2 + 2 * i]};
  out->count = count;
  out->items = items;
  return 0;
}

int32_t internal_fill(const internal_command_info& info, const internal_exposer& x, image_record* out) {
  return x.image(0, &out->image, false) ? 0 : info.expose;
}

// 18 pictures: 104 array not allocated, 105 a picture.
int32_t internal_fill(const internal_command_info& info, const internal_exposer& x, resource_images_record* out) {
  const int32_t count = static_cast<int32_t>(x.command.image_count);
  // Unlike an empty text list, a command without pictures is a failure.
  if (count == 0) return info.catchall;
  auto* images = static_cast<resource_image_record*>(
      ctxlib_mempool_allocate(x.pool, static_cast<uint32_t>(count) * sizeof(resource_image_record)));
  if (images == nullptr) return info.expose - 1;
  for (int32_t i = 0; i < count; ++i) {
    const int32_t id = x.command.image_ids[i];
    // Ids 101 to 120 become 1001 to 1020, others 1000.
    images[i].id = id >= 101 && id <= 120 ? id - 101 + 1001 : 1000;
    if (!x.image(static_cast<uint32_t>(i), &images[i].image, false)) return info.expose;
  }
  out->count = count;
  out->images = images;
  return 0;
}

// The values: user size, position mode, screen, desktop, x, y, then the six
// colour bytes. 103 the address picture, 104 the address.
int32_t internal_fill(const internal_command_info& info, const internal_exposer& x, site_open_record* out) {
  const int32_t* v = x.command.values;
  out->site_id = x.command.argument;
  out->user_size = v[0];
  out->position_mode = v[1] == 302 ? 3007001 : v[1] == 303 ? 3007002 : 3007000;
  out->screen_id = v[2];
  out->desktop_id = v[3];
  if (v[1] == 303) {
    out->x = v[4];
    out->y = v[5];
  }
  // The order of these pointers must match values[6] to values[11]: background red, green, blue,
  // then the foreground's.
  int32_t* colours[] = {&out->background_red, &out->background_green, &out->background_blue,
                        &out->foreground_red, &out->foreground_green, &out->foreground_blue};
  // Only the low byte is kept, which bounds each colour to 0 to 255; a stored -1 comes out as 255.
  for (int i = 0; i < 6; ++i) *colours[i] = v[6 + i] & 0xFF;
  if (!x.image(0, &out->address_picture, false)) return info.expose;
  return x.text(0, &out->address) ? 0 : info.expose + 1;
}

// 103 vignette, 104 lead, 105 negative count, 106 count other than the
// lead's rollovers, 107 array, 108 action missing, 109 action unreadable.
int32_t internal_fill(const internal_command_info& info, const internal_exposer& x, slide_record* out) {
  const manzprt_command_t& c = x.command;
  out->site_id = c.argument;
  if (!internal_zprt_expose_xrepresentation(x.manager, &out->vignette, c.vignette, x.pool)) return info.expose;
  // Must be exposed before the count check below, which compares with the rollover count this call
  // writes.
  if (!internal_zprt_expose_xrepresentation(x.manager, &out->lead, c.lead, x.pool)) return info.expose + 1;
  if (c.button_count < 0) return info.expose + 2;
  if (c.button_count != out->lead.rollover_count) return info.expose + 3;
  // Equal counts of zero are a slide without buttons, which succeeds without an array.
  if (c.button_count == 0) return 0;
  auto* buttons = static_cast<rollover_info_record*>(ctxlib_mempool_allocate(
      x.pool, static_cast<uint32_t>(c.button_count) * sizeof(rollover_info_record)));
  if (buttons == nullptr) return info.expose + 4;
  for (int32_t i = 0; i < c.button_count; ++i) {
    // Cleared first, so fields that do not apply to the button's kind do not show what was in the
    // pool block.
    buttons[i] = rollover_info_record{};
    // The handle is checked separately so that a missing action and an unreadable one get
    // different results.
    if (c.buttons == nullptr || !xbutton_object_is(c.buttons[i])) return info.expose + 5;
    if (!internal_zprt_expose_button(x.manager, &buttons[i], c.buttons[i], x.pool)) return info.expose + 6;
  }
  out->button_count = c.button_count;
  out->buttons = buttons;
  return 0;
}

// The texts: title, key, preset; the values: concealed, maximum length. The
// one field's other words are fixed. 103 title, 104 field block, 105 key,
// 106 label string, 108 label, 113 preset string, 114 preset.
int32_t internal_fill(const internal_command_info& info, const internal_exposer& x, entry_record* out) {
  out->site_id = x.command.argument;
  if (!x.text(0, &out->title)) return info.expose;
  // The single field lives in the pool like the texts it points at, so the client frees them
  // together.
  auto* field = static_cast<entry_field_record*>(ctxlib_mempool_allocate(x.pool, sizeof(entry_field_record)));
  if (field == nullptr) return info.expose + 1;
  *field = entry_field_record{};
  if (!x.text(1, &field->key)) return info.expose + 2;
  const ustring_object_t label = ustring_object_create();
  if (label == 0) return info.expose + 3;
  // The label is always a single space. The exposure is skipped if the space cannot be appended,
  // and the string is destroyed before the outcome is tested, so neither way out leaks it.
  const bool label_ok = ustring_char_extend(label, ' ') && internal_zprt_expose_ustring(x.manager, &field->label, label, x.pool);
  ustring_object_destroy(label);
  if (!label_ok) return info.expose + 5;
  field->notice = 408001000;
  field->read_only = 0;
  field->input_type = 408002001;
  // The offset skips the results between label and preset: with expose at 103 this is 114.
  if (!x.text(2, &field->preset_text)) return info.expose + 11;
  field->concealed = x.command.values[0] != 0 ? 1 : 0;
  field->maximum_length = x.command.values[1];
  out->field_count = 1;
  out->fields = field;
  return 0;
}

// Whether a command's record goes into a pool: an empty progress list does not.
bool internal_wants_pool(const internal_command_info& info, const manzprt_command_t& command,
                         const progress_list_record*) {
  return info.pooled && command.values[0] > 0;
}
// The general case. For a progress list the overload above wins, because a plain function is
// preferred to an equally good template; the record pointer serves only to make that choice.
template <class Record>
bool internal_wants_pool(const internal_command_info& info, const manzprt_command_t&, const Record*) {
  return info.pooled;
}

// The shape of every pop: prepare the command, build the public record and its pool, and commit
// only when the record is complete. Returns 1 with status 200; each refusal after `status` is
// known to be usable returns 0 and leaves a cleared record and pool id 0.
template <class Record>
int internal_pop(const internal_command_info& info, int32_t handle, Record* out, int32_t* status, int32_t* pool_id) {
  if (status == nullptr) return 0;
  *status = 100;
  // Outputs are cleared before the first check, so even a refused call leaves nothing stale for
  // the client to read.
  if (out != nullptr) *out = Record{};
  if (pool_id != nullptr) *pool_id = 0;
  auto fail = [&](int32_t result) {
    // Cleared a second time because a filler may have stopped halfway, leaving pointers into a
    // pool that is destroyed.
    if (out != nullptr) *out = Record{};
    *status = info.aaabnn * 1000 + result;
    return 0;
  };
  if (out == nullptr || (info.pooled && pool_id == nullptr)) return fail(1);
  internal_zprt_hold hold(handle);
  if (!hold.held()) return fail(4);
  const manzprt_object_t manager = hold.manager();
  if (manager == 0) return fail(info.area == manzprt_area_controller ? 101 : info.catchall);
  manzprt_command_t command{};
  int32_t code = 100;
  // Preparing fetches the command without taking it off the queue; that is left to the commit
  // below.
  if (!manzprt_command_prepare(manager, info.library, info.aaabnn, &command, &code)) {
    // The shutdown pop has its own result for a command that is not pending, so the map must be
    // told which pop this is.
    const bool shutdown = info.library == 2201001;
    return fail(internal_zprt_result({info.area, info.aaabnn, info.catchall, true, false, shutdown}, manager, code));
  }
  // First the record and its pool, then the queue: a pop that fails on the
  // way leaves its command pending and the state as it was.
  int32_t pool = 0;
  // A kind_only record is just the number, with no `kind` member to set or fields to fill, so the
  // other branch must not be compiled for it.
  if constexpr (std::is_same_v<Record, kind_only>) {
    *out = info.public_number;
  } else {
    // The pool is created only when wanted, since && stops at the first test; otherwise `pool`
    // stays 0 and no destruction is needed later.
    if (internal_wants_pool(info, command, out) && !ctxlib_mempool_create(&pool)) return fail(info.pool);
    const int32_t refused = internal_fill(info, internal_exposer{manager, command, pool}, out);
    if (refused != 0) {
      if (pool != 0) ctxlib_mempool_destroy(pool);
      return fail(refused);
    }
    out->kind = info.public_number;
  }
  // If the commit fails, the client gets neither record nor pool id, so the pool has to be
  // destroyed here or no one could free it.
  if (!manzprt_command_commit(manager, info.library)) {
    if (pool != 0) ctxlib_mempool_destroy(pool);
    return fail(info.catchall);
  }
  // From here the client owns the pool and frees it with zprt_library_free_allocated_arguments. A
  // 0 for a pop that needed no pool is accepted there too.
  if (pool_id != nullptr) *pool_id = pool;
  *status = 200;
  return 1;
}

}  // namespace

// Defines one exported report function per event row of the included table. The record type in the
// row selects the internal_take overload, so a new record type needs an overload before its row
// compiles.
#define ZPRT_EVENT(name, public_number, library, aaabnn, record, area, stub, catchall, made, decoded)      \
  int name(int32_t controller_handle, const record* event, int32_t* status) {                             \
    static constexpr internal_event_info info{public_number, library, aaabnn, manzprt_area_##area, catchall, \
                                              made, decoded};                                             \
    return internal_report(info, controller_handle, event, status);                                       \
  }
// For commands without a pool: the exported function has no pool id argument, and the null passed
// here is accepted only because `pooled` is false in the info.
#define ZPRT_POP_0(name, info, record)                                           \
  int name(int32_t controller_handle, record* out, int32_t* status) {            \
    return internal_pop(info, controller_handle, out, status, nullptr);          \
  }
#define ZPRT_POP_1(name, info, record)                                                            \
  int name(int32_t controller_handle, record* out, int32_t* status, int32_t* argument_pool_id) { \
    return internal_pop(info, controller_handle, out, status, argument_pool_id);                  \
  }
// `pooled` must be written as a literal 0 or 1 in the table, because it is pasted into the name of
// the macro that picks the function's signature. The info goes into an unnamed namespace, so only
// the pop itself gets external linkage.
#define ZPRT_COMMAND(name, public_number, library, aaabnn, record, pooled, queue, area, catchall, pool, expose) \
  namespace {                                                                                                   \
  constexpr internal_command_info internal_##name{public_number, library, aaabnn, manzprt_area_##area,         \
                                                  pooled == 1, catchall, pool, expose};                          \
  }                                                                                                             \
  ZPRT_POP_##pooled(name, internal_##name, record)
#include "manzprt/zprt.inc"
