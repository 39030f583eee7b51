#include "callfileext/callfileext.h"

#include <fcntl.h>

#include <atomic>
#include <cerrno>

#include "platform/unit.h"

ZPRT_DEFINE_FLAG_ONLY_UNIT(callfileext)

namespace {

// Bytes a file gained since it was opened, and the read that finds its end,
// go through a piece of this size.
constexpr uint32_t internal_chunk = 32768;

// Opens of one read that may answer ESTALE before it gives up.
constexpr int internal_stale_tries = 4;

// Closes a file this unit opened; the record is freed whatever the outcome.
bool internal_close(callfile_t f) {
  if (callfile_close(f)) return true;
  callfile_close(f);  // a failed close released the stream; this frees the record
  return false;
}

std::atomic<void (*)(const char*, int)> internal_open_hook{nullptr};

void internal_hook(const char* name, int opened) {
  if (auto* hook = internal_open_hook.load()) hook(name, opened);
}

std::atomic<int (*)(const char*, int)> internal_fault_hook{nullptr};

int internal_fault(const char* name, int call) {
  auto* fault = internal_fault_hook.load();
  return fault == nullptr ? 0 : fault(name, call);
}

bool internal_path_ok(callfile_path_t p) {
  return p != nullptr && p->text != nullptr &&
         (p->kind == callfile_kind_read_only || p->kind == callfile_kind_writable);
}

bool internal_writable(callfile_path_t p) { return internal_path_ok(p) && p->kind == callfile_kind_writable; }

// The full path of `name` in the folder of `p`, as callfile composes it.
bool internal_full_path(char* out, uint32_t capacity, callfile_path_t p, const char* name) {
  const size_t folder = platform_strlen(p->text);
  const size_t length = platform_strlen(name);
  if (folder + length + 2 > capacity) return false;
  platform_memcpy(out, p->text, folder);
  size_t at = folder;
  if (folder > 0 && p->text[folder - 1] != '/') out[at++] = '/';
  platform_memcpy(out + at, name, length + 1);
  return true;
}

// A file open for a whole read, closed when this goes.
struct internal_reading {
  const char* name = nullptr;
  int fd = -1;
  uint32_t size = 0;  // the open file's size when opened
  int error = 0;      // the errno of a call that failed; 0 for any other failure
  internal_reading() = default;
  internal_reading(const internal_reading&) = delete;
  internal_reading& operator=(const internal_reading&) = delete;
  ~internal_reading() {
    if (fd >= 0) platform_close(fd);  // nothing was written: the bytes read stand
  }
};

// Why `name` did not open: no file where nothing or no regular file bears
// the name (a folder, say); else a failure (no descriptor to spare, no right
// to read, a file system that fails), never taken for an absent file.
int32_t internal_unopened(callfile_path_t p, const char* name) {
  char path[callfile_file_path_capacity];
  struct stat info;
  if (!internal_full_path(path, sizeof path, p, name)) return callfileext_read_failed;
  if (platform_stat(path, &info) != 0) {
    const int error = platform_errno();
    return error == ENOENT || error == ENOTDIR ? callfileext_read_no_file : callfileext_read_failed;
  }
  return S_ISREG(info.st_mode) ? callfileext_read_failed : callfileext_read_no_file;
}

// Opens `name` for a whole read. Its size comes from the file opened, never
// from the name: another process may rename a file over the
// name at any moment. The results of callfileext_read_file; whole means
// ready to read.
int32_t internal_open_whole(callfile_path_t p, const char* name, uint32_t limit, internal_reading* r) {
  char path[callfile_file_path_capacity];
  if (!internal_full_path(path, sizeof path, p, name)) return callfileext_read_failed;
  r->name = name;
  internal_hook(name, 0);
  // Without O_NONBLOCK a FIFO put under the name would hold the open until
  // a writer came.
  r->error = internal_fault(name, callfileext_fault_open);
  if (r->error == 0) {
    r->fd = platform_openat(AT_FDCWD, path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (r->fd < 0) {
      r->error = platform_errno();
      return internal_unopened(p, name);
    }
  }
  if (r->fd < 0) return callfileext_read_failed;
  struct stat info;
  r->error = internal_fault(name, callfileext_fault_status);
  if (r->error == 0 && platform_fstat(r->fd, &info) != 0) r->error = platform_errno();
  if (r->error != 0) return callfileext_read_failed;
  if (!S_ISREG(info.st_mode)) return callfileext_read_no_file;
  // O_NONBLOCK stays: a regular file's read ignores it here, and a read that
  // would heed it clears it then (internal_read_to_end), sparing every read a call.
  if (info.st_size < 0) return callfileext_read_failed;
  internal_hook(name, 1);
  // Only the entry spelled exactly so is read, as callfile reads: where a
  // lookup ignores case, the open of "A" found "a".
  const int listed =
      callfile_names_file(p, name, static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino));
  if (listed < 0) r->error = platform_errno();
  if (listed != 1) return listed < 0 ? callfileext_read_failed : callfileext_read_no_file;
  if (static_cast<uint64_t>(info.st_size) > limit) return callfileext_read_too_long;
  r->size = static_cast<uint32_t>(info.st_size);
  return callfileext_read_whole;
}

// Reads the open file to its end, `limit` bytes at most: the size it had
// when opened into the room `sink.room(done)` lends (null: none), then, in
// pieces handed to `sink.append`, what it gained since, until a read brings
// nothing. A read may stop short (a signal, a file cut while read): the next
// one goes on from there. whole, too_long or failed.
template <class Sink>
int32_t internal_read_to_end(internal_reading& r, uint32_t limit, Sink& sink) {
  uint8_t chunk[internal_chunk];
  bool blocking = false;
  for (uint32_t done = 0;;) {
    uint8_t* at = done < r.size ? sink.room(done) : nullptr;
    // One byte beyond the limit tells a file grown too long.
    uint32_t space = limit - done < internal_chunk ? limit - done + 1 : internal_chunk;
    if (at != nullptr) {
      space = r.size - done;
    } else {
      at = chunk;
    }
    const int fault = internal_fault(r.name, callfileext_fault_read);
    const ssize_t got = fault != 0 ? -1 : platform_read(r.fd, at, space);
    const int error = fault != 0 ? fault : got < 0 ? platform_errno() : 0;
    // Only a read that failed tells its errno: a stale EINTR beside an end
    // of file is no interruption.
    if (got < 0 && error == EINTR) continue;
    // A file system that heeds O_NONBLOCK for a regular file: the open's
    // flag, which only kept a FIFO from holding the open, goes, and the read
    // waits as any other. F_SETFL alone changes it: setting none clears it.
    if (got < 0 && (error == EAGAIN || error == EWOULDBLOCK) && !blocking) {
      blocking = true;
      if (platform_fcntl3(r.fd, F_SETFL, 0) == 0) continue;
      r.error = platform_errno();
      return callfileext_read_failed;
    }
    if (got < 0) {
      r.error = error;
      return callfileext_read_failed;
    }
    if (got == 0) return callfileext_read_whole;
    const auto n = static_cast<uint32_t>(got);
    if (n > limit - done) return callfileext_read_too_long;
    if (at == chunk && !sink.append(done, n, chunk)) return callfileext_read_failed;
    done += n;
    sink.done = done;
  }
}

// Opens, positions and writes `length` bytes, then closes. True only when
// every byte went out and the close succeeded.
bool internal_write_whole(callfile_path_t p, const char* name, const uint8_t* bytes, uint32_t length, int append) {
  callfile_t f = callfile_open(p, name);
  if (f == nullptr) return false;
  const bool ok = (append == 0 || callfile_seek(f, 0, 3)) && callfile_write(f, length, bytes) == 1;
  return internal_close(f) && ok;
}

bool internal_write_args_ok(callfile_path_t p, const char* name, int append) {
  return internal_writable(p) && callfile_validate_filename(name) && (append == 0 || append == 1);
}

// One open and read of callfileext_read_file onto `ms`, which holds `start`
// bytes of the caller's.
int32_t internal_read_once(mstring_object_t ms, uint32_t start, callfile_path_t p, const char* name,
                           internal_reading& r) {
  const int32_t opened = internal_open_whole(p, name, mstring_max_length - start, &r);
  if (opened != callfileext_read_whole) return opened;
  // The bytes are read straight into the string's array, its new bytes unset
  // until read. The reservation keeps that array in place while the length
  // is cut back to what was read, so the cut cannot fail; bytes the file
  // gained raise it first. The caller's own reservation comes back after.
  struct sink_t {
    mstring_object_t ms;
    uint32_t start;
    uint8_t* bytes = nullptr;
    uint32_t done = 0;
    uint8_t* room(uint32_t at) const { return bytes == nullptr ? nullptr : bytes + start + at; }
    bool append(uint32_t at, uint32_t n, const uint8_t* piece) {
      const uint32_t total = start + at + n;
      if ((mstring_get_min_capacity(ms) < static_cast<int32_t>(total) && !mstring_set_min_capacity(ms, total)) ||
          !mstring_resize_for_overwrite(ms, total, &bytes)) {
        return false;
      }
      platform_memcpy(bytes + start + at, piece, n);
      return true;
    }
  } sink{ms, start};
  const int32_t reserved = mstring_get_min_capacity(ms);
  const uint32_t total = start + r.size;
  int32_t result = callfileext_read_failed;
  if (r.size == 0 || ((reserved >= static_cast<int32_t>(total) || mstring_set_min_capacity(ms, total)) &&
                      mstring_resize_for_overwrite(ms, total, &sink.bytes))) {
    result = internal_read_to_end(r, mstring_max_length - start, sink);
  }
  // A file grown too long adds nothing; else what was read stands.
  const uint32_t kept = result == callfileext_read_too_long ? start : start + sink.done;
  if (static_cast<uint32_t>(mstring_length(ms)) != kept) mstring_resize_for_overwrite(ms, kept, &sink.bytes);
  if (mstring_get_min_capacity(ms) != reserved) mstring_set_min_capacity(ms, static_cast<uint32_t>(reserved));
  return result;
}

}  // namespace

