#include "callfile/callfile.h"

#include <atomic>
#include <cerrno>

#include "callmem/callmem.h"
#include "callthrd/callthrd.h"
#include "platform/unit.h"

namespace {

unit_flag internal_flag;
// The override's lock while the unit cruises (null otherwise): a record kept for the
// process's life, which a fork may take while the unit lands.
constinit callthrd_mutex_record internal_kept_mutex = callthrd_kept_mutex(platform_fork_rank::callfile);
callthrd_mutex_t internal_override_mutex = nullptr;
char* internal_override = nullptr;  // callfile_text_capacity bytes when set

enum class internal_rule { file, dir };

enum class internal_mode { read, update, append };

// The last operation on a stream, kept in the record's last_op; only their
// being distinct matters.
enum internal_op : int32_t { internal_op_none, internal_op_read, internal_op_write };

// One table for the characters a name may hold: 1 anywhere, 2 only inside.
struct internal_name_table {
  uint8_t allowed[256] = {};
  constexpr internal_name_table() {
    for (int c = 'A'; c <= 'Z'; ++c) allowed[c] = 1;
    for (int c = 'a'; c <= 'z'; ++c) allowed[c] = 1;
    for (int c = '0'; c <= '9'; ++c) allowed[c] = 1;
    for (unsigned char c : {'(', ')', ',', '[', ']', '^'}) allowed[c] = 1;
    for (unsigned char c : {'-', '.', '_', '~'}) allowed[c] = 2;
  }
};
constexpr internal_name_table internal_names;

bool internal_check_name(const char* name, internal_rule rule) {
  if (name == nullptr) return false;
  const uint32_t max = rule == internal_rule::file ? callfile_max_file_name : callfile_max_dir_name;
  uint32_t length = 0;
  while (name[length] != '\0') {
    if (length == max) return false;
    const uint8_t kind = internal_names.allowed[static_cast<unsigned char>(name[length])];
    if (kind == 0) return false;
    if (length == 0 && kind != 1) return false;
    if (rule == internal_rule::dir && length > 0 && name[length] == '.' && name[length - 1] == '.') return false;
    ++length;
  }
  if (length == 0) return false;
  return internal_names.allowed[static_cast<unsigned char>(name[length - 1])] == 1;
}

bool internal_path_ok(callfile_path_t p) {
  return p != nullptr && p->text != nullptr && p->capacity == callfile_text_capacity &&
         (p->kind == callfile_kind_read_only || p->kind == callfile_kind_writable);
}

bool internal_writable(callfile_path_t p) { return internal_path_ok(p) && p->kind == callfile_kind_writable; }

// The folder's text, then '/' unless the text is empty or ends in one, then the
// name, into out; false when text + name + 2 exceeds the capacity.
bool internal_compose(char* out, uint32_t capacity, const char* folder, const char* name) {
  const size_t folder_length = platform_strlen(folder);
  const size_t name_length = platform_strlen(name);
  if (folder_length + name_length + 2 > capacity) return false;
  platform_memcpy(out, folder, folder_length);
  size_t at = folder_length;
  if (folder_length > 0 && folder[folder_length - 1] != '/') out[at++] = '/';
  platform_memcpy(out + at, name, name_length + 1);
  return true;
}

std::atomic<void (*)(const char*)> internal_listing_hook{nullptr};
std::atomic<int> internal_list_always{0};

// 1 when the folder lists an entry spelled exactly `name`, byte for byte, 0
// when it does not, -1 when it could not be listed. On a file system that
// ignores case, stat finds "A" for "a"; this does not.
int internal_listed(const char* folder, const char* name) {
  if (auto* hook = internal_listing_hook.load()) hook(folder);
  DIR* dir = platform_opendir(folder[0] == '\0' ? "." : folder);
  if (dir == nullptr) return -1;
  int found = 0;
  while (struct dirent* entry = platform_readdir(dir)) {
    if (platform_strcmp(entry->d_name, name) == 0) {
      found = 1;
      break;
    }
  }
  platform_closedir(dir);
  return found;
}

bool internal_same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// `name` in another case into out (its size at least the name's): all lower
// case, or all upper case where that is the name itself. False for a name
// with no letter, which no other case spells.
bool internal_other_case(char* out, const char* name) {
  bool upper = false;
  bool lower = false;
  size_t length = 0;
  for (; name[length] != '\0'; ++length) {
    upper = upper || (name[length] >= 'A' && name[length] <= 'Z');
    lower = lower || (name[length] >= 'a' && name[length] <= 'z');
  }
  if (!upper && !lower) return false;
  for (size_t i = 0; i <= length; ++i) {
    const char c = name[i];
    if (upper && c >= 'A' && c <= 'Z') {
      out[i] = static_cast<char>(c - 'A' + 'a');
    } else if (!upper && c >= 'a' && c <= 'z') {
      out[i] = static_cast<char>(c - 'a' + 'A');
    } else {
      out[i] = c;
    }
  }
  return true;
}

// 1 when the entry `name` of `folder`, whose lookup found `found` (through a
// link when `follow`), is spelled exactly so; 0 when it is not; -1 when that
// could not be told. A folder that tells names apart by case found the entry
// spelled so: the name in another case finding nothing, or another file,
// shows that it does, with one lookup whatever the folder holds. Where it
// finds the same file (a folder that ignores case, or a second link of the
// other spelling) only the listing tells. Nothing is remembered between
// calls: a folder's rule can change under the same folder (a case-blind
// mount over it, case folding set on it while empty), and a safe key would
// cost the lookup it saves.
int internal_spelled_exactly(const char* folder, const char* name, const struct stat& found, bool follow) {
  if (internal_list_always.load(std::memory_order_relaxed) != 0) return internal_listed(folder, name);
  // A '~' may make the short name a FAT or NTFS folder keeps beside a long
  // one, which reaches the long name's file in any case: only the listing
  // tells.
  char other[callfile_max_dir_name + 1];
  if (platform_strchr(name, '~') != nullptr || platform_strlen(name) >= sizeof other) {
    return internal_listed(folder, name);
  }
  if (!internal_other_case(other, name)) return 1;
  char path[callfile_file_path_capacity];
  if (!internal_compose(path, sizeof path, folder, other)) return internal_listed(folder, name);
  struct stat seen;
  const int status = follow ? platform_stat(path, &seen) : platform_lstat(path, &seen);
  if (status != 0 && platform_errno() == ENOENT) return 1;
  if (status == 0 && !internal_same_file(seen, found)) return 1;
  return internal_listed(folder, name);
}

bool internal_is_directory(const char* path) {
  struct stat info;
  return platform_stat(path, &info) == 0 && S_ISDIR(info.st_mode);
}

// A new path object on `text` (length bytes, already checked); null on exhaustion.
callfile_path_t internal_new_path(const char* text, size_t length, int32_t kind) {
  auto* p = callmem_allocate_array<callfile_path_record>(1);
  if (p == nullptr) return nullptr;
  p->text = callmem_allocate_array<char>(callfile_text_capacity);
  if (p->text == nullptr) {
    callmem_deallocate(p);
    return nullptr;
  }
  platform_memset(p->text, 0, callfile_text_capacity);
  platform_memcpy(p->text, text, length);
  p->capacity = callfile_text_capacity;
  p->kind = kind;
  p->open_files = 0;
  p->depth = 0;
  return p;
}

// A given folder text: 1..511 bytes without a NUL among them, so the folder
// reached is never a silently shortened one.
bool internal_root_text_ok(uint32_t len, const char* path) {
  if (path == nullptr || len == 0 || len > callfile_max_root_length) return false;
  for (uint32_t i = 0; i < len; ++i) {
    if (path[i] == '\0') return false;
  }
  return true;
}

callfile_path_t internal_root_from_text(const char* text, int32_t kind) {
  if (!internal_is_directory(text)) return nullptr;
  return internal_new_path(text, platform_strlen(text), kind);
}

callfile_path_t internal_root_from_variable(int (*read)(platform_buffer_t*), int32_t kind) {
  char text[callfile_text_capacity] = {};
  platform_buffer_t buffer{1024, text};
  if (!read(&buffer)) return nullptr;
  return internal_root_from_text(text, kind);
}

struct internal_entry {
  char path[callfile_file_path_capacity];
  bool exists;
  struct stat info;  // what the path reached, when it exists
};

// Composes the full path of the regular file `name` of p and tells whether it
// exists. False when the name or the path is refused, or when an entry of that
// name exists but is not a regular file or not with exactly that case.
bool internal_locate_file(callfile_path_t p, const char* name, internal_entry* entry) {
  if (!internal_path_ok(p) || !internal_check_name(name, internal_rule::file)) return false;
  if (!internal_compose(entry->path, sizeof entry->path, p->text, name)) return false;
  entry->exists = platform_stat(entry->path, &entry->info) == 0;
  if (!entry->exists) return true;
  return S_ISREG(entry->info.st_mode) && internal_spelled_exactly(p->text, name, entry->info, true) == 1;
}

// A record for the stream `open` makes, allocated first so that a refused
// allocation makes no file; null, with nothing left open, on failure.
template <class Open>
callfile_t internal_new_file(callfile_path_t p, callfile_replace_state* replace, Open&& open) {
  auto* f = callmem_allocate_array<callfile_record>(1);
  if (f == nullptr) return nullptr;
  f->stream = open();
  if (f->stream == nullptr) {
    callmem_deallocate(f);
    return nullptr;
  }
  f->path = p;
  f->last_op = internal_op_none;
  f->replace = replace;
  ++p->open_files;
  return f;
}

callfile_t internal_open(callfile_path_t p, const char* name, internal_mode mode) {
  internal_entry entry;
  if (!internal_locate_file(p, name, &entry)) return nullptr;
  const char* how = "r";
  if (mode != internal_mode::read && p->kind == callfile_kind_writable) {
    how = mode == internal_mode::append ? "a+" : entry.exists ? "r+" : "w+";
  }
  if (!entry.exists && how[0] == 'r') return nullptr;
  return internal_new_file(p, nullptr, [&] { return platform_fopen(entry.path, how); });
}

}  // namespace

