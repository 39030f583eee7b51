#include "genznsl/genznsl.h"

#include <cstring>
#include <mutex>

#include "callout/callout.h"
#include "libicuext/libicuext.h"
#include "genznsl/genznsl_internal.h"
#include "platform/fork.h"
#include "platform/unit.h"
#include "stringconv/stringconv.h"
#include "ucsrva/ucsrva.h"

namespace {

unit_flag internal_flag;
rootclass_family<genznsl_state_t> internal_class;
gen_interface_t internal_interface;

// The built-in name-system hosts, in groups each ended by an empty entry. A
// run reads the first group only. The hosts lie in a reserved domain: they
// never resolve, so addresses outside the test network cannot be resolved by
// this build.
constexpr const char* internal_server_table[] = {
    "zns.zivaron.example",  "",
    "zns1.zivaron.example", "zns2.zivaron.example", "zns3.zivaron.example",
    "zns4.zivaron.example", "zns5.zivaron.example", "zns6.zivaron.example", "",
};

constexpr const char* internal_server_template =
    "<ucsr-path network='IP_DNS_TCP_HTTP'><location>public</location><domain-name>%ZNS_DOMAIN_NAME%</domain-name>"
    "<port>80</port><directory>/</directory></ucsr-path>";

// The test seam's server paths.
struct internal_test_servers {
  platform_fork_ranked<platform_fork_rank::genznsl, std::mutex> mutex;
  uint32_t count = 0;
  char paths[genznsl_max_servers][ucsrva_max_block_length * 4 + 1] = {};
};
internal_test_servers& internal_seam() {
  static internal_test_servers s;
  return s;
}
// A worker reads the paths under the seam's mutex: a fork holds it.
void internal_seam_lock() { internal_seam().mutex.lock(); }
void internal_seam_unlock() { internal_seam().mutex.unlock(); }

constexpr int32_t internal_scales[] = {500, 625, 750, 1000, 1250, 1500, 2000};
constexpr int32_t internal_ceilings[7] = {0, 30, 40, 90, 60, 90, 90};

void internal_step_reset(genznsl_state_t* st) {
  for (int32_t z = 1; z <= 6; ++z) st->steps[z] = {z * 100, z * 100, z * 100, 0};
}

// Destroys every string of a list of owned strings and empties it.
int internal_drop_strings(blist_object_t list) {
  const int32_t n = blist_get_count(list);
  for (int32_t i = 0; i < n; ++i) ustring_object_destroy(blist_get_item(list, static_cast<uint32_t>(i)));
  return blist_clear(list);
}

int internal_drop_styled_strings(blist_object_t list) {
  const int32_t n = blist_get_count(list);
  for (int32_t i = 0; i < n; ++i) libicuext_string_object_destroy(blist_get_item(list, static_cast<uint32_t>(i)));
  return blist_clear(list);
}

void internal_reset_values(genznsl_state_t* st) {
  st->started = st->abort = 0;
  st->zpuit = 0;
  st->origin_network_type = genznsl_network_unclassified;
  st->scale = st->picture_kind = 0;
  st->zone_state = st->progress = st->reported_progress = 0;
  st->global_error.technical = st->global_error.address_rejected = st->global_error.raised = 0;
  st->zsdl_version = st->zsdl_encoding = st->root_path_count = 0;
  st->network_type = genznsl_network_unclassified;
  st->address_style = 0;
  internal_step_reset(st);
  st->site_element = 0;
  st->fetch_bonus = 0;
  st->fetch_progress = {-1, 0, -1, 0};
  for (ustring_object_t& s : st->server_slots) s = 0;
  st->server_count = st->server_index = st->fetch_id = st->fetch_begun = 0;
  st->fetch_start = 0;
  st->first_server_taken = 0;
  std::memset(st->text_colour, 0, sizeof st->text_colour);
  std::memset(st->background_colour, 0, sizeof st->background_colour);
  st->script_code = st->physical_font = 0;
  st->font_properties = {};
  st->result_copy = {};
  st->result_copy.network_type = genznsl_network_unclassified;
  st->error_copy = {};
  st->failed = 0;
}

// Every owned handle, for creation and destruction in one place.
template <class Visit>
void internal_each_owned(genznsl_state_t* st, Visit&& visit) {
  visit(st->address, manizap_zivaron_address_object_create, manizap_zivaron_address_object_destroy);
  visit(st->global_error.message, ustring_object_create, ustring_object_destroy);
  visit(st->servers, blist_object_create, blist_object_destroy);
  visit(st->preferred_form, ustring_object_create, ustring_object_destroy);
  visit(st->home_slide_file, ustring_object_create, ustring_object_destroy);
  for (ustring_object_t& s : st->root_paths) visit(s, ustring_object_create, ustring_object_destroy);
  visit(st->picture, bmp_rgba_object_create, bmp_rgba_object_destroy);
  visit(st->config, xmltree_object_create, xmltree_object_destroy);
  visit(st->target, ustring_object_create, ustring_object_destroy);
  visit(st->document, mstring_object_create, mstring_object_destroy);
  visit(st->lookup, manznsl_object_create, manznsl_object_destroy);
  visit(st->paths, manucsr_object_create, manucsr_object_destroy);
  visit(st->answerer, ucsranswer_object_create, ucsranswer_object_destroy);
  visit(st->question, ustring_object_create, ustring_object_destroy);
  visit(st->answer, ustring_object_create, ustring_object_destroy);
  visit(st->styled_strings, blist_object_create, blist_object_destroy);
  visit(st->text_bitmap, bmp_rgba_object_create, bmp_rgba_object_destroy);
  visit(st->error_code_points, nlist_int32_object_create, nlist_int32_object_destroy);
}

void internal_destroy_owned(genznsl_state_t* st) {
  internal_each_owned(st, [](uint32_t& h, auto, auto destroy) {
    if (h != 0) destroy(h);
    h = 0;
  });
}

genznsl_state_t* internal_started(genznsl_object_t gen) {
  genznsl_state_t* st = internal_class.get(gen);
  return (st == nullptr || !st->started) ? nullptr : st;
}

// The requested address as typed, into `text`.
int internal_address_text(genznsl_state_t* st, ustring_object_t text) {
  const nlist_int32_object_t points = nlist_int32_object_create();
  int32_t status = 0;
  const int ok = points != 0 &&
                 internal_genznsl_zivaron_address_get_data(st->address, points, 0, 0, 0, 0, &status) == 1 &&
                 stringconv_ustring_from_nlist(text, points) == 1;
  if (points != 0) nlist_int32_object_destroy(points);
  return ok;
}

int internal_record(genznsl_state_t* st, ustring_object_t message, int32_t technical, int32_t rejected) {
  if (ustring_full_copy(st->global_error.message, message) != 1) return 0;
  st->global_error.technical = technical;
  st->global_error.address_rejected = rejected;
  st->global_error.raised = 1;
  return 1;
}

// --- zone states 1, 2 and 4 -------------------------------------------------------

// A step met twice in a row raises `code`; true when it may run.
bool internal_fresh(genznsl_state_t* st, genznsl_step_t* step, int32_t code, int* ok) {
  if (step->last != step->current) return true;
  *ok = internal_genznsl_raise_technical_error(st, code, genznsl_detail_none, 0);
  st->zone_state = 9;
  return false;
}

int internal_zone_prepare(genznsl_state_t* st) {
  genznsl_step_t* step = &st->steps[1];
  int ok = 1;
  switch (step->current) {
    case 101:
      if (!internal_fresh(st, step, 10084, &ok)) return ok;
      step->next = 102;
      step->progress = 50;
      internal_genznsl_aborted(st);
      return 1;
    case 102: {
      int32_t code = 0;
      if (internal_genznsl_build_server_list(st->servers, &code) != 1) {
        st->zone_state = 9;
        return internal_genznsl_raise_technical_error(st, code, genznsl_detail_none, 0);
      }
      step->progress = 100;
      st->progress = 30;
      internal_genznsl_enter(st, 2);
      internal_genznsl_aborted(st);
      return 1;
    }
    default:
      st->zone_state = 9;
      return internal_genznsl_raise_technical_error(st, 10093, genznsl_detail_none, 0);
  }
}

int internal_zone_classify(genznsl_state_t* st) {
  genznsl_step_t* step = &st->steps[2];
  int ok = 1;
  switch (step->current) {
    case 201: {
      if (!internal_fresh(st, step, 10022, &ok)) return ok;
      const nlist_int32_object_t network = nlist_int32_object_create();
      if (network == 0) {
        st->zone_state = 9;
        return internal_genznsl_raise_technical_error(st, 10023, genznsl_detail_none, 0);
      }
      int32_t status = 0;
      if (internal_genznsl_zivaron_address_get_data(st->address, 0, 0, network, 0, 0, &status) != 1) {
        nlist_int32_object_destroy(network);
        st->zone_state = 9;
        return internal_genznsl_raise_technical_error(st, 10024, genznsl_detail_izap, status);
      }
      uint32_t n = 0;
      const int32_t* p = nlist_int32_get_data(network, &n);
      bool test = n == 4;
      for (uint32_t i = 0; test && i < 4; ++i) {
        int32_t c = p[i];
        if (c >= 'A' && c <= 'Z') c += 'a' - 'A';
        test = c == "test"[i];
      }
      nlist_int32_object_destroy(network);
      st->network_type = test ? genznsl_network_test : genznsl_network_zns;
      step->next = 202;
      step->progress = 50;
      internal_genznsl_aborted(st);
      return 1;
    }
    case 202:
      if (!internal_fresh(st, step, 10025, &ok)) return ok;
      if (st->network_type == 302 || st->network_type == 303) {
        st->zone_state = 9;
        return internal_genznsl_raise_technical_error(st, 10026, genznsl_detail_none, 0);
      }
      if (st->network_type != genznsl_network_zns && st->network_type != genznsl_network_test) {
        st->zone_state = 9;
        return internal_genznsl_raise_technical_error(st, 10027, genznsl_detail_none, 0);
      }
      step->progress = 100;
      st->progress = 40;
      internal_genznsl_enter(st, st->network_type == genznsl_network_zns ? 4 : 3);
      internal_genznsl_aborted(st);
      return 1;
    default:
      st->zone_state = 9;
      return internal_genznsl_raise_technical_error(st, 10028, genznsl_detail_none, 0);
  }
}

int internal_zone_lookup_preparation(genznsl_state_t* st) {
  genznsl_step_t* step = &st->steps[4];
  int ok = 1;
  switch (step->current) {
    case 401:
      if (!internal_fresh(st, step, 10094, &ok)) return ok;
      step->next = 402;
      step->progress = 50;
      internal_genznsl_aborted(st);
      return 1;
    case 402:
      if (!internal_fresh(st, step, 10095, &ok)) return ok;
      step->progress = 100;
      st->progress = 60;
      internal_genznsl_enter(st, 5);
      internal_genznsl_aborted(st);
      return 1;
    default:
      st->zone_state = 9;
      return internal_genznsl_raise_technical_error(st, 10096, genznsl_detail_none, 0);
  }
}

// --- zone states 7, 8 and 9 -----------------------------------------------------------

void internal_hand_out_result(genznsl_state_t* st) {
  genznsl_result_t& r = st->result_copy;
  r.preferred_form = st->preferred_form;
  r.zsdl_version = st->zsdl_version;
  r.zsdl_encoding = st->zsdl_encoding;
  r.home_slide_file = st->home_slide_file;
  r.root_path_count = st->root_path_count;
  for (int32_t i = 0; i < genznsl_max_root_paths; ++i) r.root_paths[i] = st->root_paths[i];
  r.network_type = st->network_type;
  std::memcpy(r.background_colour, st->background_colour, 3);
  std::memcpy(r.text_colour, st->text_colour, 3);
  r.address_picture = st->picture;
  r.address_style = st->address_style;
}

int internal_hand_out_error(genznsl_state_t* st) {
  int32_t status = 0;
  if (internal_genznsl_zivaron_address_get_data(st->address, st->error_code_points, 0, 0, 0, 0, &status) != 1) {
    // Too late to record a new error: the one recorded is handed out as it is.
    internal_genznsl_raise_technical_error(st, 10097, genznsl_detail_izap, status);
  }
  st->error_copy.message = st->global_error.message;
  st->error_copy.technical = st->global_error.technical;
  st->error_copy.address_rejected = st->global_error.address_rejected;
  st->error_copy.code_points = st->error_code_points;
  st->failed = 1;
  return 1;
}

int internal_zone(genznsl_state_t* st, int32_t* more) {
  *more = 1;
  const int32_t zone = st->zone_state;
  if (zone >= 1 && zone <= 6) {
    genznsl_step_t* step = &st->steps[zone];
    step->current = step->next;
    int ok = 0;
    switch (zone) {
      case 1: ok = internal_zone_prepare(st); break;
      case 2: ok = internal_zone_classify(st); break;
      case 3:
        ok = internal_genznsl_region_testza_do_zone(st);
        if (st->zone_state >= 4) st->progress = 90;
        break;
      case 4: ok = internal_zone_lookup_preparation(st); break;
      case 5:
        ok = internal_genznsl_region_zal_do_zone(st);
        if (st->zone_state >= 6) st->progress = 90;
        break;
      default: ok = internal_genznsl_region_picture_do_zone(st); break;
    }
    step->last = step->current;
    if (!ok) st->zone_state = zone;
    return ok;
  }
  if (zone == 7 || zone == 8 || zone == 9) {
    if (zone != 8 && st->abort) {
      st->zone_state = 8;
    } else if (zone == 7 && st->result_copy.preferred_form == 0) {
      internal_hand_out_result(st);
    } else if (zone == 9 && !st->failed) {
      internal_hand_out_error(st);
    }
    st->progress = 100;
    *more = 0;
    return 1;
  }
  st->zone_state = 9;
  return internal_genznsl_raise_technical_error(st, 10098, genznsl_detail_none, 0);
}

// The table's adapters: the generic signatures onto the typed operations.
const gen_interface_t internal_operations = {
    [] { return genznsl_object_create(); },
    [](rootclass_object_t h) { return genznsl_object_destroy(h); },
    [](rootclass_object_t h) { return genznsl_object_is(h); },
    [](rootclass_object_t h) { return genznsl_clear(h); },
    [](rootclass_object_t h, const void* input) {
      return genznsl_start(h, static_cast<const genznsl_input_t*>(input));
    },
    [](rootclass_object_t h) { return genznsl_abort(h); },
    [](rootclass_object_t h, int* more) {
      int32_t m = 0;
      const int ok = genznsl_zone(h, more == nullptr ? nullptr : &m);
      if (more != nullptr) *more = m;
      return ok;
    },
    [](rootclass_object_t h, void* record) { return genznsl_get_progress(h, static_cast<int32_t*>(record)); },
    [](rootclass_object_t h) { return genznsl_is_succeeded(h); },
    [](rootclass_object_t h, void* record) { return genznsl_get_error(h, static_cast<genznsl_error_t*>(record)); },
    [](rootclass_object_t h, void* record) { return genznsl_get_result(h, static_cast<genznsl_result_t*>(record)); },
    [](rootclass_object_t h) { return genznsl_stop(h); },
};

}  // namespace