int32_t callfileext_read_file(mstring_object_t ms, callfile_path_t p, const char* name, int append) {
  if (!mstring_object_is(ms) || !internal_path_ok(p) || !callfile_validate_filename(name) ||
      (append != 0 && append != 1)) {
    return callfileext_read_failed;
  }
  if (append == 0 && !mstring_clear_keep_min_capacity(ms)) return callfileext_read_failed;
  const int32_t length = mstring_length(ms);
  if (length < 0) return callfileext_read_failed;
  const auto start = static_cast<uint32_t>(length);
  for (int tries = 1;; ++tries) {
    internal_reading r;
    const int32_t result = internal_read_once(ms, start, p, name, r);
    if (result != callfileext_read_failed || r.error != ESTALE || tries == internal_stale_tries) return result;
    // A shorter length never moves the array: the cut cannot fail.
    uint8_t* bytes = nullptr;
    mstring_resize_for_overwrite(ms, start, &bytes);
  }
}

int callfileext_read_mstring(mstring_object_t ms, callfile_path_t p, const char* name, int append) {
  return callfileext_read_file(ms, p, name, append) == callfileext_read_whole ? 1 : 0;
}

namespace {

int internal_read_stream_once(mstream_object_t st, uint32_t position, uint32_t limit, callfile_path_t p,
                              const char* name, internal_reading& r) {
  if (internal_open_whole(p, name, limit, &r) != callfileext_read_whole) return 0;
  if (!mstream_set_size(st, position + r.size)) return 0;
  // Every piece is written at the position, which moves past it.
  struct sink_t {
    mstream_object_t st;
    uint32_t done = 0;
    static uint8_t* room(uint32_t) { return nullptr; }
    bool append(uint32_t, uint32_t n, const uint8_t* piece) const {
      return mstream_write_from_buffer(st, n, piece) == 1;
    }
  } sink{st};
  bool ok = internal_read_to_end(r, limit, sink) == callfileext_read_whole;
  // A file cut while read ends sooner than its size.
  if (sink.done < r.size) ok = mstream_set_size(st, position + sink.done) == 1 && ok;
  return ok ? 1 : 0;
}

}  // namespace

