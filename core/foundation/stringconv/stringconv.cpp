#include "stringconv/stringconv.h"

#include <bit>
#include <concepts>
#include <type_traits>

#include "callmem/callmem.h"
#include "platform/unit.h"

#if defined(__SSE2__)
#include <immintrin.h>
#endif

ZPRT_DEFINE_FLAG_ONLY_UNIT(stringconv)

namespace {

constexpr char internal_stringconv_base16_table[] = "0123456789ABCDEF";
constexpr char internal_stringconv_base36_table[] = "0123456789abcdefghijklmnopqrstuvwxyz";
// The two digits of every value below 36 × 36, first digit in the low byte:
// a code point is two such halves, so a name costs one division and two
// loads per code point.
struct internal_base36_pairs_t {
  uint16_t digits[36 * 36];
};
constexpr internal_base36_pairs_t internal_base36_pairs = [] {
  internal_base36_pairs_t p{};
  for (uint32_t v = 0; v < 36 * 36; ++v) {
    p.digits[v] = static_cast<uint16_t>(static_cast<uint8_t>(internal_stringconv_base36_table[v / 36]) |
                                        static_cast<uint8_t>(internal_stringconv_base36_table[v % 36]) << 8);
  }
  return p;
}();

constexpr uint32_t internal_mark = 0xFEFF;
constexpr uint32_t internal_max_code_point = 0x10FFFF;
constexpr auto internal_ustring_limit = static_cast<uint32_t>(ustring_max_length);

// --- decoding one sequence -------------------------------------------------------

// Decodes the UTF-8 sequence at offset i of n bytes into *c and returns its
// length, or 0 when it cannot be decoded: a missing or bad continuation byte,
// an overlong form, or a lead of 80..BF or F8..FF. Three-byte sequences give
// surrogate values and four-byte ones values up to 0x1FFFFF: the callers
// decide what to keep.
inline uint32_t internal_stringconv_utf8_char_extract(const uint8_t* b, uint32_t n, uint32_t i, uint32_t* c) {
  const uint32_t b0 = b[i];
  if (b0 < 0x80) {
    *c = b0;
    return 1;
  }
  auto continuation = [&](uint32_t k) { return i + k < n && (b[i + k] & 0xC0) == 0x80; };
  if (b0 >= 0xC0 && b0 <= 0xDF) {
    if (!continuation(1)) return 0;
    *c = ((b0 & 0x1F) << 6) | (b[i + 1] & 0x3F);
    return *c >= 0x80 ? 2 : 0;
  }
  if (b0 >= 0xE0 && b0 <= 0xEF) {
    if (!continuation(1) || !continuation(2)) return 0;
    *c = ((b0 & 0x0F) << 12) | ((b[i + 1] & 0x3F) << 6) | (b[i + 2] & 0x3F);
    return *c >= 0x800 ? 3 : 0;
  }
  if (b0 >= 0xF0 && b0 <= 0xF7) {
    if (!continuation(1) || !continuation(2) || !continuation(3)) return 0;
    *c = ((b0 & 0x07) << 18) | ((b[i + 1] & 0x3F) << 12) | ((b[i + 2] & 0x3F) << 6) | (b[i + 3] & 0x3F);
    return *c >= 0x10000 ? 4 : 0;
  }
  return 0;
}

// How a walk over encoded bytes treats what it meets.
struct internal_rules {
  bool check_allowed;  // a decoded value must pass ustring_is_unicode_char
  bool escape;         // a byte that cannot be taken becomes "%XX" instead of failing
};

// Emits '%' and the two digits of a byte; false when the sink refuses.
template <class Emit>
bool internal_escape(uint8_t byte, Emit& emit) {
  return emit('%') && emit(static_cast<uint8_t>(internal_stringconv_base16_table[byte >> 4])) &&
         emit(static_cast<uint8_t>(internal_stringconv_base16_table[byte & 0x0F]));
}

// ASCII that stands for itself whatever the rules: printable characters and
// TAB, LF, CR (allowed characters, never escaped).
inline bool internal_plain_ascii(uint8_t byte) {
  return (byte >= 0x20 && byte < 0x80) || byte == 0x09 || byte == 0x0A || byte == 0x0D;
}

// A sink with run(bytes, n): takes a prefix of plain ASCII bytes (as
// internal_plain_ascii) as code points and returns its length; the walk takes
// the rest one by one.
template <class Emit>
constexpr bool internal_takes_runs = requires(std::remove_reference_t<Emit>& e, const uint8_t* b, uint32_t n) {
  { e.run(b, n) } -> std::same_as<uint32_t>;
};

// Whether n bytes start with the UTF-8 mark.
inline bool internal_utf8_mark(const uint8_t* b, uint32_t n) {
  return n >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF;
}

// Walks n bytes of UTF-8, handing each code point taken to `emit` (which
// returns false to stop). A mark at offset 0 is skipped. False when a sequence
// cannot be taken without `escape`, or when `emit` stops. A walk `from` a
// later offset goes on after bytes (and the mark) that were taken already.
template <class Emit>
bool internal_walk_utf8(const uint8_t* b, uint32_t n, internal_rules rules, Emit&& emit, uint32_t from = 0) {
  uint32_t i = from;
  if (i == 0 && internal_utf8_mark(b, n)) i = 3;
  while (i < n) {
    // Plain ASCII, the bulk of most texts, needs neither decoding nor the
    // character test; a sink that takes runs takes most of it at once.
    if constexpr (internal_takes_runs<Emit>) i += emit.run(b + i, n - i);
    while (i < n && internal_plain_ascii(b[i])) {
      if (!emit(b[i])) return false;
      ++i;
    }
    if (i == n) break;
    uint32_t c = 0;
    const uint32_t length = internal_stringconv_utf8_char_extract(b, n, i, &c);
    if (length != 0 && (!rules.check_allowed || ustring_is_unicode_char(c))) {
      if (!emit(c)) return false;
      i += length;
      continue;
    }
    // A bad sequence is escaped one byte at a time: its continuation bytes
    // are then undecodable on their own and are escaped in turn.
    if (!rules.escape || !internal_escape(b[i], emit)) return false;
    ++i;
  }
  return true;
}

// Walks UTF-16 units from offset i in one byte order; see internal_walk_utf16.
template <bool Big, class Emit>
bool internal_walk_utf16_units(const uint8_t* b, uint32_t n, uint32_t i, internal_rules rules, Emit& emit) {
  auto unit = [b](uint32_t k) -> uint32_t { return Big ? (b[k] << 8) | b[k + 1] : b[k] | (b[k + 1] << 8); };
  while (i + 1 < n) {
    const uint32_t u = unit(i);
    uint32_t c = u, length = 2;
    bool decoded = true;
    if (u >= 0xD800 && u <= 0xDBFF) {
      const uint32_t second = i + 3 < n ? unit(i + 2) : 0;
      if (second >= 0xDC00 && second <= 0xDFFF) {
        c = 0x10000 + ((u - 0xD800) << 10) + (second - 0xDC00);
        length = 4;
      } else {
        decoded = false;
      }
    }
    if (decoded && (!rules.check_allowed || ustring_is_unicode_char(c))) {
      if (!emit(c)) return false;
      i += length;
      continue;
    }
    if (!rules.escape || !internal_escape(b[i], emit) || !internal_escape(b[i + 1], emit)) return false;
    i += 2;
  }
  if (i < n && (!rules.escape || !internal_escape(b[i], emit))) return false;
  return true;
}

// Walks n bytes of UTF-16 in the same way: little-endian unless a mark at
// offset 0 says otherwise (and is skipped). A unit that cannot be taken is
// escaped as its two bytes; an odd last byte as itself.
template <class Emit>
bool internal_walk_utf16(const uint8_t* b, uint32_t n, internal_rules rules, Emit&& emit) {
  if (n >= 2) {
    const uint32_t first = b[0] | (b[1] << 8);
    if (first == internal_mark) return internal_walk_utf16_units<false>(b, n, 2, rules, emit);
    if (first == 0xFFFE) return internal_walk_utf16_units<true>(b, n, 2, rules, emit);
  }
  return internal_walk_utf16_units<false>(b, n, 0, rules, emit);
}

template <class Emit>
bool internal_walk(bool utf16, const uint8_t* b, uint32_t n, internal_rules rules, Emit&& emit) {
  return utf16 ? internal_walk_utf16(b, n, rules, emit) : internal_walk_utf8(b, n, rules, emit);
}

// The byte-string view of a handle that resolves; false otherwise.
bool internal_view(mstring_object_t string, const uint8_t** bytes, uint32_t* length) {
  return mstring_get_view(string, bytes, length) == 1;
}

// --- Unicode string from bytes -----------------------------------------------------

#if defined(__SSE2__)
// Writes the sixteen bytes of v as sixteen code points at `at`.
inline void internal_widen16(__m128i v, uint32_t* at) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i low = _mm_unpacklo_epi8(v, zero);
  const __m128i high = _mm_unpackhi_epi8(v, zero);
  auto* to = reinterpret_cast<__m128i*>(at);
  _mm_storeu_si128(to, _mm_unpacklo_epi16(low, zero));
  _mm_storeu_si128(to + 1, _mm_unpackhi_epi16(low, zero));
  _mm_storeu_si128(to + 2, _mm_unpacklo_epi16(high, zero));
  _mm_storeu_si128(to + 3, _mm_unpackhi_epi16(high, zero));
}

