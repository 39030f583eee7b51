// The zsites beat: one pass of the task manager's cycle after every event,
// turning the tasks' progress and results into commands, then the timed next
// slides and the closing of windows whose tasks have all ended.
#include <algorithm>
#include <limits>

#include "callthrd/callthrd.h"
#include "genznsl/genznsl.h"
#include "genzsdl/genzsdl.h"
#include "manzprt/manzprt_error.h"
#include "manzprt/manzprt_zsites_area.h"
#include "vuifavorites/vuifavorites.h"

namespace {

constexpr int32_t internal_lookup_failed_label = 503;
constexpr int32_t internal_slide_failed_label = 504;
constexpr int32_t internal_fetch_slots = 64;
constexpr int32_t internal_generator_lookup = 1;
constexpr int32_t internal_generator_slide = 2;
constexpr int32_t internal_zsdl_3 = 301;

// A timed next slide's delay in milliseconds: computed in 64 bits and kept
// within 1 ms and the largest int32, so no delay wraps to a negative one.
int32_t internal_next_delay_ms(int32_t seconds) {
  const int64_t ms = static_cast<int64_t>(seconds) * 1000;
  return static_cast<int32_t>(std::clamp<int64_t>(ms, 1, std::numeric_limits<int32_t>::max()));
}

// The delay while a step launched `age` ms ago runs.
int32_t internal_step_delay_ms(uint32_t age) {
  return static_cast<int32_t>(std::clamp<uint32_t>(age / manzprt_zsites_step_delay_divisor,
                                                   manzprt_zsites_step_delay_min_ms, manzprt_zsites_task_delay_ms));
}

struct internal_beat {
  manzprt_object_t manager;
  internal_zsites_area* a;
  taskmanager_object_t tm;

  int fail(int32_t location) const { return internal_zsites_fail(manager, location); }
  int push(int32_t kind, int32_t argument) const { return manzprt_push(manager, kind, argument); }

  // The slot of a task row's site; 0 with `location` raised when the row or
  // its site id cannot be read.
  int row_slot(int32_t row, int32_t location, uint32_t* slot, int32_t* type, int32_t* step) const {
    int32_t site_id = 0;
    if (!taskmanager_get_task_type_and_step(tm, row, &site_id, type, step) ||
        !manzprt_zsites_slot_of(manager, site_id, slot)) {
      return fail(location);
    }
    return 1;
  }

  // Step 2: progress bars of slide tasks, and the pastille while a site opens.
  int animated() const {
    for (int32_t row = taskmanager_get_animated_task_next_index(tm); row >= 0;
         row = taskmanager_get_animated_task_next_index(tm)) {
      uint32_t slot = 0;
      int32_t type = 0, step = 0, progression = -1;
      if (!row_slot(row, manzprtinterr_zsites_animated, &slot, &type, &step)) return 0;
      if (!taskmanager_get_animated_task_progression(tm, row, &progression)) {
        return fail(manzprtinterr_zsites_animated);
      }
      if (type == taskmanager_type_open_address || type == taskmanager_type_open_button) {
        manzprt_request_pastille_animation(manager);
        continue;
      }
      if (type < taskmanager_type_slide || type > taskmanager_type_timed_next)
        return fail(manzprtinterr_zsites_animated);
      const vuizsite_object_t w = a->windows[slot];
      if (vuizsite_get_technical_state(w) != vuizsite_state_open) continue;
      const int32_t shown = vuizsite_get_progression(w);
      if (shown != -1 && shown == progression) continue;
      if (!vuizsite_set_progression(w, progression)) return fail(manzprtinterr_zsites_animated);
      if (!push(manzprt_zsites_update_progress, 0)) return 0;
    }
    return 1;
  }

  // The window's place and size at its opening: a favourite's stored place
  // when it stands on a display there is, else centred.
  int place(uint32_t slot) const {
    const vuizsite_object_t w = a->windows[slot];
    const rootclass_object_t favorites = manzprt_favorites_get_state(manager);
    const ustring_object_t reference = vuizsite_get_address_ref_form(w);
    int32_t x = 0, y = 0, screen = -1, size = 1000;
    const bool favourite = favorites != 0 && vuifavorites_site_is_favorite(favorites, reference) == 1 &&
                           vuifavorites_get_pos_size(favorites, reference, &x, &y, &screen, &size) == 1;
    if (!favourite) {
      return vuizsite_set_window_position_mode(w, vuizsite_position_centred) && vuizsite_set_user_size(w, 1000);
    }
    const manzprt_gui_t* gui = manzprt_get_gui(manager);
    // A screen id the displays no longer reach gives no place, not an
    // unusable one.
    const bool on_screen = gui != nullptr && screen >= 0 && screen < gui->display_count;
    const bool placed = !on_screen ? vuizsite_set_window_position_mode(w, vuizsite_position_centred)
                                   : vuizsite_set_window_position_mode(w, vuizsite_position_stored) &&
                                         vuizsite_set_window_position(w, x, y) && vuizsite_set_screen_id(w, screen) &&
                                         vuizsite_set_virtual_desktop_id(w, 0);
    return placed && vuizsite_set_favourite(w, 1) && vuizsite_set_user_size(w, size);
  }

