/*
 * Drives the library in turns and keeps copies of what it hands out. A turn enters, reports one
 * event, drains the queued commands and leaves. Draining asks for the next command's kind, and the
 * table in zprt.inc leads from that kind to its pop function, whose record goes to the matching
 * take overload. Sync and pop errors are gathered in failures_ rather than asserted, and
 * wait_until gives up once one is there.
 */
#include "headless_client.h"

#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <chrono>
#include <thread>

namespace headless {

namespace {

int64_t now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Null data leaves the bytes empty but keeps the width and height.
picture copy_picture(const bitmap_record& b) {
  picture p;
  p.width = b.width;
  p.height = b.height;
  if (b.data.data != nullptr) p.bytes.assign(b.data.data, b.data.data + b.data.length);
  return p;
}

// Pops by the pop function's own record type: the record is zeroed, popped,
// copied by the client, and its pool freed at once.
template <class Record>
int32_t pop_into(client& c, int32_t kind, int (*pop)(int32_t, Record*, int32_t*)) {
  Record record{};
  int32_t status = 0;
  pop(c.handle(), &record, &status);
  if (status == 200) c.take(kind, record);
  return status;
}
// Overload resolution picks this form for pop functions with the extra pool output. The copy in
// take must come before the pool is freed, because the record points at the library's memory. A
// pool is freed even when the status is not 200, and a failed free returns -2, which drain records
// as a failed pop.
template <class Record>
int32_t pop_into(client& c, int32_t kind, int (*pop)(int32_t, Record*, int32_t*, int32_t*)) {
  Record record{};
  int32_t status = 0, pool = 0;
  pop(c.handle(), &record, &status, &pool);
  if (status == 200) c.take(kind, record);
  if (pool != 0 && zprt_library_free_allocated_arguments(pool) != 1) return -2;
  return status;
}

// The table expands to one test per command, and each function's signature settles the record type
// and the pop_into overload. A kind outside the table gives -1.
int32_t pop_kind(client& c, int32_t kind) {
#define ZPRT_COMMAND(name, public_number, library, aaabnn, record, pooled, queue, area, catchall, pool, expose) \
  if (kind == public_number) return pop_into(c, kind, name);
#include "manzprt/zprt.inc"
  return -1;
}

}  // namespace

gui::gui(int32_t slide_format, int32_t kind) {
  // The record points at this object's own display and languages, so the gui must outlive the
  // report, and a copy's record would still point at the original.
  record = {kind, 3001000, 1, &display, 1, 3003007, slide_format, 3004002, 3002000, 3005000, 1, languages, 3006000, 1};
}

std::string text_of(const upil_buffer& b) {
  return b.data != nullptr ? std::string(reinterpret_cast<const char*>(b.data), b.length) : std::string();
}

client::client() {
  int32_t status = 0;
  if (zprt_controller_start(&handle_, &status) != 1 || status != 200) {
    failures_.push_back("controller start " + std::to_string(status));
    handle_ = 0;
  }
}

int32_t client::turn(const std::function<int32_t(int32_t)>& report) {
  last_kinds_.clear();
  int32_t status = 0;
  const int64_t now = now_ns();
  // Whole milliseconds, so 2,500,000 ns becomes 2. The cap keeps the value within int32_t for the
  // cast below.
  const int64_t elapsed = last_enter_ns_ < 0 ? -1 : std::min<int64_t>((now - last_enter_ns_) / 1000000, 1 << 30);
  last_enter_ns_ = now;
  if (zprt_controller_sync_enter(handle_, static_cast<int32_t>(elapsed), &status) != 1) {
    failures_.push_back("sync enter " + std::to_string(status));
    return -1;
  }
  const int32_t event_status = report(handle_);
  // The commands are popped after the event is reported and before the turn is left, so
  // last_kinds_ holds this turn's commands alone.
  drain();
  if (zprt_controller_sync_leave(handle_, &delay_, &status) != 1) {
    failures_.push_back("sync leave " + std::to_string(status));
  }
  return event_status;
}

int32_t client::idle_turn() {
  return turn([](int32_t h) {
    const message_record timeout{ZPRT_CONTROLLER_EVENT_INTERACTIVE_STATE_TIMEOUT};
    int32_t status = 0;
    zprt_controller_event_interactive_state_timeout_report(h, &timeout, &status);
    return status;
  });
}

bool client::wait_until(const std::function<bool()>& done, double seconds) {
  const int64_t end = now_ns() + static_cast<int64_t>(seconds * 1e9);
  while (!done()) {
    // `done` is tested first, so a condition that already holds wins over an expired bound or an
    // earlier failure.
    if (now_ns() > end || !failures_.empty()) return false;
    // A delay of -1 or 0 waits 1 ms, 20 waits 20, and 400 is cut to 50.
    const int32_t pause = delay_ < 1 ? 1 : std::min(delay_, 50);
    std::this_thread::sleep_for(std::chrono::milliseconds(pause));
    idle_turn();
  }
  return true;
}

void client::drain() {
  // A turn holds at most three queues of 64 commands.
  for (int guard = 0; guard < 3 * 64 + 1; ++guard) {
    int32_t pending = 0, kind = 0, status = 0;
    if (zprt_controller_get_next_command(handle_, &pending, &kind, &status) != 1) {
      failures_.push_back("next command " + std::to_string(status));
      return;
    }
    if (pending != 1) return;
    const int32_t popped = pop_kind(*this, kind);
    if (popped != 200) {
      failures_.push_back("pop " + std::to_string(kind) + ": " + std::to_string(popped));
      return;
    }
    // Noted only after a successful pop, so a failed one appears in failures_ and not among the
    // kinds.
    last_kinds_.push_back(kind);
    all_kinds_.push_back(kind);
  }
  failures_.push_back("more commands than three queues hold");
}

bool client::popped(int32_t kind) const {
  return std::find(all_kinds_.begin(), all_kinds_.end(), kind) != all_kinds_.end();
}

int client::stop(int32_t* status) { return zprt_controller_stop(handle_, status); }

void client::take(int32_t, const site_open_record& r) {
  opens_.push_back({r.site_id, r.user_size, text_of(r.address), copy_picture(r.address_picture)});
}

void client::take(int32_t, const slide_record& r) {
  slide s;
  s.site_id = r.site_id;
  s.lead = copy_picture(r.lead.image);
  s.vignette = copy_picture(r.vignette.image);
  // Counts the lead's rollovers only, whereas the mask checks below cover the vignette too.
  s.rollover_count = r.lead.rollover_count;
  for (int32_t i = 0; i < r.button_count; ++i) {
    s.button_kinds.push_back(r.buttons[i].button_kind);
    s.button_texts.push_back(text_of(r.buttons[i].text));
  }
  for (const representation_record* rep : {&r.lead, &r.vignette}) {
    for (int32_t i = 0; i < rep->rollover_count; ++i) {
      const rollover_record& ro = rep->rollovers[i];
      for (int32_t j = 0; j < ro.piece_count; ++j) {
        const piece_record& piece = ro.pieces[j];
        const mask_record& m = piece.mask;
        ++s.mask_count;
        // Widened before multiplying so the product cannot overflow 32 bits. Rows are packed
        // without padding: a 10 x 3 mask has 30 bits and needs 4 bytes.
        const uint64_t bits = static_cast<uint64_t>(m.width) * static_cast<uint64_t>(m.height);
        if (m.width != piece.width || m.height != piece.height || m.bits.length != (bits + 7) / 8 ||
            (m.bits.length != 0 && m.bits.data == nullptr)) {
          ++s.bad_masks;
        }
      }
    }
  }
  slides_.push_back(std::move(s));
}

void client::take(int32_t, const site_properties_record& r) {
  properties_.push_back({r.site_id, r.favourite, text_of(r.notification)});
}

void client::take(int32_t kind, const site_ref_record& r) {
  // The record type alone does not tell a show, so the kind decides.
  if (kind == ZPRT_UI_ZSITES_COMMAND_SITE_SHOW) shows_.push_back(r.site_id);
}

void client::take(int32_t, const error_raise_record& r) { error_texts_.push_back(text_of(r.error_text)); }

bool write_png(const std::string& path, const picture& p) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(p.width);
  image.height = static_cast<png_uint_32>(p.height);
  image.format = PNG_FORMAT_RGBA;
  // libpng takes the buffer's extent from the width and height, so a shorter buffer would be read
  // past its end.
  if (p.bytes.size() != static_cast<size_t>(p.width) * static_cast<size_t>(p.height) * 4) return false;
  return png_image_write_to_file(&image, path.c_str(), 0, p.bytes.data(), 0, nullptr) != 0;
}

bool read_png(const std::string& path, picture* p) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_file(&image, path.c_str()) == 0) return false;
  // Set after the header is read, which fills in the file's own format, and before PNG_IMAGE_SIZE,
  // which depends on it.
  image.format = PNG_FORMAT_RGBA;
  p->width = static_cast<int32_t>(image.width);
  p->height = static_cast<int32_t>(image.height);
  p->bytes.assign(PNG_IMAGE_SIZE(image), 0);
  if (png_image_finish_read(&image, nullptr, p->bytes.data(), 0, nullptr) == 0) {
    png_image_free(&image);
    return false;
  }
  return true;
}

picture premultiplied(const picture& p) {
  picture out = p;
  for (size_t i = 0; i + 3 < out.bytes.size(); i += 4) {
    const uint32_t a = out.bytes[i + 3];
    // Adding 127 rounds to nearest: 200 at alpha 128 gives 25727 / 255 = 100. Alpha 255 leaves a
    // colour unchanged and alpha 0 clears it.
    for (size_t c = 0; c < 3; ++c) out.bytes[i + c] = static_cast<uint8_t>((out.bytes[i + c] * a + 127) / 255);
  }
  return out;
}

}  // namespace headless