// Bit k set when byte k of v is plain ASCII (internal_plain_ascii), given
// `above`, the bytes above 0x1F (0x20..0x7F are the signed bytes above it).
inline uint32_t internal_plain_mask(__m128i v, __m128i above) {
  const __m128i ends =
      _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(0x09)), _mm_cmpeq_epi8(v, _mm_set1_epi8(0x0A))),
                   _mm_cmpeq_epi8(v, _mm_set1_epi8(0x0D)));
  return static_cast<uint32_t>(_mm_movemask_epi8(_mm_or_si128(above, ends)));
}

// Whether the AVX2 forms run (the processor's and ZPRT_CPU's answer), asked once at load.
const bool internal_avx2 = platform_cpu_form() >= platform_cpu_avx2;

// Bit k set when byte k of v is plain ASCII (internal_plain_ascii).
[[gnu::target("avx2")]] inline uint32_t internal_plain_mask_avx2(__m256i v, __m256i above) {
  const __m256i ends = _mm256_or_si256(
      _mm256_or_si256(_mm256_cmpeq_epi8(v, _mm256_set1_epi8(0x09)), _mm256_cmpeq_epi8(v, _mm256_set1_epi8(0x0A))),
      _mm256_cmpeq_epi8(v, _mm256_set1_epi8(0x0D)));
  return static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_or_si256(above, ends)));
}

