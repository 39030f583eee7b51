#include "libzext/libzext.h"

#include "callmem/callmem.h"
#include "libz/libz.h"
#include "platform/unit.h"

ZPRT_DEFINE_FLAG_ONLY_UNIT(libzext)

namespace {

constexpr uint32_t internal_chunk = 8192;

bool internal_level_ok(int level) { return level >= 1 && level <= 3; }

int internal_zlib_level(int level) {
  switch (level) {
    case libzext_level_best_compression: return Z_BEST_COMPRESSION;
    case libzext_level_best_speed: return Z_BEST_SPEED;
    default: return Z_DEFAULT_COMPRESSION;
  }
}

// The bytes to work on: read in chunks of at most 8,192 bytes; `consumed`
// counts the bytes handed to zlib so far.
struct internal_source {
  const uint8_t* bytes;
  uint32_t size;
  uint32_t consumed;
};

// Runs one whole compression (level > 0) or decompression (level 0) of
// `source`, handing every piece of output to `sink(bytes, length)`, which
// returns false to stop (a destination limit). True only when zlib finished
// the stream, a decompression used up the source exactly, and the stream
// ended cleanly.
template <class Sink>
bool internal_run(bool compress, int level, internal_source* source, Sink&& sink) {
  z_stream z{};
  const int init = compress ? libz_deflateInit_(&z, internal_zlib_level(level), ZLIB_VERSION, sizeof(z_stream))
                            : libz_inflateInit_(&z, ZLIB_VERSION, sizeof(z_stream));
  if (init != Z_OK) return false;
  uint8_t out[internal_chunk];
  bool input_done = false;
  bool ok = false;
  for (;;) {
    if (z.avail_in == 0 && !input_done) {
      const uint32_t left = source->size - source->consumed;
      const uint32_t take = left < internal_chunk ? left : internal_chunk;
      if (take == 0) {
        input_done = true;
      } else {
        z.next_in = const_cast<Bytef*>(source->bytes + source->consumed);
        z.avail_in = take;
        source->consumed += take;
      }
    }
    z.next_out = out;
    z.avail_out = internal_chunk;
    const int r = compress ? libz_deflate(&z, input_done ? Z_FINISH : Z_NO_FLUSH) : libz_inflate(&z, Z_SYNC_FLUSH);
    const uint32_t produced = internal_chunk - z.avail_out;
    if (produced > 0 && !sink(out, produced)) break;
    if (r == Z_STREAM_END) {
      // Decompression: whatever follows the zlib data is refused.
      ok = compress || (z.avail_in == 0 && source->consumed == source->size);
      break;
    }
    // Anything else than progress ends the call; for inflate without input
    // left this is the truncated source.
    if (r != Z_OK) break;
  }
  const int end = compress ? libz_deflateEnd(&z) : libz_inflateEnd(&z);
  return ok && end == Z_OK;
}

// --- streams and strings, through one family ---------------------------------
//
// Output is appended chunk by chunk, but the destination grows its storage by
// doubling from a first reservation, so that a large result is not
// reallocated at every chunk. A compression's first reservation is zlib's
// bound for the source, so it is made once; the unused rest is given back at
// the end.

constexpr uint32_t internal_first_reserve = 65536;

// zlib's worst case for `n` bytes with the default window and memory level.
uint32_t internal_compress_bound(uint32_t n) {
  const uint64_t bound = uint64_t{n} + (n >> 12) + (n >> 14) + (n >> 25) + 13 + 6;
  return bound > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(bound);
}

uint32_t internal_grown(uint32_t reserved, uint32_t needed, uint32_t first, uint32_t limit) {
  uint64_t r = uint64_t{reserved} * 2;
  if (r < first) r = first;
  if (r < needed) r = needed;
  return r > limit ? limit : static_cast<uint32_t>(r);
}

struct internal_stream_kind {
  static int is(uint32_t h) { return mstream_object_is(h); }
  static uint32_t create() { return mstream_object_create(); }
  static void destroy(uint32_t h) { mstream_object_destroy(h); }
  static bool view(uint32_t h, const uint8_t** bytes, uint32_t* size) {
    uint32_t position = 0;
    return mstream_get_view(h, bytes, size, &position) == 1;
  }
  static bool replace(uint32_t h, uint32_t from) { return mstream_full_copy(h, from) == 1; }
  // The source stream is read from offset 0 to its end.
  static void source_done(uint32_t h, uint32_t consumed) { mstream_set_position(h, consumed); }