  // The audience properties of the first demonstration item of the site.
  int demo_item(uint32_t slot) const {
    const vuizsite_object_t w = a->windows[slot];
    const ustring_object_t reference = vuizsite_get_address_ref_form(w);
    for (uint32_t i = 0; i < manzprt_get_demo_item_count(manager); ++i) {
      const manzprt_demo_item_t* item = manzprt_get_demo_item(manager, i);
      if (item == nullptr || ustring_same_value(item->reference, reference) != 1) continue;
      return vuizsite_set_adult(w, item->adult) && vuizsite_set_secure(w, item->secure) &&
             vuizsite_set_country(w, item->country) && vuizsite_set_notification(w, item->notification) &&
             vuizsite_set_description(w, item->description);
    }
    return 1;
  }

  // A slide step's result.
  int slide_result(int32_t row, uint32_t slot, int32_t type) const {
    genzsdl_result_t r{};
    if (!taskmanager_get_ended_step_task_result(tm, row, &r)) return fail(manzprtinterr_zsites_slide_result);
    const vuizsite_object_t w = a->windows[slot];
    const int32_t site_id = a->site_ids[slot];
    if (r.error_slide != 0) {
      // The first error slide keeps the good slide's reload state for going back.
      if (vuizsite_get_error_slide(w) == 0 &&
          !(vuizsite_set_reload_navigation(w, 1) && vuizsite_save_reload_to_goback(w) &&
            vuizsite_set_refresh_error_representation(w, 1))) {
        return fail(manzprtinterr_zsites_slide_result);
      }
      if (vuizsite_get_refresh_error_representation(w) != 0 &&
          !(r.details_lead != 0 && vuizsite_set_lead_representation_error(w, r.details_lead) &&
            vuizsite_set_refresh_error_representation(w, 0))) {
        return fail(manzprtinterr_zsites_slide_result);
      }
    }
    const vuizsite_file_info_t reload{r.reload_file_name, r.reload_file_kind, r.reload_cache, r.reload_file_fields};
    vuizsite_next_t next{};
    if (r.next_flag != 0) {
      next = {vuizsite_next_set,
              internal_next_delay_ms(r.next_delay),
              {r.next_file_name, r.next_file_kind, r.next_cache, r.next_file_fields}};
    }
    const bool stored =
        vuizsite_set_error_slide(w, r.error_slide != 0 ? 1 : 0) &&
        vuizsite_set_reload_navigation(w, r.reload_navigation) && vuizsite_set_reload_zsdl_file_info(w, &reload) &&
        vuizsite_set_reload_session(w, r.reload_session) && vuizsite_set_actual_session(w, r.actual_session) &&
        vuizsite_set_reload_entry(w, r.reload_entry) && vuizsite_set_viewsource(w, r.document_text, 6, 0, 0) &&
        vuizsite_set_next(w, &next) && vuizsite_set_lead_representation(w, r.lead) &&
        vuizsite_set_vignette_representation(w, r.vignette) && vuizsite_set_button_list(w, r.buttons);
    if (!stored) return fail(manzprtinterr_zsites_slide_result);
    if (type >= taskmanager_type_slide) {
      if (!vuizsite_set_progression(w, -1)) return fail(manzprtinterr_zsites_slide_result);
      return push(manzprt_zsites_update_progress, 0) && push(manzprt_zsites_site_update_slide, site_id);
    }
    // The site opens: its window, slide and properties reach the front-end in
    // this turn, and its show too unless a notification holds it back.
    if (!place(slot) || !demo_item(slot)) return fail(manzprtinterr_zsites_site_opens);
    if (!push(manzprt_zsites_site_open, site_id) || !push(manzprt_zsites_site_update_slide, site_id) ||
        !push(manzprt_zsites_site_update_properties, site_id)) {
      return 0;
    }
    if (ustring_length(vuizsite_get_notification(w)) <= 0) {
      if (!manzprt_recents_za_visited(manager, vuizsite_get_address_ref_form(w), vuizsite_get_pref_form_za(w)) ||
          !push(manzprt_zsites_site_show, site_id)) {
        return 0;
      }
    }
    return internal_manzprt_zsites_show_all(manager);
  }