// --- shared with the regions ----------------------------------------------------------

void internal_genznsl_enter(genznsl_state_t* st, int32_t zone) {
  st->zone_state = zone;
  st->steps[zone] = {zone * 100 + 1, zone * 100, zone * 100, 0};
}

bool internal_genznsl_aborted(genznsl_state_t* st) {
  if (!st->abort || st->zone_state >= 7) return false;
  st->zone_state = 8;
  return true;
}

int internal_genznsl_zivaron_address_get_data(manizap_zivaron_address_object_t address,
                                              nlist_int32_object_t code_points, nlist_int32_object_t reference,
                                              nlist_int32_object_t network_reference, mstring_object_t network_base36,
                                              mstring_object_t site_base36, int32_t* status) {
  manizap_zivaron_address_data_t data{};
  data.code_points = code_points;
  data.reference = reference;
  data.network_reference = network_reference;
  data.network_base36 = network_base36;
  data.site_base36 = site_base36;
  return manizap_zivaron_address_get_data(address, &data, status);
}

int internal_genznsl_raise_technical_error(genznsl_state_t* st, int32_t code, int32_t detail_source, int32_t detail) {
  if (st->global_error.raised) return 1;
  const ustring_object_t message = ustring_object_create();
  if (message == 0) return 0;
  const zpuit_genznsl_record_t record{static_cast<uint32_t>(code), 0};
  int ok = zpuit_get_genznsl_message_value(st->zpuit, &record, 950, message);
  const char* tag = detail_source == genznsl_detail_ucsr   ? " UCSR:"
                    : detail_source == genznsl_detail_znsl ? " ZNSL:"
                    : detail_source == genznsl_detail_izap ? " IZAP:"
                                                           : nullptr;
  if (ok && tag != nullptr) ok = ustring_from_string(message, tag, 1) && ustring_from_int32(message, detail, 1);
  ok = ok && internal_record(st, message, 1, 0);
  ustring_object_destroy(message);
  callout_string("core/genznsl/genznsl: technical error ", 0);
  callout_int32(code, 1);
  return ok;
}

