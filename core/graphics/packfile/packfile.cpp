#include "packfile/packfile.h"

#include <atomic>
#include <cstdio>

#include "callmem/callmem.h"
#include "callthrd/callthrd.h"
#include "hash/hash.h"
#include "platform/unit.h"
#include "srvrootpaths/srvrootpaths.h"

namespace {

struct internal_packfile_record {
  char name[packfile_name_size];  // pfont name, NUL-terminated
  int32_t offset;                 // of the entry's magic in the pack
  uint32_t size;                  // of the font file, without the magic
};

// The pack's record table, size and SHA-1, generated with the pack by the
// font-pack builder (internal_packfile_record_count, internal_packfile_pfont_table,
// internal_packfile_file_size, internal_packfile_file_digest).
#include "fontpack_records.inc"

// The layout the table describes: entries end to end from byte 0, a
// collection's four records on one entry, the last entry ending the file.
constexpr bool internal_table_is_consistent() {
  int64_t next = 0;
  for (uint32_t i = 0; i < internal_packfile_record_count; ++i) {
    const internal_packfile_record& r = internal_packfile_pfont_table[i];
    if (r.name[0] == '\0' || r.name[packfile_name_size - 1] != '\0') return false;
    if (i > 0 && r.offset == internal_packfile_pfont_table[i - 1].offset) {
      if (r.size != internal_packfile_pfont_table[i - 1].size) return false;
      continue;
    }
    if (r.offset != next) return false;
    next = int64_t{r.offset} + packfile_magic_size + r.size;
  }
  return next == internal_packfile_file_size;
}
static_assert(internal_packfile_record_count > 0 && internal_table_is_consistent(),
              "the generated record table does not describe its pack");

constexpr uint32_t internal_digest_block = 65536;
// The window's block cache: reads below the direct-read size are served from
// blocks of the font, aligned on the block size, the least recently used
// block making room for a new one.
constexpr int32_t internal_block_size = 4096;
constexpr uint32_t internal_block_count = 32;
constexpr uint32_t internal_direct_read = 4 * internal_block_size;
constexpr int32_t internal_max_offset = 2147483640;
constexpr int64_t internal_int32_max = 2147483647;
constexpr char internal_magic[packfile_magic_size] = {'Z', 'S', 'D', 'L', 'F', 'O', 'N', 'T'};
// Mappings at once: the current root's, and older ones while windows on them
// are still open. When all are taken, new windows read through their file.
constexpr uint32_t internal_map_slots = 8;
constexpr uint32_t internal_length(const char* text) {
  uint32_t n = 0;
  while (text[n] != '\0') ++n;
  return n;
}
constexpr uint32_t internal_file_name_length = internal_length(packfile_file_name);
// The pack's path in a root: the root, a '/', the file name and a NUL.
constexpr uint32_t internal_pack_path_capacity = callfile_max_root_length + 2 + internal_file_name_length;

}  // namespace

// A read-only shared mapping of one pack file, held by the root cache while it
// is the current root's pack and by every window that reads from it; the last
// holder to let go unmaps it. Its slot is free while no one holds it.
struct packfile_pack_map {
  std::atomic<int32_t> holders;
  const uint8_t* bytes;
  uint64_t size;  // the file's size when it was mapped
  dev_t device;
  ino_t inode;
};

