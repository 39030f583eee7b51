// A client of libzprt that runs without a screen, as the front-end would:
// it sees the library only through its public header, drives its turns with
// the wall clock, pops each command by its kind into the record of that kind,
// copies what it needs and frees every argument pool at once. Every wait has
// a wall-clock bound.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "zprt.h"

namespace headless {

// A popped RGBA picture, copied out of its pool.
struct picture {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint8_t> bytes;
};

// What a slide pop handed out, copied.
struct slide {
  int32_t site_id = 0;
  picture lead;
  picture vignette;
  int32_t rollover_count = 0;
  std::vector<int32_t> button_kinds;
  std::vector<std::string> button_texts;
  // Masks whose byte count is not ceil(width x height / 8), or whose size
  // is not the piece's.
  int32_t bad_masks = 0;
  int32_t mask_count = 0;
};

struct site_open {
  int32_t site_id = 0;
  int32_t user_size = 0;
  std::string address;
  picture address_picture;
};

struct properties {
  int32_t site_id = 0;
  int32_t favourite = 0;
  std::string notification;
};

// The GUI information of a run event with one 1920 x 1080 display.
struct gui {
  display_record display{1920, 1080, 100, 1000};
  int32_t languages[1] = {3006000};
  gui_information_record record{};
  explicit gui(int32_t slide_format = 3003007, int32_t kind = ZPRT_CONTROLLER_EVENT_RUN);
};

// A UTF-8 text as the library hands it out (encoding 3002000).
std::string text_of(const upil_buffer& b);

// One client: a started controller and what its pops gave.
class client {
 public:
  // Starts a controller on an initialised library; ok() tells.
  client();
  bool ok() const { return handle_ != 0; }
  int32_t handle() const { return handle_; }

  // One turn: sync enter with the milliseconds since the last one (-1 for
  // the first), `report` (which reports the turn's one event and returns its
  // status), every command popped, sync leave. The event's status; the
  // commands popped are in last_kinds(). A refused sync records a failure.
  int32_t turn(const std::function<int32_t(int32_t handle)>& report);
  // A turn whose event is the interactive-state timeout.
  int32_t idle_turn();
  // Idle turns, each after the delay the last one asked for (at least 1 ms,
  // at most 50), until `done` holds or `seconds` of wall clock pass. true
  // when `done` held.
  bool wait_until(const std::function<bool()>& done, double seconds);

  // The delay the last sync leave asked for.
  int32_t last_delay() const { return delay_; }
  const std::vector<int32_t>& last_kinds() const { return last_kinds_; }
  // Every command popped since the start, in order.
  const std::vector<int32_t>& all_kinds() const { return all_kinds_; }
  bool popped(int32_t kind) const;
  // Pops that failed, with their kinds and statuses, and sync calls refused.
  const std::vector<std::string>& failures() const { return failures_; }

  const std::vector<site_open>& opens() const { return opens_; }
  const std::vector<slide>& slides() const { return slides_; }
  const std::vector<properties>& property_pops() const { return properties_; }
  // Site ids of the show pops, in order.
  const std::vector<int32_t>& shows() const { return shows_; }
  const std::vector<std::string>& error_texts() const { return error_texts_; }

  // Stops the controller. 1/0 with its status.
  int stop(int32_t* status);

  // Record copies, called by the pop dispatch.
  void take(int32_t kind, const site_open_record& r);
  void take(int32_t kind, const slide_record& r);
  void take(int32_t kind, const site_properties_record& r);
  void take(int32_t kind, const site_ref_record& r);
  void take(int32_t kind, const error_raise_record& r);
  template <class Record>
  void take(int32_t, const Record&) {}

 private:
  void drain();

  int32_t handle_ = 0;
  int32_t delay_ = -1;
  int64_t last_enter_ns_ = -1;
  std::vector<int32_t> last_kinds_;
  std::vector<int32_t> all_kinds_;
  std::vector<std::string> failures_;
  std::vector<site_open> opens_;
  std::vector<slide> slides_;
  std::vector<properties> properties_;
  std::vector<int32_t> shows_;
  std::vector<std::string> error_texts_;
};

// PNG files of straight RGBA pictures (libpng's simplified interface).
bool write_png(const std::string& path, const picture& p);
bool read_png(const std::string& path, picture* p);
// The straight picture with its colours multiplied by alpha, rounded to the
// nearest byte.
picture premultiplied(const picture& p);

}  // namespace headless