// Writes the thirty-two bytes at b as code points at `at`, eight in each step.
[[gnu::target("avx2")]] inline void internal_widen32_avx2(const uint8_t* b, uint32_t* at) {
  for (uint32_t k = 0; k < 32; k += 8) {
    const __m128i eight = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(b + k));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(at + k), _mm256_cvtepu8_epi32(eight));
  }
}

// The run of internal_code_point_writer thirty-two bytes at a time, where
// the processor has AVX2, for n >= 32: writes the plain ASCII head of the
// bytes as code points at `at`, which holds `room` of them, and returns its
// length. A block that ends the head is written whole when there is room for
// it; otherwise the caller's run goes on from that block. The block that
// ends the bytes is written when its head lies in what was written.
[[gnu::target("avx2")]] uint32_t internal_widen_avx2(const uint8_t* b, uint32_t n, uint32_t* at, uint32_t room) {
  const __m256i below = _mm256_set1_epi8(0x1F);  // 0x20..0x7F are the signed bytes above it
  uint32_t i = 0;
  for (; i + 32 <= n; i += 32) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + i));
    const __m256i above = _mm256_cmpgt_epi8(v, below);
    if (static_cast<uint32_t>(_mm256_movemask_epi8(above)) != 0xFFFFFFFFu) {
      const uint32_t plain = internal_plain_mask_avx2(v, above);
      if (plain != 0xFFFFFFFFu) {
        if (room - i < 32) return i;
        internal_widen32_avx2(b + i, at + i);
        return i + static_cast<uint32_t>(__builtin_ctz(~plain));
      }
    }
    internal_widen32_avx2(b + i, at + i);
  }
  // The last few bytes: the block ending with them is written again whole,
  // its head as the same code points as before.
  const uint32_t left = n - i;
  if (left > 0 && room - i >= left) {
    const uint32_t back = 32 - left;
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + n - 32));
    const __m256i above = _mm256_cmpgt_epi8(v, below);
    uint32_t plain = static_cast<uint32_t>(_mm256_movemask_epi8(above)) >> back;
    if (plain != (1u << left) - 1) plain = internal_plain_mask_avx2(v, above) >> back;
    const auto taken = static_cast<uint32_t>(__builtin_ctz(~plain));  // at most `left`
    if (taken > 0) {
      internal_widen32_avx2(b + n - 32, at + i - back);
      i += taken;
    }
  }
  return i;
}
#endif

