#include "callfileext/callfileext.h"

#include <cerrno>

#include "platform/unit.h"

ZPRT_DEFINE_FLAG_ONLY_UNIT(callfileext)

namespace {

// Reads go in pieces large enough that the C library reads straight into
// them rather than through its own small buffer, one system call per piece.
constexpr uint32_t internal_chunk = 32768;

// Closes a file this unit opened; the record is freed whatever the outcome.
bool internal_close(callfile_t f) {
  if (callfile_close(f)) return true;
  callfile_close(f);  // a failed close released the stream; this frees the record
  return false;
}

void (*internal_test_opened)(const char* name) = nullptr;

bool internal_path_ok(callfile_path_t p) {
  return p != nullptr && p->text != nullptr &&
         (p->kind == callfile_kind_read_only || p->kind == callfile_kind_writable);
}

bool internal_writable(callfile_path_t p) { return internal_path_ok(p) && p->kind == callfile_kind_writable; }

// Reads `size` bytes of `f` in chunks and hands each to `take`; false at the
// first failed read or refused chunk.
template <class Take>
bool internal_read_chunks(callfile_t f, uint32_t size, Take&& take) {
  uint8_t chunk[internal_chunk];
  for (uint32_t done = 0; done < size;) {
    const uint32_t want = size - done < internal_chunk ? size - done : internal_chunk;
    uint32_t got = 0;
    if (!callfile_read(sizeof chunk, chunk, want, f, &got)) return false;
    if (!take(got, chunk)) return false;
    done += got;
  }
  return true;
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

}  // namespace

int callfileext_read_mstring(mstring_object_t ms, callfile_path_t p, const char* name, int append) {
  if (!mstring_object_is(ms) || !internal_path_ok(p) || !callfile_validate_filename(name) ||
      (append != 0 && append != 1)) {
    return 0;
  }
  if (append == 0 && !mstring_clear_keep_min_capacity(ms)) return 0;
  const int32_t size = callfile_get_size(p, name);
  if (size < 0) return 0;
  const int32_t length = mstring_length(ms);
  if (!mstring_can_extend(ms, size)) return 0;
  callfile_t f = callfile_open_read(p, name);
  if (f == nullptr) return 0;
  if (internal_test_opened != nullptr) internal_test_opened(name);
  if (size == 0) {
    internal_close(f);
    return 1;
  }
  // The whole file is read straight into the string's array, its new bytes
  // unset until read. The reservation keeps that array in place while a short
  // read cuts the length back to what was read, so the cut cannot fail; the
  // caller's own reservation comes back after.
  const int32_t reserved = mstring_get_min_capacity(ms);
  const uint32_t start = static_cast<uint32_t>(length);
  const uint32_t total = start + static_cast<uint32_t>(size);
  uint8_t* bytes = nullptr;
  bool ok = (reserved >= static_cast<int32_t>(total) || mstring_set_min_capacity(ms, total)) &&
            mstring_resize_for_overwrite(ms, total, &bytes);
  uint32_t done = 0;
  // A read may stop short (a signal, a file cut while read): the next read
  // goes on from there, and only a read that brings nothing ends it.
  while (ok && done < static_cast<uint32_t>(size)) {
    const uint32_t want = static_cast<uint32_t>(size) - done;
    uint32_t got = 0;
    ok = callfile_read(want, bytes + start + done, want, f, &got) == 1;
    done += got;
  }
  if (bytes != nullptr && done < static_cast<uint32_t>(size)) mstring_resize_for_overwrite(ms, start + done, &bytes);
  if (reserved < static_cast<int32_t>(total)) mstring_set_min_capacity(ms, static_cast<uint32_t>(reserved));
  internal_close(f);  // nothing was written: the bytes read stand
  return ok ? 1 : 0;
}

int callfileext_read_mstream(mstream_object_t st, callfile_path_t p, const char* name) {
  if (!mstream_object_is(st) || !internal_path_ok(p) || !callfile_validate_filename(name)) return 0;
  const int32_t size = callfile_get_size(p, name);
  const int32_t position = mstream_get_position(st);
  if (size < 0 || position < 0) return 0;
  if (static_cast<uint64_t>(position) + static_cast<uint64_t>(size) > mstream_max_size) return 0;
  callfile_t f = callfile_open_read(p, name);
  if (f == nullptr) return 0;
  bool ok = mstream_set_size(st, static_cast<uint32_t>(position) + static_cast<uint32_t>(size)) == 1;
  ok = ok && internal_read_chunks(f, static_cast<uint32_t>(size), [st](uint32_t n, const uint8_t* bytes) {
         return mstream_write_from_buffer(st, n, bytes) == 1;
       });
  internal_close(f);
  return ok ? 1 : 0;
}

void callfileext_test_set_opened(void (*hook)(const char* name)) { internal_test_opened = hook; }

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

int callfileext_rename(callfile_path_t p, const char* from, const char* to) {
  if (!internal_writable(p) || !callfile_validate_filename(from) || !callfile_validate_filename(to) ||
      platform_strcmp(from, to) == 0 || callfile_get_size(p, from) < 0) {
    return 0;
  }
  char source[callfile_file_path_capacity];
  char target[callfile_file_path_capacity];
  if (!internal_full_path(source, sizeof source, p, from) || !internal_full_path(target, sizeof target, p, to)) {
    return 0;
  }
  // A name that exists in any form (a file, a folder, a link, another case on
  // a case-blind file system) is never replaced.
  struct stat info;
  if (platform_stat(target, &info) == 0 || platform_errno() != ENOENT) return 0;
  return platform_rename(source, target) == 0 ? 1 : 0;
}