  // The lookup's result: the window takes the site's address forms, colours,
  // picture and zsdl words, opens the first root path, and the task moves on
  // to the home slide. 2 when the root path cannot be used (the open fails
  // as a failed lookup would).
  int lookup_result(int32_t row, uint32_t slot) const {
    genznsl_result_t r{};
    if (!taskmanager_get_ended_step_task_result(tm, row, &r)) return fail(manzprtinterr_zsites_lookup_result);
    const vuizsite_object_t w = a->windows[slot];
    const int32_t encoding = r.zsdl_encoding == 401   ? vuizsite_encoding_utf8
                             : r.zsdl_encoding == 402 ? vuizsite_encoding_utf16
                                                      : vuizsite_encoding_none;
    const bool stored =
        r.zsdl_version == internal_zsdl_3 && encoding != vuizsite_encoding_none && r.root_path_count >= 1 &&
        r.root_path_count <= vuizsite_max_root_paths && vuizsite_set_network_type(w, r.network_type) &&
        vuizsite_set_address_colors(w, r.background_colour, r.text_colour) &&
        vuizsite_set_address_picture(w, r.address_picture) && vuizsite_set_address_pref_form(w, r.preferred_form) &&
        vuizsite_set_zsdl_version(w, vuizsite_zsdl_version_3) && vuizsite_set_zsdl_encoding(w, encoding) &&
        vuizsite_set_ucsr_path(w, r.root_path_count, r.root_paths);
    if (!stored) return fail(manzprtinterr_zsites_lookup_result);
    const int opened = open_root(w, r.root_paths[0], r.network_type);
    if (opened != 1) return opened;
    const genzsdl_input_t next{vuizsite_get_manucsr_ref(w),
                               manzprt_get_labels(manager),
                               vuizsite_get_network_id(w),
                               r.home_slide_file,
                               vuizsite_file_static,
                               0,
                               0,
                               1,
                               0,
                               0,
                               encoding,
                               vuizsite_zsdl_version_3,
                               vuizsite_get_pref_form_za(w),
                               vuizsite_get_pref_form_nn(w),
                               vuizsite_get_pref_form_sn(w),
                               0,
                               internal_zsites_address_style(vuizsite_get_linguistic_category(w))};
    if (!taskmanager_task_update(tm, row, &next)) return fail(manzprtinterr_zsites_lookup_result);
    return 1;
  }

  // Opens the site's first root path and keeps its network identifier. A
  // folder root ("FS") is taken only from the test configuration (network
  // type 304). 1, 2 for a root path that cannot be used, 0 with an error.
  int open_root(vuizsite_object_t w, ustring_object_t path, int32_t network_type) const {
    const ustring_object_t network = ustring_object_create();
    if (network == 0) return fail(manzprtinterr_zsites_lookup_result);
    ucsrva_check_result_t check{};
    const bool valid = manucsr_validate_path_generic(path, network, &check) == 1;
    const bool allowed = valid && (network_type == vuizsite_network_test || ustring_same_string(network, "FS") != 1);
    int result = 2;
    if (allowed && manucsr_path_open(vuizsite_get_manucsr_ref(w), path, internal_fetch_slots, &check) == 1) {
      result = vuizsite_set_network_id(w, network) && vuizsite_set_actual_session(w, 0)
                   ? 1
                   : fail(manzprtinterr_zsites_lookup_result);
    }
    ustring_object_destroy(network);
    return result;
  }