// Writes code points into room sized for all of them (one per byte at most).
struct internal_code_point_writer {
  uint32_t* out;
  uint32_t room;  // code points `out` holds
  uint32_t written = 0;

  bool operator()(uint32_t c) {
    out[written++] = c;
    return true;
  }
  // Plain ASCII in blocks (of thirty-two bytes where the processor has
  // AVX2, else sixteen), widened to code points. Line ends and indentation
  // are in every few bytes of a document: they stay inside the run rather
  // than ending it. The write position is kept in a local, which the stores
  // of code points cannot alias.
  uint32_t run(const uint8_t* b, uint32_t n) {
    uint32_t i = 0;
#if defined(__SSE2__)
    uint32_t* const at = out + written;
    const __m128i below = _mm_set1_epi8(0x1F);
    for (; i + 16 <= n; i += 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
      const __m128i above = _mm_cmpgt_epi8(v, below);
      if (_mm_movemask_epi8(above) != 0xFFFF) {
        const uint32_t plain = internal_plain_mask(v, above);
        if (plain != 0xFFFF) {
          // A block that ends the run is still written whole when there is
          // room for it, and only its plain head is counted.
          const auto taken = static_cast<uint32_t>(__builtin_ctz(~plain));
          if (taken == 0 || room - written - i < 16) {
            written += i;  // a whole block is left: the step for the last bytes does not apply
            return i;
          }
          internal_widen16(v, at + i);
          written += i + taken;
          return i + taken;
        }
      }
      internal_widen16(v, at + i);
      // A run longer than one block goes on in the wider ones, which take it
      // to its end or stop where it ends; a short run never pays for them.
      if (internal_avx2 && n - i - 16 >= 32) {
        const uint32_t done = i + 16;
        const uint32_t taken = done + internal_widen_avx2(b + done, n - done, at + done, room - written - done);
        written += taken;
        return taken;
      }
    }
    // The last few bytes: the block ending with them, whose head this run
    // has written already as the same code points, is written again whole.
    const uint32_t left = n - i;
    if (left > 0 && left < 16 && i >= 16 - left && room - written - i >= left) {
      const uint32_t back = 16 - left;
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + n - 16));
      const uint32_t plain = internal_plain_mask(v, _mm_cmpgt_epi8(v, below)) >> back;
      const auto taken = static_cast<uint32_t>(__builtin_ctz(~plain));  // at most `left`
      if (taken > 0) {
        internal_widen16(v, at + i - back);
        i += taken;
      }
    }
    written += i;
#else
    (void)b;
    (void)n;
#endif
    return i;
  }
};

// What a fill of the destination decodes, and how.
struct internal_fill_job {
  const uint8_t* bytes;
  uint32_t n;
  bool utf16;
  internal_rules rules;
};

// Decodes a job into the destination's array: the code points written, or -1.
int32_t internal_fill(uint32_t* out, int32_t room, void* context) {
  const auto* job = static_cast<const internal_fill_job*>(context);
  internal_code_point_writer writer{out, static_cast<uint32_t>(room)};
  if (job->utf16) {
    return internal_walk_utf16(job->bytes, job->n, job->rules, writer) ? static_cast<int32_t>(writer.written) : -1;
  }
  // Most texts are plain ASCII throughout: one run takes them whole, and
  // the walk goes on after what it took.
  uint32_t from = 0;
#if defined(__SSE2__)
  if (internal_avx2) {
    from = internal_utf8_mark(job->bytes, job->n) ? 3 : 0;
    if (job->n - from >= 32) {
      writer.written = internal_widen_avx2(job->bytes + from, job->n - from, out, writer.room);
      from += writer.written;
      if (from == job->n) return static_cast<int32_t>(writer.written);
    }
  }
#endif
  if (!internal_walk_utf8(job->bytes, job->n, job->rules, writer, from)) return -1;
  return static_cast<int32_t>(writer.written);
}

