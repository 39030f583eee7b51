#include "manucsr4fr0/manucsr4fr0.h"

#include <atomic>
#include <cerrno>
#include <mutex>

#include "callfile/callfile.h"
#include "callmem/callmem.h"
#include "callthrd/callthrd.h"
#include "mstream/mstream.h"
#include "mstring/mstring.h"
#include "platform/unit.h"
#include "stringconv/stringconv.h"
#include "ucsrfields/ucsrfields.h"
#include "ucsrtoolbox/ucsrtoolbox.h"
#include "ucsrva/ucsrva.h"
#include "xmlerr/xmlerr.h"

namespace {

// Steps of a fetch, one per proceed.
enum internal_step : int32_t {
  internal_step_none = 300,         // nothing left to run (an internal failure stops here)
  internal_step_folder = 301,       // take the path's folder, or ask what "." stands for
  internal_step_root = 302,         // the folder must be a directory
  internal_step_directories = 303,  // enter each directory of the target name
  internal_step_size = 304,         // the file's size against the response limit
  internal_step_read = 305,         // read the whole file
  internal_step_close = 306,        // release the directory and end
};

constexpr int32_t internal_component = 6;
constexpr uint32_t internal_max_folder = 255;
constexpr uint32_t internal_max_root = 511;

struct internal_fetch {
  manucsr_fetch_limits_t limits;
  ustring_object_t target;
  int32_t kind;
  int32_t step;
  int32_t state;
  manucsr_fetch_progress_t progress;
  int32_t folder_asked;
  callfile_path_t directory;
  mstring_object_t folder;
  mstream_object_t response;
  int32_t failure_kind;
  int32_t failure_detail;
  int32_t broken;                              // an internal failure stopped the steps: the fetch can only end
  char file_name[callfile_max_file_name + 1];  // what step 303 leaves of the target
  int root;                                    // the folder's descriptor, -1 none: names resolve below it
  char root_text[internal_max_root + 1];       // the folder as given
  char relative[callfile_text_capacity];       // the target below the folder, without its leading "/"
};

struct internal_record {
  callthrd_mutex_t mutex;
  int32_t open;
  mstring_object_t folder;  // UTF-8
  int32_t max_fetches;
  uint32_t table_length;
  internal_fetch** table;  // fetch id = index + 1; an empty entry is null
  internal_record* live_next;  // on the chain of objects with a mutex
  internal_record* live_prev;
};

unit_flag internal_flag;
rootclass_family<internal_record> internal_class;

// A worker driving a fetch may hold its object's mutex at a fork, which
// holds every object's mutex: each object joins a chain once its mutex is
// made and leaves it before the mutex goes, under the chain's lock, which the
// fork holds first.
platform_fork_ranked<platform_fork_rank::manucsr4fr0, std::mutex> internal_live_lock;
internal_record* internal_live = nullptr;

void internal_join_live(internal_record* r) {
  const std::lock_guard hold(internal_live_lock);
  r->live_prev = nullptr;
  r->live_next = internal_live;
  if (internal_live != nullptr) internal_live->live_prev = r;
  internal_live = r;
}
void internal_leave_live(internal_record* r) {
  const std::lock_guard hold(internal_live_lock);
  (r->live_prev != nullptr ? r->live_prev->live_next : internal_live) = r->live_next;
  if (r->live_next != nullptr) r->live_next->live_prev = r->live_prev;
}

void internal_before_fork() {
  internal_live_lock.lock();
  for (internal_record* r = internal_live; r != nullptr; r = r->live_next) callthrd_mutex_enter(r->mutex);
}
void internal_after_fork_parent() {
  for (internal_record* r = internal_live; r != nullptr; r = r->live_next) callthrd_mutex_leave(r->mutex);
  internal_live_lock.unlock();
}
void internal_after_fork_child() {
  for (internal_record* r = internal_live; r != nullptr; r = r->live_next) callthrd_mutex_renew(r->mutex);
  internal_live_lock.unlock();
}

void internal_close_root(internal_fetch* f) {
  if (f->root >= 0) platform_close(f->root);
  f->root = -1;
}

void internal_free_fetch(internal_fetch* f) {
  if (f == nullptr) return;
  internal_close_root(f);
  callfile_path_destroy(f->directory);
  ustring_object_destroy(f->target);
  mstring_object_destroy(f->folder);
  mstream_object_destroy(f->response);
  callmem_deallocate(f);
}

internal_fetch* internal_new_fetch() {
  internal_fetch* f = callmem_allocate_array<internal_fetch>(1);
  if (f == nullptr) return nullptr;
  platform_memset(f, 0, sizeof *f);
  f->root = -1;
  f->target = ustring_object_create();
  f->folder = mstring_object_create();
  f->response = mstream_object_create();
  if (f->target == 0 || f->folder == 0 || f->response == 0) {
    internal_free_fetch(f);
    return nullptr;
  }
  return f;
}

// Drops every fetch and the folder; the path is closed.
bool internal_close(internal_record* r) {
  for (uint32_t i = 0; i < r->table_length; ++i) internal_free_fetch(r->table[i]);
  callmem_deallocate(r->table);
  r->table = nullptr;
  r->table_length = 0;
  r->open = 0;
  r->max_fetches = 0;
  return mstring_clear(r->folder) == 1;
}

// The fetch named by `id`, or null. The table may grow under another
// thread's begin, so it is read under the mutex; the record itself belongs
// to the task driving it.
internal_fetch* internal_lookup(internal_record* r, int32_t id) {
  callthrd_lock lock(r->mutex);
  if (id < 1 || static_cast<uint32_t>(id) > r->table_length) return nullptr;
  return r->table[id - 1];
}

// The record of an object with an open path and the fetch `id`, after the
// tests every fetch operation makes: the object, its argument, the open flag
// and the fetch id, each with its code.
struct internal_codes {
  int32_t bad_object, argument, not_open, bad_id;
};

internal_fetch* internal_resolve(rootclass_object_t backend, int32_t id, bool argument_ok, internal_codes codes,
                                 int32_t* code, internal_record** record = nullptr) {
  internal_record* r = internal_class.get(backend);
  if (r == nullptr) return *code = codes.bad_object, nullptr;
  if (!argument_ok) return *code = codes.argument, nullptr;
  if (r->open == 0) return *code = codes.not_open, nullptr;
  internal_fetch* f = internal_lookup(r, id);
  if (f == nullptr) return *code = codes.bad_id, nullptr;
  if (record != nullptr) *record = r;
  return f;
}

// `s` (positions from 0, `count` code points) as a C string of at most 128
// ASCII characters; false when it does not fit or is not ASCII.
bool internal_ascii_name(const uint32_t* s, uint32_t count, char* out) {
  if (count == 0 || count > callfile_max_file_name) return false;
  for (uint32_t i = 0; i < count; ++i) {
    if (s[i] == 0 || s[i] >= 0x80) return false;
    out[i] = static_cast<char>(s[i]);
  }
  out[count] = 0;
  return true;
}

// --- the path check ------------------------------------------------------------

// The check of a path block, in one parse; on success the folder value is
// left in `folder` when it is not 0.
ucsrswitch_path_check_t internal_check_path(ustring_object_t path, ustring_object_t folder) {
  if (!ustring_object_is(path)) return {300001, 0};
  const int32_t length = ustring_length(path);
  if (length < 1 || length > ucsrva_max_block_length) return {300002, 0};
  const ucsrva_object_t checker = ucsrva_object_create();
  const xmlerr_object_t err = xmlerr_object_create();
  ucsrswitch_path_check_t verdict{200, 0};
  int32_t code = 0;
  if (checker == 0 || err == 0) {
    verdict = {305001, 0};
  } else if (!ucsrva_parse(checker, ucsrva_kind_path, path, ucsrtoolbox_max_fields, err, &code)) {
    int32_t parser_code = 0;
    xmlerr_get_error_info(err, nullptr, &parser_code, nullptr, nullptr);
    if (code == ucsrva_code_syntax) {
      verdict = {ucsrva_xml_error_base + parser_code, 0};
    } else {
      verdict = {code >= 315000 ? 305001 : 300002, 0};
    }
  } else if (!ustring_same_string(ucsrva_get_network_id_ref(checker), "FS")) {
    verdict = {300003, 0};
  } else if (ucsrva_get_field_count(checker) > 1) {
    verdict = {300004, 1};
  } else if (ucsrva_get_field_count(checker) == 0 ||
             !ustring_same_string(ucsrva_get_field_key_ref(checker, 0), "folder")) {
    verdict = {300005, 0};
  } else {
    const ustring_object_t value = ucsrva_get_field_value_ref(checker, 0);
    const int32_t value_length = ustring_length(value);
    const uint32_t last = ustring_char(value, value_length);
    if (value_length <= 0) {
      verdict = {300011, 0};
    } else if (static_cast<uint32_t>(value_length) > internal_max_folder) {
      verdict = {300012, 0};
    } else if (value_length == 1 && last == '/') {
      verdict = {200, 0};
    } else if (ustring_pos_string("..", value) > 0) {
      verdict = {300008, 0};
    } else if (last == '/' || last == '\\') {
      verdict = {300013, 0};
    }
    if (verdict.code == 200 && folder != 0 && !ustring_full_copy(folder, value)) verdict = {305003, 0};
  }
  ucsrva_object_destroy(checker);
  xmlerr_object_destroy(err);
  return verdict;
}

// --- names resolved below the folder -------------------------------------------
// A site's links are followed while they stay inside its folder; a name that
// leads out of it, through ".." or a link, is not there. Each open resolves
// the whole name at once, so nothing changes between the check and the open.

std::atomic<int> internal_walk_only{0};

constexpr size_t internal_walk_capacity = 4096;
constexpr int internal_walk_depth = 256;
constexpr int internal_walk_links = 40;

// Where the rest of `path` starts when it names the folder `folder` or a place
// below it, else 0.
size_t internal_inside(const char* path, const char* folder) {
  size_t n = platform_strlen(folder);
  while (n > 1 && folder[n - 1] == '/') --n;
  if (n == 0 || folder[0] != '/') return 0;
  if (n == 1) return 1;
  if (platform_strncmp(path, folder, n) != 0) return 0;
  return path[n] == '/' || path[n] == '\0' ? n : 0;
}

// An absolute link's text below the folder, by the folder's resolved path or
// the path as given; null when it points elsewhere.
const char* internal_absolute_inside(const char* target, const char* root_text) {
  char resolved[internal_walk_capacity];
  size_t at = 0;
  if (platform_realpath(root_text, resolved) != nullptr) at = internal_inside(target, resolved);
  if (at == 0) at = internal_inside(target, root_text);
  return at == 0 ? nullptr : target + at;
}

// Resolves `relative` below the directory `root` one name at a time, each
// opened without following it and each link's text put in its place, so that
// ".." never climbs above `root` and a link never leads out of it; an
// absolute link counts when it names a place inside. What the kernel does
// where it has openat2. -1 when the name is missing or leads out.
int internal_walk(int root, const char* root_text, const char* relative, int flags) {
  char todo[internal_walk_capacity];
  const size_t length = platform_strlen(relative);
  if (length >= sizeof todo) return -1;
  platform_memcpy(todo, relative, length + 1);
  int dirs[internal_walk_depth];
  int depth = 0;
  int links = 0;
  int result = -1;
  size_t at = 0;
  for (;;) {
    const int here = depth == 0 ? root : dirs[depth - 1];
    while (todo[at] == '/') ++at;
    if (todo[at] == '\0') {
      result = platform_openat(here, ".", flags);
      break;
    }
    size_t end = at;
    while (todo[end] != '\0' && todo[end] != '/') ++end;
    char name[callfile_max_dir_name + 1];
    if (end - at > callfile_max_dir_name) break;
    platform_memcpy(name, todo + at, end - at);
    name[end - at] = '\0';
    at = end;
    if (platform_strcmp(name, ".") == 0) continue;
    if (platform_strcmp(name, "..") == 0) {
      if (depth == 0) break;
      platform_close(dirs[--depth]);
      continue;
    }
    const int fd = platform_openat(here, name, O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) break;
    struct stat info;
    if (platform_fstat(fd, &info) != 0) {
      platform_close(fd);
      break;
    }
    if (S_ISLNK(info.st_mode)) {
      char target[internal_walk_capacity];
      const ssize_t n = platform_readlinkat(fd, "", target, sizeof target);
      platform_close(fd);
      if (n <= 0 || static_cast<size_t>(n) >= sizeof target || ++links > internal_walk_links) break;
      target[n] = '\0';
      const char* text = target;
      if (target[0] == '/') {
        text = internal_absolute_inside(target, root_text);
        if (text == nullptr) break;
        while (depth > 0) platform_close(dirs[--depth]);
      }
      // The link's text takes the place of its name; the rest follows it.
      const size_t text_length = platform_strlen(text);
      const size_t tail = platform_strlen(todo + at);
      if (text_length + tail >= sizeof todo) break;
      platform_memmove(todo + text_length, todo + at, tail + 1);
      platform_memcpy(todo, text, text_length);
      at = 0;
      continue;
    }
    if (todo[at] == '\0') {
      platform_close(fd);
      // A link put in the name's place since it was looked at is refused.
      result = platform_openat(here, name, flags | O_NOFOLLOW);
      break;
    }
    if (!S_ISDIR(info.st_mode) || depth == internal_walk_depth) {
      platform_close(fd);
      break;
    }
    dirs[depth++] = fd;
  }
  while (depth > 0) platform_close(dirs[--depth]);
  return result;
}

// `relative` opened with `flags` below the fetch's folder; -1 when it is
// missing or lies outside.
int internal_open_below(const internal_fetch* f, const char* relative, int flags) {
  if (f->root < 0) return -1;
  if (internal_walk_only.load(std::memory_order_relaxed) == 0) {
    const int fd = platform_openat_beneath(f->root, relative, flags);
    if (fd >= 0) return fd;
    // The kernel refuses every absolute link, also one that stays inside; an
    // older kernel or a system-call filter may lack the call.
    const int e = platform_errno();
    if (e != EXDEV && e != ENOSYS && e != EPERM && e != EINVAL && e != E2BIG && e != EAGAIN) return -1;
  }
  return internal_walk(f->root, f->root_text, relative, flags);
}

// --- the steps of a fetch ------------------------------------------------------

void internal_fail(internal_fetch* f, int32_t kind, int32_t detail) {
  f->state = manucsr_state_failed;
  f->failure_kind = kind;
  f->failure_detail = detail;
}

// An internal failure: the fetch can only be cancelled from here on.
int32_t internal_broken(internal_fetch* f, int32_t code) {
  internal_close_root(f);
  callfile_path_destroy(f->directory);
  f->directory = nullptr;
  f->step = internal_step_none;
  f->broken = 1;
  return code;
}

int32_t internal_step_take_folder(internal_record* r, internal_fetch* f) {
  f->step = internal_step_root;
  callthrd_lock lock(r->mutex);
  if (mstring_byte(r->folder, 1) == '.') {
    f->state = manucsr_state_question;
    f->folder_asked = 1;
    return 200;
  }
  return mstring_full_copy(f->folder, r->folder) ? 200 : internal_broken(f, 215001);
}

int32_t internal_step_open_root(internal_fetch* f) {
  f->step = internal_step_directories;
  const uint8_t* bytes = nullptr;
  uint32_t length = 0;
  if (!mstring_get_view(f->folder, &bytes, &length)) return internal_broken(f, 215002);
  if (length > 0 && length <= internal_max_root) {
    f->directory = callfile_path_create_root_dir(length, reinterpret_cast<const char*>(bytes), 1);
    platform_memcpy(f->root_text, bytes, length);
    f->root_text[length] = '\0';
  }
  if (f->directory != nullptr) f->root = platform_openat(AT_FDCWD, f->root_text, O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (f->root < 0) internal_fail(f, manucsr_failure_location, manucsr4fr0_detail_no_folder);
  return 200;
}

int32_t internal_step_enter_directories(internal_fetch* f) {
  f->step = internal_step_size;
  int32_t length = 0;
  const uint32_t* c = ustring_get_data(f->target, &length);
  if (c == nullptr) return internal_broken(f, 215011);
  uint32_t start = length > 0 && c[0] == '/' ? 1 : 0;
  uint32_t used = 0;  // of f->relative
  for (uint32_t i = start; i < static_cast<uint32_t>(length); ++i) {
    if (c[i] != '/') continue;
    char name[callfile_max_file_name + 1];
    const uint32_t n = i - start;
    if (!internal_ascii_name(c + start, n, name) || !callfile_path_change_dir(f->directory, name) ||
        used + n + 2 > sizeof f->relative) {
      internal_fail(f, manucsr_failure_missing, manucsr4fr0_detail_no_directory);
      return 200;
    }
    if (used > 0) f->relative[used++] = '/';
    platform_memcpy(f->relative + used, name, n);
    used += n;
    start = i + 1;
  }
  f->relative[used] = '\0';
  if (used > 0) {
    const int fd = internal_open_below(f, f->relative, O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
      internal_fail(f, manucsr_failure_missing, manucsr4fr0_detail_no_directory);
      return 200;
    }
    platform_close(fd);
  }
  // A name the file layer cannot take is a missing file.
  if (!internal_ascii_name(c + start, static_cast<uint32_t>(length) - start, f->file_name)) f->file_name[0] = 0;
  const size_t n = platform_strlen(f->file_name);
  if (used + n + 2 > sizeof f->relative) {
    f->file_name[0] = 0;
  } else if (n > 0) {
    if (used > 0) f->relative[used++] = '/';
    platform_memcpy(f->relative + used, f->file_name, n + 1);
  }
  return 200;
}

// The size of the regular file the fetch's name resolves to below the
// folder; -1 when there is none there.
int32_t internal_size_below(const internal_fetch* f) {
  const int fd = internal_open_below(f, f->relative, O_PATH | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat info;
  const bool regular = platform_fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size < 0x7FFFFFFF;
  platform_close(fd);
  return regular ? static_cast<int32_t>(info.st_size) : -1;
}

int32_t internal_step_measure(internal_fetch* f) {
  f->step = internal_step_read;
  // The file layer's rules for the name, then the file below the folder.
  int32_t size = f->file_name[0] == 0 ? -1 : callfile_get_size(f->directory, f->file_name);
  if (size >= 0) size = internal_size_below(f);
  if (size < 0) {
    internal_fail(f, manucsr_failure_missing, manucsr4fr0_detail_no_file);
  } else if (static_cast<uint32_t>(size) > f->limits.response_limit) {
    internal_fail(f, manucsr_failure_too_large, manucsr4fr0_detail_too_large);
  } else {
    f->progress.response_size = size;
  }
  return 200;
}

// Reads exactly the size measured, then checks that the file ends there.
bool internal_read_whole(int fd, uint32_t size, uint8_t* bytes) {
  uint32_t total = 0;
  uint8_t probe = 0;
  for (;;) {
    const bool rest = total < size;
    const ssize_t count = rest ? platform_read(fd, bytes + total, size - total) : platform_read(fd, &probe, 1);
    if (count < 0 && platform_errno() == EINTR) continue;
    if (!rest) return count == 0;
    if (count <= 0) return false;
    total += static_cast<uint32_t>(count);
  }
}

int32_t internal_step_read_file(internal_fetch* f) {
  f->step = internal_step_close;
  const uint32_t size = static_cast<uint32_t>(f->progress.response_size);
  uint8_t* bytes = nullptr;
  if (!mstream_set_size_for_overwrite(f->response, size, &bytes)) return internal_broken(f, 215031);
  // Opened below the folder again: a file put in its place since it was
  // measured is held to the same rules.
  const int fd = internal_open_below(f, f->relative, O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  struct stat info;
  const bool read =
      fd >= 0 && platform_fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && internal_read_whole(fd, size, bytes);
  if (fd >= 0) platform_close(fd);
  if (!read) {
    mstream_clear(f->response);
    internal_fail(f, manucsr_failure_unreadable, manucsr4fr0_detail_unreadable);
    return 200;
  }
  if (!mstream_set_position(f->response, 0)) return internal_broken(f, 215032);
  f->progress.response_received = static_cast<int32_t>(size);
  f->state = manucsr_state_block_ready;
  return 200;
}

int32_t internal_step_finish(internal_fetch* f) {
  internal_close_root(f);
  callfile_path_destroy(f->directory);
  f->directory = nullptr;
  f->step = internal_step_none;
  f->state = f->state == manucsr_state_cancelling ? manucsr_state_cancelled : manucsr_state_done;
  return 200;
}

// Runs the fetch's next step; 200, an internal failure's code (the step is
// then none), or 215000 when no step is left.
int32_t internal_run_step(internal_record* r, internal_fetch* f) {
  switch (f->step) {
    case internal_step_folder:
      return internal_step_take_folder(r, f);
    case internal_step_root:
      return internal_step_open_root(f);
    case internal_step_directories:
      return internal_step_enter_directories(f);
    case internal_step_size:
      return internal_step_measure(f);
    case internal_step_read:
      return internal_step_read_file(f);
    case internal_step_close:
      return internal_step_finish(f);
    default:
      return 215000;
  }
}

}  // namespace

// --- unit and object family ------------------------------------------------------

int manucsr4fr0_unit_takeoff() {
  return internal_flag.takeoff([] {
    if (platform_fork_hold_with<internal_before_fork, internal_after_fork_parent, internal_after_fork_child>(
            internal_live_lock.rank) == 0) {
      return false;
    }
    if (!internal_class.register_class("manucsr4fr0", 1024)) return false;
    const ucsrswitch_network_functions_t table = {
        manucsr4fr0_object_create,   manucsr4fr0_object_destroy,     manucsr4fr0_object_is,
        manucsr4fr0_clear,           manucsr4fr0_path_open,          manucsr4fr0_path_close,
        manucsr4fr0_fetch_begin,     manucsr4fr0_fetch_proceed,      manucsr4fr0_fetch_set_block,
        manucsr4fr0_fetch_get_block, manucsr4fr0_fetch_get_question, manucsr4fr0_fetch_set_answer,
        manucsr4fr0_fetch_stop,      manucsr4fr0_fetch_cancel,       manucsr4fr0_fetch_get_error,
        manucsr4fr0_fetch_end,       manucsr4fr0_validate_path};
    const bool registered = ucsrswitch_network_register_named("FS", &table) == 1;
    if (!registered) internal_class.unregister_class();
    return registered;
  });
}

void manucsr4fr0_unit_landing() {
  internal_flag.landing([] {
    ucsrswitch_network_unregister_named("FS");
    internal_class.unregister_class();
    const std::lock_guard hold(internal_live_lock);
    internal_live = nullptr;  // objects left alive went with their class
  });
}

int manucsr4fr0_unit_is_cruising() { return internal_flag.is_cruising(); }

rootclass_object_t manucsr4fr0_object_create() {
  const rootclass_object_t backend = internal_class.create();
  internal_record* r = internal_class.get(backend);
  if (r == nullptr) return 0;
  r->mutex = callthrd_mutex_create(internal_live_lock.rank);
  r->folder = mstring_object_create();
  if (r->mutex == nullptr || r->folder == 0) {
    callthrd_mutex_destroy(r->mutex);
    mstring_object_destroy(r->folder);
    internal_class.destroy(backend);
    return 0;
  }
  internal_join_live(r);
  return backend;
}

int manucsr4fr0_object_destroy(rootclass_object_t backend) {
  internal_record* r = internal_class.get(backend);
  if (r == nullptr) return 0;
  internal_close(r);
  internal_leave_live(r);
  callthrd_mutex_destroy(r->mutex);
  mstring_object_destroy(r->folder);
  return internal_class.destroy(backend);
}

int manucsr4fr0_object_is(rootclass_object_t handle) { return internal_class.is(handle); }

int manucsr4fr0_clear(rootclass_object_t backend) {
  internal_record* r = internal_class.get(backend);
  if (r == nullptr) return 0;
  internal_close(r);
  return 1;
}

// --- paths -----------------------------------------------------------------------------

int manucsr4fr0_validate_path(ustring_object_t path, ucsrswitch_path_check_t* check) {
  if (check == nullptr) return 0;
  *check = internal_check_path(path, 0);
  return check->code == 200 ? 1 : 0;
}

int manucsr4fr0_path_open(rootclass_object_t backend, ustring_object_t path, int32_t max_fetches, int32_t* code) {
  if (code == nullptr) return 0;
  internal_record* r = internal_class.get(backend);
  if (r == nullptr) return *code = 100001, 0;
  const ustring_object_t folder = ustring_object_create();
  if (folder == 0) return *code = 105002, 0;
  const ucsrswitch_path_check_t check = internal_check_path(path, folder);
  int32_t result = 200;
  if (check.code == 300001 || check.code == 300002 || check.code > ucsrva_xml_error_base) {
    result = 100002;
  } else if (check.code == 300003) {
    result = 100003;
  } else if (check.code >= 305001 && check.code <= 305006) {
    result = 105001;
  } else if (check.code != 200) {
    result = 100004;
  } else if (max_fetches < 1 || max_fetches > 64) {
    result = 100005;
  } else if (r->open != 0) {
    result = 100006;
  } else if (!stringconv_mstring_utf8_from_ustring(r->folder, folder, 0)) {
    result = 105004;
  }
  ustring_object_destroy(folder);
  if (result != 200) return *code = result, 0;
  r->max_fetches = max_fetches;
  r->open = 1;
  *code = 200;
  return 1;
}

int manucsr4fr0_path_close(rootclass_object_t backend, int32_t* code) {
  if (code == nullptr) return 0;
  internal_record* r = internal_class.get(backend);
  if (r == nullptr) return *code = 110001, 0;
  if (r->open == 0) return *code = 110002, 0;
  if (!internal_close(r)) return *code = 115001, 0;
  *code = 200;
  return 1;
}

// --- fetches ---------------------------------------------------------------------------

int manucsr4fr0_fetch_begin(rootclass_object_t backend, ustring_object_t target, int32_t kind,
                            const manucsr_fetch_limits_t* limits, int32_t* fetch_id, int32_t* code) {
  if (code == nullptr) return 0;
  internal_record* r = internal_class.get(backend);
  if (r == nullptr) return *code = 200001, 0;
  if ((*code = manucsr_check_fetch_arguments(target, kind, limits, fetch_id)) != 200) return 0;
  *fetch_id = 0;
  if (r->open == 0) return *code = 200007, 0;
  if (kind == 202 || kind == 204) return *code = 200008, 0;

  internal_fetch* f = internal_new_fetch();
  if (f == nullptr) return *code = 205000, 0;
  if (!ustring_full_copy(f->target, target)) {
    internal_free_fetch(f);
    return *code = 205001, 0;
  }
  f->limits = *limits;
  f->kind = kind;
  f->state = manucsr_state_running;
  f->step = internal_step_folder;
  f->progress = {-1, 0, -1, 0};

  callthrd_lock lock(r->mutex);
  uint32_t slot = 0;
  while (slot < r->table_length && r->table[slot] != nullptr) ++slot;
  if (slot == r->table_length) {
    if (r->table_length >= static_cast<uint32_t>(r->max_fetches)) {
      internal_free_fetch(f);
      return *code = 200009, 0;
    }
    auto** grown = static_cast<internal_fetch**>(callmem_reallocate(r->table, r->table_length + 1, sizeof f));
    if (grown == nullptr) {
      internal_free_fetch(f);
      return *code = 205003, 0;
    }
    r->table = grown;
    r->table[r->table_length++] = nullptr;
  }
  r->table[slot] = f;
  *fetch_id = static_cast<int32_t>(slot + 1);
  *code = 200;
  return 1;
}

int manucsr4fr0_fetch_proceed(rootclass_object_t backend, int32_t fetch_id, int32_t* state,
                              manucsr_fetch_progress_t* progress, int32_t* code) {
  if (code == nullptr) return 0;
  internal_record* r = nullptr;
  internal_fetch* f = internal_resolve(backend, fetch_id, state != nullptr, {210001, 210002, 210003, 210004}, code, &r);
  if (f == nullptr) return 0;
  int32_t result = 200;
  switch (f->state) {
    case manucsr_state_answer_awaited:
      break;  // waits for the answer; only reports
    case manucsr_state_running:
    case manucsr_state_stopped:
    case manucsr_state_cancelling:
      result = internal_run_step(r, f);
      if (result == 215000) return *code = result, 0;
      break;
    default:
      return *code = 210005, 0;
  }
  *state = f->state;
  if (progress != nullptr) *progress = f->progress;
  *code = result;
  return 1;
}

int manucsr4fr0_fetch_set_block(rootclass_object_t backend, int32_t fetch_id, mstream_object_t body, int32_t* code) {
  if (code == nullptr) return 0;
  internal_fetch* f =
      internal_resolve(backend, fetch_id, mstream_object_is(body) == 1, {220001, 220002, 220003, 220004}, code);
  if (f == nullptr) return 0;
  // A reading back-end never asks for a body.
  return *code = 220005, 0;
}

int manucsr4fr0_fetch_get_block(rootclass_object_t backend, int32_t fetch_id, mstream_object_t body, int32_t* code) {
  if (code == nullptr) return 0;
  internal_fetch* f =
      internal_resolve(backend, fetch_id, mstream_object_is(body) == 1, {230001, 230002, 230003, 230004}, code);
  if (f == nullptr) return 0;
  if (f->state != manucsr_state_block_ready) return *code = 230005, 0;
  if (!mstream_full_copy(body, f->response) || !mstream_set_position(body, 0)) return *code = 235001, 0;
  mstream_clear(f->response);
  f->state = manucsr_state_running;
  *code = 200;
  return 1;
}

int manucsr4fr0_fetch_get_question(rootclass_object_t backend, int32_t fetch_id, ustring_object_t question,
                                   int32_t* code) {
  if (code == nullptr) return 0;
  internal_fetch* f =
      internal_resolve(backend, fetch_id, ustring_object_is(question) == 1, {240001, 240002, 240003, 240004}, code);
  if (f == nullptr) return 0;
  if (f->state != manucsr_state_question) return *code = 240005, 0;
  if (f->folder_asked == 0) return *code = 245002, 0;
  if (!ustring_from_string(question, manucsr4fr0_folder_question, 0)) return *code = 245001, 0;
  f->state = manucsr_state_answer_awaited;
  *code = 200;
  return 1;
}

int manucsr4fr0_fetch_set_answer(rootclass_object_t backend, int32_t fetch_id, ustring_object_t answer, int32_t* code) {
  if (code == nullptr) return 0;
  internal_record* r = nullptr;
  internal_fetch* f =
      internal_resolve(backend, fetch_id, ustring_length(answer) > 0, {250001, 250002, 250003, 250004}, code, &r);
  if (f == nullptr) return 0;
  if (f->state != manucsr_state_answer_awaited) return *code = 250005, 0;

  const ustring_object_t value = ustring_object_create();
  const ucsrfields_object_t reader = ustring_object_is(value) ? ucsrfields_object_create() : 0;
  const mstring_object_t answered = reader != 0 ? mstring_object_create() : 0;
  int32_t result = 200;
  ucsrva_check_result_t check{};
  if (value == 0) {
    result = 255001;
  } else if (reader == 0 || answered == 0) {
    result = 255002;
  } else if (!ucsrfields_init(reader, ucsrva_kind_answer, answer, &check)) {
    result = check.code >= 305001 && check.code <= 305006 ? 255003 : 250002;
  } else if (ucsrfields_get_qa_subject_ref(reader) == 0) {
    result = 255004;
  } else if (f->folder_asked == 0) {
    result = 105006;
  } else if (!ustring_same_string(ucsrfields_get_qa_subject_ref(reader), "folder_path")) {
    result = 250002;
  } else {
    callthrd_lock lock(r->mutex);
    int32_t read = 0;
    const bool relative =
        mstring_length(r->folder) == 1 || (mstring_byte(r->folder, 1) == '.' && mstring_byte(r->folder, 2) == '/');
    if (!ucsrfields_get_fields_value(reader, "folder-path", value, 1, &read)) {
      result = 255005;
    } else if (relative) {
      // "." and "./x" stand below the answered folder; any other folder that
      // begins with "." is a name of its own, kept as it is.
      const int32_t rest = mstring_length(r->folder) - 1;
      if (!stringconv_mstring_utf8_from_ustring(answered, value, 0) ||
          !mstring_concat_copy(answered, r->folder, 2, rest) || !mstring_full_copy(f->folder, answered)) {
        result = 255005;
      }
    } else if (!mstring_full_copy(f->folder, r->folder)) {
      result = 255005;
    }
  }
  ucsrfields_object_destroy(reader);
  ustring_object_destroy(value);
  mstring_object_destroy(answered);
  if (result != 200) return *code = result, 0;
  f->state = manucsr_state_running;
  *code = 200;
  return 1;
}

int manucsr4fr0_fetch_stop(rootclass_object_t backend, int32_t fetch_id, int32_t* code) {
  if (code == nullptr) return 0;
  internal_fetch* f = internal_resolve(backend, fetch_id, true, {260001, 0, 260002, 260003}, code);
  if (f == nullptr) return 0;
  if (f->state != manucsr_state_block_wanted) return *code = 260004, 0;
  f->state = manucsr_state_stopped;
  f->step = internal_step_close;
  *code = 200;
  return 1;
}

int manucsr4fr0_fetch_cancel(rootclass_object_t backend, int32_t fetch_id, int32_t* code) {
  if (code == nullptr) return 0;
  internal_fetch* f = internal_resolve(backend, fetch_id, true, {270001, 0, 270003, 270004}, code);
  if (f == nullptr) return 0;
  switch (f->state) {
    case manucsr_state_running:
    case manucsr_state_block_ready:
    case manucsr_state_question:
    case manucsr_state_answer_awaited:
      break;
    default:
      return *code = 270005, 0;
  }
  f->state = manucsr_state_cancelling;
  f->step = internal_step_close;
  *code = 200;
  return 1;
}

int manucsr4fr0_fetch_get_error(rootclass_object_t backend, int32_t fetch_id, int32_t* failure_kind,
                                manucsr_fetch_error_t* error, int32_t* code) {
  if (code == nullptr) return 0;
  if (internal_class.get(backend) != nullptr && failure_kind != nullptr && error == nullptr) return *code = 280003, 0;
  internal_fetch* f =
      internal_resolve(backend, fetch_id, failure_kind != nullptr, {280001, 280002, 280004, 280005}, code);
  if (f == nullptr) return 0;
  if (f->state != manucsr_state_failed) return *code = 280006, 0;
  *failure_kind = f->failure_kind;
  *error = {internal_component, 1, f->failure_detail};
  *code = 200;
  return 1;
}

int manucsr4fr0_fetch_end(rootclass_object_t backend, int32_t fetch_id, int32_t* code) {
  if (code == nullptr) return 0;
  internal_record* r = nullptr;
  internal_fetch* f = internal_resolve(backend, fetch_id, true, {290001, 0, 290002, 290003}, code, &r);
  if (f == nullptr) return 0;
  // A fetch stopped by an internal failure ends too: its slot would stay
  // taken until the path closes otherwise.
  if (f->state != manucsr_state_done && f->state != manucsr_state_cancelled && f->state != manucsr_state_failed &&
      f->broken == 0) {
    return *code = 290004, 0;
  }
  {
    callthrd_lock lock(r->mutex);
    r->table[fetch_id - 1] = nullptr;
  }
  internal_free_fetch(f);
  *code = 200;
  return 1;
}

void manucsr4fr0_test_set_walk(int on) { internal_walk_only.store(on != 0 ? 1 : 0, std::memory_order_relaxed); }