int internal_genznsl_raise_error(genznsl_state_t* st, uint32_t label, int32_t address_rejected) {
  if (st->global_error.raised) return 1;
  const ustring_object_t message = ustring_object_create();
  const ustring_object_t address = ustring_object_create();
  const zpuit_genznsl_record_t record{0, address};
  const int ok = message != 0 && address != 0 && internal_address_text(st, address) &&
                 zpuit_get_genznsl_message_value(st->zpuit, &record, label, message) == 1 &&
                 internal_record(st, message, 0, address_rejected);
  if (message != 0) ustring_object_destroy(message);
  if (address != 0) ustring_object_destroy(address);
  return ok;
}

int internal_genznsl_raise_message(genznsl_state_t* st, ustring_object_t message) {
  if (st->global_error.raised) return 1;
  return internal_record(st, message, 0, 0);
}

int internal_genznsl_build_server_list(blist_object_t list, int32_t* code) {
  internal_test_servers& seam = internal_seam();
  std::lock_guard lock(seam.mutex);
  if (seam.count > 0) {
    for (uint32_t i = 0; i < seam.count; ++i) {
      const ustring_object_t s = ustring_object_create();
      if (s == 0) return *code = 10088, 0;
      if (blist_add(list, s) < 0) {
        ustring_object_destroy(s);
        return *code = 10092, 0;
      }
      mstring_object_t bytes = mstring_object_create();
      const int ok = bytes != 0 && mstring_from_string(bytes, seam.paths[i], 0) == 1 &&
                     stringconv_ustring_from_mstring_utf8(s, bytes) == 1;
      if (bytes != 0) mstring_object_destroy(bytes);
      if (!ok) return *code = 10090, 0;
    }
    return 1;
  }
  const ustring_object_t placeholder = ustring_object_create();
  const ustring_object_t host = ustring_object_create();
  int ok = placeholder != 0 && host != 0;
  if (placeholder == 0) *code = 10085;
  if (ok && host == 0) *code = 10086;
  if (ok && ustring_from_string(placeholder, "%ZNS_DOMAIN_NAME%", 0) != 1) ok = 0, *code = 10087;
  for (uint32_t i = 0; ok && internal_server_table[i][0] != '\0'; ++i) {
    if (i >= static_cast<uint32_t>(genznsl_max_servers)) {
      ok = 0, *code = 10038;
      break;
    }
    const ustring_object_t path = ustring_object_create();
    if (path == 0) {
      ok = 0, *code = 10088;
      break;
    }
    if (ustring_from_string(host, internal_server_table[i], 0) != 1) ok = 0, *code = 10089;
    if (ok && ustring_from_string(path, internal_server_template, 0) != 1) ok = 0, *code = 10090;
    if (ok && ustring_find_and_replace(path, placeholder, host) != 1) ok = 0, *code = 10091;
    if (ok && blist_add(list, path) < 0) ok = 0, *code = 10092;
    if (!ok) ustring_object_destroy(path);
  }
  if (placeholder != 0) ustring_object_destroy(placeholder);
  if (host != 0) ustring_object_destroy(host);
  return ok;
}