namespace {

// The resource root the unit last saw, a length and that many bytes on the
// runtime heap, the generation of the root under which the pack was last
// found sound (0: not yet), and the mapping of the root's pack. Guarded by the
// mutex: fonts open on worker threads.
struct internal_root_cache {
  uint32_t length;
  char* text;
  uint64_t generation;  // grows with every change of the cached root
  uint64_t verified_generation;
  packfile_pack_map* map;  // held by the cache; null until a window or check maps the pack
};

unit_flag internal_flag;
// The lock while the unit cruises (null otherwise): a record kept for the
// process's life, which a fork may take while the unit lands.
constinit callthrd_mutex_record internal_kept_mutex = callthrd_kept_mutex(platform_fork_rank::packfile);
callthrd_mutex_t internal_mutex = nullptr;

// The last pack file found sound in this process, by its file status. It
// outlives landings, so a library started again spares the digest while the
// file stays the same one, unchanged. Only a pack whose status last changed
// at least two seconds before the check is remembered: file times are coarse,
// and a pack written again within the same tick could look unchanged.
struct internal_sound_file {
  bool known;
  dev_t device;
  ino_t inode;
  off_t size;
  struct timespec modified;
  struct timespec changed;
};
internal_sound_file internal_sound_pack = {};
constexpr time_t internal_settled_seconds = 2;
internal_root_cache internal_packfile_root_path = {};
// The slots live beside the cache rather than on the heap: a mapping can
// outlive its root (and the unit) while windows on it stay open.
packfile_pack_map internal_maps[internal_map_slots];
std::atomic<int> internal_refuse_mapping{0};
std::atomic<uint32_t> internal_digest_count{0};

// Lets go of one hold on `map` (null ignored); the last one unmaps it.
void internal_map_release(packfile_pack_map* map) {
  if (map == nullptr) return;
  // Read before letting go: once the count is 0 another thread may take the
  // slot for a new mapping.
  void* bytes = const_cast<uint8_t*>(map->bytes);
  const size_t size = static_cast<size_t>(map->size);
  if (map->holders.fetch_sub(1, std::memory_order_acq_rel) == 1) platform_munmap(bytes, size);
}

// Whether `map` maps the file `info` describes, as large as it is now. A file
// cut short beneath a mapping would fault on the pages past its new end, so a
// changed size takes a new mapping.
bool internal_map_matches(const packfile_pack_map& map, const struct stat& info) {
  return map.device == info.st_dev && map.inode == info.st_ino && static_cast<uint64_t>(info.st_size) == map.size;
}

// A new mapping of the whole open file `fd` (described by `info`) in a free
// slot, held once for the caller; null when mapping is refused, the file is
// empty or beyond the pack offsets, no slot is free or mmap fails. Lock held.
packfile_pack_map* internal_map_new_locked(int fd, const struct stat& info) {
  if (info.st_size <= 0 || info.st_size > internal_int32_max) return nullptr;
  for (packfile_pack_map& slot : internal_maps) {
    if (slot.holders.load(std::memory_order_acquire) != 0) continue;
    const size_t size = static_cast<size_t>(info.st_size);
    void* bytes = platform_mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
    if (bytes == MAP_FAILED) return nullptr;
    slot.bytes = static_cast<const uint8_t*>(bytes);
    slot.size = size;
    slot.device = info.st_dev;
    slot.inode = info.st_ino;
    slot.holders.store(1, std::memory_order_release);
    return &slot;
  }
  return nullptr;
}

void internal_cache_clear() {
  internal_map_release(internal_packfile_root_path.map);
  callmem_deallocate(internal_packfile_root_path.text);
  internal_packfile_root_path = {};
}

const internal_packfile_record* internal_find(const char* name) {
  for (const internal_packfile_record& r : internal_packfile_pfont_table) {
    if (platform_strcmp(r.name, name) == 0) return &r;
  }
  return nullptr;
}

// Brings the cache to the resource root the root paths give now: false when
// no root is set or the cache cannot take it. When the root differs from the
// cached one, the cache takes it, lets go of the old root's mapping, and
// *changed (may be null) becomes 1. Lock held.
bool internal_refresh_locked(int32_t* changed) {
  // A copy taken under the root paths' own lock: the kept string may be
  // replaced and freed by another thread's setup at any moment.
  char text[callfile_max_root_length + 1];
  uint32_t current = 0;
  if (!srvrootpaths_copy_path(0, sizeof text, text, &current) || current == 0) return false;
  internal_root_cache& cache = internal_packfile_root_path;
  // The whole text decides: a root that only extends the cached one is
  // another folder.
  if (cache.text == nullptr || cache.length != current || platform_memcmp(cache.text, text, current) != 0) {
    char* copy = callmem_allocate_array<char>(current);
    if (copy == nullptr) return false;
    platform_memcpy(copy, text, current);
    callmem_deallocate(cache.text);
    cache.text = copy;
    cache.length = static_cast<uint32_t>(current);
    ++cache.generation;
    internal_map_release(cache.map);
    cache.map = nullptr;
    if (changed != nullptr) *changed = 1;
  }
  return true;
}

// A new read-only path object on the resource root, or null when no root is
// set, the cache cannot take it or the folder cannot be rooted. When the root
// differs from the cached one, the cache takes it and *changed becomes 1; the
// generation it was made under goes to *generation, and the root's text (not
// NUL-terminated, at most callfile_max_root_length bytes) to `root_text` with
// its length to *root_length. Every output may be null.
callfile_path_t internal_packfile_font_path_create(int32_t* changed, uint64_t* generation, char* root_text = nullptr,
                                                   uint32_t* root_length = nullptr) {
  // The path object keeps its own copy of the text, so the lock can go once
  // the text is copied here.
  char root[callfile_max_root_length + 1];
  uint32_t length = 0;
  {
    callthrd_lock hold(internal_mutex);
    if (!internal_refresh_locked(changed)) return nullptr;
    const internal_root_cache& cache = internal_packfile_root_path;
    if (generation != nullptr) *generation = cache.generation;
    platform_memcpy(root, cache.text, cache.length);
    length = cache.length;
  }
  if (root_text != nullptr) platform_memcpy(root_text, root, length);
  if (root_length != nullptr) *root_length = length;
  return callfile_path_create_root_dir(length, root, 1);
}

// The cache's mapping, held once for the caller, when the pack at the current
// root is still the file it maps; null otherwise (no mapping yet, a new root,
// or a pack replaced, grown or cut since), and the caller then opens the pack.
// One stat stands in for opening the pack at every window.
packfile_pack_map* internal_cached_map() {
  if (internal_refuse_mapping.load(std::memory_order_relaxed) != 0) return nullptr;
  callthrd_lock hold(internal_mutex);
  if (!internal_refresh_locked(nullptr)) return nullptr;
  internal_root_cache& cache = internal_packfile_root_path;
  if (cache.map == nullptr) return nullptr;
  char path[internal_pack_path_capacity];
  platform_memcpy(path, cache.text, cache.length);
  uint32_t at = cache.length;
  if (path[at - 1] != '/') path[at++] = '/';
  platform_memcpy(path + at, packfile_file_name, internal_file_name_length + 1);
  struct stat info;
  if (platform_stat(path, &info) != 0 || !S_ISREG(info.st_mode) || !internal_map_matches(*cache.map, info)) {
    return nullptr;
  }
  cache.map->holders.fetch_add(1, std::memory_order_relaxed);
  return cache.map;
}

// The mapping of the pack open as `file`, held once for the caller: the
// cache's when it maps this very file, else a new one, which the cache keeps
// too while the root is still the one of `generation`. Null when mapping is
// refused or fails: the caller reads through the file.
packfile_pack_map* internal_map_of_file(callfile_t file, uint64_t generation) {
  if (internal_refuse_mapping.load(std::memory_order_relaxed) != 0) return nullptr;
  const int fd = platform_fileno(file->stream);
  struct stat info;
  if (fd < 0 || platform_fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return nullptr;
  callthrd_lock hold(internal_mutex);
  internal_root_cache& cache = internal_packfile_root_path;
  const bool current_root = cache.text != nullptr && cache.generation == generation;
  if (current_root && cache.map != nullptr && internal_map_matches(*cache.map, info)) {
    cache.map->holders.fetch_add(1, std::memory_order_relaxed);
    return cache.map;
  }
  packfile_pack_map* map = internal_map_new_locked(fd, info);
  if (map != nullptr && current_root) {
    internal_map_release(cache.map);
    map->holders.fetch_add(1, std::memory_order_relaxed);
    cache.map = map;
  }
  return map;
}

bool internal_same_time(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// The status of the open pack; false when it cannot be read.
bool internal_file_status(callfile_t file, struct stat* info) {
  const int fd = platform_fileno(file->stream);
  return fd >= 0 && platform_fstat(fd, info) == 0 && S_ISREG(info->st_mode);
}

// Whether `info` is the status of the pack last found sound in this process.
bool internal_known_sound(const struct stat& info) {
  callthrd_lock hold(internal_mutex);
  const internal_sound_file& k = internal_sound_pack;
  return k.known && k.device == info.st_dev && k.inode == info.st_ino && k.size == info.st_size &&
         internal_same_time(k.modified, info.st_mtim) && internal_same_time(k.changed, info.st_ctim);
}

// Remembers the pack of status `info` after its digest was checked; true when
// it is remembered (sound and settled).
bool internal_remember_pack(const struct stat& info, bool sound) {
  struct timeval now = {};
  const bool settled = platform_gettimeofday(&now) == 0 && info.st_ctim.tv_sec <= now.tv_sec - internal_settled_seconds &&
                       info.st_mtim.tv_sec <= now.tv_sec - internal_settled_seconds;
  callthrd_lock hold(internal_mutex);
  if (sound && settled) {
    internal_sound_pack = {true, info.st_dev, info.st_ino, info.st_size, info.st_mtim, info.st_ctim};
  } else {
    internal_sound_pack = {};
  }
  return sound && settled;
}

// Across processes, a pack found sound is remembered by a stamp in the config
// folder: one line naming the built-in digest, the pack's path and its file
// status. A later process finding the very line for the pack it opened spares
// the digest; any other content (another pack, file or build, a stamp cut or
// garbled) leaves the digest to decide. A change to the pack changes its
// status time, which no tool sets back, so a changed pack is never taken for
// the stamped one.
constexpr const char* internal_stamp_name = "fontpack-sound.stamp";
constexpr uint32_t internal_stamp_capacity = internal_pack_path_capacity + 256;

// The stamp line for the pack of status `info` at `root` (`length` bytes);
// its length, 0 when it does not fit.
uint32_t internal_stamp_text(const struct stat& info, const char* root, uint32_t length,
                             char (&text)[internal_stamp_capacity]) {
  char digest[2 * hash_sha1_digest_size + 1];
  for (uint32_t i = 0; i < hash_sha1_digest_size; ++i) {
    std::snprintf(digest + 2 * i, 3, "%02x", internal_packfile_file_digest[i]);
  }
  const int written = std::snprintf(
      text, sizeof text, "%s %s %llu %llu %lld %lld.%09ld %lld.%09ld %.*s%s%s\n", packfile_file_name, digest,
      static_cast<unsigned long long>(info.st_dev), static_cast<unsigned long long>(info.st_ino),
      static_cast<long long>(info.st_size), static_cast<long long>(info.st_mtim.tv_sec), info.st_mtim.tv_nsec,
      static_cast<long long>(info.st_ctim.tv_sec), info.st_ctim.tv_nsec, static_cast<int>(length), root,
      length > 0 && root[length - 1] == '/' ? "" : "/", packfile_file_name);
  return written > 0 && static_cast<uint32_t>(written) < sizeof text ? static_cast<uint32_t>(written) : 0;
}

// The config folder as a writable root, or null when none is set.
callfile_path_t internal_stamp_folder() {
  char folder[callfile_max_root_length + 1];
  uint32_t length = 0;
  if (!srvrootpaths_copy_path(3, sizeof folder, folder, &length) || length == 0) return nullptr;
  return callfile_path_create_root_dir(length, folder, 0);
}

// Whether the config folder holds exactly `text` as the stamp.
bool internal_stamp_matches(const char* text, uint32_t length) {
  callfile_path_t folder = internal_stamp_folder();
  if (folder == nullptr) return false;
  char kept[internal_stamp_capacity];
  uint32_t got = 0;
  const bool same = callfile_read_buffer(sizeof kept, kept, folder, internal_stamp_name, &got) && got == length &&
                    platform_memcmp(kept, text, length) == 0;
  callfile_path_destroy(folder);
  return same;
}

// Writes the stamp as a whole (or leaves the old one): a stamp that cannot be
// written only costs the next process the digest.
void internal_write_stamp(const char* text, uint32_t length) {
  callfile_path_t folder = internal_stamp_folder();
  if (folder == nullptr) return;
  callfile_replace_buffer(folder, internal_stamp_name, length, text);
  callfile_path_destroy(folder);
}

// Whether the pack was found sound under this generation of the root.
bool internal_is_verified(uint64_t generation) {
  callthrd_lock hold(internal_mutex);
  return internal_packfile_root_path.verified_generation == generation;
}

void internal_set_verified(uint64_t generation, bool sound) {
  callthrd_lock hold(internal_mutex);
  if (internal_packfile_root_path.generation != generation) return;  // the root moved meanwhile
  internal_packfile_root_path.verified_generation = sound ? generation : 0;
}

}  // namespace

struct packfile_block_cache {
  int32_t block[internal_block_count];   // block number (offset / block size), -1 when empty
  int32_t length[internal_block_count];  // bytes held, less than the block size at the font's end
  uint32_t used[internal_block_count];   // clock of the last use
  uint32_t clock;
  uint8_t data[internal_block_count][internal_block_size];
};

namespace {

void internal_close_window_parts(callfile_t file, callfile_path_t path, packfile_window_t* window) {
  if (file != nullptr) callfile_close(file);
  if (path != nullptr) callfile_path_destroy(path);
  callmem_deallocate(window);
}

// Reads up to `length` bytes, as many calls as the file needs; the count read.
uint32_t internal_read(callfile_t file, void* buffer, uint32_t length) {
  uint32_t done = 0;
  while (done < length) {
    uint32_t got = 0;
    if (!callfile_read(length - done, static_cast<char*>(buffer) + done, length - done, file, &got) || got == 0) {
      break;
    }
    done += got;
  }
  return done;
}

// Reads `length` bytes at window offset `offset` straight from the pack file,
// positioning it first when it stands elsewhere; the count read.
uint32_t internal_read_at(packfile_window_t* w, int32_t offset, void* buffer, uint32_t length) {
  if (w->file_position != offset) {
    w->file_position = -1;
    if (!callfile_seek(w->file, w->start + offset, 1)) return 0;
    w->file_position = offset;
  }
  const uint32_t got = internal_read(w->file, buffer, length);
  w->file_position = got == length ? offset + static_cast<int32_t>(got) : -1;
  return got;
}

// The cache slot holding block `number` of the font, loading it into the
// least recently used slot when needed; -1 when it cannot be read.
int32_t internal_block_slot(packfile_window_t* w, int32_t number) {
  packfile_block_cache* c = w->blocks;
  uint32_t victim = 0;
  for (uint32_t i = 0; i < internal_block_count; ++i) {
    if (c->block[i] == number) {
      c->used[i] = ++c->clock;
      return static_cast<int32_t>(i);
    }
    if (c->used[i] < c->used[victim]) victim = i;
  }
  const int32_t offset = number * internal_block_size;
  const int32_t wanted = w->size - offset < internal_block_size ? w->size - offset : internal_block_size;
  c->block[victim] = -1;
  const uint32_t got = internal_read_at(w, offset, c->data[victim], static_cast<uint32_t>(wanted));
  if (got == 0) return -1;
  c->block[victim] = number;
  c->length[victim] = static_cast<int32_t>(got);
  c->used[victim] = ++c->clock;
  return static_cast<int32_t>(victim);
}

// Reads `length` bytes (at most what the font has left) at the position; the
// count read.
uint32_t internal_window_read(packfile_window_t* w, uint8_t* buffer, uint32_t length) {
  if (length < internal_direct_read && w->blocks == nullptr) {
    w->blocks = callmem_allocate_array<packfile_block_cache>(1);
    if (w->blocks != nullptr) {
      for (uint32_t i = 0; i < internal_block_count; ++i) {
        w->blocks->block[i] = -1;
        w->blocks->used[i] = 0;
      }
      w->blocks->clock = 0;
    }
  }
  if (length >= internal_direct_read || w->blocks == nullptr) {
    return internal_read_at(w, w->position, buffer, length);
  }
  uint32_t done = 0;
  while (done < length) {
    const int32_t at = w->position + static_cast<int32_t>(done);
    const int32_t slot = internal_block_slot(w, at / internal_block_size);
    if (slot < 0) break;
    const int32_t inside = at % internal_block_size;
    const int32_t held = w->blocks->length[slot] - inside;
    if (held <= 0) break;
    const uint32_t n = length - done < static_cast<uint32_t>(held) ? length - done : static_cast<uint32_t>(held);
    platform_memcpy(buffer + done, w->blocks->data[slot] + inside, n);
    done += n;
  }
  return done;
}

// Steps 5 to 7 of the check over the pack's mapping: the digest of its bytes
// in blocks of the digest block size.
int32_t internal_digest_mapping(const uint8_t* bytes) {
  hash_sha1_context_t context = {};
  if (!hash_sha1_from_buffer_start(&context)) return packfile_integrity_digest_start;
  uint8_t digest[hash_sha1_digest_size] = {};
  int32_t result = packfile_integrity_sound;
  for (int64_t at = 0; at < internal_packfile_file_size; at += internal_digest_block) {
    const int64_t left = internal_packfile_file_size - at;
    const uint32_t step = left < internal_digest_block ? static_cast<uint32_t>(left) : internal_digest_block;
    if (!hash_sha1_from_buffer_step(&context, step, bytes + at)) {
      result = packfile_integrity_digest_step;
      break;
    }
  }
  // Stopping also wipes the context, so it runs on every path.
  if (!hash_sha1_from_buffer_stop(&context, digest) && result == packfile_integrity_sound) {
    result = packfile_integrity_digest_stop;
  }
  if (result != packfile_integrity_sound) return result;
  return platform_memcmp(digest, internal_packfile_file_digest, sizeof digest) == 0 ? packfile_integrity_sound
                                                                                   : packfile_integrity_damaged;
}

// Steps 5 to 7 of the check, on an open pack of the expected size positioned
// at its start: from the pack's mapping, or read through the file when it
// cannot be mapped.
int32_t internal_check_digest(callfile_t file, uint64_t generation) {
  internal_digest_count.fetch_add(1, std::memory_order_relaxed);
  if (packfile_pack_map* map = internal_map_of_file(file, generation)) {
    // The size was read from the file just before; a pack changed in between
    // is read through the file.
    const bool whole = map->size == static_cast<uint64_t>(internal_packfile_file_size);
    const int32_t result = whole ? internal_digest_mapping(map->bytes) : 0;
    internal_map_release(map);
    if (whole) return result;
  }
  callmem_ptr<uint8_t> buffer(callmem_allocate_array<uint8_t>(internal_digest_block));
  if (buffer == nullptr) return packfile_integrity_no_buffer;
  hash_sha1_context_t context = {};
  if (!hash_sha1_from_buffer_start(&context)) return packfile_integrity_digest_start;
  uint8_t digest[hash_sha1_digest_size] = {};
  int64_t total = 0;
  int32_t result = packfile_integrity_sound;
  while (total < internal_packfile_file_size) {
    uint32_t got = 0;
    if (!callfile_read(internal_digest_block, buffer.get(), internal_digest_block, file, &got) || got == 0) {
      result = packfile_integrity_read;
      break;
    }
    if (!hash_sha1_from_buffer_step(&context, got, buffer.get())) {
      result = packfile_integrity_digest_step;
      break;
    }
    total += got;
  }
  // Stopping also wipes the context, so it runs on every path.
  if (!hash_sha1_from_buffer_stop(&context, digest) && result == packfile_integrity_sound) {
    result = packfile_integrity_digest_stop;
  }
  if (result != packfile_integrity_sound) return result;
  return platform_memcmp(digest, internal_packfile_file_digest, sizeof digest) == 0 ? packfile_integrity_sound
                                                                                   : packfile_integrity_damaged;
}

}  // namespace

int packfile_unit_takeoff() {
  return internal_flag.takeoff([] {
    if (callthrd_fork_hold<internal_kept_mutex>() == 0) return false;
    internal_cache_clear();
    internal_mutex = &internal_kept_mutex;
    return true;
  });
}

void packfile_unit_landing() {
  internal_flag.landing([] {
    internal_cache_clear();
    internal_mutex = nullptr;
  });
}

int packfile_unit_is_cruising() { return internal_flag.is_cruising(); }

packfile_window_t* packfile_fopen(const char* name, const char* mode) {
  if (name == nullptr || !internal_flag.is_cruising()) return nullptr;
  const internal_packfile_record* record = internal_find(name);
  if (record == nullptr || record->offset < 0 || record->offset >= internal_max_offset ||
      record->size > static_cast<uint32_t>(internal_max_offset - 1 - record->offset)) {
    return nullptr;
  }
  auto* window = callmem_allocate_array<packfile_window_t>(1);
  if (window == nullptr) return nullptr;
  const int32_t start = record->offset + static_cast<int32_t>(packfile_magic_size);
  const int32_t size = static_cast<int32_t>(record->size);
  packfile_pack_map* map = internal_cached_map();
  callfile_path_t path = nullptr;
  callfile_t file = nullptr;
  if (map == nullptr) {
    uint64_t generation = 0;
    path = internal_packfile_font_path_create(nullptr, &generation);
    file = path != nullptr ? callfile_open(path, packfile_file_name) : nullptr;
    if (file == nullptr) {
      internal_close_window_parts(file, path, window);
      return nullptr;
    }
    map = internal_map_of_file(file, generation);
  }
  if (map != nullptr) {
    // The window reads the mapping alone; the file it was found through is done.
    internal_close_window_parts(file, path, nullptr);
    const uint64_t offset = static_cast<uint64_t>(record->offset);
    if (offset + packfile_magic_size > map->size ||
        platform_memcmp(map->bytes + offset, internal_magic, packfile_magic_size) != 0) {
      internal_map_release(map);
      callmem_deallocate(window);
      return nullptr;
    }
    const uint64_t held = map->size - static_cast<uint64_t>(start);
    const int32_t mapped = held < static_cast<uint64_t>(size) ? static_cast<int32_t>(held) : size;
    *window = {nullptr, start, size, 0, 0, nullptr, map->bytes + start, mapped, map};
    return window;
  }
  char magic[packfile_magic_size] = {};
  if (!callfile_seek(file, record->offset, 1) || internal_read(file, magic, packfile_magic_size) != packfile_magic_size ||
      platform_memcmp(magic, internal_magic, packfile_magic_size) != 0) {
    internal_close_window_parts(file, path, window);
    return nullptr;
  }
  *window = {file, start, size, 0, 0, nullptr, nullptr, 0, nullptr};
  return window;
}

int packfile_fclose(packfile_window_t* window) {
  if (window == nullptr) return -1;
  if (window->map != nullptr) {
    internal_map_release(window->map);
    callmem_deallocate(window);
    return 0;
  }
  callfile_path_t path = callfile_get_path(window->file);
  if (path == nullptr || !callfile_close(window->file)) return -1;
  callfile_path_destroy(path);
  callmem_deallocate(window->blocks);
  callmem_deallocate(window);
  return 0;
}

int packfile_fseek(packfile_window_t* window, long offset, int whence) {
  if (window == nullptr || whence < 0 || whence > 2) return -1;
  if (window->size < 0 || window->position < 0) return -1;
  if (whence == 0 && offset < 0) return -1;
  const int64_t base = whence == 0 ? 0 : whence == 1 ? window->position : window->size;
  const int64_t move = offset;
  if (move < -base || move > internal_int32_max - base) return -1;
  const int64_t position = base + move;
  if (position > internal_int32_max - window->start) return -1;
  // The pack file follows when bytes are next read.
  window->position = static_cast<int32_t>(position);
  return 0;
}

long packfile_ftell(packfile_window_t* window) { return window == nullptr ? -1 : window->position; }

size_t packfile_fread(void* buffer, size_t size, size_t count, packfile_window_t* window) {
  if (buffer == nullptr || size == 0 || count == 0 || window == nullptr) return 0;
  if (size > 0xFFFFFFFFu || count > 0xFFFFFFFFu) return 0;
  uint64_t bytes = static_cast<uint64_t>(size) * count;
  if (bytes > 0xFFFFFFFFu) return 0;
  if (window->position < 0 || window->position >= window->size) return 0;
  const uint64_t left = static_cast<uint64_t>(window->size - window->position);
  if (bytes > left) bytes = left / size * size;
  if (bytes == 0) return 0;
  uint32_t got = 0;
  if (window->bytes != nullptr) {
    // A pack cut short holds less of the font than its record says.
    const int32_t held = window->mapped - window->position;
    if (held > 0) {
      got = bytes < static_cast<uint64_t>(held) ? static_cast<uint32_t>(bytes) : static_cast<uint32_t>(held);
      platform_memcpy(buffer, window->bytes + window->position, got);
    }
  } else {
    got = internal_window_read(window, static_cast<uint8_t*>(buffer), static_cast<uint32_t>(bytes));
  }
  window->position += static_cast<int32_t>(got);
  return got / size;
}

const uint8_t* packfile_fview(const packfile_window_t* window, size_t* size) {
  if (window == nullptr || window->bytes == nullptr || window->mapped != window->size) return nullptr;
  if (size != nullptr) *size = static_cast<size_t>(window->size);
  return window->bytes;
}

int packfile_check_font_file_integrity(int32_t* result) {
  if (result == nullptr) return 0;
  int32_t changed = 0;
  uint64_t generation = 0;
  char root[callfile_max_root_length];
  uint32_t root_length = 0;
  callfile_path_t path = internal_flag.is_cruising()
                             ? internal_packfile_font_path_create(&changed, &generation, root, &root_length)
                             : nullptr;
  if (path == nullptr) {
    *result = packfile_integrity_no_root;
    return 0;
  }
  callfile_t file = callfile_open(path, packfile_file_name);
  if (file == nullptr) {
    callfile_path_destroy(path);
    *result = packfile_integrity_cannot_open;
    return 0;
  }
  int32_t code = packfile_integrity_sound;
  int32_t size = -1;
  if (callfile_seek(file, 0, 3)) size = callfile_tell(file);
  if (size < 0 || !callfile_seek(file, 0, 1)) {
    code = packfile_integrity_no_size;
  } else if (size != internal_packfile_file_size) {
    code = packfile_integrity_damaged;
  } else if (changed || !internal_is_verified(generation)) {
    // A root the pack was not yet found sound under: the digest decides, and
    // only a sound pack spares the next check its digest, in this process or
    // (by the stamp) in a later one.
    struct stat info;
    const bool status = internal_file_status(file, &info);
    if (!status || !internal_known_sound(info)) {
      char stamp[internal_stamp_capacity];
      const uint32_t stamp_length = status ? internal_stamp_text(info, root, root_length, stamp) : 0;
      if (stamp_length != 0 && internal_stamp_matches(stamp, stamp_length)) {
        internal_remember_pack(info, true);
      } else {
        code = internal_check_digest(file, generation);
        if (status && internal_remember_pack(info, code == packfile_integrity_sound) && stamp_length != 0) {
          internal_write_stamp(stamp, stamp_length);
        }
      }
    }
    internal_set_verified(generation, code == packfile_integrity_sound);
  }
  callfile_close(file);
  callfile_path_destroy(path);
  *result = code;
  return code == packfile_integrity_sound ? 1 : 0;
}

uint32_t packfile_get_record_count() { return internal_packfile_record_count; }

int packfile_get_record(uint32_t index, const char** name, int32_t* offset, uint32_t* size) {
  if (index >= internal_packfile_record_count || name == nullptr || offset == nullptr || size == nullptr) return 0;
  const internal_packfile_record& r = internal_packfile_pfont_table[index];
  *name = r.name;
  *offset = r.offset;
  *size = r.size;
  return 1;
}

void packfile_test_refuse_mapping(int refuse) { internal_refuse_mapping.store(refuse != 0 ? 1 : 0); }

uint32_t packfile_test_digest_count() { return internal_digest_count.load(std::memory_order_relaxed); }

void packfile_test_forget_sound_pack() {
  callthrd_lock hold(internal_mutex);
  internal_sound_pack = {};
}