// The four decoders into a Unicode string. Strict: the destination is sized
// to the most code points the bytes can give, filled, and cut to what was
// written. Protected: a first walk counts the code points (escapes included),
// so that the destination is sized once and a result over the limit is known
// before anything is written.
int internal_ustring_from_utf(ustring_object_t destination, mstring_object_t source, bool utf16, bool escape) {
  const uint8_t* b = nullptr;
  uint32_t n = 0;
  if (!internal_view(source, &b, &n)) return 0;
  const uint32_t bound = utf16 ? n / 2 : n;
  // Neither an empty source nor one over the limit changes the destination.
  if (n == 0) return ustring_object_is(destination);
  if (bound > internal_ustring_limit) return 0;
  internal_fill_job job{b, n, utf16, internal_rules{true, escape}};
  uint32_t room = bound;
  if (escape) {
    if (!ustring_object_is(destination)) return 0;
    uint64_t count = 0;
    internal_walk(utf16, b, n, job.rules, [&](uint32_t) {
      ++count;
      return true;
    });
    if (count > internal_ustring_limit) {
      ustring_clear(destination);
      return 0;
    }
    room = static_cast<uint32_t>(count);
  }
  // One lookup of the destination sizes it, fills it and cuts it.
  return ustring_fill(destination, static_cast<int32_t>(room), internal_fill, &job);
}

// --- bytes from a Unicode string -----------------------------------------------------

constexpr uint32_t internal_utf8_size(uint32_t c) { return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4; }

// Appends the UTF-8 form of one code point at out; the number of bytes.
inline uint32_t internal_stringconv_utf8_char_extend(uint32_t c, uint8_t* out) {
  if (c < 0x80) {
    out[0] = static_cast<uint8_t>(c);
    return 1;
  }
  if (c < 0x800) {
    out[0] = static_cast<uint8_t>(0xC0 | (c >> 6));
    out[1] = static_cast<uint8_t>(0x80 | (c & 0x3F));
    return 2;
  }
  if (c < 0x10000) {
    out[0] = static_cast<uint8_t>(0xE0 | (c >> 12));
    out[1] = static_cast<uint8_t>(0x80 | ((c >> 6) & 0x3F));
    out[2] = static_cast<uint8_t>(0x80 | (c & 0x3F));
    return 3;
  }
  out[0] = static_cast<uint8_t>(0xF0 | (c >> 18));
  out[1] = static_cast<uint8_t>(0x80 | ((c >> 12) & 0x3F));
  out[2] = static_cast<uint8_t>(0x80 | ((c >> 6) & 0x3F));
  out[3] = static_cast<uint8_t>(0x80 | (c & 0x3F));
  return 4;
}

enum class internal_form { utf8, utf16_le, utf16_be };

// Writes the encoded form of `source` into the byte string `destination`.
// `reservation` is the room the form claims, which must fit in a byte string
// even when the form itself would. 0 with the destination as it was when it
// does not, or when the heap refuses.
int internal_encode(mstring_object_t destination, ustring_object_t source, internal_form form, bool mark,
                    uint64_t reservation) {
  int32_t length = 0;
  const uint32_t* items = ustring_get_data(source, &length);
  if (items == nullptr || !mstring_object_is(destination)) return 0;
  if (reservation > mstring_max_length) return 0;
  uint64_t size = 0;
  if (form == internal_form::utf8) {
    size = mark ? 3 : 0;
    for (int32_t i = 0; i < length; ++i) size += internal_utf8_size(items[i]);
  } else {
    size = mark ? 2 : 0;
    for (int32_t i = 0; i < length; ++i) size += items[i] < 0x10000 ? 2 : 4;
  }
  uint8_t* out = nullptr;
  if (!mstring_resize_for_write(destination, static_cast<uint32_t>(size), &out)) return 0;
  uint32_t w = 0;
  if (form == internal_form::utf8) {
    if (mark) {
      out[0] = 0xEF;
      out[1] = 0xBB;
      out[2] = 0xBF;
      w = 3;
    }
    for (int32_t i = 0; i < length; ++i) w += internal_stringconv_utf8_char_extend(items[i], out + w);
  } else {
    const bool big = form == internal_form::utf16_be;
    auto put = [&](uint32_t unit) {
      out[w + (big ? 0 : 1)] = static_cast<uint8_t>(unit >> 8);
      out[w + (big ? 1 : 0)] = static_cast<uint8_t>(unit & 0xFF);
      w += 2;
    };
    if (mark) put(internal_mark);
    for (int32_t i = 0; i < length; ++i) {
      const uint32_t c = items[i];
      if (c < 0x10000) {
        put(c);
      } else {
        put(0xD800 + ((c - 0x10000) >> 10));
        put(0xDC00 + (c & 0x3FF));
      }
    }
  }
  mstring_set_min_capacity(destination, 0);
  return 1;
}