// --- the unit ---------------------------------------------------------------------------

int genznsl_unit_takeoff() {
  return internal_flag.takeoff([] {
    if (platform_fork_hold_with<internal_seam_lock, internal_seam_unlock, internal_seam_unlock>(
            decltype(internal_test_servers::mutex)::rank) == 0) {
      return false;
    }
    if (!internal_class.register_class("genznsl", genznsl_max_instances)) return false;
    if (gen_initialize_interface(&internal_interface, &internal_operations) != 1) {
      internal_class.unregister_class();
      return false;
    }
    return true;
  });
}

void genznsl_unit_landing() {
  internal_flag.landing([] {
    gen_finalize_interface(&internal_interface);
    internal_class.unregister_class();
  });
}

int genznsl_unit_is_cruising() { return internal_flag.is_cruising(); }

int genznsl_get_interface_functions(gen_interface_t* table) {
  if (table == nullptr || !internal_flag.is_cruising()) return 0;
  *table = internal_interface;
  return 1;
}

int genznsl_test_set_servers(const char* const* paths, uint32_t count) {
  internal_test_servers& seam = internal_seam();
  if (paths == nullptr || count == 0) {
    std::lock_guard lock(seam.mutex);
    seam.count = 0;
    return 1;
  }
  if (count > static_cast<uint32_t>(genznsl_max_servers)) return 0;
  for (uint32_t i = 0; i < count; ++i) {
    if (paths[i] == nullptr || std::strlen(paths[i]) >= sizeof seam.paths[i]) return 0;
  }
  std::lock_guard lock(seam.mutex);
  for (uint32_t i = 0; i < count; ++i) std::strcpy(seam.paths[i], paths[i]);
  seam.count = count;
  return 1;
}