  // Raises a failed step's message, then ends the task.
  int step_failed(int32_t row, uint32_t slot, int32_t type, int generator, int32_t status) const {
    int raised = 0;
    if (status == taskmanager_ended_error && generator == internal_generator_slide) {
      genzsdl_error_t e{};
      if (!taskmanager_get_ended_step_task_error(tm, row, &e)) return fail(manzprtinterr_zsites_step_error);
      raised = internal_manzprt_ui_error_raise_error_message(manager, e.message, 1, 0);
    } else if (status == taskmanager_ended_error) {
      genznsl_error_t e{};
      if (!taskmanager_get_ended_step_task_error(tm, row, &e)) return fail(manzprtinterr_zsites_step_error);
      raised = internal_manzprt_ui_error_raise_error_message(manager, e.message, e.technical != 0 ? 1 : 0, 0);
      if (raised && type == taskmanager_type_open_address && e.address_rejected != 0) {
        raised = internal_manzprt_zsites_lookup_address_rejected(manager, e.code_points);
      }
    } else {
      const int32_t label =
          generator == internal_generator_slide ? internal_slide_failed_label : internal_lookup_failed_label;
      raised = internal_manzprt_ui_error_raise_error_zpuit(manager, label, 1);
    }
    return raised && internal_manzprt_ui_zsites_task_end_fail(manager, slot, row, type);
  }

  // Step 3.
  int ended() const {
    for (int32_t row = taskmanager_get_ended_step_task_next_index(tm); row >= 0;
         row = taskmanager_get_ended_step_task_next_index(tm)) {
      uint32_t slot = 0;
      int32_t type = 0, step = 0, status = 0;
      if (!row_slot(row, manzprtinterr_zsites_ended, &slot, &type, &step)) return 0;
      if (!taskmanager_get_ended_step_task_status(tm, row, &status)) return fail(manzprtinterr_zsites_ended);
      const int32_t generator = taskmanager_get_task_step_generator_type(tm, type, step);
      if (generator != internal_generator_lookup && generator != internal_generator_slide) {
        return fail(manzprtinterr_zsites_ended);
      }
      if (status != taskmanager_ended_result) {
        if (!step_failed(row, slot, type, generator, status)) return 0;
        continue;
      }
      if (generator == internal_generator_slide) {
        if (!slide_result(row, slot, type)) return 0;
        continue;
      }
      const int looked_up = lookup_result(row, slot);
      if (looked_up == 0) return 0;
      if (looked_up == 2 && !step_failed(row, slot, type, generator, taskmanager_ended_failed)) return 0;
    }
    return 1;
  }

  // Step 4: removed tasks give their processors back.
  int terminated() const {
    for (int32_t row = taskmanager_get_terminated_task_next_index(tm); row >= 0;
         row = taskmanager_get_terminated_task_next_index(tm)) {
      int32_t failed = 0;
      const processor_object_t p = taskmanager_get_terminated_task_processor(tm, row, &failed);
      if (failed != 0) return fail(manzprtinterr_zsites_terminated);
      for (uint32_t i = 0; i < manzprt_zsites_processors; ++i) {
        if (p != 0 && a->processors[i] == p) a->busy[i] = false;
      }
    }
    return 1;
  }

  // Step 7: each waiting task, in service order, takes the first free processor.
  int waiting() const {
    for (int32_t row = taskmanager_get_wait_task_next_index(tm); row >= 0;
         row = taskmanager_get_wait_task_next_index(tm)) {
      for (uint32_t i = 0; i < manzprt_zsites_processors; ++i) {
        if (a->busy[i]) continue;
        if (!taskmanager_set_wait_task_processor(tm, row, a->processors[i])) {
          return fail(manzprtinterr_zsites_waiting);
        }
        a->busy[i] = true;
        break;
      }
    }
    return 1;
  }

  // Step 9: timed next slides count down by the time between the last two
  // turns, held while the site's entry form is pending or a slide or reload
  // task of the site exists.
  int timed_next() const {
    const uint32_t elapsed = manzprt_get_tick_interval(manager);
    for (uint32_t slot = 0; slot < manzprt_window_slots; ++slot) {
      const vuizsite_object_t w = a->windows[slot];
      const int32_t site_id = a->site_ids[slot];
      vuizsite_next_t next{};
      if (!vuizsite_get_next(w, &next)) return fail(manzprtinterr_zsites_next);
      if (next.state == vuizsite_next_set) {
        const vuizsite_next_t counting{vuizsite_next_counting, next.delay, {}};
        if (!vuizsite_set_next(w, &counting)) return fail(manzprtinterr_zsites_next);
      } else if (next.state == vuizsite_next_counting) {
        const bool held = site_id == a->entry_site_id ||
                          taskmanager_get_task_from_site_and_type(tm, site_id, taskmanager_type_slide) >= 0 ||
                          taskmanager_get_task_from_site_and_type(tm, site_id, taskmanager_type_reload) >= 0;
        if (!held && static_cast<int64_t>(elapsed) < next.delay) {
          next.delay -= static_cast<int32_t>(elapsed);
          const vuizsite_next_t counting{vuizsite_next_counting, next.delay, {}};
          if (!vuizsite_set_next(w, &counting)) return fail(manzprtinterr_zsites_next);
        } else if (!held) {
          if (!due(slot, w, next)) return 0;
          continue;
        }
      } else {
        continue;
      }
      if (next.delay > 0) manzprt_request_delay(manager, manzprt_area_zsites, next.delay);
    }
    return 1;
  }

