/*
 * Runs a controller in turns: the client enters a turn, reports one event, reads and commits the
 * queued commands, then leaves, and each step checks the sync state the earlier ones left behind.
 * An event is answered here or by the hooks of the area that owns its kind, and the work it causes
 * is pushed as kind and argument pairs into three queues. Commands leave those queues one by one,
 * filled and then applied through the hooks of their area. Everything shared sits in one manager
 * record, reached through its handle. Start comes before the first turn, and stop is accepted only
 * before that turn or after the shutdown command has been committed.
 */
#include "manzprt/manzprt.h"

#include "callmem/callmem.h"
#include "calltime/calltime.h"
#include "platform/unit.h"
#include "random/random.h"
#include "zpuit/zpuit.h"

namespace {

// One queued command. Only the kind and one integer are stored; the full command record is built
// from them when the client asks for it, so it shows the state at that moment and not at the push.
struct internal_entry {
  int32_t kind;
  int32_t argument;
};

// A list that fills from the front and is read from the front, with read never above count. Read
// entries keep their slots until the whole queue is emptied, so manzprt_queue_size limits the
// pushes of a turn, not just the unread ones.
struct internal_queue {
  uint32_t count;
  uint32_t read;
  internal_entry entries[manzprt_queue_size];
};

// The state of one controller. internal_clear resets it as a whole and carries over only labels
// and interr, so a new field that owns something must be released there before the reset.
struct internal_manager {
  zpuit_object_t labels;
  manzprtinterr_object_t interr;
  int32_t processor_count;
  // 0 to 255, drawn anew by each manzprt_init.
  uint32_t salt;
  manzprt_gui_t gui;
  // How far the controller's life has come. It is compared by order as well as by equality, so the
  // phase constants must keep their order.
  uint32_t phase;
  // Where the current turn stands. The checks rely on the order of the constants: never and
  // between lie below entered, and command, popped and done lie above event.
  uint32_t sync;
  // The value given at the last entry. -1 stands for no earlier turn, and the run event is
  // accepted only with it.
  int32_t elapsed;
  uint32_t tick;
  uint32_t previous_tick;
  internal_queue queues[3];
  // The shortest wait each area asked for in this turn, -1 for none. Leaving the turn takes the
  // smallest and resets them.
  int32_t delays[manzprt_area_count];
  uint32_t used_window_slots;
  bool animate;
  // The last shutdown error, and whether one was raised in this event.
  ustring_object_t shutdown_message;
  bool shutdown_raised;
  // The lists that could not be saved in this event, one bit per area.
  uint32_t unsaved_lists;
  // Items whose strings belong to the manager. The block can move when it grows, so a pointer to
  // an item does not outlive the next append.
  manzprt_demo_item_t* demo;
  uint32_t demo_count;
  uint32_t demo_capacity;
  // One pointer per area, stored for the area modules. The manager never frees them, so an area
  // has to release its data in its clear hook, which runs before the pointers are zeroed.
  void* area_data[manzprt_area_count];
};

unit_flag internal_flag;
rootclass_family<internal_manager> internal_class;

// --- the numbering, from the interface table ---------------------------------

struct internal_kind_row {
  int32_t kind;
  manzprt_area area;
  int32_t queue;  // commands: 1 to 3; events: 0
};

// Both macros shape the interface table into the same row, so events and commands share one lookup
// and are told apart by the queue number alone: 0 can't be pushed, 1 to 3 can't be reported.
constexpr internal_kind_row internal_kinds[] = {
#define ZPRT_EVENT(name, public_number, library, aaabnn, record, area, stub, catchall, made, decoded) \
  {library, manzprt_area_##area, 0},
#define ZPRT_COMMAND(name, public_number, library, aaabnn, record, pooled, queue, area, catchall, pool, expose) \
  {library, manzprt_area_##area, queue},
#include "manzprt/zprt.inc"
};

// A linear search, so the table needs no order. Null means the kind is in neither half of the
// interface table.
const internal_kind_row* internal_find_kind(int32_t kind) {
  for (const auto& row : internal_kinds) {
    if (row.kind == kind) return &row;
  }
  return nullptr;
}

constexpr int32_t internal_run = 1101001;
constexpr int32_t internal_timeout = 1101002;
constexpr int32_t internal_gui_change = 1101005;
constexpr int32_t internal_background = 1101006;
constexpr int32_t internal_quit = 1101007;
constexpr int32_t internal_shutdown = 2201001;

// The area order of the shutdown sequence run by quit.
constexpr manzprt_area internal_shutdown_order[] = {
    manzprt_area_about,    manzprt_area_access, manzprt_area_zsites,  manzprt_area_error,
    manzprt_area_pastille, manzprt_area_entry,  manzprt_area_viewsource, manzprt_area_recents,
    manzprt_area_favorites,
};

// The area order of controller start, with the error each failure raises.
struct internal_start_row {
  manzprt_area area;
  int32_t error;
};
constexpr internal_start_row internal_start_order[] = {
    {manzprt_area_about, manzprtinterr_about_init},
    {manzprt_area_access, manzprtinterr_access_init},
    {manzprt_area_zsites, manzprtinterr_context_menu_init},
    {manzprt_area_error, manzprtinterr_error_init},
    {manzprt_area_pastille, manzprtinterr_pastille_init},
    {manzprt_area_entry, manzprtinterr_entry_init},
    {manzprt_area_viewsource, manzprtinterr_viewsource_init},
    {manzprt_area_recents, manzprtinterr_recents_init},
    {manzprt_area_favorites, manzprtinterr_favorites_init},
};

constexpr int32_t internal_scale_factors[] = {500, 625, 750, 1000, 1250, 1500, 2000};

// Packs area, function and result into one number; success stays the plain success value without
// an area. With aaabnn 201002 and result 5 the last part is 2 * 1000 + 5 = 2005, added to the
// area's code times 1,000,000. A result must stay below 1000 or it would run into the function's
// digits.
int32_t internal_code(manzprt_area area, int32_t aaabnn, int32_t result) {
  return result == manzprt_success ? manzprt_success
                                   : manzprt_code_area(area) * 1000000 + (aaabnn % 1000) * 1000 + result;
}

void internal_empty_queues(internal_manager* m) {
  for (auto& q : m->queues) q.count = q.read = 0;
}

// The first queue with unread entries, or null.
internal_queue* internal_pending_queue(internal_manager* m) {
  for (auto& q : m->queues) {
    if (q.read < q.count) return &q;
  }
  return nullptr;
}

// The index (0 to 13) of the first check of the GUI information that fails,
// -1 when all pass.
int internal_check_gui(const manzprt_gui_t* g) {
  if (g->gui_kind != 3001000 && g->gui_kind != 3001001) return 0;
  if (g->desktop_count <= 0) return 1;
  // Both bounds have to hold before the loop below indexes the displays.
  if (g->display_count <= 0 || g->display_count > static_cast<int32_t>(manzprt_max_displays)) return 2;
  for (int32_t i = 0; i < g->display_count; ++i) {
    bool known = false;
    // A factor must equal one of the listed values; 1100 is refused, not rounded.
    for (int32_t s : internal_scale_factors) known |= g->displays[i].scale_factor == s;
    if (!known) return 3;
  }
  auto bitmap_ok = [](int32_t f) { return f >= 3003000 && f <= 3003010 && f != 3003002; };
  if (!bitmap_ok(g->bitmap_format)) return 4;
  if (!bitmap_ok(g->slide_bitmap_format)) return 5;
  if (g->mask_format != 3004000 && g->mask_format != 3004001) return 6;
  if (g->string_encoding < 3005000 || g->string_encoding > 3005002) return 7;
  if (g->setting != 3006000 && g->setting != 3006001) return 8;
  if (g->language_count <= 0 || g->language_count > static_cast<int32_t>(manzprt_max_languages)) return 9;
  for (int32_t i = 0; i < g->language_count; ++i) {
    if (g->languages[i] < 3007000 || g->languages[i] > 3007002) return 10;
    // Compares with the earlier entries only, which is enough to find each pair once. A repeated
    // language gives 11, one outside the range 10.
    for (int32_t j = 0; j < i; ++j) {
      if (g->languages[j] == g->languages[i]) return 11;
    }
  }
  if (g->current_language < 3007000 || g->current_language > 3007002) return 12;
  if (g->last_field == 0) return 13;
  return -1;
}

// Runs the site windows' beat and then the pastille's. 0 when one failed; it
// has raised its internal error (or none, which reads as 301).
int internal_beats(manzprt_object_t h) {
  for (manzprt_area area : {manzprt_area_zsites, manzprt_area_pastille}) {
    const manzprt_area_module_t* module = manzprt_get_area_module(area);
    if (module->beat != nullptr && !module->beat(h)) return 0;
  }
  return 1;
}

// Returns the manager to its state after creation. Both labels and interr must exist, since they
// are cleared at the end. The area hooks run first, while their data pointers and the rest of the
// record are still in place.
void internal_clear(manzprt_object_t h, internal_manager* m) {
  for (int a = 0; a < manzprt_area_count; ++a) {
    const manzprt_area_module_t* module = manzprt_get_area_module(static_cast<manzprt_area>(a));
    if (module->clear != nullptr) module->clear(h);
  }
  internal_manzprt_ui_zsites_config_clear(h);
  // The message and the demonstration items are released before the record is overwritten;
  // afterwards their handles and pointers would be lost.
  if (m->shutdown_message != 0) ustring_object_destroy(m->shutdown_message);
  const zpuit_object_t labels = m->labels;
  const manzprtinterr_object_t interr = m->interr;
  *m = internal_manager{};
  m->labels = labels;
  m->interr = interr;
  // Zero would be a real elapsed time and a real delay, so these fields need -1 set by hand after
  // the reset.
  m->elapsed = -1;
  for (auto& d : m->delays) d = -1;
  zpuit_clear(labels);
  manzprtinterr_clear(interr);
}

// The managers alive, so that landing can destroy those a client never
// stopped: each owns worker threads that must end before the units below it
// land. Managers are made and destroyed on the client's thread only.
constexpr uint32_t internal_max_managers = 1024;
manzprt_object_t internal_live[internal_max_managers];
uint32_t internal_live_count = 0;

// Fills the gap with the last entry, so the order changes: forgetting 7 in {7, 8, 9} leaves {9,
// 8}. A handle that is not in the list changes nothing, which lets a caller forget it twice.
void internal_forget(manzprt_object_t h) {
  for (uint32_t i = 0; i < internal_live_count; ++i) {
    if (internal_live[i] == h) {
      internal_live[i] = internal_live[--internal_live_count];
      return;
    }
  }
}

}  // namespace

int manzprt_unit_takeoff() {
  return internal_flag.takeoff([] {
    internal_live_count = 0;
    return internal_class.register_class("manzprt", internal_max_managers);
  });
}
// Destroying a manager also removes it from the list, which moves the loop on. When the destroy
// fails, the handle is dropped here instead, or the loop would never end. The class is
// unregistered last because destroying needs it to resolve the handles.
void manzprt_unit_landing() {
  internal_flag.landing([] {
    while (internal_live_count > 0) {
      const manzprt_object_t h = internal_live[internal_live_count - 1];
      if (!manzprt_object_destroy(h)) internal_forget(h);
    }
    internal_class.unregister_class();
  });
}
int manzprt_unit_is_cruising() { return internal_flag.is_cruising(); }

// --- the object -------------------------------------------------------------

manzprt_object_t manzprt_object_create() {
  const manzprt_object_t h = internal_class.create();
  if (h == 0) return 0;
  // Listed before its parts are made, so that the destroy on the failure path below finds it and
  // takes it off again.
  internal_live[internal_live_count++] = h;
  internal_manager* m = internal_class.get(h);
  m->labels = zpuit_object_create();
  m->interr = manzprtinterr_object_create();
  if (m->labels == 0 || m->interr == 0) {
    manzprt_object_destroy(h);
    return 0;
  }
  internal_clear(h, m);
  return h;
}

// Also takes a manager that was only half made: each part is destroyed only if it exists, and the
// clear is skipped unless both do. The clear has to come first, as the area hooks receive the
// handle and it must still resolve. 0 for a handle without a manager.
int manzprt_object_destroy(manzprt_object_t manager) {
  internal_manager* m = internal_class.get(manager);
  if (m == nullptr) return 0;
  if (m->labels != 0 && m->interr != 0) internal_clear(manager, m);
  if (m->labels != 0) zpuit_object_destroy(m->labels);
  if (m->interr != 0) manzprtinterr_object_destroy(m->interr);
  internal_forget(manager);
  return internal_class.destroy(manager);
}

int manzprt_object_is(manzprt_object_t manager) { return internal_class.is(manager); }

int manzprt_clear(manzprt_object_t manager) {
  internal_manager* m = internal_class.get(manager);
  if (m == nullptr) return 0;
  internal_clear(manager, m);
  return 1;
}

// Clears the manager before loading the labels, so a failure leaves it cleared but alive, still to
// be destroyed by its owner.
int manzprt_init(manzprt_object_t manager) {
  internal_manager* m = internal_class.get(manager);
  if (m == nullptr) return 0;
  internal_clear(manager, m);
  if (!zpuit_init(m->labels, 1)) return 0;
  m->processor_count = 10;
  m->salt = random_uint32() >> 24;
  return 1;
}

// --- the turn protocol --------------------------------------------------------

int manzprt_controller_start(manzprt_object_t manager, int32_t* code) {
  internal_manager* m = internal_class.get(manager);
  if (m == nullptr || code == nullptr) return 0;
  m->phase = manzprt_phase_started;
  m->sync = manzprt_sync_never;
  internal_empty_queues(m);
  manzprtinterr_clear(m->interr);
  for (const auto& row : internal_start_order) {
    const manzprt_area_module_t* module = manzprt_get_area_module(row.area);
    if (module->start != nullptr && !module->start(manager)) {
      manzprtinterr_raise_error(m->interr, row.error);
      *code = internal_code(manzprt_area_controller, 201001, manzprt_result_internal);
      return 0;
    }
  }
  *code = manzprt_success;
  return 1;
}

// Opens a turn. Results 5, 6, 7 and 201 leave the manager as it was, because the state is written
// only after all checks have passed.
int manzprt_controller_sync_enter(manzprt_object_t manager, int32_t elapsed_ms, int32_t* code) {
  internal_manager* m = internal_class.get(manager);
  if (m == nullptr || code == nullptr) return 0;
  int32_t result = manzprt_success;
  uint32_t now = 0;
  // The first turn may be entered in the started phase, but it must move the phase on: if no run
  // event got through in it, the next entry is refused with 5.
  if (m->sync != manzprt_sync_never && m->phase <= manzprt_phase_started) {
    result = 5;
  } else if (m->phase == manzprt_phase_shut_down) {
    result = 6;
  } else if (m->sync >= manzprt_sync_entered) {
    // The turn before has not been left yet.
    result = 7;
  } else if (!calltime_tick_now(&now)) {
    result = 201;
  }
  *code = internal_code(manzprt_area_controller, 201002, result);
  if (result != manzprt_success) return 0;
  m->sync = manzprt_sync_entered;
  m->elapsed = elapsed_ms;
  m->previous_tick = m->tick;
  m->tick = now;
  return 1;
}

// Looks at the next command without taking it; only the commit advances the queue, so asking again
// gives the same kind while nothing is pushed or committed. An event must have been accepted in
// this turn first, otherwise the result is 7.
int manzprt_controller_get_next_command(manzprt_object_t manager, int32_t* pending, int32_t* kind, int32_t* code) {
  internal_manager* m = internal_class.get(manager);
  if (m == nullptr || code == nullptr || pending == nullptr || kind == nullptr) return 0;
  int32_t result = manzprt_success;
  if (m->sync <= manzprt_sync_between) {
    result = 6;
  } else if (m->sync == manzprt_sync_entered) {
    result = 7;
  }
  *code = internal_code(manzprt_area_controller, 201003, result);
  if (result != manzprt_success) return 0;
  const internal_queue* q = internal_pending_queue(m);
  if (q == nullptr) {
    *pending = 0;
    *kind = manzprt_no_command;
    // Only this state lets the turn be left, so a client has to read until it is told that nothing
    // is pending.
    m->sync = manzprt_sync_done;
  } else {
    *pending = 1;
    *kind = q->entries[q->read].kind;
    m->sync = manzprt_sync_command;
  }
  return 1;
}

// Closes the turn and tells the client how long to wait before the next one, -1 meaning that no
// area asked for one. Refused with 8 until the queues have been reported empty.
int manzprt_controller_sync_leave(manzprt_object_t manager, int32_t* delay_ms, int32_t* code) {
  internal_manager* m = internal_class.get(manager);
  if (m == nullptr || code == nullptr || delay_ms == nullptr) return 0;
  int32_t result = manzprt_success;
  if (m->sync <= manzprt_sync_between) {
    result = 6;
  } else if (m->sync == manzprt_sync_entered) {
    result = 7;
  } else if (m->sync != manzprt_sync_done) {
    result = 8;
  }
  *code = internal_code(manzprt_area_controller, 201004, result);
  if (result != manzprt_success) return 0;
  internal_empty_queues(m);
  m->sync = manzprt_sync_between;
  m->animate = false;
  // -1 (no request) compares as the largest unsigned value, so any real
  // request wins over it.
  uint32_t smallest = 0xFFFFFFFFu;
  // With requests of -1, 250 and 40 the result is 40; with none it stays 0xFFFFFFFF, which
  // converts back to -1.
  for (auto& d : m->delays) {
    if (static_cast<uint32_t>(d) < smallest) smallest = static_cast<uint32_t>(d);
    d = -1;
  }
  // The phase overrides the requests: a shutdown in progress is polled every 10 ms, and a finished
  // one needs no further turn.
  if (m->phase == manzprt_phase_shutting_down) {
    *delay_ms = 10;
  } else if (m->phase == manzprt_phase_shut_down) {
    *delay_ms = -1;
  } else {
    *delay_ms = static_cast<int32_t>(smallest);
  }
  return 1;
}

// Accepted when no turn was ever entered, or between turns once the shutdown command has been
// committed. It resets the turn state only; area data, labels and demonstration items stay until a
// clear or the destroy.
int manzprt_controller_stop(manzprt_object_t manager, int32_t* code) {
  internal_manager* m = internal_class.get(manager);
  if (m == nullptr || code == nullptr) return 0;
  int32_t result = manzprt_success;
  if (m->sync >= manzprt_sync_entered) {
    result = 6;
  } else if (m->sync == manzprt_sync_between && m->phase != manzprt_phase_shut_down) {
    result = 7;
  }
  *code = internal_code(manzprt_area_controller, 201005, result);
  if (result != manzprt_success) return 0;
  m->gui = manzprt_gui_t{};
  m->phase = manzprt_phase_none;
  m->sync = manzprt_sync_never;
  m->elapsed = -1;
  internal_empty_queues(m);
  return 1;
}

// --- events ---------------------------------------------------------------------

int manzprt_event_report(manzprt_object_t manager, const manzprt_event_t* event, int32_t aaabnn, int32_t* code) {
  internal_manager* m = internal_class.get(manager);
  if (m == nullptr || code == nullptr) return 0;
  const internal_kind_row* row = event != nullptr ? internal_find_kind(event->kind) : nullptr;
  const manzprt_area area = row != nullptr ? row->area : manzprt_area_controller;
  auto finish = [&](int32_t result) {
    *code = internal_code(area, aaabnn, result);
    return result == manzprt_success ? 1 : 0;
  };
  if (event == nullptr) return finish(1);
  // A command's kind is in the table too, so the queue number has to be checked as well.
  if (row == nullptr || row->queue != 0) return finish(2);
  if (m->sync <= manzprt_sync_between) return finish(3);
  if (m->sync != manzprt_sync_entered) return finish(4);
  // From here on the event counts: errors and notes of the previous one are dropped, so the
  // getters speak of this event alone.
  manzprtinterr_clear(m->interr);
  m->shutdown_raised = false;
  m->unsaved_lists = 0;

  // Commands pushed before the failure are discarded with it, so a refused event leaves none
  // behind.
  auto fail_emptying = [&](int32_t result) {
    internal_empty_queues(m);
    return finish(result);
  };
  // During a shutdown the content of every event is ignored and only the beats below run, which
  // still gives the areas a turn to finish their work.
  if (m->phase != manzprt_phase_shutting_down) {
    switch (event->kind) {
      case internal_run:
      case internal_gui_change: {
        const bool run = event->kind == internal_run;
        if (event->gui == nullptr) return finish(1);
        if (run && m->elapsed != -1) return fail_emptying(5);
        const int failed = internal_check_gui(event->gui);
        if (failed >= 0) return fail_emptying((run ? 6 : 5) + failed);
        if (run) {
          m->phase = manzprt_phase_running;
          const int32_t result = internal_manzprt_run(manager, event->gui);
          // These six values are complete codes already, so they bypass internal_code, which would
          // add the area and function a second time.
          if (result >= manzprt_folder_code_first && result < manzprt_folder_code_first + 6) {
            internal_empty_queues(m);
            *code = result;
            return 0;
          }
          if (result != manzprt_success) return fail_emptying(result);
        } else if (!internal_manzprt_controller_gui_information_change(manager, event->gui,
                                                                       m->gui.displays[0].scale_factor)) {
          return fail_emptying(manzprt_result_internal);
        }
        break;
      }
      case internal_timeout:
        break;
      case internal_background: {
        // The recents, then the favourites; the step numbers are the results.
        const internal_start_row saves[] = {{manzprt_area_recents, manzprtinterr_recents_save},
                                            {manzprt_area_favorites, manzprtinterr_favorites_save}};
        for (int32_t step = 0; step < 2; ++step) {
          const manzprt_area_module_t* module = manzprt_get_area_module(saves[step].area);
          if (module->save != nullptr && !module->save(manager)) {
            manzprtinterr_raise_error(m->interr, saves[step].error);
            return fail_emptying(201 + step);
          }
        }
        break;
      }
      case internal_quit:
        if (!manzprt_shutdown_sequence(manager)) return fail_emptying(manzprt_result_internal);
        break;
      default: {
        // The access area answers the controller's two address events.
        const manzprt_area owner = area == manzprt_area_controller ? manzprt_area_access : area;
        const manzprt_area_module_t* module = manzprt_get_area_module(owner);
        const int32_t result = module->event != nullptr ? module->event(manager, event) : manzprt_success;
        // The common checks are behind: a refusal of the area fails the event.
        if (result != manzprt_success) return fail_emptying(result);
      }
    }
  }
  if (!internal_beats(manager)) return fail_emptying(manzprt_result_internal);
  m->sync = manzprt_sync_event;
  return finish(manzprt_success);
}

// Sets the phase before calling the areas, so their hooks already see the shutdown, and it stays
// set when one of them fails and ends the sequence. The shut down phase is reached later, when the
// shutdown command is committed.
int manzprt_shutdown_sequence(manzprt_object_t manager) {
  internal_manager* m = internal_class.get(manager);
  if (m == nullptr) return 0;
  m->phase = manzprt_phase_shutting_down;
  for (manzprt_area a : internal_shutdown_order) {
    const manzprt_area_module_t* module = manzprt_get_area_module(a);
    if (module->shutdown != nullptr && !module->shutdown(manager)) return 0;
  }
  return 1;
}

// --- commands ---------------------------------------------------------------------

int manzprt_push(manzprt_object_t manager, int32_t kind, int32_t argument) {
  internal_manager* m = internal_class.get(manager);
  const int queue = manzprt_command_queue(kind);
  if (m == nullptr || queue == 0) return 0;
  internal_queue& q = m->queues[queue - 1];
  // Starts at 0 and not at read, so a pair already committed in this turn counts as present too.
  // Since this comes before the size check, a duplicate succeeds even in a full queue.
  for (uint32_t i = 0; i < q.count; ++i) {
    if (q.entries[i].kind == kind && q.entries[i].argument == argument) return 1;
  }
  if (q.count == manzprt_queue_size) {
    manzprtinterr_raise_error(m->interr, manzprtinterr_queue_full);
    return 0;
  }
  q.entries[q.count++] = {kind, argument};
  return 1;
}

int manzprt_command_prepare(manzprt_object_t manager, int32_t kind, int32_t aaabnn, manzprt_command_t* out,
                            int32_t* code) {
  internal_manager* m = internal_class.get(manager);
  if (m == nullptr || code == nullptr) return 0;
  const internal_kind_row* row = internal_find_kind(kind);
  const manzprt_area area = row != nullptr ? row->area : manzprt_area_controller;
  auto finish = [&](int32_t result) {
    *code = internal_code(area, aaabnn, result);
    return result == manzprt_success ? 1 : 0;
  };
  if (out == nullptr) return finish(1);
  if (m->sync <= manzprt_sync_between) return finish(2);
  if (m->sync == manzprt_sync_entered) return finish(3);
  if (m->sync == manzprt_sync_event) return finish(4);
  const internal_queue* q = internal_pending_queue(m);
  // Only the command at the head can be prepared, so a kind announced earlier is refused with 5 if
  // another one has moved ahead of it.
  if (row == nullptr || row->queue == 0 || q == nullptr || q->entries[q->read].kind != kind) return finish(5);
  *out = manzprt_command_t{};
  out->kind = kind;
  out->argument = q->entries[q->read].argument;
  // The controller's own commands carry nothing beyond kind and argument.
  if (area != manzprt_area_controller) {
    const manzprt_area_module_t* module = manzprt_get_area_module(area);
    const int filled = module->fill != nullptr ? module->fill(manager, kind, out->argument, out) : 1;
    // A hook answers 1 for success. 201 to 298 pass through as the result and anything else
    // becomes 299: 205 stays 205, 0 turns into 299.
    if (filled != 1) return finish(filled > 200 && filled < 299 ? filled : 299);
  }
  return finish(manzprt_success);
}

// Takes the head command off its queue and lets its area act on it. Separate from the preparation,
// so a command whose preparation failed is still at the head and can be prepared again. The kind
// must match the head, which keeps a late commit from removing a different command.
int manzprt_command_commit(manzprt_object_t manager, int32_t kind) {
  internal_manager* m = internal_class.get(manager);
  if (m == nullptr) return 0;
  internal_queue* q = internal_pending_queue(m);
  if (q == nullptr || q->entries[q->read].kind != kind || m->sync < manzprt_sync_command) return 0;
  const int32_t argument = q->entries[q->read].argument;
  // Advanced before the hook runs, so a hook that looks at the queues no longer sees this command
  // as pending.
  ++q->read;
  m->sync = manzprt_sync_popped;
  // This commit is what ends the controller's life: from now on no turn can be entered, and stop
  // is allowed once this one is left.
  if (kind == internal_shutdown) {
    m->phase = manzprt_phase_shut_down;
    return 1;
  }
  const int32_t area = manzprt_kind_area(kind);
  if (area >= 0) {
    const manzprt_area_module_t* module = manzprt_get_area_module(static_cast<manzprt_area>(area));
    if (module->apply != nullptr) module->apply(manager, kind, argument);
  }
  return 1;
}

// --- reads ---------------------------------------------------------------------------

manzprtinterr_object_t manzprt_get_interr(manzprt_object_t manager) {
  const internal_manager* m = internal_class.get(manager);
  return m != nullptr ? m->interr : 0;
}
uint32_t manzprt_get_phase(manzprt_object_t manager) {
  const internal_manager* m = internal_class.get(manager);
  return m != nullptr ? m->phase : 0;
}
uint32_t manzprt_get_sync_state(manzprt_object_t manager) {
  const internal_manager* m = internal_class.get(manager);
  return m != nullptr ? m->sync : 0;
}
void manzprt_set_phase(manzprt_object_t manager, uint32_t phase) {
  internal_manager* m = internal_class.get(manager);
  if (m != nullptr) m->phase = phase;
}
// Keeps the shortest request of the area. The unsigned comparison makes -1 the largest value: with
// -1 held, 200 is stored, a later 500 is dropped, and a request of -1 changes nothing.
void manzprt_request_delay(manzprt_object_t manager, manzprt_area area, int32_t ms) {
  internal_manager* m = internal_class.get(manager);
  if (m == nullptr || area < 0 || area >= manzprt_area_count) return;
  if (static_cast<uint32_t>(ms) < static_cast<uint32_t>(m->delays[area])) m->delays[area] = ms;
}
uint32_t manzprt_get_used_window_slots(manzprt_object_t manager) {
  const internal_manager* m = internal_class.get(manager);
  return m != nullptr ? m->used_window_slots : 0;
}
void manzprt_request_pastille_animation(manzprt_object_t manager) {
  internal_manager* m = internal_class.get(manager);
  if (m != nullptr) m->animate = true;
}
int manzprt_pastille_animation_requested(manzprt_object_t manager) {
  const internal_manager* m = internal_class.get(manager);
  return m != nullptr && m->animate ? 1 : 0;
}
void manzprt_set_used_window_slots(manzprt_object_t manager, uint32_t count) {
  internal_manager* m = internal_class.get(manager);
  // A count above the limit is ignored and the old one stays.
  if (m != nullptr && count <= manzprt_window_slots) m->used_window_slots = count;
}
uint32_t manzprt_get_salt(manzprt_object_t manager) {
  const internal_manager* m = internal_class.get(manager);
  return m != nullptr ? m->salt : 0;
}
uint32_t manzprt_get_tick_interval(manzprt_object_t manager) {
  const internal_manager* m = internal_class.get(manager);
  // Unsigned, so the difference survives a wrap of the tick: from 0xFFFFFFFB to 5 it is 10.
  return m != nullptr ? m->tick - m->previous_tick : 0;
}
// Points into the manager, so what it shows is replaced by the next GUI change and zeroed by a
// stop or a clear.
const manzprt_gui_t* manzprt_get_gui(manzprt_object_t manager) {
  const internal_manager* m = internal_class.get(manager);
  return m != nullptr ? &m->gui : nullptr;
}
int32_t manzprt_controller_get_gui_string_encoding(manzprt_object_t manager) {
  const internal_manager* m = internal_class.get(manager);
  return m != nullptr ? m->gui.string_encoding : 0;
}
int32_t manzprt_controller_get_gui_bitmap_format(manzprt_object_t manager) {
  const internal_manager* m = internal_class.get(manager);
  return m != nullptr ? m->gui.bitmap_format : 0;
}
int32_t manzprt_controller_get_gui_representation_bitmap_format(manzprt_object_t manager) {
  const internal_manager* m = internal_class.get(manager);
  return m != nullptr ? m->gui.slide_bitmap_format : 0;
}
int32_t manzprt_controller_get_gui_mask_format(manzprt_object_t manager) {
  const internal_manager* m = internal_class.get(manager);
  return m != nullptr ? m->gui.mask_format : 0;
}

void* manzprt_get_area_data(manzprt_object_t manager, manzprt_area area) {
  const internal_manager* m = internal_class.get(manager);
  return m != nullptr && area >= 0 && area < manzprt_area_count ? m->area_data[area] : nullptr;
}
void manzprt_set_area_data(manzprt_object_t manager, manzprt_area area, void* data) {
  internal_manager* m = internal_class.get(manager);
  if (m != nullptr && area >= 0 && area < manzprt_area_count) m->area_data[area] = data;
}

zpuit_object_t manzprt_get_labels(manzprt_object_t manager) {
  const internal_manager* m = internal_class.get(manager);
  return m != nullptr ? m->labels : 0;
}

// --- GUI information, shutdown errors and demonstration items ---------------------

int internal_manzprt_controller_gui_information_change(manzprt_object_t manager, const manzprt_gui_t* gui,
                                                       int32_t previous_scale) {
  internal_manager* m = internal_class.get(manager);
  if (m == nullptr || gui == nullptr) return 0;
  // This overwrites the scale the caller may have read from the same record, which is why the
  // previous one arrives as a value. The new information stays stored even if a rescale below
  // fails.
  m->gui = *gui;
  const int32_t scale = m->gui.displays[0].scale_factor;
  if (scale == previous_scale) return 1;
  // The pastille's command is queued only when the copy the front-end holds
  // went stale.
  int stale[manzprt_area_count] = {};
  for (manzprt_area area : {manzprt_area_pastille, manzprt_area_about, manzprt_area_zsites}) {
    const manzprt_area_module_t* module = manzprt_get_area_module(area);
    // A hook answers 0 for failure and 2 when the front-end's copy is stale. An area without a
    // hook counts as 1, which is neither.
    stale[area] = module->rescale != nullptr ? module->rescale(manager, scale) : 1;
    if (stale[area] == 0) {
      manzprtinterr_raise_error(m->interr, manzprt_interr_gui_rescale);
      return 0;
    }
  }
  // The first storing queues them too: the site windows' progress bar and
  // way-out pictures come with no other command.
  auto answers = [](manzprt_area area) { return manzprt_get_area_module(area)->language != nullptr; };
  if (stale[manzprt_area_pastille] == 2 && !manzprt_push(manager, 2201029, 0)) return 0;
  if (answers(manzprt_area_about) && !manzprt_push(manager, 2201003, 0)) return 0;
  if (answers(manzprt_area_zsites) && !manzprt_push(manager, 2201018, 0)) return 0;
  return 1;
}

// Keeps the message in a string of the manager's own, made at the first error and reused until a
// clear, and hands that string to the error area. 0 when it can't be kept, with an internal error
// raised, or when the area's hook fails.
int manzprt_raise_shutdown_error(manzprt_object_t manager, ustring_object_t message) {
  internal_manager* m = internal_class.get(manager);
  if (m == nullptr) return 0;
  if (m->shutdown_message == 0) m->shutdown_message = ustring_object_create();
  if (m->shutdown_message == 0 || !ustring_full_copy(m->shutdown_message, message)) {
    manzprtinterr_raise_error(m->interr, manzprt_interr_run_demo);
    return 0;
  }
  m->shutdown_raised = true;
  const manzprt_area_module_t* module = manzprt_get_area_module(manzprt_area_error);
  return module->raise_shutdown == nullptr || module->raise_shutdown(manager, m->shutdown_message);
}

ustring_object_t manzprt_get_shutdown_error(manzprt_object_t manager) {
  const internal_manager* m = internal_class.get(manager);
  return m != nullptr ? m->shutdown_message : 0;
}

int manzprt_shutdown_raised_in_event(manzprt_object_t manager) {
  const internal_manager* m = internal_class.get(manager);
  return m != nullptr && m->shutdown_raised ? 1 : 0;
}

// Adds the area's bit and returns all bits noted in this event, so the caller sees whether another
// list failed before: area 3 alone gives 8, after area 1 it gives 10. The area numbers must stay
// below 32 for the shift to hold.
uint32_t manzprt_note_unsaved_list(manzprt_object_t manager, manzprt_area area) {
  internal_manager* m = internal_class.get(manager);
  if (m == nullptr || area < 0 || area >= manzprt_area_count) return 0;
  m->unsaved_lists |= 1u << area;
  return m->unsaved_lists;
}

uint32_t manzprt_get_demo_item_count(manzprt_object_t manager) {
  const internal_manager* m = internal_class.get(manager);
  return m != nullptr ? m->demo_count : 0;
}

const manzprt_demo_item_t* manzprt_get_demo_item(manzprt_object_t manager, uint32_t index) {
  const internal_manager* m = internal_class.get(manager);
  return m != nullptr && index < m->demo_count ? &m->demo[index] : nullptr;
}

namespace {
// A string handle of 0 means the item has none.
void internal_free_item(const manzprt_demo_item_t& item) {
  for (ustring_object_t s : {item.reference, item.notification, item.description}) {
    if (s != 0) ustring_object_destroy(s);
  }
}
}  // namespace

// Takes over the item's strings once the manager and the item are found valid: they are stored or,
// if the array can't grow, destroyed here, so the caller must not free them after either. The
// eleventh item takes the capacity from 10 to 20.
int manzprt_demo_item_append(manzprt_object_t manager, const manzprt_demo_item_t* item) {
  internal_manager* m = internal_class.get(manager);
  if (m == nullptr || item == nullptr) return 0;
  if (m->demo_count == m->demo_capacity) {
    // Grows by ten items at a time.
    auto* grown = static_cast<manzprt_demo_item_t*>(
        callmem_reallocate(m->demo, m->demo_capacity + 10, sizeof(manzprt_demo_item_t)));
    if (grown == nullptr) {
      internal_free_item(*item);
      return 0;
    }
    // Stored only after the null check, so a failed growth leaves the existing items in use.
    m->demo = grown;
    m->demo_capacity += 10;
  }
  m->demo[m->demo_count++] = *item;
  return 1;
}

// Leaves an empty array with no capacity, so it can be repeated and the next append starts afresh.
// The strings go first, while the block that names them still exists.
void internal_manzprt_ui_zsites_config_clear(manzprt_object_t manager) {
  internal_manager* m = internal_class.get(manager);
  if (m == nullptr) return;
  for (uint32_t i = 0; i < m->demo_count; ++i) internal_free_item(m->demo[i]);
  if (m->demo != nullptr) callmem_deallocate(m->demo);
  m->demo = nullptr;
  m->demo_count = m->demo_capacity = 0;
}

// 0 for an event as well as for an unknown kind, which is how a push refuses both.
int manzprt_command_queue(int32_t kind) {
  const internal_kind_row* row = internal_find_kind(kind);
  return row != nullptr ? row->queue : 0;
}

// -2 marks an unknown kind; the commit passes only values from 0 up to an area module.
int32_t manzprt_kind_area(int32_t kind) {
  const internal_kind_row* row = internal_find_kind(kind);
  return row != nullptr ? row->area : -2;
}