uint32_t genznsl_builtin_server_count() {
  uint32_t n = 0;
  while (internal_server_table[n][0] != '\0') ++n;
  return n;
}

const char* genznsl_builtin_server(uint32_t index) {
  return index < genznsl_builtin_server_count() ? internal_server_table[index] : nullptr;
}

// --- the operations -------------------------------------------------------------------

genznsl_object_t genznsl_object_create() {
  const genznsl_object_t gen = internal_class.create();
  genznsl_state_t* st = internal_class.get(gen);
  if (st == nullptr) return 0;
  bool ok = true;
  internal_each_owned(st, [&ok](uint32_t& h, auto create, auto) {
    if (ok) {
      h = create();
      ok = h != 0;
    }
  });
  if (!ok) {
    internal_destroy_owned(st);
    internal_class.destroy(gen);
    return 0;
  }
  internal_reset_values(st);
  return gen;
}

int genznsl_object_destroy(genznsl_object_t gen) {
  genznsl_state_t* st = internal_class.get(gen);
  if (st == nullptr || genznsl_clear(gen) != 1) return 0;
  internal_destroy_owned(st);
  return internal_class.destroy(gen);
}

int genznsl_object_is(genznsl_object_t handle) { return internal_class.is(handle); }

int genznsl_clear(genznsl_object_t gen) {
  genznsl_state_t* st = internal_class.get(gen);
  if (st == nullptr) return 0;
  int ok = internal_genznsl_zal_release(st);
  ok &= manizap_zivaron_address_clear(st->address);
  ok &= ustring_clear(st->global_error.message);
  ok &= internal_drop_strings(st->servers);
  ok &= ustring_clear(st->preferred_form) & ustring_clear(st->home_slide_file);
  for (ustring_object_t s : st->root_paths) ok &= ustring_clear(s);
  ok &= bmp_rgba_clear(st->picture);
  ok &= xmltree_clear(st->config);
  ok &= ustring_clear(st->target) & mstring_clear(st->document);
  ok &= manznsl_clear(st->lookup) & manucsr_clear(st->paths) & ucsranswer_clear(st->answerer);
  ok &= ustring_clear(st->question) & ustring_clear(st->answer);
  ok &= internal_drop_styled_strings(st->styled_strings);
  ok &= bmp_rgba_clear(st->text_bitmap);
  ok &= nlist_int32_clear(st->error_code_points);
  internal_reset_values(st);
  return ok;
}