  // Fills an emptied stream: the size runs ahead of the bytes written and is
  // cut back to them at the end, so the reserved bytes are never cleared (each
  // is written before it is kept); the position stays after the last byte.
  class writer {
   public:
    writer(uint32_t h, uint32_t first) : h_(h), first_(first) {}
    void start() { mstream_clear(h_); }
    bool append(const uint8_t* bytes, uint32_t length) {
      if (length > mstream_max_size - size_) return false;
      if (size_ + length > reserved_) {
        const uint32_t r = internal_grown(reserved_, size_ + length, first_, mstream_max_size);
        if (mstream_set_size_for_overwrite(h_, r, &array_) != 1) return false;
        reserved_ = r;
      }
      platform_memcpy(array_ + size_, bytes, length);
      size_ += length;
      return true;
    }
    bool finish() { return mstream_set_size(h_, size_) == 1 && mstream_set_position(h_, size_) == 1; }
    void fail() { mstream_clear(h_); }

   private:
    uint32_t h_;
    uint32_t first_;
    uint8_t* array_ = nullptr;
    uint32_t size_ = 0;
    uint32_t reserved_ = 0;
  };
};

struct internal_string_kind {
  static int is(uint32_t h) { return mstring_object_is(h); }
  static uint32_t create() { return mstring_object_create(); }
  static void destroy(uint32_t h) { mstring_object_destroy(h); }
  static bool view(uint32_t h, const uint8_t** bytes, uint32_t* size) {
    return mstring_get_view(h, bytes, size) == 1;
  }
  static bool replace(uint32_t h, uint32_t from) { return mstring_full_copy(h, from) == 1; }
  static void source_done(uint32_t, uint32_t) {}

  // Fills an emptied string through a growing reservation; the string's own
  // reservation is put back at the end.
  class writer {
   public:
    writer(uint32_t h, uint32_t first) : h_(h), first_(first) {}
    void start() {
      const int32_t own = mstring_get_min_capacity(h_);
      own_min_ = own > 0 ? static_cast<uint32_t>(own) : 0;
      reserved_ = own_min_;
      mstring_clear_keep_min_capacity(h_);
    }
    bool append(const uint8_t* bytes, uint32_t length) {
      if (length > mstring_max_length - size_) return false;
      if (size_ + length > reserved_) {
        const uint32_t r = internal_grown(reserved_, size_ + length, first_, mstring_max_length);
        if (mstring_set_min_capacity(h_, r) != 1) return false;
        reserved_ = r;
      }
      if (mstring_concat_buffer(h_, length, bytes) != 1) return false;
      size_ += length;
      return true;
    }
    bool finish() { return mstring_set_min_capacity(h_, own_min_) == 1; }
    void fail() {
      mstring_clear_keep_min_capacity(h_);
      mstring_set_min_capacity(h_, own_min_);
    }

   private:
    uint32_t h_;
    uint32_t first_;
    uint32_t own_min_ = 0;
    uint32_t size_ = 0;
    uint32_t reserved_ = 0;
  };
};

template <class Kind>
int internal_object_call(uint32_t destination, uint32_t source, bool compress, int level) {
  if (!Kind::is(destination) || !Kind::is(source) || (compress && !internal_level_ok(level))) return 0;
  internal_source in{nullptr, 0, 0};
  if (!Kind::view(source, &in.bytes, &in.size) || in.size == 0 || in.bytes == nullptr) return 0;

  // In place: the result is built in a temporary object and replaces the
  // content only once complete, so a failure leaves the object as it was.
  // The source's bytes stay put until then, so reading from its view is safe.
  const bool in_place = destination == source;
  const uint32_t target = in_place ? Kind::create() : destination;
  if (target == 0) return 0;
  const uint32_t bound = compress ? internal_compress_bound(in.size) : 0;
  typename Kind::writer out(target, bound > internal_first_reserve ? bound : internal_first_reserve);
  out.start();

  bool ok = internal_run(compress, level, &in,
                         [&out](const uint8_t* bytes, uint32_t length) { return out.append(bytes, length); });
  ok = ok && out.finish();
  if (in_place) {
    ok = ok && Kind::replace(destination, target);
    Kind::destroy(target);
  } else {
    Kind::source_done(source, in.consumed);
    if (!ok) out.fail();
  }
  return ok ? 1 : 0;
}

// --- caller buffers -------------------------------------------------------------

// Output into the caller's buffer, or, when it overlaps the source, into a
// heap block grown as needed up to the capacity and copied over at the end.
class internal_buffer_sink {
 public:
  internal_buffer_sink(uint8_t* destination, uint32_t capacity, bool aside)
      : destination_(destination), capacity_(capacity), aside_(aside) {}
  internal_buffer_sink(const internal_buffer_sink&) = delete;
  internal_buffer_sink& operator=(const internal_buffer_sink&) = delete;