// Builds the form in a temporary byte string and makes it the stream's content.
int internal_encode_to_stream(mstream_object_t destination, ustring_object_t source, internal_form form, bool mark) {
  const int32_t length = ustring_length(source);
  if (length < 0 || !mstream_object_is(destination)) return 0;
  const mstring_object_t temporary = mstring_object_create();
  if (temporary == 0) return 0;
  const uint64_t reservation = 4ull * static_cast<uint64_t>(length) + (mark ? 2 : 0);
  const int result = internal_encode(temporary, source, form, mark, reservation) == 1 &&
                             mstream_load_from_mstring(destination, 0, temporary) == 1
                         ? 1
                         : 0;
  mstring_object_destroy(temporary);
  return result;
}

// --- Base64 ----------------------------------------------------------------------------

struct internal_base64_table {
  int8_t value[128];
};

constexpr internal_base64_table internal_make_base64_table() {
  internal_base64_table t{};
  for (int8_t& v : t.value) v = -1;
  constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (int8_t i = 0; i < 64; ++i) t.value[static_cast<uint8_t>(alphabet[i])] = i;
  return t;
}
constexpr internal_base64_table internal_base64 = internal_make_base64_table();

// Value of a Base64 digit, or -1 for anything else (every non-ASCII code point too).
inline int32_t internal_base64_value(uint32_t c) { return c < 128 ? internal_base64.value[c] : -1; }

// The decoded size of a strict Base64 text of n code points, or -1 when the
// text breaks a rule: length a multiple of 4, '=' only as the last one or two
// code points of the text, nothing outside the alphabet, unused bits zero.
int64_t internal_base64_size(const uint32_t* t, uint32_t n) {
  if (n % 4 != 0) return -1;
  if (n == 0) return 0;
  uint32_t padding = 0;
  if (t[n - 1] == '=') padding = t[n - 2] == '=' ? 2 : 1;
  for (uint32_t i = 0; i < n - padding; ++i) {
    if (internal_base64_value(t[i]) < 0) return -1;
  }
  if (padding == 2 && (internal_base64_value(t[n - 3]) & 0x0F) != 0) return -1;
  if (padding == 1 && (internal_base64_value(t[n - 2]) & 0x03) != 0) return -1;
  return static_cast<int64_t>(n / 4) * 3 - padding;
}

// Decodes a text that internal_base64_size accepted into out.
void internal_base64_decode(const uint32_t* t, uint32_t n, uint8_t* out, uint32_t size) {
  uint32_t w = 0;
  for (uint32_t i = 0; i < n; i += 4) {
    uint32_t group = 0;
    for (uint32_t k = 0; k < 4; ++k) {
      const int32_t v = internal_base64_value(t[i + k]);
      group = (group << 6) | static_cast<uint32_t>(v < 0 ? 0 : v);
    }
    const uint8_t bytes[3] = {static_cast<uint8_t>(group >> 16), static_cast<uint8_t>(group >> 8),
                              static_cast<uint8_t>(group)};
    for (uint32_t k = 0; k < 3 && w < size; ++k) out[w++] = bytes[k];
  }
}

// Decodes the text of `source` into the byte string `destination`; -1 for a
// text that breaks the rules, 0 for a heap refusal (destination as it was), 1.
int internal_base64_into(mstring_object_t destination, const uint32_t* t, uint32_t n) {
  const int64_t size = internal_base64_size(t, n);
  if (size < 0) return -1;
  uint8_t* out = nullptr;
  if (!mstring_resize_for_write(destination, static_cast<uint32_t>(size), &out)) return 0;
  internal_base64_decode(t, n, out, static_cast<uint32_t>(size));
  mstring_set_min_capacity(destination, 0);
  return 1;
}

}  // namespace

// --- Unicode string to bytes ----------------------------------------------------------

int stringconv_mstring_ascii_from_ustring(mstring_object_t destination, ustring_object_t source) {
  int32_t length = 0;
  const uint32_t* items = ustring_get_data(source, &length);
  if (items == nullptr || !mstring_object_is(destination)) return 0;
  for (int32_t i = 0; i < length; ++i) {
    if (items[i] >= 0x80) {
      mstring_clear(destination);
      return 0;
    }
  }
  uint8_t* out = nullptr;
  if (!mstring_resize_for_write(destination, static_cast<uint32_t>(length), &out)) return 0;
  for (int32_t i = 0; i < length; ++i) out[i] = static_cast<uint8_t>(items[i]);
  mstring_set_min_capacity(destination, 0);
  return 1;
}