int genznsl_start(genznsl_object_t gen, const genznsl_input_t* input) {
  genznsl_state_t* st = internal_class.get(gen);
  if (st == nullptr || input == nullptr || st->started) return 0;
  if (!manizap_zivaron_address_object_is(input->address) || !zpuit_object_is(input->zpuit) ||
      zpuit_get_current_language(input->zpuit) < 0) {
    return 0;
  }
  bool scale_ok = false;
  for (int32_t s : internal_scales) scale_ok = scale_ok || s == input->scale;
  if (!scale_ok) return 0;
  if (input->picture_kind != genznsl_picture_fixed && input->picture_kind != genznsl_picture_fitted) return 0;
  if (manizap_zivaron_address_full_copy(st->address, input->address) != 1) return 0;
  st->zpuit = input->zpuit;
  st->origin_network_type = input->origin_network_type;
  st->scale = input->scale;
  st->picture_kind = input->picture_kind;
  internal_genznsl_enter(st, 1);
  st->steps[1] = {101, 100, 100, 0};
  st->progress = 0;
  st->started = 1;
  return 1;
}

int genznsl_abort(genznsl_object_t gen) {
  genznsl_state_t* st = internal_class.get(gen);
  if (st == nullptr) return 0;
  st->abort = 1;
  return 1;
}