struct callfile_replace_state {
  char scratch[callfile_file_path_capacity];
  char target[callfile_file_path_capacity];
  bool failed;  // a call on it failed: the commit refuses it
};

namespace {

bool internal_file_ok(callfile_t f) { return f != nullptr && f->stream != nullptr && f->path != nullptr; }

// A replace on which a call failed may lack bytes its caller meant it to hold,
// or hold them elsewhere: stdio drops what a failed flush could not write, and
// a later flush finds nothing. Its commit refuses it.
template <class Result>
Result internal_noted(callfile_t f, Result result, Result failure) {
  if (result == failure && f != nullptr && f->replace != nullptr) f->replace->failed = true;
  return result;
}

// An update stream must be repositioned between a read and a write.
bool internal_switch_to(callfile_t f, internal_op op) {
  if (f->last_op != internal_op_none && f->last_op != op && platform_fseek(f->stream, 0, SEEK_CUR) != 0) return false;
  f->last_op = op;
  return true;
}

// Closes a record the caller owns whatever the outcome; true when the close succeeded.
bool internal_close_owned(callfile_t f) {
  if (callfile_close(f)) return true;
  callfile_close(f);  // the stream is gone; this frees the record
  return false;
}

// --- the replace's scratch files ------------------------------------------------
// A replace writes its bytes to "." name "." eight lower-case hex digits ".tmp"
// beside `name` (the leading '.' keeps it out of reach of every checked name)
// and holds that file locked from its making to its rename or removal. The
// lock is a write lock on the whole file owned by the open file description
// (F_OFD_SETLK): any other open of the file, in this thread, another or
// another process, is refused it while the writer's description lives, a
// forked child's copy of the descriptor included. The process's record locks
// (F_SETLK) would not do: a clean-up in the writer's own process would be
// granted them, and its close would drop the writer's. Writer and clean-up
// both hold the file open for writing, as a write lock needs.
//
// The protocol holds on local file systems, and on NFS (v3 with its lock
// service, v4), whose server keeps these locks for every client as it keeps
// flock's; on a FUSE file system, as far as its locks go (those the kernel
// keeps for it bind this machine's processes only). Where the file system
// refuses locks (ENOLCK, EOPNOTSUPP, ENOSYS; EINVAL from a kernel without
// these locks) a replace goes on unlocked, as before there was a lock, and the
// clean-up removes nothing there, as it cannot tell a leftover from a live
// writer's file.

constexpr uint32_t internal_scratch_digits = 8;
constexpr int internal_scratch_attempts = 8;

// The scratch name of `name` with `value`, into `out` (callfile_max_file_name + 16 bytes).
void internal_scratch_name(char* out, const char* name, uint32_t value) {
  const size_t name_length = platform_strlen(name);
  size_t at = 0;
  out[at++] = '.';
  platform_memcpy(out + at, name, name_length);
  at += name_length;
  out[at++] = '.';
  for (int shift = 28; shift >= 0; shift -= 4) out[at++] = "0123456789abcdef"[(value >> shift) & 0xF];
  platform_memcpy(out + at, ".tmp", 5);
}

// Whether the folder entry `entry` is a scratch name of `name`.
bool internal_is_scratch_of(const char* entry, const char* name) {
  const size_t length = platform_strlen(name);
  if (entry[0] != '.' || platform_strncmp(entry + 1, name, length) != 0 || entry[length + 1] != '.') return false;
  const char* hex = entry + length + 2;
  for (uint32_t i = 0; i < internal_scratch_digits; ++i) {
    if (!((hex[i] >= '0' && hex[i] <= '9') || (hex[i] >= 'a' && hex[i] <= 'f'))) return false;
  }
  return platform_strcmp(hex + internal_scratch_digits, ".tmp") == 0;
}

// A new scratch path beside `name`.
bool internal_scratch_path(char* out, uint32_t capacity, callfile_path_t p, const char* name) {
  static std::atomic<uint32_t> counter{0};
  const uint64_t mix = platform_mach_absolute_time() ^ (static_cast<uint64_t>(counter.fetch_add(1)) << 40);
  const uint32_t value = static_cast<uint32_t>(mix ^ (mix >> 32)) * 2654435761u;
  char scratch[callfile_max_file_name + 16];
  internal_scratch_name(scratch, name, value);
  return internal_compose(out, capacity, p->text, scratch);
}

static_assert(sizeof(long) == sizeof(struct flock*), "the lock's record goes through fcntl's long argument");

// Takes the write lock on the whole file `fd` (open for writing) without
// waiting: 0, or -1 with errno.
int internal_lock_file(int fd) {
  struct flock whole {};
  whole.l_type = F_WRLCK;
  whole.l_whence = SEEK_SET;
  int result;
  do {
    result = platform_fcntl3(fd, F_OFD_SETLK, reinterpret_cast<long>(&whole));
  } while (result != 0 && platform_errno() == EINTR);
  return result;
}

std::atomic<int (*)(int)> internal_lock{internal_lock_file};
std::atomic<void (*)(const char*)> internal_read_buffer_hook{nullptr};

enum class internal_lock_result { taken, held_elsewhere, unsupported, failed };

internal_lock_result internal_try_lock(int fd) {
  if (internal_lock.load()(fd) == 0) return internal_lock_result::taken;
  const int error = platform_errno();
  if (error == EAGAIN || error == EWOULDBLOCK) return internal_lock_result::held_elsewhere;
  if (error == ENOLCK || error == EOPNOTSUPP || error == ENOSYS || error == EINVAL) {
    return internal_lock_result::unsupported;
  }
  return internal_lock_result::failed;
}

// Removes the scratch file at `path` when it is a leftover: a regular file,
// seen without following a link, whose lock no writer holds and which still
// bears the name once locked (a writer done meanwhile has renamed it away).
bool internal_remove_leftover(const char* path) {
  struct stat seen;
  if (platform_lstat(path, &seen) != 0 || !S_ISREG(seen.st_mode)) return false;
  // Open for writing, as its lock needs, whatever stands there by the open:
  // never a link's target, never a FIFO waited on.
  const int fd = platform_openat(AT_FDCWD, path, O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat opened, named;
  const bool leftover = platform_fstat(fd, &opened) == 0 && internal_same_file(seen, opened) &&
                        internal_try_lock(fd) == internal_lock_result::taken && platform_lstat(path, &named) == 0 &&
                        internal_same_file(named, opened);
  const bool removed = leftover && platform_unlink(path) == 0;
  platform_close(fd);
  return removed;
}

// Makes and locks a new scratch file for `name`, its path into `scratch`;
// null on failure. A clean-up may take a file between its making and its
// lock: it then holds the lock, or has removed the name, and another name is
// tried. A file made and not kept goes while the name is still its own.
FILE* internal_make_scratch(char* scratch, uint32_t capacity, callfile_path_t p, const char* name) {
  for (int attempt = 0; attempt < internal_scratch_attempts; ++attempt) {
    if (!internal_scratch_path(scratch, capacity, p, name)) return nullptr;
    // Never an existing file or link; no program run from this process inherits it.
    FILE* stream = platform_fopen(scratch, "wxe");
    if (stream == nullptr) {
      if (platform_errno() != EEXIST) return nullptr;
      continue;
    }
    const int fd = platform_fileno(stream);
    const internal_lock_result lock = internal_try_lock(fd);
    struct stat opened, named;
    const bool own =
        platform_fstat(fd, &opened) == 0 && platform_lstat(scratch, &named) == 0 && internal_same_file(opened, named);
    if (own && (lock == internal_lock_result::taken || lock == internal_lock_result::unsupported)) return stream;
    if (own) platform_unlink(scratch);
    platform_fclose(stream);
    if (lock == internal_lock_result::failed) return nullptr;
  }
  return nullptr;
}

bool internal_write_all(FILE* stream, uint32_t len, const void* data) {
  return len == 0 || platform_fwrite(data, 1, len, stream) == len;
}

}  // namespace

int callfile_unit_takeoff() {
  return internal_flag.takeoff([] {
    if (callthrd_fork_hold<internal_kept_mutex>() == 0) return false;
    internal_override_mutex = &internal_kept_mutex;
    return true;
  });
}

void callfile_unit_landing() {
  internal_flag.landing([] {
    callmem_deallocate(internal_override);
    internal_override = nullptr;
    internal_override_mutex = nullptr;
  });
}

int callfile_unit_is_cruising() { return internal_flag.is_cruising(); }

int callfile_validate_filename(const char* name) { return internal_check_name(name, internal_rule::file) ? 1 : 0; }

callfile_path_t callfile_path_create_root_dir(uint32_t len, const char* path, int read_only) {
  if (!internal_root_text_ok(len, path) || (read_only != 0 && read_only != 1)) return nullptr;
  char text[callfile_text_capacity] = {};
  platform_memcpy(text, path, len);
  return internal_root_from_text(text, read_only == 1 ? callfile_kind_read_only : callfile_kind_writable);
}

callfile_path_t callfile_path_create_root_resdir() {
  {
    callthrd_lock hold(internal_override_mutex);
    if (internal_override != nullptr) return internal_root_from_text(internal_override, callfile_kind_read_only);
  }
  return internal_root_from_variable(platform_helper_get_resdir, callfile_kind_read_only);
}

callfile_path_t callfile_path_create_root_outdir() {
  return internal_root_from_variable(platform_helper_get_outdir, callfile_kind_writable);
}

int callfile_path_setup_root_resdir(uint32_t len, const char* path) {
  if (!internal_flag.is_cruising() || !internal_root_text_ok(len, path)) return 0;
  callthrd_lock hold(internal_override_mutex);
  if (internal_override != nullptr) return 0;
  char* text = callmem_allocate_array<char>(callfile_text_capacity);
  if (text == nullptr) return 0;
  platform_memset(text, 0, callfile_text_capacity);
  platform_memcpy(text, path, len);
  if (!internal_is_directory(text)) {
    callmem_deallocate(text);
    return 0;
  }
  internal_override = text;
  return 1;
}

int callfile_path_reset_root_resdir() {
  callthrd_lock hold(internal_override_mutex);
  callmem_deallocate(internal_override);
  internal_override = nullptr;
  return 1;
}

callfile_path_t callfile_path_create_full_copy(callfile_path_t p) {
  if (!internal_path_ok(p)) return nullptr;
  const size_t length = platform_strlen(p->text);
  if (length >= callfile_text_capacity) return nullptr;
  return internal_new_path(p->text, length, p->kind);
}

int callfile_path_destroy(callfile_path_t p) {
  if (p == nullptr || p->open_files != 0) return 0;
  callmem_deallocate(p->text);
  callmem_deallocate(p);
  return 1;
}

int callfile_path_is_dir(callfile_path_t p, const char* name) {
  if (!internal_path_ok(p) || !internal_check_name(name, internal_rule::dir)) return 0;
  char full[callfile_text_capacity];
  if (!internal_compose(full, sizeof full, p->text, name)) return 0;
  struct stat info;
  if (platform_stat(full, &info) != 0 || !S_ISDIR(info.st_mode)) return 0;
  return internal_spelled_exactly(p->text, name, info, true) == 1 ? 1 : 0;
}

int callfile_path_change_dir(callfile_path_t p, const char* name) {
  if (!callfile_path_is_dir(p, name)) return 0;
  char full[callfile_text_capacity];
  if (!internal_compose(full, sizeof full, p->text, name)) return 0;
  platform_memset(p->text, 0, callfile_text_capacity);
  platform_memcpy(p->text, full, platform_strlen(full));
  ++p->depth;
  return 1;
}

int callfile_path_make_dir(callfile_path_t p, const char* name) {
  if (!internal_writable(p) || !internal_check_name(name, internal_rule::dir)) return 0;
  char full[callfile_text_capacity];
  if (!internal_compose(full, sizeof full, p->text, name)) return 0;
  return platform_mkdir(full, 0777) == 0 ? 1 : 0;
}

int callfile_path_remove_dir(callfile_path_t p) {
  if (!internal_writable(p) || p->depth <= 0) return 0;
  if (platform_rmdir(p->text) != 0) return 0;
  const char* slash = platform_strrchr(p->text, '/');
  const size_t keep = slash == nullptr ? 0 : static_cast<size_t>(slash - p->text) + 1;
  platform_memset(p->text + keep, 0, callfile_text_capacity - keep);
  --p->depth;
  return 1;
}

int callfile_lists_file(callfile_path_t p, const char* name) {
  if (!internal_path_ok(p) || !internal_check_name(name, internal_rule::file)) return 0;
  char path[callfile_file_path_capacity];
  struct stat info;
  if (!internal_compose(path, sizeof path, p->text, name)) return 0;
  // An entry no lookup finds, in any case, is listed under no spelling.
  if (platform_lstat(path, &info) != 0) {
    const int error = platform_errno();
    if (error == ENOENT) return internal_is_directory(p->text) ? 0 : internal_listed(p->text, name);
    return internal_listed(p->text, name);
  }
  return internal_spelled_exactly(p->text, name, info, false);
}

int callfile_names_file(callfile_path_t p, const char* name, uint64_t device, uint64_t inode) {
  if (!internal_path_ok(p) || !internal_check_name(name, internal_rule::file)) return 0;
  struct stat found {};
  found.st_dev = static_cast<dev_t>(device);
  found.st_ino = static_cast<ino_t>(inode);
  return internal_spelled_exactly(p->text, name, found, true);
}

int32_t callfile_get_size(callfile_path_t p, const char* name) {
  internal_entry entry;
  if (!internal_locate_file(p, name, &entry) || !entry.exists) return -1;
  if (entry.info.st_size < 0 || entry.info.st_size > 0x7FFFFFFF) return -1;
  return static_cast<int32_t>(entry.info.st_size);
}

int callfile_remove(callfile_path_t p, const char* name) {
  internal_entry entry;
  if (!internal_writable(p) || !internal_locate_file(p, name, &entry) || !entry.exists) return 0;
  return platform_remove(entry.path) == 0 ? 1 : 0;
}

callfile_t callfile_open(callfile_path_t p, const char* name) { return internal_open(p, name, internal_mode::update); }

callfile_t callfile_open_read(callfile_path_t p, const char* name) { return internal_open(p, name, internal_mode::read); }

callfile_path_t callfile_get_path(callfile_t f) { return f == nullptr ? nullptr : f->path; }

int callfile_close(callfile_t f) {
  if (f == nullptr || f->path == nullptr) return 0;
  if (f->stream != nullptr) {
    // An abandoned replace: its scratch file goes while still locked.
    if (f->replace != nullptr) platform_unlink(f->replace->scratch);
    FILE* stream = f->stream;
    // The stream is released whatever fclose reports: closing it twice would
    // touch freed memory.
    f->stream = nullptr;
    if (platform_fclose(stream) != 0) return 0;
  }
  --f->path->open_files;
  callmem_deallocate(f->replace);
  callmem_deallocate(f);
  return 1;
}

namespace {

int internal_seek(callfile_t f, int32_t offset, int whence) {
  if (!internal_file_ok(f)) return 0;
  int origin;
  switch (whence) {
    case 1:
      if (offset < 0) return 0;
      origin = SEEK_SET;
      break;
    case 2:
      origin = SEEK_CUR;
      break;
    case 3:
      if (offset > 0) return 0;
      origin = SEEK_END;
      break;
    default:
      return 0;
  }
  if (platform_fseek(f->stream, offset, origin) != 0) return 0;
  f->last_op = internal_op_none;
  return 1;
}

int32_t internal_tell(callfile_t f) {
  if (!internal_file_ok(f)) return -1;
  const long at = platform_ftell(f->stream);
  return at < 0 || at > 0x7FFFFFFF ? -1 : static_cast<int32_t>(at);
}

int internal_read(uint32_t capacity, void* buffer, uint32_t len, callfile_t f, uint32_t* count) {
  if (count == nullptr) return 0;
  *count = 0;
  if (buffer == nullptr || len == 0 || len > capacity || !internal_file_ok(f)) return 0;
  if (!internal_switch_to(f, internal_op_read)) return 0;
  const size_t got = platform_fread(buffer, 1, len, f->stream);
  *count = static_cast<uint32_t>(got);
  return got > 0 ? 1 : 0;
}

int internal_write(callfile_t f, uint32_t len, const void* data) {
  if (!internal_file_ok(f) || !internal_writable(f->path)) return 0;
  if (len == 0) return 1;
  const bool written =
      data != nullptr && internal_switch_to(f, internal_op_write) && platform_fwrite(data, 1, len, f->stream) == len;
  return written ? 1 : 0;
}

}  // namespace

int callfile_seek(callfile_t f, int32_t offset, int whence) {
  return internal_noted(f, internal_seek(f, offset, whence), 0);
}

int32_t callfile_tell(callfile_t f) { return internal_noted(f, internal_tell(f), -1); }

int callfile_read(uint32_t capacity, void* buffer, uint32_t len, callfile_t f, uint32_t* count) {
  return internal_noted(f, internal_read(capacity, buffer, len, f, count), 0);
}

int callfile_write(callfile_t f, uint32_t len, const void* data) {
  return internal_noted(f, internal_write(f, len, data), 0);
}

int callfile_read_buffer(uint32_t capacity, void* buffer, callfile_path_t p, const char* name, uint32_t* count) {
  if (count == nullptr) return 0;
  *count = 0;
  if (buffer == nullptr || capacity == 0) return 0;
  // The size first: a missing file must not be created by the open below.
  const int32_t size = callfile_get_size(p, name);
  if (size <= 0 || static_cast<uint32_t>(size) > capacity) return 0;
  if (auto* hook = internal_read_buffer_hook.load()) hook(name);
  callfile_t f = callfile_open_read(p, name);
  if (f == nullptr) return 0;
  // The file opened, to its end: another process may have renamed a file of
  // another size over the name since it was sized.
  const size_t got = platform_fread(buffer, 1, capacity, f->stream);
  char beyond;
  const bool more = got == capacity && platform_fread(&beyond, 1, 1, f->stream) == 1;
  const bool whole = !more && platform_ferror(f->stream) == 0;
  internal_close_owned(f);
  if (!whole) return 0;
  *count = static_cast<uint32_t>(got);
  return got > 0 ? 1 : 0;
}

int callfile_write_buffer(callfile_path_t p, const char* name, uint32_t len, const void* data, int append) {
  if (!internal_writable(p) || (len == 0) != (data == nullptr) || (append != 0 && append != 1)) return 0;
  callfile_t f = internal_open(p, name, append == 1 ? internal_mode::append : internal_mode::update);
  if (f == nullptr) return 0;
  const bool written = internal_write_all(f->stream, len, data);
  const bool closed = internal_close_owned(f);
  return written && closed ? 1 : 0;
}

int32_t callfile_remove_scratch(callfile_path_t p, const char* name) {
  if (!internal_writable(p) || !internal_check_name(name, internal_rule::file)) return -1;
  DIR* dir = platform_opendir(p->text[0] == '\0' ? "." : p->text);
  if (dir == nullptr) return 0;
  int32_t removed = 0;
  while (const struct dirent* entry = platform_readdir(dir)) {
    char path[callfile_file_path_capacity];
    if (internal_is_scratch_of(entry->d_name, name) && internal_compose(path, sizeof path, p->text, entry->d_name) &&
        internal_remove_leftover(path)) {
      ++removed;
    }
  }
  platform_closedir(dir);
  return removed;
}

callfile_t callfile_replace_begin(callfile_path_t p, const char* name) {
  internal_entry entry;
  if (!internal_writable(p) || !internal_locate_file(p, name, &entry)) return nullptr;
  auto* paths = callmem_allocate_array<callfile_replace_state>(1);
  if (paths == nullptr) return nullptr;
  paths->failed = false;
  callfile_t f = internal_new_file(p, paths, [&] {
    callfile_remove_scratch(p, name);
    platform_memcpy(paths->target, entry.path, sizeof entry.path);
    return internal_make_scratch(paths->scratch, sizeof paths->scratch, p, name);
  });
  if (f == nullptr) callmem_deallocate(paths);
  return f;
}

int callfile_replace_commit(callfile_t f) {
  if (!internal_file_ok(f) || f->replace == nullptr) return 0;
  // Renamed or removed while still locked, so that no clean-up takes it meanwhile.
  // The stream's error state tells of a flush stdio made on its own and lost.
  const bool ok = !f->replace->failed && platform_fflush(f->stream) == 0 && platform_ferror(f->stream) == 0 &&
                  platform_fsync_file(f->stream) == 0 && platform_rename(f->replace->scratch, f->replace->target) == 0;
  if (!ok) platform_unlink(f->replace->scratch);
  // The bytes are on disk: a close that fails after the rename loses none of them.
  platform_fclose(f->stream);
  f->stream = nullptr;
  --f->path->open_files;
  callmem_deallocate(f->replace);
  callmem_deallocate(f);
  return ok ? 1 : 0;
}

int callfile_replace_buffer(callfile_path_t p, const char* name, uint32_t len, const void* data) {
  if (!internal_writable(p) || (len == 0) != (data == nullptr)) return 0;
  callfile_t f = callfile_replace_begin(p, name);
  if (f == nullptr) return 0;
  if (!internal_write_all(f->stream, len, data)) {
    internal_close_owned(f);
    return 0;
  }
  return callfile_replace_commit(f);
}

void callfile_test_set_lock(int (*lock)(int fd)) { internal_lock.store(lock != nullptr ? lock : internal_lock_file); }

void callfile_test_set_read_buffer_opening(void (*hook)(const char* name)) { internal_read_buffer_hook.store(hook); }

void callfile_test_set_listing(void (*hook)(const char* folder)) { internal_listing_hook.store(hook); }

void callfile_test_set_list_always(int on) { internal_list_always.store(on != 0 ? 1 : 0); }