int callfileext_read_mstream(mstream_object_t st, callfile_path_t p, const char* name) {
  if (!mstream_object_is(st) || !internal_path_ok(p) || !callfile_validate_filename(name)) return 0;
  const int32_t position = mstream_get_position(st);
  if (position < 0) return 0;
  const uint32_t limit = mstream_max_size - static_cast<uint32_t>(position);
  for (int tries = 1;; ++tries) {
    internal_reading r;
    const int ok = internal_read_stream_once(st, static_cast<uint32_t>(position), limit, p, name, r);
    if (ok || r.error != ESTALE || tries == internal_stale_tries) return ok;
    if (!mstream_set_position(st, static_cast<uint32_t>(position))) return 0;
  }
}

void callfileext_test_set_open_hook(void (*hook)(const char* name, int opened)) { internal_open_hook.store(hook); }

void callfileext_test_set_fault_hook(int (*fault)(const char* name, int call)) { internal_fault_hook.store(fault); }

int callfileext_write_mstring(callfile_path_t p, const char* name, mstring_object_t ms, int append) {
  if (!internal_write_args_ok(p, name, append)) return 0;
  const uint8_t* bytes = nullptr;
  uint32_t length = 0;
  if (!mstring_get_view(ms, &bytes, &length) || length == 0) return 0;
  return internal_write_whole(p, name, bytes, length, append) ? 1 : 0;
}