int stringconv_mstring_utf8_from_ustring(mstring_object_t destination, ustring_object_t source, int mark) {
  const int32_t length = ustring_length(source);
  if (length < 0) return 0;
  const uint64_t reservation = 4ull * static_cast<uint64_t>(length) + (mark ? 2 : 0);
  return internal_encode(destination, source, internal_form::utf8, mark != 0, reservation);
}

int stringconv_mstring_utf16_from_ustring(mstring_object_t destination, ustring_object_t source, int big_endian,
                                          int mark) {
  const int32_t length = ustring_length(source);
  if (length < 0) return 0;
  const uint64_t reservation = 4ull * static_cast<uint64_t>(length) + 2;
  return internal_encode(destination, source, big_endian ? internal_form::utf16_be : internal_form::utf16_le,
                         mark != 0, reservation);
}

int stringconv_mstream_utf8_from_ustring(mstream_object_t destination, ustring_object_t source, int mark) {
  return internal_encode_to_stream(destination, source, internal_form::utf8, mark != 0);
}

int stringconv_mstream_utf16_from_ustring(mstream_object_t destination, ustring_object_t source, int big_endian,
                                          int mark) {
  return internal_encode_to_stream(destination, source,
                                   big_endian ? internal_form::utf16_be : internal_form::utf16_le, mark != 0);
}

// --- bytes to Unicode string -------------------------------------------------------------

int stringconv_ustring_from_mstring_ascii(ustring_object_t destination, mstring_object_t source) {
  const uint8_t* b = nullptr;
  uint32_t n = 0;
  if (!ustring_object_is(destination) || !internal_view(source, &b, &n)) return 0;
  if (n > internal_ustring_limit) return 0;
  for (uint32_t i = 0; i < n; ++i) {
    if (b[i] >= 0x80 || !ustring_is_unicode_char(b[i])) {
      ustring_clear(destination);
      return 0;
    }
  }
  uint32_t* out = nullptr;
  if (!ustring_resize_for_write(destination, static_cast<int32_t>(n), &out)) return 0;
  for (uint32_t i = 0; i < n; ++i) out[i] = b[i];
  ustring_set_min_capacity(destination, 0);
  return 1;
}

int stringconv_ustring_from_mstring_utf8(ustring_object_t destination, mstring_object_t source) {
  return internal_ustring_from_utf(destination, source, false, false);
}

int stringconv_ustring_from_mstring_utf8_protected(ustring_object_t destination, mstring_object_t source) {
  return internal_ustring_from_utf(destination, source, false, true);
}

int stringconv_ustring_from_mstring_utf16(ustring_object_t destination, mstring_object_t source) {
  return internal_ustring_from_utf(destination, source, true, false);
}

int stringconv_ustring_from_mstring_utf16_protected(ustring_object_t destination, mstring_object_t source) {
  return internal_ustring_from_utf(destination, source, true, true);
}

// --- code-point lists ----------------------------------------------------------------------

namespace {

int internal_nlist_from_buffer(nlist_int32_object_t list, uint32_t length, const void* bytes, bool utf16) {
  if (nlist_int32_is_empty(list) != 1 || length == 0 || bytes == nullptr) return 0;
  // No character test, no escapes: values go into the list as decoded.
  return internal_walk(utf16, static_cast<const uint8_t*>(bytes), length, internal_rules{false, false},
                       [list](uint32_t c) { return nlist_int32_add(list, static_cast<int32_t>(c)) >= 0; })
             ? 1
             : 0;
}

}  // namespace

int stringconv_nlist_from_buffer_utf8(nlist_int32_object_t list, uint32_t length, const void* bytes) {
  return internal_nlist_from_buffer(list, length, bytes, false);
}

int stringconv_nlist_from_buffer_utf16(nlist_int32_object_t list, uint32_t length, const void* bytes) {
  return internal_nlist_from_buffer(list, length, bytes, true);
}

namespace {

// Items are signed: a negative one must never reach the digit table.
bool internal_base36_in_range(const int32_t* items, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) {
    if (items[i] < 0 || static_cast<uint32_t>(items[i]) > internal_max_code_point) return false;
  }
  return true;
}