  bool append(const uint8_t* bytes, uint32_t length) {
    if (length > capacity_ - size_) return false;  // the destination is too small
    uint8_t* target = destination_;
    if (aside_) {
      if (!reserve(size_ + length)) return false;
      target = block_.get();
    }
    platform_memcpy(target + size_, bytes, length);
    size_ += length;
    return true;
  }
  // Moves a result built aside into the caller's buffer.
  void finish() {
    if (aside_ && size_ > 0) platform_memmove(destination_, block_.get(), size_);
  }
  uint32_t size() const { return size_; }

 private:
  bool reserve(uint32_t needed) {
    if (needed <= reserved_) return true;
    uint64_t grown = reserved_ == 0 ? internal_chunk * 2 : uint64_t{reserved_} * 2;
    if (grown < needed) grown = needed;
    if (grown > capacity_) grown = capacity_;
    void* block = callmem_reallocate(block_.get(), 1, static_cast<uint32_t>(grown));
    if (block == nullptr) return false;
    block_.release();
    block_.reset(static_cast<uint8_t*>(block));
    reserved_ = static_cast<uint32_t>(grown);
    return true;
  }

  uint8_t* destination_;
  uint32_t capacity_;
  bool aside_;
  uint32_t size_ = 0;
  uint32_t reserved_ = 0;
  callmem_ptr<uint8_t> block_;
};

int internal_buffer_call(uint32_t capacity, void* destination, uint32_t source_length, const void* source,
                         bool compress, int level, uint32_t* written) {
  if (destination == nullptr || source == nullptr || written == nullptr || capacity == 0 || source_length == 0 ||
      (compress && !internal_level_ok(level))) {
    return 0;
  }
  *written = 0;
  const auto d = reinterpret_cast<uintptr_t>(destination);
  const auto s = reinterpret_cast<uintptr_t>(source);
  const bool overlap = d < s + source_length && s < d + capacity;
  internal_buffer_sink sink(static_cast<uint8_t*>(destination), capacity, overlap);
  internal_source in{static_cast<const uint8_t*>(source), source_length, 0};
  if (!internal_run(compress, level, &in,
                    [&sink](const uint8_t* bytes, uint32_t length) { return sink.append(bytes, length); })) {
    return 0;
  }
  sink.finish();
  *written = sink.size();
  return 1;
}

}  // namespace

int libzext_compress_mstream(mstream_object_t destination, mstream_object_t source, int level) {
  return internal_object_call<internal_stream_kind>(destination, source, true, level);
}

int libzext_uncompress_mstream(mstream_object_t destination, mstream_object_t source) {
  return internal_object_call<internal_stream_kind>(destination, source, false, 0);
}

int libzext_compress_mstring(mstring_object_t destination, mstring_object_t source, int level) {
  return internal_object_call<internal_string_kind>(destination, source, true, level);
}

int libzext_uncompress_mstring(mstring_object_t destination, mstring_object_t source) {
  return internal_object_call<internal_string_kind>(destination, source, false, 0);
}

int libzext_compress_buffer(uint32_t capacity, void* destination, uint32_t source_length, const void* source,
                            int level, uint32_t* written) {
  return internal_buffer_call(capacity, destination, source_length, source, true, level, written);
}

int libzext_uncompress_buffer(uint32_t capacity, void* destination, uint32_t source_length, const void* source,
                              uint32_t* written) {
  return internal_buffer_call(capacity, destination, source_length, source, false, 0, written);
}