int callfileext_write_mstream(callfile_path_t p, const char* name, mstream_object_t st, int append) {
  if (!internal_write_args_ok(p, name, append)) return 0;
  const uint8_t* bytes = nullptr;
  uint32_t size = 0;
  uint32_t position = 0;
  if (!mstream_get_view(st, &bytes, &size, &position) || position >= size) return 0;
  return internal_write_whole(p, name, bytes + position, size - position, append) ? 1 : 0;
}

int callfileext_replace_mstring(callfile_path_t p, const char* name, mstring_object_t ms) {
  const uint8_t* bytes = nullptr;
  uint32_t length = 0;
  if (!internal_writable(p) || !mstring_get_view(ms, &bytes, &length)) return 0;
  return callfile_replace_buffer(p, name, length, length == 0 ? nullptr : bytes);
}

int callfileext_create_mstring(callfile_path_t p, const char* name, mstring_object_t ms, int* exists) {
  if (exists != nullptr) *exists = 0;
  const uint8_t* bytes = nullptr;
  uint32_t length = 0;
  char path[callfile_file_path_capacity];
  if (!internal_writable(p) || !callfile_validate_filename(name) || !mstring_get_view(ms, &bytes, &length) ||
      !internal_full_path(path, sizeof path, p, name)) {
    return 0;
  }
  internal_hook(name, 2);
  FILE* stream = platform_fopen(path, "wxe");
  if (stream == nullptr) {
    if (exists != nullptr) *exists = platform_errno() == EEXIST ? 1 : 0;
    return 0;
  }
  bool ok = length == 0 || platform_fwrite(bytes, 1, length, stream) == length;
  ok = platform_fflush(stream) == 0 && ok && platform_fsync_file(stream) == 0;
  ok = platform_fclose(stream) == 0 && ok;
  // The file is this call's own: one left half written would pass for a whole copy.
  if (!ok) platform_unlink(path);
  return ok ? 1 : 0;
}
