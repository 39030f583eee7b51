// The block a dialog's area keeps in its manager: the state object made on
// the manager's labels at controller start and destroyed at clear, beside
// the few fields of the area's own (`Extra`). The areas that keep such a
// block take their start and clear from here; everything else they do stays
// in their own files.
//
// Everything here runs on the front-end's thread inside a turn.
#pragma once

#include "callmem/callmem.h"
#include "manzprt/manzprt.h"
#include "ustring/ustring.h"

// An area that keeps nothing beside its state.
struct manzprt_area_no_extra {};

// An area that keeps one string of its own beside its state.
struct manzprt_area_string {
  ustring_object_t text;
  int make() { return (text = ustring_object_create()) != 0; }
  void release() {
    if (text != 0) ustring_object_destroy(text);
  }
};

// `Extra` is a plain struct, zeroed at start. One that owns handles gives
// `int make()` (makes them right after the state; 0 when one could not be
// made) and `void release()` (destroys those made).
template <typename State, manzprt_area Area, State (*Create)(), int (*Destroy)(State),
          int (*Init)(State, zpuit_object_t), typename Extra = manzprt_area_no_extra>
struct manzprt_area_state : Extra {
  State state;

  // The area's block; null before its start and after its clear.
  static manzprt_area_state* get(manzprt_object_t manager) {
    return static_cast<manzprt_area_state*>(manzprt_get_area_data(manager, Area));
  }

  // The area's state object (borrowed); 0 before its start.
  static State state_of(manzprt_object_t manager) {
    const manzprt_area_state* a = get(manager);
    return a != nullptr ? a->state : 0;
  }

  // The area's `clear`: the block and all it owns are freed.
  static void clear(manzprt_object_t manager) {
    manzprt_area_state* a = get(manager);
    if (a == nullptr) return;
    manzprt_set_area_data(manager, Area, nullptr);
    release_block(a);
  }

  // The area's `start`: a fresh block whose state is initialised on the
  // manager's labels. 0, with the area left without a block, when a part
  // cannot be made or the init refuses; the manager raises the area's error.
  static int start(manzprt_object_t manager) {
    clear(manager);
    auto* a = static_cast<manzprt_area_state*>(callmem_allocate(1, sizeof(manzprt_area_state)));
    if (a == nullptr) return 0;
    *a = manzprt_area_state{};
    a->state = Create();
    bool made = a->state != 0;
    if constexpr (requires(Extra& e) { e.make(); }) {
      // Made even when the state was not, as every part of a start is tried.
      made = a->make() != 0 && made;
    }
    if (!made || !Init(a->state, manzprt_get_labels(manager))) {
      release_block(a);
      return 0;
    }
    manzprt_set_area_data(manager, Area, a);
    return 1;
  }

 private:
  static void release_block(manzprt_area_state* a) {
    if (a->state != 0) Destroy(a->state);
    if constexpr (requires(Extra& e) { e.release(); }) a->release();
    callmem_deallocate(a);
  }
};