int genznsl_zone(genznsl_object_t gen, int32_t* more) {
  genznsl_state_t* st = internal_started(gen);
  if (st == nullptr || more == nullptr) return 0;
  return internal_zone(st, more);
}

int genznsl_get_progress(genznsl_object_t gen, int32_t* progress) {
  genznsl_state_t* st = internal_started(gen);
  if (st == nullptr || progress == nullptr) return 0;
  const int32_t zone = st->zone_state;
  if (zone >= 7 && zone <= 9) {
    *progress = st->reported_progress = st->progress;
    return 1;
  }
  if (zone < 1 || zone > 9) return 0;
  const genznsl_step_t& step = st->steps[zone];
  int32_t local = step.progress;
  if (zone == 5) {
    if (step.current < 500 || step.current > 513) return 0;
    if (step.current == 500) {
      local = 0;
    } else if (step.current >= 506 && step.current <= 508) {
      local += st->fetch_bonus;
    }
    if (local > 100) local = 100;
  }
  // A move to the next server starts its fetch afresh; what was shown stays.
  const int32_t value = st->progress + (internal_ceilings[zone] - st->progress) * local / 100;
  if (value > st->reported_progress) st->reported_progress = value;
  *progress = st->reported_progress;
  return 1;
}

int genznsl_is_succeeded(genznsl_object_t gen) {
  const genznsl_state_t* st = internal_started(gen);
  return (st == nullptr || st->failed) ? 0 : 1;
}

int genznsl_get_error(genznsl_object_t gen, genznsl_error_t* error) {
  const genznsl_state_t* st = internal_started(gen);
  if (st == nullptr || error == nullptr) return 0;
  *error = st->error_copy;
  return 1;
}

int genznsl_get_result(genznsl_object_t gen, genznsl_result_t* result) {
  const genznsl_state_t* st = internal_started(gen);
  if (st == nullptr || result == nullptr) return 0;
  *result = st->result_copy;
  return 1;
}

int genznsl_stop(genznsl_object_t gen) {
  if (internal_started(gen) == nullptr) return 0;
  return genznsl_clear(gen);
}