  // A due next slide: a type 5 task (unless the window is closing), and the
  // next cleared.
  int due(uint32_t slot, vuizsite_object_t w, const vuizsite_next_t& next) const {
    if (vuizsite_get_technical_state(w) != vuizsite_state_closing_shown) {
      const setdata_object_t session = vuizsite_get_actual_session(w);
      if (session == 0) return fail(manzprtinterr_zsites_next);
      if (!internal_manzprt_ui_zsites_task_slide_begin(manager, slot, taskmanager_type_timed_next, 3, session, 0,
                                                       &next.file)) {
        return 0;
      }
    }
    const vuizsite_next_t none{vuizsite_next_none, 0, {}};
    return vuizsite_set_next(w, &none) ? 1 : fail(manzprtinterr_zsites_next);
  }

  // A beat that failed half-way left the task manager inside its cycle; the
  // cycle is finished first, so one failure does not stop every later beat.
  // Ended steps not handled then keep their status for the next freeze.
  int finish_cycle() const {
    if (taskmanager_get_phase(tm) == taskmanager_phase_frozen) {
      while (taskmanager_get_ended_step_task_next_index(tm) >= 0) {
      }
    }
    if (taskmanager_get_phase(tm) == taskmanager_phase_ended_done && !terminated()) return 0;
    if (taskmanager_get_phase(tm) == taskmanager_phase_terminated_done && !waiting()) return 0;
    if (taskmanager_get_phase(tm) == taskmanager_phase_waiting_done && !taskmanager_launch_task(tm)) {
      return fail(manzprtinterr_zsites_launch);
    }
    return taskmanager_get_phase(tm) == taskmanager_phase_idle ? 1 : fail(manzprtinterr_zsites_freeze);
  }

  // Step 10: windows whose tasks have all ended finish closing.
  int closing() const {
    for (uint32_t slot = 0; slot < manzprt_window_slots; ++slot) {
      const int32_t state = vuizsite_get_technical_state(a->windows[slot]);
      if (state != vuizsite_state_closing_unshown && state != vuizsite_state_closing_shown) continue;
      if (taskmanager_is_task_for_site(tm, a->site_ids[slot])) continue;
      if (state == vuizsite_state_closing_shown) {
        if (!push(manzprt_zsites_site_close, a->site_ids[slot])) return 0;
      } else if (!internal_zsites_free_window(a, slot)) {
        return fail(manzprtinterr_zsites_closing);
      }
    }
    return 1;
  }
};

}  // namespace

int internal_manzprt_ui_zsites_beat(manzprt_object_t manager) {
  internal_zsites_area* a = internal_zsites_get(manager);
  if (a == nullptr) return 1;
  const internal_beat beat{manager, a, a->tasks};
  if (!beat.finish_cycle()) return 0;
  if (!taskmanager_freeze_task_status(a->tasks)) return beat.fail(manzprtinterr_zsites_freeze);
  const bool ok = beat.animated() && beat.ended() && beat.terminated();
  internal_zsites_sync_used_slots(manager, a);
  if (!ok) return 0;
  if (taskmanager_is_task_in_progress(a->tasks)) {
    manzprt_request_delay(manager, manzprt_area_zsites, manzprt_zsites_task_delay_ms);
  }
  if (!beat.waiting()) return 0;
  if (!taskmanager_launch_task(a->tasks)) return beat.fail(manzprtinterr_zsites_launch);
  uint32_t age = 0;
  if (taskmanager_get_running_step_age(a->tasks, &age)) {
    manzprt_request_delay(manager, manzprt_area_zsites, internal_step_delay_ms(age));
    // Nothing to hand over yet: on a busy or single core the step's worker
    // gets the time a client turning back to back would take from it.
    callthrd_yield();
  }
  if (manzprt_get_phase(manager) < manzprt_phase_shutting_down && !beat.timed_next()) return 0;
  const bool closed = beat.closing();
  internal_zsites_sync_used_slots(manager, a);
  return closed ? 1 : 0;
}