// The digits of items already in range.
void internal_base36_write(const int32_t* items, uint32_t count, uint8_t* out) {
  static_assert(internal_max_code_point / (36 * 36) < 36 * 36);
  for (uint32_t i = 0; i < count; ++i) {
    const auto c = static_cast<uint32_t>(items[i]);
    // One store per code point, in byte order: byte stores through `out`
    // would make the compiler reload everything they might alias.
    const uint32_t high = internal_base36_pairs.digits[c / (36 * 36)];
    const uint32_t low = internal_base36_pairs.digits[c % (36 * 36)];
    if constexpr (std::endian::native == std::endian::little) {
      const uint32_t word = high | low << 16;
      platform_memcpy(out + 4 * i, &word, 4);
    } else {
      const uint8_t digits[4] = {static_cast<uint8_t>(high), static_cast<uint8_t>(high >> 8), static_cast<uint8_t>(low),
                                 static_cast<uint8_t>(low >> 8)};
      platform_memcpy(out + 4 * i, digits, 4);
    }
  }
}

}  // namespace

int stringconv_mstring_base36_from_codepoints(mstring_object_t destination, nlist_int32_object_t list) {
  uint32_t count = 0;
  const int32_t* items = nlist_int32_get_data(list, &count);
  if (items == nullptr || !mstring_object_is(destination)) return 0;
  if (!internal_base36_in_range(items, count)) {
    mstring_clear(destination);
    return 0;
  }
  uint8_t* out = nullptr;
  // Every byte is written below.
  if (!mstring_resize_for_overwrite(destination, 4 * count, &out)) return 0;
  internal_base36_write(items, count, out);
  mstring_set_min_capacity(destination, 0);
  return 1;
}

int stringconv_base36_from_buffer(const int32_t* items, uint32_t count, uint8_t* out) {
  if (count > 0 && (items == nullptr || out == nullptr)) return 0;
  if (!internal_base36_in_range(items, count)) return 0;
  internal_base36_write(items, count, out);
  return 1;
}

int stringconv_ustring_from_nlist(ustring_object_t destination, nlist_int32_object_t list) {
  uint32_t count = 0;
  const int32_t* items = nlist_int32_get_data(list, &count);
  if (items == nullptr || ustring_is_empty(destination) != 1) return 0;
  uint32_t taken = 0;
  while (taken < count && ustring_is_unicode_char(static_cast<uint32_t>(items[taken]))) ++taken;
  // A list never holds more than a string can (65,536 < 1,048,576).
  uint32_t* out = nullptr;
  if (!ustring_resize_for_write(destination, static_cast<int32_t>(taken), &out)) return 0;
  for (uint32_t i = 0; i < taken; ++i) out[i] = static_cast<uint32_t>(items[i]);
  return taken == count ? 1 : 0;
}

int stringconv_nlist_from_ustring(nlist_int32_object_t list, ustring_object_t source) {
  int32_t length = 0;
  const uint32_t* items = ustring_get_data(source, &length);
  if (items == nullptr || nlist_int32_is_empty(list) != 1) return 0;
  for (int32_t i = 0; i < length; ++i) {
    if (nlist_int32_add(list, static_cast<int32_t>(items[i])) < 0) return 0;
  }
  return 1;
}

// --- Base64 ----------------------------------------------------------------------------------

int stringconv_mstring_from_ustring_base64(mstring_object_t destination, ustring_object_t source) {
  int32_t length = 0;
  const uint32_t* items = ustring_get_data(source, &length);
  if (items == nullptr || mstring_is_empty(destination) != 1) return 0;
  if (length == 0) return 1;
  const int result = internal_base64_into(destination, items, static_cast<uint32_t>(length));
  if (result < 0) {
    mstring_clear(destination);
    return 0;
  }
  return result;
}

int stringconv_mstream_from_ustring_base64(mstream_object_t destination, ustring_object_t source) {
  int32_t length = 0;
  const uint32_t* items = ustring_get_data(source, &length);
  if (items == nullptr || !mstream_object_is(destination)) return 0;
  if (length == 0) return 1;
  if (internal_base64_size(items, static_cast<uint32_t>(length)) < 0) return 0;
  const mstring_object_t temporary = mstring_object_create();
  if (temporary == 0) return 0;
  const int result = internal_base64_into(temporary, items, static_cast<uint32_t>(length)) == 1 &&
                             mstream_load_from_mstring(destination, 1, temporary) == 1
                         ? 1
                         : 0;
  mstring_object_destroy(temporary);
  return result;
}
